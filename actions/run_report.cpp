// The run's own report: its lines kept in a scratch file during the walk,
// both files written from it at the end (see run_report.h).
#include "actions/run_report.h"

#include "catalogue/catalogue.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "scan/walked_path.h"

namespace {

// The done words (see the manual page).
constexpr const char* DONE_FILED = "filed";
constexpr const char* DONE_DUPLICATE = "duplicate";
constexpr const char* DONE_PARKED = "parked";
constexpr const char* DONE_COLLECTED = "collected";
constexpr const char* DONE_LEFT = "left";
constexpr const char* DONE_KEPT = "kept";
// The note of an error the readers counted and said, which no line of its own told.
constexpr const char* NOTE_UNREAD = "could not be read";
// The note of a file that got no line from its reader.
constexpr const char* NOTE_NOT_READ = "not read";
// The note of a file or member read that is no tune.
constexpr const char* NOTE_NO_TUNE = "not a tune";
// The note of an archive put away once its tunes were taken out.
constexpr const char* NOTE_TAKEN_OUT = "its tunes taken out";

// A scratch record: the nine fields of a line in the order of the forms,
// each as its length (four bytes, lowest first) and its bytes.
constexpr int FIELDS = 9;

void put_field(FILE* file, const std::string& text) {
    unsigned char length[4];
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (int k = 0; k < 4; k++) length[k] = static_cast<unsigned char>(n >> (8 * k));
    fwrite(length, 1, 4, file);
    fwrite(text.data(), 1, text.size(), file);
}

bool get_field(FILE* file, std::string* text) {
    unsigned char length[4];
    if (fread(length, 1, 4, file) != 4) return false;
    uint32_t n = 0;
    for (int k = 0; k < 4; k++) n |= static_cast<uint32_t>(length[k]) << (8 * k);
    text->resize(n);
    return n == 0 || fread(&(*text)[0], 1, n, file) == n;
}

std::string crc_text(uint32_t crc) {
    char text[9];
    snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
}

ReportLine line_of(const Tune& tune, uint64_t size) {
    ReportLine line;
    line.path = walked_path(tune.path);
    if (tune.member) line.member = tune.member;
    line.size = size;
    return line;
}

}  // namespace

RunReport::RunReport() : scratch_(open_scratch_file()) {
    if (!scratch_) {
        report_problem("Cannot keep the lines of %s: no scratch file could be made, the report is not written\n",
                       ReportTsvName);
        run_outcome().fail("no scratch file for the report");
    }
}

RunReport::~RunReport() {
    if (scratch_) fclose(scratch_);
}

void RunReport::add(ReportLine line) {
    // A line about a whole file that no reader sized: the size the folder gives.
    if (line.member.empty() && line.size == 0 && line.path == file_path_ && !file_name_.empty()) {
        uint64_t size = 0;
        if (file_size(file_name_, &size)) line.size = size;
    }
    file_lines_++;
    if (line.status == report_status_word(ReportStatus::Damaged)) file_damaged_++;
    if (!line.member.empty() && line.path == file_path_) {
        if (line.done == DONE_COLLECTED) file_moved_to_ = line.new_path;
        else if (line.done.empty() && line.new_path.empty()) file_has_members_left_ = true;
    }
    if (!scratch_) return;
    for (const std::string* field : {&line.path, &line.member, &line.crc, &line.name, &line.status, &line.done,
                                     &line.new_path, &line.note})
        put_field(scratch_, *field);
    put_field(scratch_, std::to_string(line.size));
    if (ferror(scratch_)) scratch_failed_ = true;
}

void RunReport::file_begins(const char* name) {
    file_name_ = name;
    file_path_ = walked_path(name);
    file_lines_ = file_damaged_ = 0;
    file_errors_before_ = Totals.errors;
    file_moved_to_.clear();
    file_has_members_left_ = false;
    file_put_away_ = false;
}

void RunReport::file_ends() {
    ReportLine line;
    line.path = file_path_;
    // Each error counted for the file (an archive that could not be opened
    // or read to its end) gets its line, so that the report's damaged lines
    // are the summary's errors.
    const long untold = Totals.errors - file_errors_before_ - file_damaged_;
    line.status = report_status_word(ReportStatus::Damaged);
    line.note = NOTE_UNREAD;
    for (long k = 0; k < untold; k++) add(line);
    if (file_has_members_left_ && !file_moved_to_.empty()) moved_archives_[file_path_] = file_moved_to_;
    // An archive put away in PSIDPacks: a line of its own says where, also
    // when no member of it is left to say so.
    if (file_put_away_) {
        ReportLine kept;
        kept.path = file_path_;
        kept.size = file_size_;
        kept.status = report_status_word(ReportStatus::Refused);
        kept.done = DONE_KEPT;
        kept.new_path = file_moved_to_;
        kept.note = NOTE_TAKEN_OUT;
        add(kept);
    }
    if (file_lines_ > 0) return;
    line.status = report_status_word(ReportStatus::Refused);
    line.note = NOTE_NOT_READ;
    add(line);
}

