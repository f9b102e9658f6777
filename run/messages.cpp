// report_message and open_output_file.
#include "run/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/program_folders.h"
#include "run/progress.h"
#include "run/run_options.h"

// Process-wide on purpose: every layer reports through this file, and the
// message log takes each line whichever layer said it, up to the run's end.
static FILE* MessageLog = nullptr;
static bool opening_message_log = false;

// Appends a text to the message log when logmsgs is set, opening it first.
static void log_text(const char* text, size_t len) {
    if (!Options.logmsgs || opening_message_log) return;
    if (!MessageLog) {
        opening_message_log = true;  // a notice printed while opening is not logged
        MessageLog = open_output_file(MessageLogName, "a");
        opening_message_log = false;
    }
    if (MessageLog) {
        fwrite(text, 1, len, MessageLog);
        // Its own first failure is said on the console.
        static bool failure_said = false;
        if ((fflush(MessageLog) != 0 || ferror(MessageLog)) && !failure_said) {
            failure_said = true;
            opening_message_log = true;
            report_problem("Could not write %s.txt: %s\n", MessageLogName,
                           fs_error_text(note_stream_error()));
            opening_message_log = false;
        }
    }
}

// Formats a message into line, or, when it is longer than the 512-byte
// buffer (two long paths can make one), into longer: written whole and
// never past a buffer. Returns the text, nullptr when it cannot be formatted.
static const char* format_message(char (&line)[512], std::string& longer, size_t& len, const char* format,
                                  va_list args) {
    // A text given whole is taken as it is: a heading of a deep tree may
    // be longer than any line, and is not formatted twice.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        const char* text = va_arg(args, const char*);
        len = strlen(text);
        return text;
    }
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(line, sizeof line, format, args);
    const char* text = line;
    if (n >= static_cast<int>(sizeof line)) {
        longer.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&longer[0], longer.size(), format, again);
        longer.resize(static_cast<size_t>(n));
        text = longer.c_str();
    }
    va_end(again);
    if (n < 0) return nullptr;
    len = static_cast<size_t>(n);
    return text;
}

// Formats a message, logs it, and writes it to console (none: not shown).
// What went before on standard output comes first, also when both streams
// go to one file.
static void say(FILE* console, const char* format, va_list args) {
    char line[512];
    std::string longer;
    size_t len = 0;
    const char* text = format_message(line, longer, len, format, args);
    if (!text) return;
    log_text(text, len);
    if (!console) return;
    clear_progress(console);
    if (console != stdout) fflush(stdout);
    write_text(console, text, len);
}

void report_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // In export mode standard output carries the list alone.
    say(Options.quiet ? nullptr : output_is_data(Options.mode) ? stderr : stdout, format, args);
    va_end(args);
}

void report_problem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say(stderr, format, args);
    va_end(args);
}

void report_output(const char* text) {
    size_t len = strlen(text);
    log_text(text, len);
    if (!Options.quiet) write_text(stdout, text, len);
}

bool standard_output_written() {
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    FsError error = note_stream_error();
    clearerr(stdout);
    report_problem("Could not write to standard output: %s\n", fs_error_text(error));
    return false;
}

void close_message_log() {
    FILE* log = MessageLog;
    MessageLog = nullptr;
    if (log) fclose(log);
}

// Where a named list belongs: the start folder, with ".txt" added.
// A list or log is named without its ".txt", the journal with its ".tsv".
static bool named_with_extension(const char* name) { return strstr(name, ".txt") || strstr(name, ".tsv"); }

static std::string home_path(const char* name) {
    std::string path = join_path(start_folder.empty() ? std::string(1, PathSeparator) : start_folder, name);
    if (!named_with_extension(name)) path += ".txt";
    return path;
}

std::string output_file_path(const char* name) { return home_path(name); }

std::string fallback_output_path(const char* name, bool make) {
    std::string folder = fallback_folder(make);
    if (folder.empty()) return folder;
    return folder + name + (named_with_extension(name) ? "" : ".txt");
}

// A name taken by a link, a pipe or a folder is never written through.
bool passed_over(const std::string& path) {
    int kind = path_kind(path);
    if (kind < 2) return false;
    report_problem("%s is %s, passed over\n", display_path(path).c_str(),
                   fs_error_text(kind == 2 ? FsError::Link : FsError::NotRegular));
    return true;
}

FILE* open_output_file(const char* name, const char* mode) {
    // A preview changes nothing: no list or log is written.
    if (Options.preview && mode[0] != 'r') return nullptr;
    std::string path = home_path(name);
    if (!passed_over(path))
        if (FILE* f = open_file(path, mode)) return f;

    // A look for a list to read makes no folder.
    std::string fallback = fallback_output_path(name, mode[0] != 'r');
    if (fallback.empty() || (mode[0] == 'r' && path_kind(fallback) == 0)) return nullptr;
    FILE* f = open_file(fallback, mode);  // never through a link
    if (f) report_problem("Using default log: %s\n", display_path(fallback).c_str());
    return f;
}

