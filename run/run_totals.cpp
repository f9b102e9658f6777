// The counts of a run and its closing line.
#include "run/run_totals.h"

#include <cstdio>

#include "run/messages.h"
#include "run/run_options.h"

RunTotals Totals;

void print_run_totals() {
    char line[256];
    snprintf(line, sizeof line,
             "Summary: %ld files looked at, %ld tunes identified, %ld filed, %ld duplicates, %ld unknown, "
             "%ld left in place, %ld errors\n",
             Totals.looked_at, Totals.identified, Totals.filed, Totals.duplicates, Totals.unknown,
             Totals.left_in_place, Totals.errors);
    // quiet silences information, never the count of what the run did.
    if (Options.quiet)
        fputs(line, stdout);
    else
        report_message("%s", line);
}
