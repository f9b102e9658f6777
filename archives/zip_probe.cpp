// A quiet first look at a ZIP archive: the end of central directory record
// (searched backwards from the end of the file, as the ZIP reader does), the
// ZIP64 end locator just before it, and the method and size fields of every
// central directory record. Every field is read at its explicit offset, each
// read checked against the bytes held.
#include "archives/zip_probe.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;     // "PK\5\6"
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;  // "PK\6\7"
constexpr uint32_t DIRECTORY_SIGNATURE = 0x02014b50;      // "PK\1\2"
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;   // "PK\3\4"
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr size_t LONGEST_COMMENT = 65535;
constexpr size_t DIRECTORY_RECORD_SIZE = 46;
constexpr uint32_t LARGEST_DIRECTORY = 64u << 20;  // larger: left to our reader's report

// End record fields.
constexpr size_t END_RECORDS_ON_DISK = 8;
constexpr size_t END_TOTAL_RECORDS = 10;
constexpr size_t END_DIRECTORY_SIZE = 12;
constexpr size_t END_DIRECTORY_OFFSET = 16;
// Directory record fields.
constexpr size_t DIR_METHOD = 10;
constexpr size_t DIR_COMPRESSED_SIZE = 20;
constexpr size_t DIR_UNCOMPRESSED_SIZE = 24;
constexpr size_t DIR_NAME_LENGTH = 28;
constexpr size_t DIR_EXTRA_LENGTH = 30;
constexpr size_t DIR_COMMENT_LENGTH = 32;
constexpr size_t DIR_LOCAL_OFFSET = 42;

// Methods libarchive reads beyond stored and deflate: bzip2, LZMA, xz,
// PPMd, and the AES wrapper (whose members are then reported encrypted).
// Others stay with our reader, which reports them as unsupported.
constexpr uint16_t OTHER_READER_METHODS[] = {12, 14, 95, 98, 99};

bool other_reader_method(uint16_t method) {
    for (uint16_t m : OTHER_READER_METHODS)
        if (m == method) return true;
    return false;
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const unsigned char* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

bool read_at(FILE* f, uint64_t offset, unsigned char* dest, size_t size) {
    if (offset > static_cast<uint64_t>(INT64_MAX) || !seek_file(f, static_cast<int64_t>(offset), SEEK_SET)) return false;
    return fread(dest, 1, size, f) == size;
}

// A file that begins with a local header: a ZIP whose end lies elsewhere
// or is cut off can still be read member by member from its front.
bool starts_with_local_header(FILE* f) {
    unsigned char head[4];
    return read_at(f, 0, head, sizeof head) && get32(head) == LOCAL_HEADER_SIGNATURE;
}

bool probe(FILE* f, uint64_t file_size) {
    if (file_size < END_RECORD_SIZE) return false;
    const size_t tail_size =
        static_cast<size_t>(file_size < END_RECORD_SIZE + LONGEST_COMMENT ? file_size : END_RECORD_SIZE + LONGEST_COMMENT);
    std::vector<unsigned char> tail(tail_size);
    const uint64_t tail_start = file_size - tail_size;
    if (!read_at(f, tail_start, tail.data(), tail_size)) return false;

    size_t end = tail_size - END_RECORD_SIZE + 1;
    do {
        --end;
        if (get32(&tail[end]) == END_RECORD_SIGNATURE) break;
        if (end == 0) return starts_with_local_header(f);
    } while (true);
    const unsigned char* e = &tail[end];
    if (end >= ZIP64_LOCATOR_SIZE && get32(&tail[end - ZIP64_LOCATOR_SIZE]) == ZIP64_LOCATOR_SIGNATURE) return true;
    if (get16(e + END_RECORDS_ON_DISK) == 0xFFFF || get16(e + END_TOTAL_RECORDS) == 0xFFFF ||
        get32(e + END_DIRECTORY_SIZE) == 0xFFFFFFFF || get32(e + END_DIRECTORY_OFFSET) == 0xFFFFFFFF)
        return true;

    const uint32_t directory_size = get32(e + END_DIRECTORY_SIZE);
    const uint64_t directory_offset = get32(e + END_DIRECTORY_OFFSET);
    if (directory_size > LARGEST_DIRECTORY || directory_offset + directory_size > file_size) return false;
    std::vector<unsigned char> directory(directory_size);
    if (directory_size && !read_at(f, directory_offset, directory.data(), directory_size)) return false;

    size_t at = 0;
    while (at + DIRECTORY_RECORD_SIZE <= directory.size()) {
        const unsigned char* r = &directory[at];
        if (get32(r) != DIRECTORY_SIGNATURE) return false;
        if (other_reader_method(get16(r + DIR_METHOD))) return true;
        if (get32(r + DIR_COMPRESSED_SIZE) == 0xFFFFFFFF || get32(r + DIR_UNCOMPRESSED_SIZE) == 0xFFFFFFFF ||
            get32(r + DIR_LOCAL_OFFSET) == 0xFFFFFFFF)
            return true;
        at += DIRECTORY_RECORD_SIZE + get16(r + DIR_NAME_LENGTH) + get16(r + DIR_EXTRA_LENGTH) +
              get16(r + DIR_COMMENT_LENGTH);
    }
    return false;
}

}  // namespace

bool zip_needs_other_reader(const char* path) {
    uint64_t size = 0;
    if (!file_size(path, &size)) return false;
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    const bool other = probe(f, size);
    fclose(f);
    return other;
}
