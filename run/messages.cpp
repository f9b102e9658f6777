// report_message and open_output_file.
#include "run/messages.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/run_options.h"

static FILE* MessageLog = nullptr;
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
            opening_message_log = true;  // a notice printed while opening is not logged
            MessageLog = open_output_file(output_file_name("Msgs").c_str(), "a");
            opening_message_log = false;
        }
        if (MessageLog) fwrite(text, 1, len, MessageLog);
    }
    if (!Options.quiet) fwrite(text, 1, len, stdout);
}

void close_message_log() {
    if (MessageLog) fclose(MessageLog);
    MessageLog = nullptr;
}

FILE* open_output_file(const char* name, const char* mode) {
    if (strstr(name, ".db")) return open_file(program_folder + name, mode);

    const char* ext = strstr(name, ".txt") ? "" : ".txt";
    std::string path = start_folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    path += ext;
    if (FILE* f = open_file(path, mode)) return f;

    std::string fallback = fallback_folder() + name + ext;
    FILE* f = open_file(fallback, mode, true);  // shared folder: no symbolic links
    if (f) report_message("Using default log: %s\n", fallback.c_str());
    return f;
}
