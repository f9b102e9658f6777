// The state of one run shared by every layer above: the run's folders, the
// pass and archive flags. What the run came to is its outcome
// (run/run_outcome.h).
#pragma once

#include <cstdint>

#include "run/folders.h"

// Set when the first walk found a name taken that a second walk may free.
extern int second_pass_wanted;
// 1 during that second walk.
extern int second_pass;

// Everything above and the switches back to their start-of-run values, the
// folders emptied, the spare outcome too.
void reset_run_state();
