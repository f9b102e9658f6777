// The run's closing line of counts.
#pragma once

// The run's last line, on standard output under quiet too:
// "Summary: N files looked at, N tunes identified, N filed, N duplicates,
// N unknown, N left in place, N errors".
void print_run_totals();
