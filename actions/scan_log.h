// The scan log: one line a tune in the scan mode.
#pragma once

#include "scan/tune.h"

#include <string>

// The path a tune's line names: from the start folder, without the
// extension of its last level, escaped as the journal escapes paths.
std::string scan_log_path(const Tune& tune);
// Writes the tune's line to the scan log (opened on the first line) and shows it.
void log_scanned_tune(const Tune& tune);
// Closes the scan log if it is open (end of run).
void close_scan_log();
