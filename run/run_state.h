// The state of one run shared by every layer above: the run's folders and
// switches. What the run came to is its outcome (run/run_outcome.h), what
// its filing keeps is its FilingRun (naming/filing_run.h).
#pragma once

#include <cstdint>

#include "run/folders.h"

// Everything above and the switches back to their start-of-run values, the
// folders emptied, the spare outcome too.
void reset_run_state();
