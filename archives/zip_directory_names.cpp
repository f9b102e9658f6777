// Reading a ZIP's central directory for its stored names: the end record
// searched backwards from the end of the file, the ZIP64 end record its
// locator points to where the 32-bit fields are full, then every directory
// record, each field read at its explicit offset and checked against the
// bytes held.
#include "archives/zip_directory_names.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "archives/member_name.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;     // "PK\5\6"
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;  // "PK\6\7"
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064b50;      // "PK\6\6"
constexpr uint32_t DIRECTORY_SIGNATURE = 0x02014b50;      // "PK\1\2"
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr size_t ZIP64_END_SIZE = 56;
constexpr size_t LONGEST_COMMENT = 65535;
constexpr size_t DIRECTORY_RECORD_SIZE = 46;
constexpr uint64_t LARGEST_DIRECTORY = 64u << 20;  // larger: the names as the other reader gives them

// End record fields.
constexpr size_t END_TOTAL_RECORDS = 10;
constexpr size_t END_DIRECTORY_SIZE = 12;
constexpr size_t END_DIRECTORY_OFFSET = 16;
// ZIP64 locator and end record fields.
constexpr size_t LOCATOR_END_OFFSET = 8;
constexpr size_t ZIP64_DIRECTORY_SIZE = 40;
constexpr size_t ZIP64_DIRECTORY_OFFSET = 48;
// Directory record fields.
constexpr size_t DIR_MADE_BY_HOST = 5;
constexpr size_t DIR_FLAGS = 8;
constexpr size_t DIR_COMPRESSED_SIZE = 20;
constexpr size_t DIR_UNCOMPRESSED_SIZE = 24;
constexpr size_t DIR_NAME_LENGTH = 28;
constexpr size_t DIR_EXTRA_LENGTH = 30;
constexpr size_t DIR_COMMENT_LENGTH = 32;
constexpr size_t DIR_LOCAL_OFFSET = 42;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;
// Extra fields: ZIP64 sizes and offset (each there only where its 32-bit
// field is full, in this order), and the Unicode path.
constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;
constexpr size_t EXTRA_BLOCK_HEADER = 4;
constexpr uint32_t FULL32 = 0xFFFFFFFF;
// Hosts of DOS and Windows archivers.
constexpr unsigned HOST_MSDOS = 0, HOST_NTFS = 11, HOST_VFAT = 14;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const unsigned char* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

bool read_at(FILE* f, uint64_t offset, unsigned char* dest, size_t size) {
    if (offset > static_cast<uint64_t>(INT64_MAX) || !seek_file(f, static_cast<int64_t>(offset), SEEK_SET)) return false;
    return std::fread(dest, 1, size, f) == size;
}

// Where the directory is and how long, from the end records; false when
// they cannot be found or make no sense for the file.
bool find_directory(FILE* f, uint64_t file_size, uint64_t* offset, uint64_t* size) {
    if (file_size < END_RECORD_SIZE) return false;
    const size_t tail_size =
        static_cast<size_t>(std::min<uint64_t>(file_size, END_RECORD_SIZE + LONGEST_COMMENT + ZIP64_LOCATOR_SIZE));
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(f, file_size - tail_size, tail.data(), tail_size)) return false;
    size_t end = tail_size - END_RECORD_SIZE + 1;
    do {
        if (end-- == 0) return false;
    } while (get32(&tail[end]) != END_RECORD_SIGNATURE);
    const unsigned char* e = &tail[end];
    *size = get32(e + END_DIRECTORY_SIZE);
    *offset = get32(e + END_DIRECTORY_OFFSET);
    const bool full = get16(e + END_TOTAL_RECORDS) == 0xFFFF || *size == FULL32 || *offset == FULL32;
    if (end >= ZIP64_LOCATOR_SIZE && get32(&tail[end - ZIP64_LOCATOR_SIZE]) == ZIP64_LOCATOR_SIGNATURE) {
        unsigned char z[ZIP64_END_SIZE];
        const uint64_t at = get64(&tail[end - ZIP64_LOCATOR_SIZE + LOCATOR_END_OFFSET]);
        if (at > file_size - ZIP64_END_SIZE || !read_at(f, at, z, sizeof z) || get32(z) != ZIP64_END_SIGNATURE) return false;
        *size = get64(z + ZIP64_DIRECTORY_SIZE);
        *offset = get64(z + ZIP64_DIRECTORY_OFFSET);
    } else if (full) {
        return false;
    }
    return *size <= LARGEST_DIRECTORY && *offset <= file_size && *size <= file_size - *offset;
}

