// The message routine and the opener of every named output file.
#pragma once

#include <cstdio>
#include <string>

// printf-style; console unless quiet, message log when logmsgs. The
// Windows build formats with the C99 printf of its runtime, which the
// compiler checks as such.
#ifdef __MINGW_PRINTF_FORMAT
#define TIDY_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TIDY_PRINTF_FORMAT printf
#endif
void report_message(const char* format, ...) __attribute__((format(TIDY_PRINTF_FORMAT, 1, 2)));

// The export's list itself: standard output (and the message log) unless
// quiet, while the messages of that mode go to standard error.
void report_output(const char* text);

// Opens a named list by the folder, ".txt" and fallback rules (the
// collection's records are opened in the folders their module names). Returns nullptr when it opens nowhere. A name that is taken by a
// symbolic link, a pipe or anything but a regular file is passed over with
// a message naming it (and the fallback is tried).
FILE* open_output_file(const char* name, const char* mode);

// The path a named file has where it belongs (before any fallback).
std::string output_file_path(const char* name);

// Where a named file goes when its own folder takes nothing; with make
// false the fallback folder is not made for it.
std::string fallback_output_path(const char* name, bool make = true);
// True, after a message naming it, when path is taken by a symbolic link,
// a pipe, a folder or anything else that is not a regular file.
bool passed_over(const std::string& path);

// Closes the message log if it is open (end of run).
void close_message_log();
