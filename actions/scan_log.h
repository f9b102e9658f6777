// The scan log: one line a tune in the scan mode.
#pragma once

#include "scan/tune.h"

// Writes the tune's line to the scan log (opened on the first line) and shows it.
void log_scanned_tune(const Tune& tune);
// Closes the scan log if it is open (end of run).
void close_scan_log();