// The local header offset of a record from its ZIP64 field, where the
// 32-bit one is full; unknown (false) where the field lacks it.
bool zip64_offset(const unsigned char* r, const unsigned char* extra, size_t extra_size, uint64_t* offset) {
    for (size_t at = 0; at + EXTRA_BLOCK_HEADER <= extra_size;) {
        const uint16_t tag = get16(extra + at), size = get16(extra + at + 2);
        if (size > extra_size - at - EXTRA_BLOCK_HEADER) return false;
        if (tag == EXTRA_ZIP64) {
            size_t field = at + EXTRA_BLOCK_HEADER;
            if (get32(r + DIR_UNCOMPRESSED_SIZE) == FULL32) field += 8;
            if (get32(r + DIR_COMPRESSED_SIZE) == FULL32) field += 8;
            if (field + 8 > at + EXTRA_BLOCK_HEADER + size) return false;
            *offset = get64(extra + field);
            return true;
        }
        at += EXTRA_BLOCK_HEADER + size;
    }
    return false;
}

bool has_unicode_path(const unsigned char* extra, size_t extra_size) {
    for (size_t at = 0; at + EXTRA_BLOCK_HEADER <= extra_size;) {
        const uint16_t tag = get16(extra + at), size = get16(extra + at + 2);
        if (size > extra_size - at - EXTRA_BLOCK_HEADER) return false;
        if (tag == EXTRA_UNICODE_PATH) return true;
        at += EXTRA_BLOCK_HEADER + size;
    }
    return false;
}

}  // namespace

std::vector<ZipDirectoryName> zip_directory_names(const char* path) {
    std::vector<ZipDirectoryName> names;
    uint64_t length = 0, offset = 0, size = 0;
    if (!file_size(path, &length)) return names;
    FILE* f = open_file(path, "rb");
    if (!f) return names;
    std::vector<unsigned char> directory;
    const bool found = find_directory(f, length, &offset, &size);
    if (found) directory.resize(static_cast<size_t>(size));
    const bool read = found && (size == 0 || read_at(f, offset, directory.data(), directory.size()));
    std::fclose(f);
    if (!read) return names;

    for (size_t at = 0; at < directory.size();) {
        const unsigned char* r = &directory[at];
        if (directory.size() - at < DIRECTORY_RECORD_SIZE || get32(r) != DIRECTORY_SIGNATURE) return {};
        const size_t name_length = get16(r + DIR_NAME_LENGTH), extra_length = get16(r + DIR_EXTRA_LENGTH);
        const size_t record = DIRECTORY_RECORD_SIZE + name_length + extra_length + get16(r + DIR_COMMENT_LENGTH);
        if (record > directory.size() - at) return {};
        const unsigned char* extra = r + DIRECTORY_RECORD_SIZE + name_length;
        ZipDirectoryName n;
        n.local_offset = get32(r + DIR_LOCAL_OFFSET);
        if (n.local_offset == FULL32 && !zip64_offset(r, extra, extra_length, &n.local_offset)) return {};
        n.raw.assign(reinterpret_cast<const char*>(r + DIRECTORY_RECORD_SIZE), name_length);
        n.undeclared = !(get16(r + DIR_FLAGS) & FLAG_UTF8_NAME) && !has_unicode_path(extra, extra_length);
        const unsigned host = r[DIR_MADE_BY_HOST];
        n.maker = host == HOST_MSDOS || host == HOST_NTFS || host == HOST_VFAT ? NameMaker::DosOrWindows : NameMaker::Other;
        names.push_back(std::move(n));
        at += record;
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const ZipDirectoryName& a, const ZipDirectoryName& b) { return a.local_offset < b.local_offset; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const ZipDirectoryName& a, const ZipDirectoryName& b) { return a.local_offset == b.local_offset; }),
                names.end());
    return names;
}

unsigned zip_directory_code_page(const std::vector<ZipDirectoryName>& names) {
    std::vector<std::string> undeclared;
    bool all_dos = true;
    for (const ZipDirectoryName& n : names) {
        if (!n.undeclared || is_valid_utf8(reinterpret_cast<const unsigned char*>(n.raw.data()), n.raw.size())) continue;
        undeclared.push_back(n.raw);
        if (n.maker != NameMaker::DosOrWindows) all_dos = false;
    }
    if (undeclared.empty()) return CODE_PAGE_US;
    return detect_name_code_page(undeclared, name_code_pages(all_dos ? NameMaker::DosOrWindows : NameMaker::Other));
}
