// What one tune file is against the release the run compares with (the
// newest of the built-in history): its own file there, an outdated header
// of one of its tunes, an old rip of one, a withdrawn tune, or unknown.
// Every mode that asks goes through check_tune_version.
#pragma once

#include <cstdint>

#include "catalogue/release_history.h"
#include "naming/version_mark.h"
#include "scan/tune.h"

struct TuneVersion {
    HistoryVerdict verdict;
    // The release file the tune is or has become (current, outdated, old
    // rip); filled only when verdict.current >= 0.
    HistoryFile release_file;
    bool digest_taken = false;  // the whole-file digest was computed for it
};

// The history the run uses and the position of its release; tests may hand
// one of their own (nullptr: the built-in history again).
const ReleaseHistory& run_history();
int run_release_position();
int run_release_number();
void use_history(const ReleaseHistory* history);

// The tune's status. Its whole-file digest is computed only where the
// status needs it: a tune CRC the release holds under another size or
// header, or one only the history knows; a CRC the history has never seen
// is unknown without it.
TuneVersion check_tune_version(const Tune& tune);

// The last release that held the history's file, 0 when none did.
int last_release_of(const HistoryFile& file);

// How filing names the tune: an outdated header or an old rip whose very
// bytes a release held is filed as the tune it is (its own catalogue entry,
// else its current version's when the catalogue has that) under its
// version's mark;
// every other file as it is, without a mark.
FiledVersion filed_version_of(const Tune& tune);
