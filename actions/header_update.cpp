// Bringing a collection up to date. A file is rewritten only when it is a
// plain file read whole, and the release's header laid over its data gives
// the release's file (size and whole-file digest); the journal's line is
// on disk before the file changes (naming/header_rewrite.h). Members of
// archives are named, never rewritten; nothing is fetched.
#include "actions/header_update.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "actions/version_check.h"
#include "catalogue/tune_status.h"
#include "naming/header_rewrite.h"
#include "naming/move_journal.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "scan/multipart.h"

namespace {

UpdateCounts Counts;

// The header fields that differ, in words.
std::string field_words(unsigned fields) {
    static const struct {
        unsigned bit;
        const char* word;
    } names[] = {{FieldTitle, "title"},           {FieldAuthor, "author"},         {FieldReleased, "released"},
                 {FieldClock, "clock"},           {FieldModel1, "SID model"},      {FieldModel2, "second SID model"},
                 {FieldModel3, "third SID model"}, {FieldSecondSid, "second SID address"},
                 {FieldThirdSid, "third SID address"}, {FieldVersion, "PSID/RSID version"},
                 {FieldBasic, "BASIC flag"},      {FieldOther, "other header bytes"}};
    std::string out;
    for (const auto& n : names)
        if (fields & n.bit) out += (out.empty() ? "" : ", ") + std::string(n.word);
    return out;
}

std::string update_words(const HistoryVerdict& v) {
    if (v.update_last <= 0) return "in an update";
    if (v.update_first > 0 && v.update_first != v.update_last)
        return "in one of the updates " + std::to_string(v.update_first) + " to " + std::to_string(v.update_last);
    return "in update " + std::to_string(v.update_last);
}

std::string reason_words(const HistoryVerdict& v) { return v.reason.empty() ? std::string() : ": " + v.reason; }

// The tune as the messages name it: its path from the start folder, and
// for a member its archive's.
std::string shown_name(const Tune& tune) {
    std::string path = escaped_path(journal_path(tune.path));
    if (tune.member) path += " (" + escaped_path(tune.member) + ")";
    return "\"" + path + "\"";
}

std::string release_words() { return "HVSC " + std::to_string(run_release_number()); }

std::string release_path(const TuneVersion& version) {
    return version.release_file.path_in(catalogue_release_position());
}

void outdated(const Tune& tune, const TuneVersion& version) {
    Counts.outdated++;
    const std::string name = shown_name(tune), fields = field_words(version.verdict.fields);
    if (tune.archive) {
        Counts.in_archives++;
        report_message("Outdated header (%s) in %s, inside an archive: not rewritten (%s has it as \"%s\")\n",
                       fields.c_str(), name.c_str(), release_words().c_str(), release_path(version).c_str());
        return;
    }
    // A plain file read whole, as it lies: its size is the size read.
    uint64_t on_disk = 0;
    const bool whole = tune.bytes && file_size(tune.path, &on_disk) && on_disk == tune.size &&
                       !has_extension(MULTIPART_EXTENSIONS, tune.path);
    const std::string old(reinterpret_cast<const char*>(tune.bytes), tune.bytes ? tune.size : 0);
    std::string rebuilt;
    if (!whole || !release_history().rebuild(version.release_file, old, &rebuilt)) {
        Counts.untouched++;
        report_problem("Left %s untouched: %s's header over it does not give %s's file (%s)\n", name.c_str(),
                       release_words().c_str(), release_words().c_str(), fields.c_str());
        return;
    }
    if (Options.preview) {
        Counts.rewritten++;
        report_message("Would update %s: header as in %s (%s)\n", name.c_str(), release_words().c_str(),
                       fields.c_str());
        return;
    }
    char crc[9];
    snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(tune.crc));
    const size_t old_header = static_cast<unsigned char>(old[7]) == 0x76 ? 119 : 125;
    std::string reason;
    if (!rewrite_tune_file(crc, tune.path, old, old_header, rebuilt, version.release_file.header.size(), &reason)) {
        Counts.failed++;
        run_outcome().fail("a header could not be rewritten");
        report_problem("Cannot update %s: %s, left as it was\n", name.c_str(), reason.c_str());
        return;
    }
    Counts.rewritten++;
    report_message("Updated %s: header as in %s (%s)\n", name.c_str(), release_words().c_str(), fields.c_str());
}

}  // namespace

void update_tune(const Tune& tune) {
    const TuneVersion version = check_tune_version(tune);
    const HistoryVerdict& v = version.verdict;
    switch (v.status) {
    case HistoryStatus::Current: Counts.current++; return;
    case HistoryStatus::Unknown: return;
    case HistoryStatus::OutdatedHeader: outdated(tune, version); return;
    case HistoryStatus::OldRip:
        Counts.old_rips++;
        report_message("Old rip %s: replaced %s by \"%s\" of %s%s\n", shown_name(tune).c_str(), update_words(v).c_str(),
                       release_path(version).c_str(), release_words().c_str(), reason_words(v).c_str());
        return;
    case HistoryStatus::Withdrawn:
        Counts.withdrawn++;
        report_message("Withdrawn %s: taken out of HVSC %s%s\n", shown_name(tune).c_str(), update_words(v).c_str(),
                       reason_words(v).c_str());
        return;
    }
}

const UpdateCounts& update_counts() { return Counts; }

void reset_update_counts() { Counts = UpdateCounts(); }

void print_update_summary() {
    const UpdateCounts& c = Counts;
    char line[512];
    snprintf(line, sizeof line, "Update against %s: %ld current, %ld outdated headers (%ld %s, %ld left untouched, %ld inside "
                   "archives, %ld failed), %ld old rips, %ld withdrawn\n",
                   release_words().c_str(), c.current, c.outdated, c.rewritten,
                   Options.preview ? "would be rewritten" : "rewritten", c.untouched, c.in_archives, c.failed,
                   c.old_rips, c.withdrawn);
    // quiet silences information, never the count of what the run did.
    if (Options.quiet)
        write_text(stdout, line, strlen(line));
    else
        report_message("%s", line);
}
