// The mode's action on one tune: identification's verdict counted, then the
// filing and the scan log the mode asks for.
#include "actions/tune_action.h"

#include <string>

#include "actions/header_update.h"
#include "actions/run_report.h"
#include "actions/scan_log.h"
#include "actions/version_check.h"
#include "catalogue/catalogue.h"
#include "config/old_files.h"
#include "naming/filing_run.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "naming/unpacked_member.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "scan/tune_header.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "scan/identify.h"

void TuneAction::taken_out_of(const char* name) {
    const std::string went = file_emptied_archive(name);
    if (report_ && !went.empty()) report_->archive_put_away(went);
}

namespace {

void count_status(HistoryStatus status) {
    switch (status) {
    case HistoryStatus::Current: Totals.current++; break;
    case HistoryStatus::OutdatedHeader: Totals.outdated++; break;
    case HistoryStatus::OldRip: Totals.old_rips++; break;
    case HistoryStatus::Withdrawn: Totals.withdrawn++; break;
    case HistoryStatus::Unknown: break;
    }
}

// Where a tune is now from the start folder, as the journal writes it.
std::string where_now(const Tune& tune) {
    std::string landed = files_tunes(Options.mode) ? landed_path() : std::string();
    return journal_path(landed.empty() ? std::string(tune.path) : landed);
}

// An archive's member named after the archive's path.
std::string with_member(const std::string& path, const Tune& tune) {
    return tune.member ? path + " (member " + tune.member + ")" : path;
}

// An outdated file for the list of them, by its path from the start folder.
void note_old_tune(const Tune& tune, const std::string& path) {
    if (!writes_lists(Options.mode) || Options.preview || !tune.bytes) return;
    std::string header = tune_header_image(tune.bytes, tune.size);
    note_old_file(path, tune.entry >= 0 ? catalogue_name(tune.entry) : "", tune.status, header);
}

}  // namespace

void TuneAction::take(Tune& tune) {
    // The second walk meets parked tunes again.
    const bool second_pass = filing_run().second_pass;
    // The size found, before numbered parts are joined.
    const uint64_t size = tune.size;
    const RunTotals before = Totals;
    switch (identify_tune(tune, in_reading_mode() ? &buffer_ : nullptr)) {
    case TuneVerdict::Unread: return;
    case TuneVerdict::Refused:
    case TuneVerdict::Foreign:
        Totals.unknown++;
        if (report_ && !second_pass) report_->no_tune(tune, size);
        return;
    case TuneVerdict::Tune: break;
    }
    const bool found = tune.entry >= 0;
    const HistoryStatus status = tune.status.status;
    if (!second_pass) {
        if (found)
            Totals.identified++;
        else if (status != HistoryStatus::Withdrawn)
            Totals.unknown++;
        count_status(status);
    }

    // A file of another version is noted where filing left it.
    const bool old_version = status != HistoryStatus::Current && status != HistoryStatus::Unknown;
    const std::string was_at = old_version && second_pass ? with_member(journal_path(tune.path), tune) : std::string();
    // A member taken out of its archive is filed as the file it becomes;
    // one the catalogue does not know stays in its archive, as an unknown
    // plain tune stays where it is.
    if (tune.taken_out) {
        bool made = false;
        if (found) {
            const FiledVersion version = filed_version_of(tune);
            made = unpack_member(tune, &version);
        }
        if (old_version && !second_pass)
            note_old_tune(tune, made ? journal_path(landed_path()) : with_member(journal_path(tune.path), tune));
        if (report_ && !second_pass) report_->tune_seen(tune, size, before, made || !found);
        return;
    }
    if (Options.mode == Mode::Update) {
        update_tune(tune);
    } else if (Options.mode == Mode::Rename || Options.mode == Mode::Inplace || Options.mode == Mode::Move) {
        // Filed as the tune it is: an older version under a name of its own
        // (move keeps every name).
        const FiledVersion version = filed_version_of(tune);
        rename_image(tune, &version);
    } else if (files_tunes(Options.mode)) {
        rename_image(tune);
    }
    if (old_version && !second_pass) note_old_tune(tune, with_member(where_now(tune), tune));
    if (old_version && second_pass) moved_old_file(was_at, with_member(where_now(tune), tune));
    if (report_) {
        if (second_pass)
            report_->parked_filed(tune.path, before);
        else
            report_->tune_seen(tune, size, before);
    }
    if (!writes_scan_log(Options.mode, Options.preview)) return;

    if (Options.scan_new && !Options.deep && found) return;
    log_scanned_tune(tune);
}

void TuneAction::not_taken(const Tune& tune, bool damaged, const char* why) {
    if (report_ && !filing_run().second_pass) report_->not_taken(tune, damaged, why);
}
