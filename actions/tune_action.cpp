// The mode's action on one tune: identification's verdict counted, then the
// filing and the scan log the mode asks for.
#include "actions/tune_action.h"

#include "actions/header_update.h"
#include "actions/scan_log.h"
#include "actions/version_check.h"
#include "naming/rename.h"
#include "naming/unpacked_member.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "scan/identify.h"

void TuneAction::taken_out_of(const char* name) { file_emptied_archive(name); }

void TuneAction::take(Tune& tune) {
    switch (identify_tune(tune, in_reading_mode() ? &buffer_ : nullptr)) {
    case TuneVerdict::Unread: return;
    case TuneVerdict::Refused:
    case TuneVerdict::Foreign: Totals.unknown++; return;
    case TuneVerdict::Tune: break;
    }
    const bool found = tune.entry >= 0;
    if (!second_pass) (found ? Totals.identified : Totals.unknown)++;  // the second walk meets parked tunes again

    // A member taken out of its archive is filed as the file it becomes;
    // one the catalogue does not know stays in its archive, as an unknown
    // plain tune stays where it is.
    if (tune.taken_out) {
        if (found) {
            const FiledVersion version = filed_version_of(tune);
            unpack_member(tune, &version);
        }
        return;
    }
    if (Options.mode == Mode::Update) return update_tune(tune);
    if (Options.mode == Mode::Rename || Options.mode == Mode::Inplace || Options.mode == Mode::Move) {
        // Filed as the tune it is: an older version under a name of its own
        // (move keeps every name).
        const FiledVersion version = filed_version_of(tune);
        rename_image(tune, &version);
    } else if (files_tunes(Options.mode)) {
        rename_image(tune);
    }
    if (!writes_scan_log(Options.mode, Options.preview)) return;

    if (Options.scan_new && !Options.deep && found) return;
    log_scanned_tune(tune);
}
