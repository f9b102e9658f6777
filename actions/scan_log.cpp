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
    char crc_text[9];
    snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(tune.crc));
    const std::string path = scan_log_path(tune);
    std::string note;
    const HistoryStatus status = tune.status.status;
    if (Options.deep && status != HistoryStatus::Current && status != HistoryStatus::Unknown && tune.bytes) {
        std::string header = tune_header_image(tune.bytes, tune.size);
        int position = catalogue_release_position();
        note = " // " + status_line(tune.status, header, release_history().release_number(position));
    }
    fprintf(ScanLog, "\"%s %s\",%s\n", crc_text, path.c_str(), note.c_str());
    output_file_ok(ScanLog, ScanLogName);
    report_message("\"%s %s\",%s\n", crc_text, path.c_str(), note.c_str());
}

void close_scan_log() {
    close_output_file(ScanLog, ScanLogName);
    ScanLog = nullptr;
}
