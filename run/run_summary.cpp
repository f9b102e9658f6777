// The run's closing line of counts.
#include "run/run_summary.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_totals.h"

void print_run_totals() {
    char line[384];
    int n = snprintf(line, sizeof line,
                     "Summary: %ld files looked at, %ld tunes identified, %ld filed, %ld duplicates, %ld unknown, "
                     "%ld left in place, %ld errors",
                     Totals.looked_at, Totals.identified, Totals.filed, Totals.duplicates, Totals.unknown,
                     Totals.left_in_place, Totals.errors);
    // Against a release of the history: each status of the tunes met.
    if (Totals.statuses && n > 0 && static_cast<size_t>(n) < sizeof line)
        n += snprintf(line + n, sizeof line - static_cast<size_t>(n),
                      ", %ld current, %ld outdated headers, %ld old rips, %ld withdrawn", Totals.current,
                      Totals.outdated, Totals.old_rips, Totals.withdrawn);
    if (n > 0 && static_cast<size_t>(n) + 1 < sizeof line) snprintf(line + n, sizeof line - static_cast<size_t>(n), "\n");
    // quiet silences information, never the count of what the run did.
    if (Options.quiet)
        write_text(stdout, line, strlen(line));
    else
        report_message("%s", line);
}
