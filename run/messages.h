// The message routine and the opener of every named output file.
#pragma once

#include <cstdio>

// printf-style; console unless quiet, message log when logmsgs.
void report_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The export's list itself: standard output (and the message log) unless
// quiet, while the messages of that mode go to standard error.
void report_output(const char* text);

// Opens a named list or the state file by the folder, ".txt" and fallback
// rules. Returns nullptr when it opens nowhere.
FILE* open_output_file(const char* name, const char* mode);

// Closes the message log if it is open (end of run).
void close_message_log();
