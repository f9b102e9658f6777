// Identification of one candidate: size gate, multipart join, format test,
// tune CRC, hand-off to filing and the scan log.
#include "scan/identify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/run_options.h"
#include "driver/texts.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "scan/tune_crc.h"

bool ImageFromArchive = false;
char ArchiveExtension[16] = "";

// Open from the first logged tune to the end of the run.
static FILE* ScanLog = nullptr;

// Names ending in one of these may be the first of a set of parts.
static const char* const MultipartExtensions = ".1.078";
// A part's size modulo this block tells a copier header from a trailer.
constexpr uint32_t PART_BLOCK = 1024;
constexpr uint32_t COPIER_HEADER = 512;
// The joined image never grows beyond this (the buffer then holds at most
// 16 MiB with its slack).
constexpr uint32_t MAX_JOINED_SIZE = 16u * 1024 * 1024 - IMAGE_BUFFER_SLACK;

bool in_reading_mode() { return Options.mode_list || Options.mode_scan; }

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_extension(const char* list, const char* name) {
    size_t name_len = strlen(name);
    const char* element = list;
    while (*element) {
        // An element runs from its dot up to the next dot or the end.
        size_t n = 1;
        while (element[n] && element[n] != '.') n++;
        if (n == 1) return true;  // a lone dot matches every name
        if (name_len >= n) {
            const char* tail = name + name_len - n;
            size_t i = 0;
            while (i < n && lower(tail[i]) == lower(element[i])) i++;
            if (i == n) return true;
        }
        element += n;
    }
    return false;
}

const char* file_extension(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot || dot == name) return ".";
    return dot;
}

bool has_tune_magic(const unsigned char* image, uint32_t size) {
    if (!image || size < 8) return false;
    if (memcmp(image, "PSID", 4) == 0) return image[7] == 0x7C || image[7] == 0x76;
    if (memcmp(image, "RSID", 4) == 0) return image[7] == 0x7C;
    return false;
}

// Makes ImageBuffer hold at least `needed` bytes, keeping the bytes gathered
// so far. The block stays requested_size + slack bytes long.
static bool grow_image_buffer_keeping(uint32_t needed) {
    if (ImageBuffer.heap_block && needed <= ImageBuffer.requested_size) return true;
    void* block = realloc(ImageBuffer.heap_block, static_cast<size_t>(needed) + IMAGE_BUFFER_SLACK);
    if (!block) return false;
    ImageBuffer.heap_block = static_cast<unsigned char*>(block);
    ImageBuffer.requested_size = needed;
    return true;
}

// Appends one part, already open, to the image of *total bytes. False when
// the part cannot be taken whole (too big, no memory, unreadable): the join
// then ends, so no part is ever left out from the middle.
static bool append_part(FILE* part, uint64_t part_size, uint32_t* total) {
    if (part_size <= COPIER_HEADER) return true;  // adds nothing
    uint32_t rest = static_cast<uint32_t>(part_size % PART_BLOCK);
    uint64_t wanted = part_size - rest;
    if (*total > MAX_JOINED_SIZE || wanted > MAX_JOINED_SIZE - *total) return false;
    if (rest == COPIER_HEADER && fseek(part, COPIER_HEADER, SEEK_SET) != 0) return false;
    uint32_t add = static_cast<uint32_t>(wanted);
    if (!grow_image_buffer_keeping(*total + add)) return false;
    size_t got = fread(ImageBuffer.heap_block + *total, 1, add, part);
    *total += static_cast<uint32_t>(got);
    return got == add;
}

uint32_t join_multipart(const char* name, uint32_t size) {
    bool letter_scheme;
    if (strstr(name, "A.078") || strstr(name, "a.078")) {
        if (lower(name[0]) != 's' || lower(name[1]) != 'f') return size;
        letter_scheme = true;
    } else if (strstr(name, ".1")) {
        letter_scheme = false;
    } else {
        return size;
    }

    std::string part_name = name;
    size_t counter = letter_scheme ? part_name.size() - 5 : part_name.size() - 1;
    uint32_t total = size;
    int parts = 0;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(part_name[counter]);
        if (c == 0xFF) break;  // the counter cannot go further
        part_name[counter] = static_cast<char>(c + 1);
        FILE* part = open_file(part_name, "rb");
        if (!part) break;
        if (parts++ == 0) report_message("Scanning Multipart file %s\n", part_name.c_str());
        uint64_t part_size = 0;
        if (!file_size(part_name, &part_size)) part_size = 0;
        // Straight to the console: this line is neither quietened nor logged.
        printf("len: %llu\n", static_cast<unsigned long long>(part_size));
        bool whole = append_part(part, part_size, &total);
        fclose(part);
        if (!whole) break;
    }
    if (parts == 0) return size;

    std::string out = name;
    size_t dot = out.find_last_of('.');
    if (letter_scheme)
        out.resize(dot - 1);
    else if (dot != std::string::npos)
        out.resize(dot);
    out += ".smd";
    // Made only where no file of that name is (nor a link): an earlier join
    // or a whole copy kept beside the parts is never overwritten, least of
    // all by a join of damaged parts. The join is identified all the same.
    if (FILE* f = open_file(out, "wbx")) {
        fwrite(ImageBuffer.heap_block, 1, total, f);
        fclose(f);
    }
    return total;
}

// Writes one scan log line for the tune and shows it.
static void log_scanned_tune(const char* crc_text, const char* name) {
    if (!ScanLog) {
        char log_name[16];
        snprintf(log_name, sizeof log_name, "%s%s", SystemTag, "Scan");
        ScanLog = open_output_file(log_name, "a");
        if (!ScanLog) return;  // tried again with the next tune
    }
    // The name is cut before the dot file_extension finds: its last dot,
    // unless that is the first character.
    std::string bare = name;
    size_t dot = bare.find_last_of('.');
    if (dot != std::string::npos && dot > 0) bare.resize(dot);
    fprintf(ScanLog, "\"%s %s\",\n", crc_text, bare.c_str());
    report_message("\"%s %s\",\n", crc_text, bare.c_str());
}

void identify_image(uint32_t size, const char* name) {
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        report_message("Unrecognized image size in %s\n", name);
        return;
    }
    if (!ImageBuffer.heap_block) return;
    if (!ImageFromArchive && in_reading_mode() && has_extension(MultipartExtensions, name))
        size = join_multipart(name, size);

    const unsigned char* image = ImageBuffer.heap_block;
    if (!has_tune_magic(image, size)) {
        report_message("NOT in %s Format --> %s\n", SystemTitle, name);
        return;
    }
    char crc_text[16];
    snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(tune_crc(image, size)));

    if (Options.mode_rename || Options.collect) rename_image(crc_text, name);
    if (!Options.mode_scan) return;

    bool found = find_entry_by_crc_text(crc_text) >= 0;
    if (Options.scan_new && !Options.deep && found) return;
    log_scanned_tune(crc_text, name);
}

void close_scan_log() {
    if (ScanLog) fclose(ScanLog);
    ScanLog = nullptr;
}