// What the mode did with a tune, told by the counts it changed and where
// the filing left it.
void RunReport::outcome(ReportLine& line, bool known, const RunTotals& before, const std::string& own_path,
                        bool placed, HistoryStatus version) {
    TuneFacts facts;
    facts.known = known;
    facts.duplicate = Totals.duplicates > before.duplicates;
    facts.outdated = version == HistoryStatus::OutdatedHeader;
    facts.old_rip = version == HistoryStatus::OldRip;
    facts.withdrawn = version == HistoryStatus::Withdrawn;
    line.status = report_status_word(report_status(facts));
    if (const char* note = report_version_note(facts)) line.note = note;
    // Only the collect mode moves what the catalogue does not know; the
    // filing's place is then still that of the last tune it filed.
    if (!moves_files(Options.mode) || (!known && Options.mode != Mode::Collect)) return;
    if (Totals.left_in_place > before.left_in_place) {
        line.done = DONE_LEFT;
        // A file made of a member stays where it was made.
        if (placed && filed_tune_place() != own_path) line.new_path = journal_path(filed_tune_place());
        return;
    }
    const std::string& place = filed_tune_place();
    if (filed_tune_parked()) line.done = DONE_PARKED;
    else if (facts.duplicate) line.done = DONE_DUPLICATE;
    else if (Totals.filed > before.filed) line.done = DONE_FILED;
    else if (Options.mode == Mode::Collect && place != own_path) line.done = DONE_COLLECTED;
    if (!line.done.empty()) line.new_path = journal_path(place);
}

void RunReport::tune_seen(const Tune& tune, uint64_t size, const RunTotals& before, bool placed) {
    ReportLine line = line_of(tune, size);
    line.crc = crc_text(tune.crc);
    if (tune.entry >= 0) line.name = catalogue_name(tune.entry);
    outcome(line, tune.entry >= 0, before, tune.path, placed, tune.status.status);
    add(line);
}

void RunReport::archive_put_away(const std::string& where) {
    file_moved_to_ = journal_path(where);
    file_put_away_ = true;
    // Where it is now; in a preview still where it was.
    file_size_ = 0;
    if (!file_size(where, &file_size_)) file_size(file_name_, &file_size_);
}

void RunReport::no_tune(const Tune& tune, uint64_t size) {
    ReportLine line = line_of(tune, size);
    TuneFacts facts;
    facts.read = ReadOutcome::NoTune;
    line.status = report_status_word(report_status(facts));
    line.note = NOTE_NO_TUNE;
    add(line);
}

void RunReport::not_taken(const Tune& tune, bool damaged, const char* why) {
    ReportLine line = line_of(tune, tune.size);
    TuneFacts facts;
    facts.read = damaged ? ReadOutcome::Damaged : ReadOutcome::Refused;
    line.status = report_status_word(report_status(facts));
    line.note = why;
    add(line);
}

void RunReport::passed_over(const char* name, const char* why) {
    Tune tune;
    tune.path = name;
    not_taken(tune, false, why);
}

void RunReport::folder_fault(const std::string& folder, const char* why) {
    file_name_.clear();
    ReportLine line;
    line.path = display_path(folder);
    while (line.path.size() >= 2 && line.path[0] == '.' && line.path[1] == PathSeparator) line.path.erase(0, 2);
    line.path += PathSeparator;
    line.status = report_status_word(ReportStatus::Damaged);
    line.note = why;
    add(line);
}

void RunReport::parked_filed(const char* parked, const RunTotals& before) {
    ReportLine line;
    outcome(line, true, before, parked);  // only known tunes are parked
    parked_[journal_path(parked)] = {line.status == report_status_word(ReportStatus::Duplicate), line.done,
                                     line.new_path};
}

bool RunReport::write_files() {
    if (!scratch_) return false;
    bool whole = !scratch_failed_ && fflush(scratch_) == 0 && seek_file(scratch_, 0, SEEK_SET);
    OutputFile tsv, json;
    if (!whole || !tsv.open(start_folder, ReportTsvName, true) || !json.open(start_folder, ReportJsonName, true)) {
        if (!whole) report_problem("Could not write %s: its scratch file could not be read back\n", ReportTsvName);
        run_outcome().fail("the report could not be written");
        return false;
    }
    fputs(report_tsv_header().c_str(), tsv.file);
    ReportLine line;
    std::string size;
    std::string* fields[FIELDS] = {&line.path,   &line.member,   &line.crc,  &line.name, &line.status,
                                   &line.done,   &line.new_path, &line.note, &size};
    for (;;) {
        int got = 0;
        while (got < FIELDS && get_field(scratch_, fields[got])) got++;
        if (got == 0 && feof(scratch_)) break;
        if (got != FIELDS) {
            whole = false;
            break;
        }
        line.size = std::stoull(size);
        if (line.done == DONE_PARKED) {
            auto landed = parked_.find(line.new_path);
            if (landed != parked_.end()) {
                if (landed->second.duplicate && line.status != report_status_word(ReportStatus::Duplicate)) {
                    // Its version, which its first word told, goes to the note.
                    if (line.status == report_status_word(ReportStatus::Outdated))
                        line.note = "outdated header";
                    else if (line.status == report_status_word(ReportStatus::OldRip))
                        line.note = "old rip";
                    line.status = report_status_word(ReportStatus::Duplicate);
                }
                // A tune the second walk could not move stays under its parked name.
                if (!landed->second.done.empty()) line.done = landed->second.done;
                if (!landed->second.new_path.empty()) line.new_path = landed->second.new_path;
            }
        }
        // A member that went with its archive is where the archive is.
        if (!line.member.empty() && line.new_path.empty() && line.done.empty()) {
            auto moved = moved_archives_.find(line.path);
            if (moved != moved_archives_.end()) line.new_path = moved->second;
        }
        const std::string t = report_tsv_line(line), j = report_json_line(line);
        fwrite(t.data(), 1, t.size(), tsv.file);
        fwrite(j.data(), 1, j.size(), json.file);
    }
    if (!whole) {
        report_problem("Could not write %s: its scratch file could not be read back, the earlier files are kept\n",
                       ReportTsvName);
        run_outcome().fail("the report could not be written");
        return false;
    }
    bool ok = tsv.commit();
    ok = json.commit() && ok;
    if (!ok) run_outcome().fail("the report could not be written");
    return ok;
}
