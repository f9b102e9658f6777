// What one tune file is against the release of the catalogue in use, as
// identify_tune found it (Tune::status), with what update and filing need
// more: the release's file it is or has become, and whether the file is
// byte for byte one the history holds.
#pragma once

#include <cstdint>

#include "catalogue/release_history.h"
#include "naming/version_mark.h"
#include "scan/tune.h"

struct TuneVersion {
    HistoryVerdict verdict;  // with the fields that differ, the update and why
    // The release file the tune is or has become (outdated, old rip);
    // filled only for those.
    HistoryFile release_file;
};

// The number of the catalogue's release, 0 when the catalogue in use is no
// release the history knows (its position: catalogue_release_position()).
int run_release_number();

// The tune's status with its details. Nothing more is looked up for a
// current or unknown file; no whole-file digest is taken (update proves
// its result by the release file's digest itself).
TuneVersion check_tune_version(const Tune& tune);

// The last release that held the history's file, 0 when none did.
int last_release_of(int64_t file);

// How filing names the tune: an outdated header or an old rip is filed as
// the tune it is (its own catalogue entry, else its current version's when
// the catalogue has that) under its version's mark, only once its
// whole-file digest is the history's very file (the tune CRC and header
// check found it; a mark says which file of HVSC it is, so it is proven).
// Every other file as it is, without a mark: a current one at no cost.
FiledVersion filed_version_of(const Tune& tune);
