// The state of one run shared by every layer above: the run's folders, the
// pass and archive flags and the failure flag.
#pragma once

#include <cstdint>

#include "run/folders.h"

// Set when the first walk found a name taken that a second walk may free.
extern int second_pass_wanted;
// 1 during that second walk.
extern int second_pass;

// 1 once anything finds that the run could not do its job (exit status 1).
extern int RunFailed;

// Everything above and the switches back to their start-of-run values, the
// folders emptied.
void reset_run_state();
