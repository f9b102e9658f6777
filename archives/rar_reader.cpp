// A reader for RAR archives of unpack versions 13 to 20 and 29 (each member
// goes to the decoder of its version: rar_decode_member).
//
// An archive is a 7-byte marker, a main header, and a chain of blocks. Every
// block header starts with CRC (2), type (1), flags (2) and header size (2);
// with flag 0x8000 a 4-byte data size follows and that much data comes after
// the header. File headers (type 0x74) describe one member each; every other
// block (sub-blocks such as Unix owners, comments, recovery records) is passed
// over by its sizes. Stored members are copied; compressed ones
// go through the decoder (rar_unpack.cpp), which in a solid archive needs
// every earlier member decoded too.
#include "archives/rar_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "archives/rar_unpack.h"
#include "platform/platform.h"

namespace {

// --- Format constants -----------------------------------------------------------

constexpr unsigned char RAR_MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char ALT_MARKER[7] = {'T', 'a', 'r', 'v', 'o', 'K', '!'};
constexpr uint32_t MARKER_SIZE = 7;
constexpr uint32_t MAIN_HEADER_SIZE = 13;
constexpr uint16_t MAIN_SOLID = 0x0008;

// Main header: offsets of the fields used.
constexpr size_t MAIN_FLAGS = 3;
constexpr size_t MAIN_HEADER_SIZE_FIELD = 5;

// Every block header starts with these; a file header goes on to FILE_ATTRIBUTES.
constexpr size_t BLOCK_CRC = 0;
constexpr size_t BLOCK_TYPE = 2;
constexpr size_t BLOCK_FLAGS = 3;
constexpr size_t BLOCK_HEADER_SIZE = 5;
constexpr size_t BLOCK_DATA_SIZE = 7;       // with BLOCK_HAS_DATA; a file's packed size
constexpr size_t FILE_UNPACKED_SIZE = 11;
constexpr size_t FILE_HOST_SYSTEM = 15;
constexpr size_t FILE_CRC = 16;
constexpr size_t FILE_TIME = 20;
constexpr size_t FILE_UNPACK_VERSION = 24;
constexpr size_t FILE_METHOD = 25;
constexpr size_t FILE_NAME_LENGTH = 26;
constexpr size_t FILE_ATTRIBUTES = 28;

constexpr uint32_t BLOCK_COMMON_SIZE = 7;   // CRC, type, flags, header size
constexpr uint32_t BLOCK_DATA_SIZE_END = 11;  // ... and the data size with BLOCK_HAS_DATA
constexpr uint32_t FILE_HEADER_SIZE = 32;   // fixed part of a file header, name follows
constexpr uint8_t BLOCK_FILE = 0x74;
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
constexpr uint16_t FILE_ENCRYPTED = 0x0004;
constexpr uint16_t FILE_SOLID = 0x0010;     // continues the previous member's decoder state
constexpr uint16_t FILE_DICTIONARY_SHIFT = 5;  // bits 5..7: dictionary of 64 KiB << n
constexpr uint16_t FILE_DICTIONARY_MASK = 7;
constexpr uint32_t DICTIONARY_MIN = 0x10000;

constexpr uint8_t METHOD_STORED = 0x30;     // '0'
constexpr uint8_t UNPACK_VERSION_29 = 29;   // RAR 2.9 to 4

}  // namespace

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

struct RarArchive {
    FILE* file = nullptr;
    uint16_t main_flags = 0;
    uint16_t main_header_size = 0;
    RarFileHeader header{};                   // the last file header found
    char name[RAR_NAME_MAX_BYTES + 1] = {};
    int64_t block_start = 0;
    int64_t next_block = 0;
    const char* wanted = nullptr;
    bool found = false;
    unsigned char* output = nullptr;
    uint32_t capacity = 0;
    uint32_t delivered = 0;
    uint32_t packed_remaining = 0;
    RarUnpackState* unpack = nullptr;         // while extracting, with its window
    ArchiveError error;
    char detail[96] = {};                     // a decoder's own words for error.detail
};

