// The questions asked of the run's mode.
#include "run/run_mode.h"

Mode combine_modes(Mode first, Mode second) {
    if (first == Mode::None || first == second) return second;
    if (second == Mode::None) return first;
    if ((first == Mode::Rename && second == Mode::Inplace) || (first == Mode::Inplace && second == Mode::Rename))
        return Mode::Inplace;
    return Mode::None;
}

static bool files_in_place_or_ren(Mode mode) {
    return mode == Mode::Rename || mode == Mode::Move || mode == Mode::Inplace;
}

bool walks(Mode mode) {
    return mode == Mode::Scan || mode == Mode::List || files_in_place_or_ren(mode) || mode == Mode::Collect ||
           mode == Mode::Update;
}

bool moves_files(Mode mode) { return files_in_place_or_ren(mode) || mode == Mode::Collect; }

bool changes_files(Mode mode) { return moves_files(mode) || mode == Mode::Update; }

bool files_tunes(Mode mode) { return mode == Mode::List || moves_files(mode); }

bool writes_lists(Mode mode) { return mode == Mode::List || files_in_place_or_ren(mode) || mode == Mode::Undo; }

bool takes_run_locks(Mode mode) { return walks(mode) || mode == Mode::Undo || mode == Mode::Makecat; }

bool removes_leftovers(Mode mode) { return walks(mode) || mode == Mode::Undo; }

bool removes_unfinished_catalogue(Mode mode) { return walks(mode) || mode == Mode::Makecat; }

bool output_is_data(Mode mode) { return mode == Mode::Export; }

bool unpacks_archives(Mode mode) { return files_in_place_or_ren(mode); }

bool always_walks_subfolders(Mode mode) { return mode == Mode::Collect || mode == Mode::Update; }

bool writes_scan_log(Mode mode, bool preview) { return (mode == Mode::Scan || mode == Mode::Collect) && !preview; }

// The collect mode reads every member in a preview as well: an archive is
// collected when any of its members is a tune, the first one damaged or not.
bool reads_every_tune(Mode mode, bool preview) {
    return ((mode == Mode::Scan || mode == Mode::List) && !preview) || mode == Mode::Collect;
}

bool keeps_damaged_records_aside(Mode mode, bool preview) {
    return walks(mode) && !(mode == Mode::Collect && preview);
}
