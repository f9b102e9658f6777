// The run's closing line of counts.
#include "run/run_summary.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_totals.h"

void print_run_totals() {
    char line[256];
    snprintf(line, sizeof line,
             "Summary: %ld files looked at, %ld tunes identified, %ld filed, %ld duplicates, %ld unknown, "
             "%ld left in place, %ld errors\n",
             Totals.looked_at, Totals.identified, Totals.filed, Totals.duplicates, Totals.unknown,
             Totals.left_in_place, Totals.errors);
    // quiet silences information, never the count of what the run did.
    if (Options.quiet)
        write_text(stdout, line, strlen(line));
    else
        report_message("%s", line);
}