namespace {

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Takes a file header apart (bytes past `got` are zero).
RarFileHeader parse_file_header(const unsigned char* b) {
    RarFileHeader h;
    h.header_crc = get16(b + BLOCK_CRC);
    h.block_type = b[BLOCK_TYPE];
    h.flags = get16(b + BLOCK_FLAGS);
    h.header_size = get16(b + BLOCK_HEADER_SIZE);
    h.packed_size = get32(b + BLOCK_DATA_SIZE);
    h.unpacked_size = get32(b + FILE_UNPACKED_SIZE);
    h.host_system = b[FILE_HOST_SYSTEM];
    h.file_crc = get32(b + FILE_CRC);
    h.time = get32(b + FILE_TIME);
    h.unpack_version = b[FILE_UNPACK_VERSION];
    h.method = b[FILE_METHOD];
    h.name_length = get16(b + FILE_NAME_LENGTH);
    h.attributes = get32(b + FILE_ATTRIBUTES);
    return h;
}

void close_archive(RarArchive& r) {
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
}

// Keeps the failure as the archive's last error; returns its status.
ArchiveStatus failed(RarArchive& r, ArchiveStatus status, const char* step, const char* detail = "") {
    r.error.status = status;
    r.error.step = step;
    r.error.detail = detail;
    return status;
}

// Opens the archive and checks its marker and main header; the file is left
// at the first block. A file with neither marker is not an archive.
ArchiveStatus open_archive(RarArchive& r, const char* path) {
    r.file = open_file(path, "rb");
    if (!r.file) return failed(r, ArchiveStatus::IoError, "Opening for reading");
    unsigned char marker[MARKER_SIZE];
    unsigned char main[MAIN_HEADER_SIZE];
    if (std::fread(marker, 1, MARKER_SIZE, r.file) != MARKER_SIZE ||
        (std::memcmp(marker, RAR_MARKER, MARKER_SIZE) != 0 && std::memcmp(marker, ALT_MARKER, MARKER_SIZE) != 0) ||
        std::fread(main, 1, MAIN_HEADER_SIZE, r.file) != MAIN_HEADER_SIZE) {
        close_archive(r);
        return failed(r, ArchiveStatus::NotArchive, "Reading marker and main header");
    }
    r.main_flags = get16(main + MAIN_FLAGS);
    r.main_header_size = get16(main + MAIN_HEADER_SIZE_FIELD);
    if (std::fseek(r.file, long(r.main_header_size) - long(MAIN_HEADER_SIZE), SEEK_CUR) != 0) {
        close_archive(r);
        return failed(r, ArchiveStatus::Corrupt, "Seeking past main header");
    }
    return ArchiveStatus::Ok;
}

// Moves on to the next file header, passing over every other block (sub-
// blocks, comments, recovery records, the end block) by its sizes. Returns
// true with the file left just behind the member's name, false when the walk
// must end: the end of the file, or a block header that is cut short, says
// it is shorter than the common part, or would not move the walk on.
bool next_member(RarArchive& r) {
    for (;;) {
        const int64_t here = tell_file(r.file);
        if (here < 0) return false;
        r.block_start = here;
        unsigned char b[FILE_HEADER_SIZE] = {};
        const size_t got = std::fread(b, 1, FILE_HEADER_SIZE, r.file);
        if (got == 0) return false;
        // A header cut short by the end of the file ends the walk.
        const uint16_t flags = get16(b + BLOCK_FLAGS);
        const uint8_t type = b[BLOCK_TYPE];
        size_t needed = (flags & BLOCK_HAS_DATA) ? BLOCK_DATA_SIZE_END : BLOCK_COMMON_SIZE;
        if (type == BLOCK_FILE) needed = FILE_HEADER_SIZE;
        if (got < needed) return false;

        const RarFileHeader h = parse_file_header(b);
        if (h.header_size < BLOCK_COMMON_SIZE) return false;
        r.next_block = r.block_start + h.header_size + ((h.flags & BLOCK_HAS_DATA) ? int64_t(h.packed_size) : 0);
        if (r.next_block <= r.block_start) return false;

        if (type == BLOCK_FILE) {
            r.header = h;
            const uint32_t length = h.name_length >= RAR_NAME_MAX_BYTES ? RAR_NAME_MAX_BYTES : h.name_length;
            r.header.name_length = static_cast<uint16_t>(length);
            const size_t name_got = std::fread(r.name, 1, length, r.file);
            r.name[name_got] = '\0';  // a NUL inside the name ends it there as well
            return true;
        }
        if (!seek_file(r.file, r.next_block, SEEK_SET)) return false;
    }
}

uint32_t read_packed(RarArchive& r, unsigned char* dest, uint32_t n) {
    if (!r.file) return 0;
    if (n > r.packed_remaining) n = r.packed_remaining;
    const size_t got = n ? std::fread(dest, 1, n, r.file) : 0;
    r.packed_remaining -= static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got);
}

