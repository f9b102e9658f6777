// Tunes inside gzip files: one file each, identified in every mode.
#include <zlib.h>

#include <cstring>

#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

constexpr unsigned char GZIP_ID1 = 0x1F;
constexpr unsigned char GZIP_ID2 = 0x8B;
constexpr long GZIP_HEADER_SIZE = 10;  // fixed part of the member header
constexpr long GZIP_TRAILER_SIZE = 8;  // CRC-32, then ISIZE, both little-endian
constexpr uint32_t LARGEST_CONTENT = 65535;

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

GzCheck check_gz_file(const char* name, uint32_t* crc, uint32_t* isize) {
    FILE* f = open_file(name, "rb");
    if (!f) return GzCheck::Unopenable;
    unsigned char id[2];
    unsigned char trailer[GZIP_TRAILER_SIZE];
    bool gzip = fread(id, 1, 2, f) == 2 && id[0] == GZIP_ID1 && id[1] == GZIP_ID2;
    // A file too short to hold a header and a trailer has no trailer to read.
    if (gzip) {
        gzip = fseek(f, 0, SEEK_END) == 0 && ftell(f) >= GZIP_HEADER_SIZE + GZIP_TRAILER_SIZE &&
               fseek(f, -GZIP_TRAILER_SIZE, SEEK_END) == 0 &&
               fread(trailer, 1, GZIP_TRAILER_SIZE, f) == static_cast<size_t>(GZIP_TRAILER_SIZE);
    }
    fclose(f);
    if (!gzip) return GzCheck::NotGzip;
    *crc = le32(trailer);
    *isize = le32(trailer + 4);
    return GzCheck::Gzip;
}

void scan_gz_file(const char* name) {
    strcpy(ArchiveExtension, ".gz");
    uint32_t crc = 0, isize = 0;
    switch (check_gz_file(name, &crc, &isize)) {
    case GzCheck::Unopenable:
        return;
    case GzCheck::NotGzip:
        report_message("%s is not a GZ file\n", name);
        return;
    case GzCheck::Gzip:
        break;
    }
    if (isize > LARGEST_CONTENT) return;
    identify_gz_content(name, isize);
}

// The content must come out at exactly the size the trailer gives. One byte
// more is asked for (ImageBuffer always has room beyond the size), so that
// zlib reaches the end of the data and checks the trailer there: a lying
// ISIZE or CRC gives a negative result, content longer than ISIZE gives the
// extra byte, and a file cut short gives fewer bytes. All of them are read
// errors: only whole, checked content is identified.
void identify_gz_content(const char* name, uint32_t size) {
    gzFile gz = gzopen(native_path(name).c_str(), "rb");
    if (!gz) {
        report_message("Error reading %s ... skipping\n", name);
        return;
    }
    ensure_image_buffer(size);
    if (!ImageBuffer.heap_block) {  // already reported by ensure_image_buffer
        gzclose(gz);
        return;
    }
    int got = gzread(gz, ImageBuffer.heap_block, size + 1);
    if (got <= 0 || static_cast<uint32_t>(got) != size) {
        ImageFromArchive = false;
        report_message("Error reading %s ... skipping\n", name);
        gzclose(gz);
        return;
    }
    gzclose(gz);
    ImageFromArchive = true;
    identify_image(size, name);
    ImageFromArchive = false;
}
