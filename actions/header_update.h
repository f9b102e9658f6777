// The update mode's action on one tune: an outdated header rewritten to the
// release's header where the result is the release's file byte for byte,
// and old rips and withdrawn tunes named with what HVSC did with them.
#pragma once

#include "scan/tune.h"

struct UpdateCounts {
    long current = 0, outdated = 0, rewritten = 0, untouched = 0, in_archives = 0, failed = 0;
    long old_rips = 0, withdrawn = 0;
};

void update_tune(const Tune& tune);
// The counts so far, and a fresh start (tests).
const UpdateCounts& update_counts();
void reset_update_counts();
// The update's last line, before the run's summary.
void print_update_summary();
