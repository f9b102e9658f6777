// The counts of a run, kept where the events happen.
#include "run/run_totals.h"

RunTotals Totals;