uint32_t read_packed_for_decoder(void* archive, unsigned char* dest, uint32_t n) {
    return read_packed(*static_cast<RarArchive*>(archive), dest, n);
}

// Positions the file at the member's packed data and decodes or copies it.
void unpack_member(RarArchive& r, bool first_decoded) {
    r.packed_remaining = r.header.packed_size;
    seek_file(r.file, r.block_start + r.header.header_size, SEEK_SET);
    if (r.header.method == METHOD_STORED) {
        if (r.found) r.delivered = read_packed(r, r.output, r.header.unpacked_size);
        return;
    }
    RarUnpackState& u = *r.unpack;
    u.unpacked_size = r.header.unpacked_size;
    // The first member decoded in a call never continues anything: a stray
    // solid flag there would pick up a state left by another archive.
    u.continues = (r.header.flags & FILE_SOLID) != 0 && !first_decoded;
    u.deliver = r.found;
    u.output = r.output;
    u.capacity = r.capacity;
    u.delivered = 0;
    u.read_packed = read_packed_for_decoder;
    u.context = &r;
    u.dictionary_size = DICTIONARY_MIN << ((r.header.flags >> FILE_DICTIONARY_SHIFT) & FILE_DICTIONARY_MASK);
    rar_decode_member(u, r.header.unpack_version);
    if (r.found) r.delivered = u.delivered;
}

RarMember* make_member(const RarArchive& r) {
    auto* m = static_cast<RarMember*>(std::calloc(1, sizeof(RarMember)));
    if (!m) return nullptr;
    const size_t length = std::strlen(r.name);
    m->name = static_cast<char*>(std::malloc(length + 1));
    if (!m->name) {
        std::free(m);
        return nullptr;
    }
    std::memcpy(m->name, r.name, length + 1);
    m->name_length = r.header.name_length;
    m->packed_size = r.header.packed_size;
    m->unpacked_size = r.header.unpacked_size;
    m->host_system = r.header.host_system;
    m->file_crc = r.header.file_crc;
    m->time = r.header.time;
    m->unpack_version = r.header.unpack_version;
    m->method = r.header.method;
    m->attributes = r.header.attributes;
    m->next = nullptr;
    return m;
}

void release_extraction(RarArchive& r) {
    if (r.unpack) std::free(r.unpack->window);
    delete r.unpack;
    r.unpack = nullptr;
    close_archive(r);
}

}  // namespace

RarArchive* rar_new() { return new (std::nothrow) RarArchive; }

void rar_delete(RarArchive* archive) {
    if (!archive) return;
    release_extraction(*archive);
    delete archive;
}

const ArchiveError& rar_error(const RarArchive* archive) { return archive->error; }

