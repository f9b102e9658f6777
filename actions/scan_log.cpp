// The scan log: one line a tune in the scan mode, "CRC NAME" without the
// name's extension.
#include "actions/scan_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "run/messages.h"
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
    size_t bare = strlen(tune.path);
    const char* dot = strrchr(tune.path, '.');
    if (dot && dot > tune.path) bare = static_cast<size_t>(dot - tune.path);
    // "CRC NAME",: put together by hand, in a buffer kept for the run (a
    // scan writes one line a tune).
    static std::string line;
    static const char Hex[] = "0123456789abcdef";
    line.assign("\"00000000 ");
    for (int i = 0; i < 8; i++) line[1 + i] = Hex[(tune.crc >> (28 - 4 * i)) & 0xF];
    line.append(tune.path, 0, bare).append("\",\n");
    fwrite(line.data(), 1, line.size(), ScanLog);
    output_file_ok(ScanLog, ScanLogName);
    report_message("%s", line.c_str());
}

void close_scan_log() {
    close_output_file(ScanLog, ScanLogName);
    ScanLog = nullptr;
}
