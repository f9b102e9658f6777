// A reader for RAR archives of unpack versions 13 to 20.
//
// An archive is a 7-byte marker, a main header, and a chain of blocks. Every
// block header starts with CRC (2), type (1), flags (2) and header size (2);
// with flag 0x8000 a 4-byte data size follows and that much data comes after
// the header. File headers (type 0x74) describe one member each; a sub-block
// (type 0x77) ends the member list. Stored members are copied; compressed ones
// go through the decoder (rar_unpack.cpp), which in a solid archive needs
// every earlier member decoded too.
#include "archives/rar_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archives/rar_unpack.h"
#include "platform/platform.h"

int RarVersionUnsupported = 0;

namespace {

// --- Format constants -----------------------------------------------------------

constexpr unsigned char RAR_MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char ALT_MARKER[7] = {'T', 'a', 'r', 'v', 'o', 'K', '!'};
constexpr uint32_t MARKER_SIZE = 7;
constexpr uint32_t MAIN_HEADER_SIZE = 13;
constexpr uint16_t MAIN_SOLID = 0x0008;

constexpr uint32_t BLOCK_COMMON_SIZE = 7;   // CRC, type, flags, header size
constexpr uint32_t BLOCK_DATA_SIZE_END = 11;  // ... and the data size with BLOCK_HAS_DATA
constexpr uint32_t FILE_HEADER_SIZE = 32;   // fixed part of a file header, name follows
constexpr uint8_t BLOCK_FILE = 0x74;
constexpr uint8_t BLOCK_SUB = 0x77;
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
constexpr uint16_t FILE_SOLID = 0x0010;     // continues the previous member's decoder state

constexpr uint8_t METHOD_STORED = 0x30;     // '0'
constexpr uint8_t UNPACK_VERSION_MIN = 13;
constexpr uint8_t UNPACK_VERSION_MAX = 20;
constexpr uint32_t NAME_MAX_BYTES = 259;

// --- Reader state -------------------------------------------------------------

struct RarFileHeader {
    uint16_t header_crc;
    uint8_t block_type;
    uint16_t flags;
    uint16_t header_size;
    uint32_t packed_size;
    uint32_t unpacked_size;
    uint8_t host_system;
    uint32_t file_crc;
    uint32_t time;
    uint8_t unpack_version;
    uint8_t method;
    uint16_t name_length;
    uint32_t attributes;
};

struct RarReaderState {
    FILE* file = nullptr;
    uint16_t main_flags = 0;
    uint16_t main_header_size = 0;
    RarFileHeader header{};                   // the last file header found
    char name[NAME_MAX_BYTES + 1] = {};
    uint8_t block_type = 0;                   // type of the block seek_file_header stopped at
    int64_t block_start = 0;
    int64_t next_block = 0;
    const char* wanted = nullptr;
    bool found = false;
    unsigned char* output = nullptr;
    uint32_t capacity = 0;
    uint32_t delivered = 0;
    uint32_t packed_remaining = 0;
    unsigned char* window = nullptr;
};

RarReaderState R;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Takes a file header apart (bytes past `got` are zero).
RarFileHeader parse_file_header(const unsigned char* b) {
    RarFileHeader h;
    h.header_crc = get16(b + 0);
    h.block_type = b[2];
    h.flags = get16(b + 3);
    h.header_size = get16(b + 5);
    h.packed_size = get32(b + 7);
    h.unpacked_size = get32(b + 11);
    h.host_system = b[15];
    h.file_crc = get32(b + 16);
    h.time = get32(b + 20);
    h.unpack_version = b[24];
    h.method = b[25];
    h.name_length = get16(b + 26);
    h.attributes = get32(b + 28);
    return h;
}

void close_archive() {
    if (R.file) std::fclose(R.file);
    R.file = nullptr;
}

// Opens the archive and checks its marker and main header; the file is left
// at the first block. A file with neither marker is not an archive.
bool open_archive(const char* path) {
    R.file = open_file(path, "rb");
    if (!R.file) return false;
    unsigned char marker[MARKER_SIZE];
    unsigned char main[MAIN_HEADER_SIZE];
    if (std::fread(marker, 1, MARKER_SIZE, R.file) != MARKER_SIZE ||
        (std::memcmp(marker, RAR_MARKER, MARKER_SIZE) != 0 && std::memcmp(marker, ALT_MARKER, MARKER_SIZE) != 0) ||
        std::fread(main, 1, MAIN_HEADER_SIZE, R.file) != MAIN_HEADER_SIZE) {
        close_archive();
        return false;
    }
    R.main_flags = get16(main + 3);
    R.main_header_size = get16(main + 5);
    if (std::fseek(R.file, long(R.main_header_size) - long(MAIN_HEADER_SIZE), SEEK_CUR) != 0) {
        close_archive();
        return false;
    }
    return true;
}

// Moves on to the next file header or sub-block. Returns a positive count
// when one was read (file header: left just behind its name; sub-block: left
// at its start, with the file header fields of the last member kept) and 0
// when the walk must end.
int seek_file_header() {
    const RarFileHeader kept = R.header;
    for (;;) {
        const long here = std::ftell(R.file);
        if (here < 0) return 0;
        R.block_start = here;
        unsigned char b[FILE_HEADER_SIZE] = {};
        const size_t got = std::fread(b, 1, FILE_HEADER_SIZE, R.file);
        if (got == 0) {
            R.header = kept;
            std::fseek(R.file, here, SEEK_SET);
            return 0;
        }
        // A header cut short by the end of the file ends the walk.
        const uint16_t flags = get16(b + 3);
        const uint8_t type = b[2];
        size_t needed = (flags & BLOCK_HAS_DATA) ? BLOCK_DATA_SIZE_END : BLOCK_COMMON_SIZE;
        if (type == BLOCK_FILE) needed = FILE_HEADER_SIZE;
        if (got < needed) return 0;

        const RarFileHeader h = parse_file_header(b);
        if (h.header_size < BLOCK_COMMON_SIZE) return 0;
        R.next_block = R.block_start + h.header_size + ((h.flags & BLOCK_HAS_DATA) ? int64_t(h.packed_size) : 0);
        if (R.next_block <= R.block_start) return 0;
        R.block_type = h.block_type;

        if (h.block_type == BLOCK_FILE) {
            R.header = h;
            const uint32_t length = h.name_length >= NAME_MAX_BYTES ? NAME_MAX_BYTES : h.name_length;
            R.header.name_length = static_cast<uint16_t>(length);
            const size_t name_got = std::fread(R.name, 1, length, R.file);
            R.name[name_got] = '\0';  // a NUL inside the name ends it there as well
            return static_cast<int>(got + length);
        }
        if (h.block_type == BLOCK_SUB) {
            R.header = kept;
            std::fseek(R.file, here, SEEK_SET);
            return static_cast<int>(got);
        }
        if (std::fseek(R.file, long(R.next_block), SEEK_SET) != 0) return 0;
    }
}

// The next file header, or false at the end of the member list.
bool next_member() { return seek_file_header() > 0 && R.block_type != BLOCK_SUB; }

uint32_t read_packed(unsigned char* dest, uint32_t n) {
    if (!R.file) return 0;
    if (n > R.packed_remaining) n = R.packed_remaining;
    const size_t got = n ? std::fread(dest, 1, n, R.file) : 0;
    R.packed_remaining -= static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got);
}

