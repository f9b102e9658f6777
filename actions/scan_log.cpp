// The scan log: one line a tune in the scan mode, "CRC NAME" without the
// name's extension. A deep scan tells after the line, as a comment, what a
// tune that is not the release's own file is, and what its header says
// against what the release says where they differ.
#include "actions/scan_log.h"

#include <cstdio>
#include <string>

#include "catalogue/status_text.h"
#include "catalogue/tune_status.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "scan/tune_header.h"
#include "run/file_names.h"
#include "run/output_files.h"

// Open from the first logged tune to the end of the run.
static FILE* ScanLog = nullptr;

void log_scanned_tune(const Tune& tune) {
    if (!ScanLog) {
        ScanLog = open_output_file(ScanLogName, "a");
        if (!ScanLog) return;  // tried again with the next tune
    }
    // The name is cut before the dot file_extension finds: its last dot,
    // unless that is the first character.
    std::string bare = tune.path;
    size_t dot = bare.find_last_of('.');
    if (dot != std::string::npos && dot > 0) bare.resize(dot);
    char crc_text[9];
    snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(tune.crc));
    std::string note;
    const HistoryStatus status = tune.status.status;
    if (Options.deep && status != HistoryStatus::Current && status != HistoryStatus::Unknown && tune.bytes) {
        std::string header = tune_header_image(tune.bytes, tune.size);
        int position = catalogue_release_position();
        note = " // " + status_line(tune.status, header, release_history().release_number(position));
    }
    fprintf(ScanLog, "\"%s %s\",%s\n", crc_text, bare.c_str(), note.c_str());
    output_file_ok(ScanLog, ScanLogName);
    report_message("\"%s %s\",%s\n", crc_text, bare.c_str(), note.c_str());
}

void close_scan_log() {
    close_output_file(ScanLog, ScanLogName);
    ScanLog = nullptr;
}
