// The scan log: one line a tune in the scan mode, "CRC PATH", PATH the
// tune's path from the start folder without its extension; a member's is
// its archive's path, its name in the archive after one more separator. A
// name holding "%", a tab or a line end has them escaped as the journal
// escapes paths, so that every tune is one line. A deep scan tells after
// the line, as a comment, what a tune that is not the release's own file
// is, and what its header says against what the release says where they
// differ.
#include "actions/scan_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/status_text.h"
#include "catalogue/tune_status.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "scan/tune_header.h"
#include "run/file_names.h"
#include "run/output_files.h"
#include "scan/walked_path.h"

// Open from the first logged tune to the end of the run.
static FILE* ScanLog = nullptr;

// The last level of a path cut before its last dot, unless that is its
// first character.
static std::string without_extension(std::string path) {
    const size_t level = path.find_last_of("/" + std::string(1, PathSeparator));
    const size_t start = level == std::string::npos ? 0 : level + 1;
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > start) path.resize(dot);
    return path;
}

std::string scan_log_path(const Tune& tune) {
    const std::string file = walked_path(tune.path);
    if (!tune.member) return escaped_path(without_extension(file));
    return escaped_path(display_path(file + "/" + without_extension(tune.member)));
}

void log_scanned_tune(const Tune& tune) {
    if (!ScanLog) {
        ScanLog = open_output_file(ScanLogName, "a");
        if (!ScanLog) return;  // tried again with the next tune
    }
    // "CRC PATH",: put together by hand, in a buffer kept for the run (a
    // scan writes one line a tune).
    static std::string line;
    static const char Hex[] = "0123456789abcdef";
    line.assign("\"00000000 ");
    for (int i = 0; i < 8; i++) line[1 + i] = Hex[(tune.crc >> (28 - 4 * i)) & 0xF];
    if (tune.member) {
        line.append(scan_log_path(tune));
    } else {
        // scan_log_path's text, put together in place: a file of the folder
        // walked, named without its extension, the folder's path before it.
        const size_t start = line.size();
        if (WalkedFolder != ".") line.append(WalkedFolder, 2, std::string::npos).append(1, PathSeparator);
        const char* dot = strrchr(tune.path, '.');
        line.append(tune.path, dot && dot > tune.path ? static_cast<size_t>(dot - tune.path) : strlen(tune.path));
        if (line.find_first_of("%\t\r\n", start) != std::string::npos) {
            const std::string escaped = escaped_path(line.substr(start));
            line.replace(start, std::string::npos, escaped);
        }
    }
    line.append("\",");
    const HistoryStatus status = tune.status.status;
    if (Options.deep && status != HistoryStatus::Current && status != HistoryStatus::Unknown && tune.bytes) {
        const int position = catalogue_release_position();
        line.append(" // ").append(status_line(tune.status, tune_header_image(tune.bytes, tune.size),
                                               release_history().release_number(position)));
    }
    line.append("\n");
    fwrite(line.data(), 1, line.size(), ScanLog);
    output_file_ok(ScanLog, ScanLogName);
    report_message("%s", line.c_str());
}

void close_scan_log() {
    close_output_file(ScanLog, ScanLogName);
    ScanLog = nullptr;
}
