// report_message and open_output_file.
#include "driver/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run_options.h"
#include "driver/texts.h"
#include "platform/platform.h"

static FILE* MessageLog = nullptr;
static char MessageLogName[16];
static bool opening_message_log = false;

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

    if (Options.logmsgs && !opening_message_log) {
        if (!MessageLog) {
            snprintf(MessageLogName, sizeof MessageLogName, "%s%s", SystemTag, "Msgs");
            opening_message_log = true;  // a notice printed while opening is not logged
            MessageLog = open_output_file(MessageLogName, "a");
            opening_message_log = false;
        }
        if (MessageLog) {
            fwrite(text, 1, len, MessageLog);
            // Its own failure is said once, on the console (and in a log
            // that may work again after it).
            if (fflush(MessageLog) != 0 || ferror(MessageLog)) {
                opening_message_log = true;
                output_file_ok(MessageLog, MessageLogName);
                opening_message_log = false;
            }
        }
    }
    if (!Options.quiet) fwrite(text, 1, len, stdout);
}

void close_message_log() {
    FILE* log = MessageLog;
    MessageLog = nullptr;
    if (log) close_output_file(log, MessageLogName);
}

// Where a named file belongs: the state file (and whatever carries ".db")
// beside the program, every list in the start folder with ".txt" added.
static std::string home_path(const char* name) {
    if (strstr(name, ".db")) return program_folder + name;
    std::string path = start_folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    if (!strstr(name, ".txt")) path += ".txt";
    return path;
}

std::string output_file_path(const char* name) { return home_path(name); }

static std::string fallback_path(const char* name) {
    return fallback_folder() + name + (strstr(name, ".txt") ? "" : ".txt");
}

// A name taken by a link, a pipe or a folder is never written through.
static bool passed_over(const std::string& path) {
    int kind = path_kind(path);
    if (kind < 2) return false;
    report_message("%s is %s, passed over\n", native_path(path).c_str(),
                   fs_error_text(kind == 2 ? FsError::Link : FsError::NotRegular));
    return true;
}

FILE* open_output_file(const char* name, const char* mode) {
    std::string path = home_path(name);
    if (strstr(name, ".db")) return passed_over(path) ? nullptr : open_file(path, mode);

    if (!passed_over(path))
        if (FILE* f = open_file(path, mode)) return f;

    std::string fallback = fallback_path(name);
    FILE* f = open_file(fallback, mode);  // never through a link, in a shared folder least of all
    if (f) report_message("Using default log: %s\n", fallback.c_str());
    return f;
}

static void report_write_failure(const char* name, FsError error) {
    static std::vector<std::string> reported;
    RunFailed = 1;
    for (const auto& r : reported)
        if (r == name) return;
    reported.push_back(name);
    report_message("Could not write %s: %s\n", name, fs_error_text(error));
}

bool output_file_ok(FILE* file, const char* name) {
    if (!ferror(file)) return true;
    report_write_failure(name, note_stream_error());
    clearerr(file);
    return false;
}

void close_output_file(FILE* file, const char* name) {
    if (!file) return;
    int saved = errno;
    bool failed = ferror(file) != 0;
    if (fflush(file) != 0) failed = true, saved = errno;
    fclose(file);
    if (failed) {
        errno = saved;
        report_write_failure(name, note_stream_error());
    }
}

static std::string shown_name(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OutputFile::open(const char* name) {
    abandon();
    final_path = home_path(name);
    FsError error = FsError::NotRegular;
    if (!passed_over(final_path)) {
        file = create_run_file(final_path, &own_path);
        if (file) return true;
        error = last_fs_error();
    } else if (path_kind(final_path) == 2) {
        error = FsError::Link;
    }
    if (!strstr(name, ".db")) {
        std::string fallback = fallback_path(name);
        if (path_kind(fallback) < 2) {
            file = create_run_file(fallback, &own_path);
            if (file) {
                final_path = fallback;
                report_message("Using default log: %s\n", fallback.c_str());
                return true;
            }
        }
    }
    RunFailed = 1;
    report_message("Could not write %s: %s\n", shown_name(final_path).c_str(), fs_error_text(error));
    return false;
}

bool OutputFile::commit() {
    if (!file) return false;
    FILE* f = file;
    file = nullptr;
    FsError error = put_in_place(f, own_path, final_path);
    own_path.clear();
    if (error == FsError::None) return true;
    RunFailed = 1;
    report_message("Could not write %s: %s, the earlier file is kept\n", native_path(final_path).c_str(),
                   fs_error_text(error));
    return false;
}

void OutputFile::abandon() {
    if (file) fclose(file);
    file = nullptr;
    if (!own_path.empty()) remove_file(own_path);
    own_path.clear();
}
