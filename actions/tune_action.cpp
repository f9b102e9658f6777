// The mode's action on one tune: identification's verdict counted, then the
// filing and the scan log the mode asks for.
#include "actions/tune_action.h"

#include "actions/header_update.h"
#include "actions/run_report.h"
#include "actions/scan_log.h"
#include "actions/version_check.h"
#include "naming/filing_run.h"
#include "naming/rename.h"
#include "naming/unpacked_member.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "scan/identify.h"

void TuneAction::taken_out_of(const char* name) {
    const std::string went = file_emptied_archive(name);
    if (report_ && !went.empty()) report_->archive_put_away(went);
}

void TuneAction::take(Tune& tune) {
    // The size found, before numbered parts are joined.
    const uint64_t size = tune.size;
    const RunTotals before = Totals;
    switch (identify_tune(tune, in_reading_mode() ? &buffer_ : nullptr)) {
    case TuneVerdict::Unread: return;
    case TuneVerdict::Refused:
    case TuneVerdict::Foreign:
        Totals.unknown++;
        if (report_ && !filing_run().second_pass) report_->no_tune(tune, size);
        return;
    case TuneVerdict::Tune: break;
    }
    const bool found = tune.entry >= 0;
    if (!filing_run().second_pass) (found ? Totals.identified : Totals.unknown)++;  // the second walk meets parked tunes again

    // A member taken out of its archive is filed as the file it becomes;
    // one the catalogue does not know stays in its archive, as an unknown
    // plain tune stays where it is.
    if (tune.taken_out) {
        bool made = false;
        if (found) {
            const FiledVersion version = filed_version_of(tune);
            made = unpack_member(tune, &version);
        }
        if (report_ && !filing_run().second_pass) report_->tune_seen(tune, size, before, made || !found);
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
    if (report_) {
        if (filing_run().second_pass)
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
