// The run's folders and switches back to their start.
#include "run/run_state.h"

#include "run/run_outcome.h"
#include "run/run_options.h"
#include "run/run_totals.h"

void reset_run_state() {
    Options = RunOptions();
    start_folder.clear();
    program_folder.clear();
    reset_spare_outcome();
    Totals = RunTotals();
}
