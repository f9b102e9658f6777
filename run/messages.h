// The message routine and the opener of every named output file.
#pragma once

#include <cstdio>

// printf-style; console unless quiet, message log when logmsgs.
void report_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens a named list or the state file by the folder, ".txt" and fallback
// rules. Returns nullptr when it opens nowhere.
FILE* open_output_file(const char* name, const char* mode);

// Closes the message log if it is open (end of run).
void close_message_log();
