// The run's flags.
#include "run/run_state.h"

#include "run/run_outcome.h"
#include "run/run_options.h"
#include "run/run_totals.h"

int second_pass_wanted = 0;
int second_pass = 0;

void reset_run_state() {
    Options = RunOptions();
    start_folder.clear();
    program_folder.clear();
    second_pass_wanted = 0;
    second_pass = 0;
    reset_spare_outcome();
    Totals = RunTotals();
}
