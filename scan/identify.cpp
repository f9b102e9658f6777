// Identification of one candidate: size gate, multipart join, format test,
// tune CRC, hand-off to filing and the scan log.
#include "scan/identify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "run/texts.h"
#include "scan/multipart.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"
#include "scan/walked_path.h"

// Open from the first logged tune to the end of the run.
static FILE* ScanLog = nullptr;

bool in_reading_mode() { return reads_every_tune(Options.mode, Options.preview); }

// Writes one scan log line for the tune and shows it.
static void log_scanned_tune(const char* crc_text, const char* name) {
    if (!ScanLog) {
        ScanLog = open_output_file(ScanLogName, "a");
        if (!ScanLog) return;  // tried again with the next tune
    }
    // The name is cut before the dot file_extension finds: its last dot,
    // unless that is the first character.
    std::string bare = name;
    size_t dot = bare.find_last_of('.');
    if (dot != std::string::npos && dot > 0) bare.resize(dot);
    fprintf(ScanLog, "\"%s %s\",\n", crc_text, bare.c_str());
    output_file_ok(ScanLog, ScanLogName);
    report_message("\"%s %s\",\n", crc_text, bare.c_str());
}

// A file that is not taken is named by its path from the start folder.
static void refuse_size(const char* name) {
    report_problem("Unrecognized image size in %s\n", walked_path(name).c_str());
    Totals.unknown++;
}

void identify_image(uint32_t size, const char* name, const char* archive_extension) {
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        refuse_size(name);
        return;
    }
    if (!ImageBuffer.heap_block) return;
    if (!archive_extension && in_reading_mode() && has_extension(MULTIPART_EXTENSIONS, name))
        size = join_multipart(name, size);

    const unsigned char* image = ImageBuffer.heap_block;
    if (!has_tune_magic(image, size)) {
        report_problem("NOT in %s Format --> %s\n", SystemTitle, walked_path(name).c_str());
        Totals.unknown++;
        return;
    }
    // The header tells how small its tune can be.
    if (size < tune_smallest_size(image)) {
        refuse_size(name);
        return;
    }
    char crc_text[CRC_TEXT_LENGTH + 1];
    snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(tune_crc(image, size)));
    bool found = find_entry_by_crc_text(crc_text) >= 0;
    if (!second_pass) (found ? Totals.identified : Totals.unknown)++;  // the second walk meets parked tunes again

    if (files_tunes(Options.mode)) rename_image(crc_text, name, archive_extension);
    if (!writes_scan_log(Options.mode, Options.preview)) return;

    if (Options.scan_new && !Options.deep && found) return;
    log_scanned_tune(crc_text, name);
}

void close_scan_log() {
    close_output_file(ScanLog, ScanLogName);
    ScanLog = nullptr;
}