ArchiveStatus rar_list(RarArchive* archive, const char* path, RarMember** first) {
    RarArchive& r = *archive;
    *first = nullptr;
    release_extraction(r);
    r = RarArchive{};
    const ArchiveStatus opened = open_archive(r, path);
    if (opened != ArchiveStatus::Ok) return opened;
    RarMember** tail = first;
    while (next_member(r)) {
        RarMember* m = make_member(r);
        if (!m) {
            // Out of memory: a partial list could make a many-tune archive
            // look like a one-tune archive, so list nothing.
            rar_free_list(*first);
            *first = nullptr;
            close_archive(r);
            return failed(r, ArchiveStatus::NoMemory, "Listing members");
        }
        *tail = m;
        tail = &m->next;
        if (!seek_file(r.file, r.next_block, SEEK_SET)) break;
    }
    close_archive(r);
    return ArchiveStatus::Ok;
}

void rar_free_list(RarMember* first) {
    while (first) {
        RarMember* next = first->next;
        std::free(first->name);
        std::free(first);
        first = next;
    }
}

// Walks the members up to the wanted one, decoding every earlier member of
// a solid archive on the way.
static ArchiveStatus extract_member(RarArchive& r, uint32_t max_size) {
    const bool solid = (r.main_flags & MAIN_SOLID) != 0;
    bool first_decoded = true;
    for (;;) {
        if (!next_member(r)) return failed(r, ArchiveStatus::End, "Finding member");
        r.found = rar_name_compare(r.wanted, r.name) == 0;
        if (r.found) {
            if (r.header.unpacked_size > max_size) return failed(r, ArchiveStatus::TooLarge, "Finding member");
            // At least one byte, so an empty member still has a block.
            r.output = static_cast<unsigned char*>(std::calloc(r.header.unpacked_size ? r.header.unpacked_size : 1, 1));
            if (!r.output) return failed(r, ArchiveStatus::NoMemory, "Unpacking member");
            r.capacity = r.header.unpacked_size;
            r.delivered = 0;
        }
        if (solid || r.found) {
            const bool stored = r.header.method == METHOD_STORED;
            if (r.header.flags & FILE_ENCRYPTED) return failed(r, ArchiveStatus::Encrypted, "Unpacking member");
            const uint8_t version = r.header.unpack_version;
            if (!(version >= RAR_UNPACK_MIN && version <= RAR_UNPACK_20) && version != UNPACK_VERSION_29) {
                return failed(r, ArchiveStatus::Unsupported, "Unpacking member", "unpack version not decoded");
            }
            unpack_member(r, first_decoded);
            if (!stored) first_decoded = false;
            if (!stored && version == UNPACK_VERSION_29) {
                const RarUnpackState& u = *r.unpack;
                if (u.failure != ArchiveStatus::Ok) {
                    std::snprintf(r.detail, sizeof r.detail, "%s", u.failure_detail);
                    return failed(r, u.failure, "Unpacking member", r.detail);
                }
                if (r.found && (u.produced != r.header.unpacked_size || u.produced_crc != r.header.file_crc))
                    return failed(r, ArchiveStatus::Corrupt, "Unpacking member", "CRC-32 does not match");
            }
        }
        if (r.found) return ArchiveStatus::Ok;
        if (!seek_file(r.file, r.next_block, SEEK_SET))
            return failed(r, ArchiveStatus::Corrupt, "Seeking to next block");
    }
}

ArchiveStatus rar_extract(RarArchive* archive, const char* path, const char* member, unsigned char** data,
                          uint32_t* size, uint32_t max_size) {
    RarArchive& r = *archive;
    *data = nullptr;
    *size = 0;
    release_extraction(r);
    r = RarArchive{};
    r.wanted = member;
    const ArchiveStatus opened = open_archive(r, path);
    if (opened != ArchiveStatus::Ok) return opened;
    r.unpack = new (std::nothrow) RarUnpackState;
    if (r.unpack) r.unpack->window = static_cast<unsigned char*>(std::calloc(1, RAR_WINDOW_SIZE));
    ArchiveStatus status = !r.unpack || !r.unpack->window ? failed(r, ArchiveStatus::NoMemory, "Making the window")
                                                          : extract_member(r, max_size);
    release_extraction(r);
    if (status == ArchiveStatus::Ok) {
        *data = r.output;
        *size = r.delivered;
    } else {
        std::free(r.output);
    }
    r.output = nullptr;
    return status;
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