uint32_t read_packed_for_decoder(void*, unsigned char* dest, uint32_t n) { return read_packed(dest, n); }

// Positions the file at the member's packed data and decodes or copies it.
void unpack_member(bool first_decoded) {
    R.packed_remaining = R.header.packed_size;
    std::fseek(R.file, long(R.block_start + R.header.header_size), SEEK_SET);
    if (R.header.method == METHOD_STORED) {
        if (R.found) R.delivered = read_packed(R.output, R.header.unpacked_size);
        return;
    }
    RarUnpackJob job;
    job.unpacked_size = R.header.unpacked_size;
    // The first member decoded in a call never continues anything: a stray
    // solid flag there would pick up a state left by another archive.
    job.continues = (R.header.flags & FILE_SOLID) != 0 && !first_decoded;
    job.deliver = R.found;
    job.output = R.output;
    job.capacity = R.capacity;
    job.read_packed = read_packed_for_decoder;
    rar_unpack(R.window, job);
    if (R.found) R.delivered = job.delivered;
}

RarMember* make_member() {
    auto* m = static_cast<RarMember*>(std::calloc(1, sizeof(RarMember)));
    if (!m) return nullptr;
    const size_t length = std::strlen(R.name);
    m->name = static_cast<char*>(std::malloc(length + 1));
    if (!m->name) {
        std::free(m);
        return nullptr;
    }
    std::memcpy(m->name, R.name, length + 1);
    m->name_length = R.header.name_length;
    m->packed_size = R.header.packed_size;
    m->unpacked_size = R.header.unpacked_size;
    m->host_system = R.header.host_system;
    m->file_crc = R.header.file_crc;
    m->time = R.header.time;
    m->unpack_version = R.header.unpack_version;
    m->method = R.header.method;
    m->attributes = R.header.attributes;
    m->next = nullptr;
    return m;
}

