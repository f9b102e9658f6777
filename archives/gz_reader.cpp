// A reader for gzip files holding one member.
//
// gz_open looks at the two identification bytes and the 8-byte trailer
// (CRC-32, then ISIZE, both little-endian) without inflating anything;
// gz_read inflates the content through zlib's gzip file functions.
#include "archives/gz_reader.h"

#include <zlib.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr unsigned char GZIP_ID1 = 0x1F;
constexpr unsigned char GZIP_ID2 = 0x8B;
constexpr long GZIP_HEADER_SIZE = 10;  // fixed part of the member header
constexpr long GZIP_TRAILER_SIZE = 8;
constexpr size_t TRAILER_CRC = 0;
constexpr size_t TRAILER_ISIZE = 4;

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

ArchiveStatus failed(GzReader& gz, ArchiveStatus status, const char* step, const char* detail = "") {
    gz.error.status = status;
    gz.error.step = step;
    gz.error.detail = detail;
    return status;
}

}  // namespace

ArchiveStatus gz_open(GzReader& gz, const char* path) {
    gz = GzReader{};
    FILE* f = open_file(path, "rb");
    if (!f) return failed(gz, ArchiveStatus::IoError, "Opening for reading");
    unsigned char id[2];
    unsigned char trailer[GZIP_TRAILER_SIZE];
    bool gzip = fread(id, 1, 2, f) == 2 && id[0] == GZIP_ID1 && id[1] == GZIP_ID2;
    // A file too short to hold a header and a trailer has no trailer to read.
    if (gzip) {
        gzip = seek_file(f, 0, SEEK_END) && tell_file(f) >= GZIP_HEADER_SIZE + GZIP_TRAILER_SIZE &&
               seek_file(f, -GZIP_TRAILER_SIZE, SEEK_END) &&
               fread(trailer, 1, GZIP_TRAILER_SIZE, f) == static_cast<size_t>(GZIP_TRAILER_SIZE);
    }
    fclose(f);
    if (!gzip) return failed(gz, ArchiveStatus::NotArchive, "Reading identification and trailer");
    gz.crc = le32(trailer + TRAILER_CRC);
    gz.isize = le32(trailer + TRAILER_ISIZE);
    return ArchiveStatus::Ok;
}

// One byte more than size is asked for, so that zlib reaches the end of the
// data and checks the trailer there: a lying ISIZE or CRC gives a negative
// result, content longer than ISIZE gives the extra byte, and a file cut
// short gives fewer bytes.
ArchiveStatus gz_read(GzReader& gz, const char* path, unsigned char* dest, uint32_t size) {
    const int fd = open_file_descriptor(path);
    gzFile file = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) close_file_descriptor(fd);
        return failed(gz, ArchiveStatus::IoError, "Opening for reading");
    }
    const int got = gzread(file, dest, size + 1);
    ArchiveStatus status = ArchiveStatus::Ok;
    if (got < 0) {
        int code = 0;
        // The text belongs to the gzFile, which is closed below: keep a fixed one.
        gzerror(file, &code);
        status = failed(gz, ArchiveStatus::Corrupt, "Inflating", code == Z_MEM_ERROR ? "out of memory" : "bad data");
    } else if (got == 0 || static_cast<uint32_t>(got) != size) {
        // Empty content is no tune either: it is refused like a wrong size.
        status = failed(gz, ArchiveStatus::Corrupt, "Inflating", "content size differs from the trailer");
    }
    gzclose(file);
    return status;
}
