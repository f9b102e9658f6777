// report_message and open_output_file.
#include "run/messages.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/progress.h"
#include "run/run_options.h"

static FILE* MessageLog = nullptr;
static bool opening_message_log = false;

// Appends a text to the message log when logmsgs is set, opening it first.
static void log_text(const char* text, size_t len) {
    if (!Options.logmsgs || opening_message_log) return;
    if (!MessageLog) {
        opening_message_log = true;  // a notice printed while opening is not logged
        MessageLog = open_output_file(output_file_name("Msgs").c_str(), "a");
        opening_message_log = false;
    }
    if (MessageLog) {
        fwrite(text, 1, len, MessageLog);
        // Its own first failure is said on the console.
        static bool failure_said = false;
        if ((fflush(MessageLog) != 0 || ferror(MessageLog)) && !failure_said) {
            failure_said = true;
            opening_message_log = true;
            report_message("Could not write %s.txt: %s\n", output_file_name("Msgs").c_str(),
                           fs_error_text(note_stream_error()));
            opening_message_log = false;
        }
    }
}

void report_message(const char* format, ...) {
    // One formatted line fits the 512-byte buffer; a longer one (two long
    // paths can make one) is formatted again into a buffer of its size, so
    // it is written whole and never past a buffer.
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    std::string longer;
    const char* text = line;
    if (n >= static_cast<int>(sizeof line)) {
        longer.resize(static_cast<size_t>(n) + 1);
        va_start(args, format);
        vsnprintf(&longer[0], longer.size(), format, args);
        va_end(args);
        longer.resize(static_cast<size_t>(n));
        text = longer.c_str();
    }
    size_t len = static_cast<size_t>(n);

    log_text(text, len);
    // In export mode standard output carries the list alone.
    if (!Options.quiet) clear_progress(Options.mode_export ? stderr : stdout);
    if (!Options.quiet) fwrite(text, 1, len, Options.mode_export ? stderr : stdout);
}

void report_output(const char* text) {
    size_t len = strlen(text);
    log_text(text, len);
    if (!Options.quiet) fwrite(text, 1, len, stdout);
}

void close_message_log() {
    FILE* log = MessageLog;
    MessageLog = nullptr;
    if (log) fclose(log);
}

// Where a named list belongs: the start folder, with ".txt" added.
static std::string home_path(const char* name) {
    std::string path = start_folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    if (!strstr(name, ".txt")) path += ".txt";
    return path;
}

std::string output_file_path(const char* name) { return home_path(name); }

std::string fallback_output_path(const char* name, bool make) {
    std::string folder = fallback_folder(make);
    if (folder.empty()) return folder;
    return folder + name + (strstr(name, ".txt") ? "" : ".txt");
}

// A name taken by a link, a pipe or a folder is never written through.
bool passed_over(const std::string& path) {
    int kind = path_kind(path);
    if (kind < 2) return false;
    report_message("%s is %s, passed over\n", display_path(path).c_str(),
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
    if (f) report_message("Using default log: %s\n", display_path(fallback).c_str());
    return f;
}