void release_extraction() {
    std::free(R.window);
    R.window = nullptr;
    close_archive();
}

}  // namespace

int rar_list(const char* path, RarMember** first) {
    *first = nullptr;
    R = RarReaderState{};
    if (!open_archive(path)) return 0;
    RarMember** tail = first;
    int count = 0;
    while (next_member()) {
        RarMember* m = make_member();
        if (!m) {
            // Out of memory: a partial list could make a many-tune archive
            // look like a one-tune archive, so list nothing.
            rar_free_list(*first);
            *first = nullptr;
            close_archive();
            return 0;
        }
        *tail = m;
        tail = &m->next;
        ++count;
        if (std::fseek(R.file, long(R.next_block), SEEK_SET) != 0) break;
    }
    close_archive();
    return count;
}

void rar_free_list(RarMember* first) {
    while (first) {
        RarMember* next = first->next;
        std::free(first->name);
        std::free(first);
        first = next;
    }
}

int rar_extract(const char* path, const char* member, unsigned char** data, uint32_t* size, uint32_t max_size) {
    *data = nullptr;
    *size = 0;
    R = RarReaderState{};
    R.wanted = member;
    if (!open_archive(path)) return 0;
    R.window = static_cast<unsigned char*>(std::calloc(1, RAR_WINDOW_SIZE));
    if (!R.window) {
        close_archive();
        return 0;
    }
    const bool solid = (R.main_flags & MAIN_SOLID) != 0;
    bool first_decoded = true;
    for (;;) {
        if (!next_member()) break;
        R.found = rar_name_compare(R.wanted, R.name) == 0;
        if (R.found) {
            if (R.header.unpacked_size > max_size) break;
            // At least one byte, so an empty member still has a block.
            R.output = static_cast<unsigned char*>(std::calloc(R.header.unpacked_size ? R.header.unpacked_size : 1, 1));
            if (!R.output) break;
            R.capacity = R.header.unpacked_size;
            R.delivered = 0;
        }
        if (solid || R.found) {
            if (R.header.unpack_version < UNPACK_VERSION_MIN || R.header.unpack_version > UNPACK_VERSION_MAX) {
                RarVersionUnsupported = 1;
                break;
            }
            const bool stored = R.header.method == METHOD_STORED;
            unpack_member(first_decoded);
            if (!stored) first_decoded = false;
        }
        if (R.found) {
            release_extraction();
            *data = R.output;
            *size = R.delivered;
            R.output = nullptr;
            return 1;
        }
        if (std::fseek(R.file, long(R.next_block), SEEK_SET) != 0) break;
    }
    std::free(R.output);
    R.output = nullptr;
    release_extraction();
    return 0;
}

int rar_name_compare(const char* a, const char* b) {
    auto fold = [](unsigned char c) -> unsigned char {
        if (c == '\\' || c == '/') return '_';
        if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
        return c;
    };
    for (;; ++a, ++b) {
        const unsigned char x = fold(static_cast<unsigned char>(*a));
        const unsigned char y = fold(static_cast<unsigned char>(*b));
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
}
