// A reader for RAR archives of the formats 1.5 to 4 (RAR 5 is a different
// format, read through libarchive): unpack versions 13 to 20 and 29.
//
// An archive is a 7-byte marker, a main header, and a chain of blocks. Every
// block header starts with CRC (2), type (1), flags (2) and header size (2);
// with flag 0x8000 a 4-byte data size follows and that much data comes after
// the header. File headers (type 0x74) describe one member each; every other
// block (sub-blocks such as Unix owners, comments, recovery records) is passed
// over by its sizes. Stored members are copied; compressed ones go through
// the decoder their unpack version picks (decoder_for, the one place that
// chooses), which in a solid archive needs every earlier member decoded too.
//
// The archive is read as a stream: open, then next / read member after
// member, one pass. The decoder state (window, tables, history) is made once
// per stream and carried from member to member (decode_member, the one place
// where a solid member continues the one before); a member nobody reads is
// decoded all the same when the archive is solid. rar_list and rar_extract
// are walks of that stream.
//
// A volume set ("*.part1.rar", "*.part2.rar" ... or "*.rar", "*.r00" ...)
// is one stream over its volumes: every volume has the main header's volume
// flag, and a member cut at the end of a volume (file flag "split after")
// goes on in the next one, whose first file header has "split before" and
// the same name. read_packed is the one place that moves to the next volume
// inside a member's data, finish_parts follows a member's parts without
// reading them, next_member goes on to the next volume at a volume's end.
// A part's header before the last keeps the CRC-32 of that part's packed
// bytes; the last part's header keeps the member's own.
#include "archives/rar_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "archives/member_name.h"
#include "archives/member_source.h"

#include "archives/rar_unpack.h"
#include "archives/rar_volumes.h"
#include "platform/platform.h"

namespace {

// --- Format constants -----------------------------------------------------------

constexpr unsigned char RAR_MARKER[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char ALT_MARKER[7] = {'T', 'a', 'r', 'v', 'o', 'K', '!'};
constexpr uint32_t MARKER_SIZE = 7;
constexpr uint32_t MAIN_HEADER_SIZE = 13;
constexpr uint16_t MAIN_SOLID = 0x0008;
constexpr uint16_t MAIN_VOLUME = 0x0001;      // every volume of a set
constexpr uint16_t MAIN_NEW_NAMING = 0x0010;  // volumes named "*.partN.rar"
constexpr uint8_t BLOCK_MAIN = 0x73;
constexpr uint8_t BLOCK_END = 0x7B;
constexpr uint16_t END_NEXT_VOLUME = 0x0001;  // end block: the set goes on
constexpr uint16_t FILE_SPLIT_BEFORE = 0x0001;  // continues a member of the volume before
constexpr uint16_t FILE_SPLIT_AFTER = 0x0002;   // goes on in the next volume
constexpr unsigned MOST_VOLUMES = 65535;
constexpr const char* STEP_VOLUME = "Opening volume";
constexpr const char* NO_MAIN_HEADER = "no main header after the marker";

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
constexpr uint32_t FILE_HIGH_SIZES = 8;     // with FILE_LARGE: high halves of packed and unpacked size
constexpr uint8_t BLOCK_FILE = 0x74;
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
constexpr uint16_t FILE_ENCRYPTED = 0x0004;
constexpr uint16_t FILE_SOLID = 0x0010;     // continues the previous member's decoder state
constexpr uint16_t FILE_DIRECTORY = 0x00E0; // all three dictionary bits: a folder
constexpr uint16_t FILE_LARGE = 0x0100;     // 64-bit sizes: the high halves precede the name
constexpr uint16_t FILE_UNICODE = 0x0200;   // the name field holds a Unicode name (member_name.h)
constexpr uint16_t FILE_DICTIONARY_SHIFT = 5;  // bits 5..7: dictionary of 64 KiB << n
constexpr uint16_t FILE_DICTIONARY_MASK = 7;
constexpr uint32_t DICTIONARY_MIN = 0x10000;  // the largest, 64 KiB << 6, is 4 MiB
constexpr size_t STORED_PIECE = 65536;        // a stored member streamed is read in pieces of this size
// The largest PPMd model built (version 29): an archive asking more is
// refused whenever a member must be decoded, one that is read or one a read
// member of a solid archive continues. The program reads only members of a
// tune's size, so this is the bound for members of that size.
constexpr uint32_t MAX_MODEL_MB = uint32_t(MAX_DECODER_MEMORY >> 20);
constexpr uint8_t HOST_UNIX = 3;            // names stored as the system gave them (UTF-8)
// A Unix host's attributes are the file's mode; a symbolic link's data is
// its target's name.
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_SYMBOLIC_LINK = 0120000;

constexpr uint8_t METHOD_STORED = 0x30;     // '0'
constexpr uint8_t STORED_VERSION_MAX = 29;  // the newest version of these formats (a stored member is copied)

}  // namespace

// --- Reader state -------------------------------------------------------------

struct RarFileHeader {
    uint16_t header_crc;
    uint8_t block_type;
    uint16_t flags;
    uint16_t header_size;
    uint64_t packed_size;
    uint64_t unpacked_size;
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
    std::string first_path;                   // the set's first volume (or the one archive)
    unsigned volume = 1;                      // the number of the volume being read
    bool end_block = false;                   // this volume's end block was seen ...
    uint16_t end_flags = 0;                   // ... with these flags
    bool orphan = false;                      // the current member began in a volume not read
    ArchiveStatus volume_status = ArchiveStatus::Ok;  // why the set cannot be read on
    std::string volume_detail;
    uint16_t main_flags = 0;
    uint16_t main_header_size = 0;
    RarFileHeader header{};                   // the current member's file header
    std::string name_field;                   // its name field as stored
    char name[RAR_NAME_MAX_BYTES + 1] = {};   // the stored name up to its first NUL, clamped
    int64_t block_start = 0;
    int64_t next_block = 0;
    uint64_t packed_remaining = 0;
    // The stream: the decoder state lives from the first decoded member to
    // the end of the walk.
    RarUnpackState* unpack = nullptr;
    bool first_decoded = true;                // no member decoded yet in this walk
    bool data_done = true;                    // the current member's data is read or passed over
    ArchiveStatus chain = ArchiveStatus::Ok;  // solid: why later members cannot be decoded
    ArchiveError error;
    char detail[96] = {};                     // a decoder's own words for error.detail
    char chain_detail[160] = {};              // what a later solid member is told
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

// --- Decoders -------------------------------------------------------------------

enum class RarDecoder { Stored, Unpack, None };

// Whether a member can be read: stored members of every version of these
// formats are copied, compressed ones go to the decoder of their unpack
// version (rar_decode_member, rar_unpack.cpp, the one place that picks it).
// A member of any other version sends the archive to libarchive
// (archive_route.cpp).
RarDecoder decoder_for(uint8_t unpack_version, uint8_t method) {
    if (unpack_version < RAR_UNPACK_MIN) return RarDecoder::None;
    if (method == METHOD_STORED) return unpack_version <= STORED_VERSION_MAX ? RarDecoder::Stored : RarDecoder::None;
    if (unpack_version <= RAR_UNPACK_20 || unpack_version == RAR_UNPACK_29) return RarDecoder::Unpack;
    return RarDecoder::None;
}

void release_stream(RarArchive& r) {
    if (r.unpack) std::free(r.unpack->window);
    delete r.unpack;
    r.unpack = nullptr;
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
ArchiveStatus open_stream(RarArchive& r, const char* path) {
    release_stream(r);
    r = RarArchive{};
    r.file = open_file(path, "rb");
    if (!r.file) return failed(r, ArchiveStatus::IoError, "Opening for reading");
    unsigned char marker[MARKER_SIZE];
    unsigned char main[MAIN_HEADER_SIZE];
    if (std::fread(marker, 1, MARKER_SIZE, r.file) != MARKER_SIZE ||
        (std::memcmp(marker, RAR_MARKER, MARKER_SIZE) != 0 && std::memcmp(marker, ALT_MARKER, MARKER_SIZE) != 0) ||
        std::fread(main, 1, MAIN_HEADER_SIZE, r.file) != MAIN_HEADER_SIZE) {
        release_stream(r);
        return failed(r, ArchiveStatus::NotArchive, "Reading marker and main header");
    }
    if (main[BLOCK_TYPE] != BLOCK_MAIN) {
        release_stream(r);
        return failed(r, ArchiveStatus::NotArchive, "Reading marker and main header", NO_MAIN_HEADER);
    }
    r.first_path = path;
    r.main_flags = get16(main + MAIN_FLAGS);
    r.main_header_size = get16(main + MAIN_HEADER_SIZE_FIELD);
    r.next_block = int64_t(MARKER_SIZE) + r.main_header_size;
    if (r.main_header_size < MAIN_HEADER_SIZE || !seek_file(r.file, r.next_block, SEEK_SET)) {
        release_stream(r);
        return failed(r, ArchiveStatus::Corrupt, "Seeking past main header");
    }
    return ArchiveStatus::Ok;
}

// Moves on to the next file header, passing over every other block (sub-
// blocks, comments, recovery records, the end block) by its sizes. Returns
// true with the file left just behind the member's name, false when the walk
// must end: the end of the file, or a block header that is cut short, says
// it is shorter than the common part, or would not move the walk on.
bool next_header(RarArchive& r) {
    for (;;) {
        if (!seek_file(r.file, r.next_block, SEEK_SET)) return false;
        r.block_start = r.next_block;
        unsigned char b[FILE_HEADER_SIZE + FILE_HIGH_SIZES] = {};
        const size_t got = std::fread(b, 1, FILE_HEADER_SIZE, r.file);
        if (got == 0) return false;
        // A header cut short by the end of the file ends the walk.
        const uint16_t flags = get16(b + BLOCK_FLAGS);
        const uint8_t type = b[BLOCK_TYPE];
        size_t needed = (flags & BLOCK_HAS_DATA) ? BLOCK_DATA_SIZE_END : BLOCK_COMMON_SIZE;
        if (type == BLOCK_FILE) needed = FILE_HEADER_SIZE;
        if (got < needed) return false;

        RarFileHeader h = parse_file_header(b);
        if (h.header_size < BLOCK_COMMON_SIZE) return false;
        if (type == BLOCK_FILE && (h.flags & FILE_LARGE)) {
            if (std::fread(b + FILE_HEADER_SIZE, 1, FILE_HIGH_SIZES, r.file) != FILE_HIGH_SIZES) return false;
            h.packed_size |= uint64_t(get32(b + FILE_HEADER_SIZE)) << 32;
            h.unpacked_size |= uint64_t(get32(b + FILE_HEADER_SIZE + 4)) << 32;
        }
        const uint64_t data = (h.flags & BLOCK_HAS_DATA) ? h.packed_size : 0;
        if (data > uint64_t(INT64_MAX) - uint64_t(r.block_start) - h.header_size) return false;
        r.next_block = r.block_start + h.header_size + int64_t(data);
        if (r.next_block <= r.block_start) return false;
        if (type == BLOCK_END) {
            r.end_block = true;
            r.end_flags = h.flags;
        }

        if (type == BLOCK_FILE) {
            r.header = h;
            r.name_field.assign(h.name_length, '\0');
            const size_t name_got = std::fread(&r.name_field[0], 1, h.name_length, r.file);
            r.name_field.resize(name_got);
            const size_t length = name_got >= RAR_NAME_MAX_BYTES ? RAR_NAME_MAX_BYTES : name_got;
            r.header.name_length = static_cast<uint16_t>(h.name_length >= RAR_NAME_MAX_BYTES ? RAR_NAME_MAX_BYTES : h.name_length);
            std::memcpy(r.name, r.name_field.data(), length);
            r.name[length] = '\0';  // a NUL inside the name ends it there as well
            r.data_done = false;
            return true;
        }
    }
}

// Keeps why the set cannot be read on; returns its status.
ArchiveStatus volume_failed(RarArchive& r, ArchiveStatus status, unsigned number, const std::string& name,
                            const char* what) {
    r.volume_status = status;
    r.volume_detail = "volume " + std::to_string(number) + " " + what + " (" + name + ")";
    return failed(r, status, STEP_VOLUME, r.volume_detail.c_str());
}

// Closes the volume being read and opens volume `number` of the set, left at
// its first block. A volume that is not there is missing; one without the
// marker, the main header or its volume flag is no volume of this set.
ArchiveStatus open_volume(RarArchive& r, unsigned number) {
    if (r.volume_status != ArchiveStatus::Ok) return r.volume_status;
    const std::string name = number <= MOST_VOLUMES
                                 ? rar_volume_name(r.first_path, number, (r.main_flags & MAIN_NEW_NAMING) != 0)
                                 : std::string();
    if (name.empty()) return volume_failed(r, ArchiveStatus::Corrupt, number, r.first_path, "cannot be named");
    if (r.file) std::fclose(r.file);
    r.file = open_file(name, "rb");
    if (!r.file) return volume_failed(r, ArchiveStatus::MissingVolume, number, name, "is missing");
    unsigned char marker[MARKER_SIZE];
    unsigned char main[MAIN_HEADER_SIZE];
    const bool read = std::fread(marker, 1, MARKER_SIZE, r.file) == MARKER_SIZE &&
                      std::fread(main, 1, MAIN_HEADER_SIZE, r.file) == MAIN_HEADER_SIZE;
    const uint16_t size = read ? get16(main + MAIN_HEADER_SIZE_FIELD) : 0;
    if (!read || std::memcmp(marker, RAR_MARKER, MARKER_SIZE) != 0 || main[BLOCK_TYPE] != BLOCK_MAIN ||
        !(get16(main + MAIN_FLAGS) & MAIN_VOLUME) || size < MAIN_HEADER_SIZE)
        return volume_failed(r, ArchiveStatus::Corrupt, number, name, "is not a volume of this set");
    r.volume = number;
    r.end_block = false;
    r.end_flags = 0;
    r.next_block = int64_t(MARKER_SIZE) + size;
    return ArchiveStatus::Ok;
}

// The current member goes on in the next volume: opens it and takes its
// first file header, which must continue this member, as the current one,
// left at its packed data.
ArchiveStatus continue_member(RarArchive& r) {
    const std::string name = r.name_field;
    const bool data_done = r.data_done;
    const unsigned number = r.volume + 1;
    if (open_volume(r, number) != ArchiveStatus::Ok) return r.volume_status;
    if (!next_header(r) || !(r.header.flags & FILE_SPLIT_BEFORE) || r.name_field != name)
        return volume_failed(r, ArchiveStatus::Corrupt, number, rar_volume_name(r.first_path, number, (r.main_flags & MAIN_NEW_NAMING) != 0),
                             "does not continue the member before");
    r.data_done = data_done;
    r.packed_remaining = r.header.packed_size;
    if (!seek_file(r.file, r.block_start + r.header.header_size, SEEK_SET))
        return volume_failed(r, ArchiveStatus::Corrupt, number, r.first_path, "is cut short");
    return ArchiveStatus::Ok;
}

// Follows the current member's parts to its last one without reading them.
ArchiveStatus finish_parts(RarArchive& r) {
    while (r.file && (r.header.flags & FILE_SPLIT_AFTER) && r.volume_status == ArchiveStatus::Ok)
        if (continue_member(r) != ArchiveStatus::Ok) break;
    return r.volume_status;
}

// The next member of the archive or set: true with it as the current one;
// false at the end or when the next volume cannot be read (volume_status).
// A volume's end goes on to the next volume when its end block says so, or,
// without an end block (RAR 2), when the next volume is there.
bool next_member(RarArchive& r) {
    for (;;) {
        if (next_header(r)) return true;
        if (!(r.main_flags & MAIN_VOLUME) || r.volume_status != ArchiveStatus::Ok) return false;
        if (r.end_block && !(r.end_flags & END_NEXT_VOLUME)) return false;
        if (!r.end_block &&
            !name_exists(rar_volume_name(r.first_path, r.volume + 1, (r.main_flags & MAIN_NEW_NAMING) != 0)))
            return false;
        if (open_volume(r, r.volume + 1) != ArchiveStatus::Ok) return false;
    }
}

uint32_t read_packed(RarArchive& r, unsigned char* dest, uint32_t n) {
    uint32_t total = 0;
    while (n > 0 && r.file) {
        if (r.packed_remaining == 0) {
            if (!(r.header.flags & FILE_SPLIT_AFTER) || continue_member(r) != ArchiveStatus::Ok) break;
            continue;
        }
        const uint32_t want = n > r.packed_remaining ? static_cast<uint32_t>(r.packed_remaining) : n;
        const size_t got = std::fread(dest, 1, want, r.file);
        r.packed_remaining -= got;
        total += static_cast<uint32_t>(got);
        dest += got;
        n -= static_cast<uint32_t>(got);
        if (got < want) break;
    }
    return total;
}

uint32_t read_packed_for_decoder(void* archive, unsigned char* dest, uint32_t n) {
    return read_packed(*static_cast<RarArchive*>(archive), dest, n);
}

bool solid(const RarArchive& r) { return (r.main_flags & MAIN_SOLID) != 0; }

// The decoder state, made at the first compressed member of a walk.
bool make_unpack_state(RarArchive& r) {
    if (r.unpack) return true;
    r.unpack = new (std::nothrow) RarUnpackState;
    if (r.unpack) r.unpack->window = static_cast<unsigned char*>(std::calloc(1, RAR_WINDOW_SIZE));
    if (r.unpack && r.unpack->window) return true;
    delete r.unpack;
    r.unpack = nullptr;
    return false;
}

// The decoders' way to a member sink.
bool put_in_sink(void* sink, const unsigned char* bytes, uint32_t n) {
    return static_cast<MemberSink*>(sink)->put(bytes, n);
}

// Decodes or copies the current member, delivering into output (capacity
// bytes) when output is given and passing the bytes over otherwise. The one
// place where a solid member continues the decoder state of the member
// before it. Returns Ok with *delivered set, or why the member cannot be
// decoded (which, in a solid archive, every later compressed member shares).
ArchiveStatus decode_member(RarArchive& r, unsigned char* output, uint32_t capacity, uint32_t* delivered,
                            MemberSink* sink = nullptr) {
    *delivered = 0;
    r.data_done = true;
    const RarDecoder decoder = decoder_for(r.header.unpack_version, r.header.method);
    const bool compressed = decoder != RarDecoder::Stored;
    if (compressed && solid(r) && r.chain != ArchiveStatus::Ok)
        return failed(r, r.chain, "Unpacking member",
                      r.chain_detail[0] ? r.chain_detail : "an earlier member of the solid archive could not be decoded");
    ArchiveStatus refused = ArchiveStatus::Ok;
    if (r.orphan)
        refused = failed(r, ArchiveStatus::Unsupported, "Unpacking member",
                         "the member begins in an earlier volume of its set");
    else if (r.header.flags & FILE_ENCRYPTED)
        refused = failed(r, ArchiveStatus::Encrypted, "Unpacking member");
    else if (decoder == RarDecoder::None)
        refused = failed(r, ArchiveStatus::Unsupported, "Unpacking member", "unpack version not decoded");
    else if (compressed && !make_unpack_state(r))
        refused = failed(r, ArchiveStatus::NoMemory, "Making the window");
    if (refused != ArchiveStatus::Ok) {
        if (compressed && solid(r)) r.chain = refused;
        return refused;
    }

    r.packed_remaining = r.header.packed_size;
    if (!seek_file(r.file, r.block_start + r.header.header_size, SEEK_SET))
        return failed(r, ArchiveStatus::Corrupt, "Seeking to member data");
    if (decoder == RarDecoder::Stored) {
        if (sink) {
            unsigned char piece[STORED_PIECE];
            for (uint64_t left = r.header.unpacked_size; left > 0;) {
                const uint32_t want = left < sizeof piece ? uint32_t(left) : uint32_t(sizeof piece);
                const uint32_t got = read_packed(r, piece, want);
                if (got == 0 || !sink->put(piece, got)) break;  // the caller checks the count
                *delivered += got;
                left -= got;
            }
        } else if (output) {
            const uint32_t want = r.header.unpacked_size < capacity ? uint32_t(r.header.unpacked_size) : capacity;
            *delivered = read_packed(r, output, want);
        }
        if (r.volume_status != ArchiveStatus::Ok) return failed(r, r.volume_status, STEP_VOLUME, r.volume_detail.c_str());
        return ArchiveStatus::Ok;
    }
    RarUnpackState& u = *r.unpack;
    u.unpacked_size = r.header.unpacked_size > UINT32_MAX ? UINT32_MAX : uint32_t(r.header.unpacked_size);
    // The first member decoded in a walk never continues anything: a stray
    // solid flag there would pick up a state left by another archive.
    u.continues = (r.header.flags & FILE_SOLID) != 0 && !r.first_decoded;
    r.first_decoded = false;
    u.deliver = output != nullptr || sink != nullptr;
    u.output = output;
    u.capacity = output ? capacity : 0;
    u.sink = sink ? put_in_sink : nullptr;
    u.sink_context = sink;
    u.delivered = 0;
    u.read_packed = read_packed_for_decoder;
    u.context = &r;
    u.dictionary_size = DICTIONARY_MIN << ((r.header.flags >> FILE_DICTIONARY_SHIFT) & FILE_DICTIONARY_MASK);
    u.max_model_mb = MAX_MODEL_MB;
    u.failure = ArchiveStatus::Ok;
    rar_decode_member(u, r.header.unpack_version);
    *delivered = u.delivered;
    if (r.volume_status != ArchiveStatus::Ok) return failed(r, r.volume_status, STEP_VOLUME, r.volume_detail.c_str());
    // A decoder that gives up (version 29 tells why) leaves nothing a later
    // solid member could continue from.
    if (u.failure != ArchiveStatus::Ok) {
        std::snprintf(r.detail, sizeof r.detail, "%s", u.failure_detail);
        if (solid(r)) {
            r.chain = u.failure;
            std::snprintf(r.chain_detail, sizeof r.chain_detail,
                          "an earlier member of the solid archive could not be decoded: %s", u.failure_detail);
        }
        return failed(r, u.failure, "Unpacking member", r.detail);
    }
    return ArchiveStatus::Ok;
}

// Passes over the current member's data; a compressed member of a solid
// archive is decoded so that the members after it find the state it leaves.
void pass_over_data(RarArchive& r) {
    if (r.data_done) return;
    r.data_done = true;
    if (!solid(r) || decoder_for(r.header.unpack_version, r.header.method) == RarDecoder::Stored) return;
    uint32_t ignored = 0;
    decode_member(r, nullptr, 0, &ignored);
}

// The current member's name as the program shows it (member_name.h): the
// Unicode field when the header carries one, else the stored bytes, read as
// UTF-8 when a Unix system wrote them and as the DOS code page otherwise.
std::string decoded_name(const RarArchive& r) {
    const auto* field = reinterpret_cast<const unsigned char*>(r.name_field.data());
    const size_t size = r.name_field.size();
    std::string name;
    if (r.header.flags & FILE_UNICODE) {
        if (std::memchr(field, 0, size) == nullptr) return with_slashes(utf8_made_valid(field, size));
        if (rar_unicode_name(field, size, &name)) return with_slashes(name);
    }
    const size_t dos = std::strlen(r.name);
    const auto* bytes = reinterpret_cast<const unsigned char*>(r.name_field.data());
    if (r.header.host_system == HOST_UNIX) return with_slashes(utf8_made_valid(bytes, dos));
    return with_slashes(cp437_to_utf8(bytes, dos));
}

uint32_t clamp32(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : uint32_t(size); }

RarMember* make_member(const RarArchive& r) {
    auto* m = static_cast<RarMember*>(std::calloc(1, sizeof(RarMember)));
    if (!m) return nullptr;
    const size_t length = std::strlen(r.name);
    const std::string decoded = decoded_name(r);
    m->name = static_cast<char*>(std::malloc(length + 1));
    m->decoded_name = static_cast<char*>(std::malloc(decoded.size() + 1));
    if (!m->name || !m->decoded_name) {
        std::free(m->name);
        std::free(m->decoded_name);
        std::free(m);
        return nullptr;
    }
    std::memcpy(m->name, r.name, length + 1);
    std::memcpy(m->decoded_name, decoded.c_str(), decoded.size() + 1);
    m->name_length = r.header.name_length;
    m->packed_size = clamp32(r.header.packed_size);
    m->unpacked_size = clamp32(r.header.unpacked_size);
    m->host_system = r.header.host_system;
    m->file_crc = r.header.file_crc;
    m->time = r.header.time;
    m->unpack_version = r.header.unpack_version;
    m->method = r.header.method;
    m->attributes = r.header.attributes;
    m->flags = r.header.flags;
    m->next = nullptr;
    return m;
}

// --- The member source ------------------------------------------------------------

class RarSource final : public MemberSource {
public:
    ~RarSource() override { close(); }
    ArchiveStatus open(const char* path) override {
        if (!archive_) archive_ = rar_new();
        if (!archive_) return fail(ArchiveStatus::NoMemory, "Opening");
        const ArchiveStatus status = open_stream(*archive_, path);
        if (status != ArchiveStatus::Ok) return fail(status, archive_->error.step, archive_->error.detail);
        return status;
    }
    ArchiveStatus next(SourceMember& member) override {
        if (!archive_ || !archive_->file) return ArchiveStatus::End;
        RarArchive& r = *archive_;
        pass_over_data(r);
        if (finish_parts(r) != ArchiveStatus::Ok || !next_member(r)) {
            const ArchiveStatus status = r.volume_status;
            release_stream(r);
            if (status == ArchiveStatus::Ok) return ArchiveStatus::End;
            return fail(status, STEP_VOLUME, r.volume_detail);
        }
        const RarFileHeader& h = r.header;
        // A member's first part lies in the volume before the one read.
        r.orphan = (h.flags & FILE_SPLIT_BEFORE) != 0;
        member = SourceMember();
        member.name = decoded_name(r);
        member.size = h.unpacked_size;
        member.size_known = true;
        member.is_file = (h.flags & FILE_DIRECTORY) != FILE_DIRECTORY &&
                         !(h.host_system == HOST_UNIX && (h.attributes & UNIX_TYPE_MASK) == UNIX_SYMBOLIC_LINK);
        member.encrypted = (h.flags & FILE_ENCRYPTED) != 0;
        member.crc = h.file_crc;
        // A member cut across volumes: its CRC-32 is in its last part's header.
        member.crc_known = member.is_file && !(h.flags & FILE_SPLIT_AFTER);
        member.packed = h.packed_size;
        member.packed_known = !(h.flags & FILE_SPLIT_AFTER);  // its other parts are in other volumes
        member.method = rar_method_text(h.method, h.unpack_version);
        current_ = member;
        return ArchiveStatus::Ok;
    }
    void close() override {
        rar_delete(archive_);
        archive_ = nullptr;
    }
    const char* format_word() const override { return "RAR"; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t capacity, uint32_t* got) override {
        if (!archive_ || !archive_->file || archive_->data_done)
            return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        RarArchive& r = *archive_;
        const bool split = (r.header.flags & FILE_SPLIT_AFTER) != 0;
        ArchiveStatus status = decode_member(r, dest, capacity, got);
        if (status == ArchiveStatus::Ok && split) status = finish_parts(r);
        if (status != ArchiveStatus::Ok) return fail(status, r.error.step, r.error.detail);
        if (split && current_.is_file) {
            current_.crc = r.header.file_crc;
            current_.crc_known = true;
        }
        return status;
    }
    ArchiveStatus stream_data(MemberSink& sink) override {
        if (!archive_ || !archive_->file || archive_->data_done)
            return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        uint32_t delivered = 0;
        const ArchiveStatus status = decode_member(*archive_, nullptr, 0, &delivered, &sink);
        if (status != ArchiveStatus::Ok) return fail(status, archive_->error.step, archive_->error.detail);
        return status;
    }

private:
    RarArchive* archive_ = nullptr;
};

}  // namespace

std::unique_ptr<MemberSource> make_rar_source() { return std::unique_ptr<MemberSource>(new RarSource); }

bool rar_decoder_available(uint8_t unpack_version, uint8_t method) {
    return decoder_for(unpack_version, method) != RarDecoder::None;
}

std::string rar_method_text(uint8_t method, uint8_t unpack_version) {
    if (method == METHOD_STORED) return "stored";
    char text[16];
    std::snprintf(text, sizeof text, "m%c/v%u", method >= 0x20 && method < 0x7F ? method : '?', unpack_version);
    return text;
}

RarArchive* rar_new() { return new (std::nothrow) RarArchive; }

void rar_delete(RarArchive* archive) {
    if (!archive) return;
    release_stream(*archive);
    delete archive;
}

const ArchiveError& rar_error(const RarArchive* archive) { return archive->error; }

bool rar_refusal_final(const RarArchive* archive) {
    return archive->volume_status != ArchiveStatus::Ok || archive->error.detail == NO_MAIN_HEADER;
}

ArchiveStatus rar_list(RarArchive* archive, const char* path, RarMember** first) {
    RarArchive& r = *archive;
    *first = nullptr;
    const ArchiveStatus opened = open_stream(r, path);
    if (opened != ArchiveStatus::Ok) return opened;
    RarMember** tail = first;
    while (next_member(r)) {
        RarMember* m = make_member(r);
        if (!m) {
            // Out of memory: a partial list could make a many-tune archive
            // look like a one-tune archive, so list nothing.
            rar_free_list(*first);
            *first = nullptr;
            release_stream(r);
            return failed(r, ArchiveStatus::NoMemory, "Listing members");
        }
        *tail = m;
        tail = &m->next;
        const bool split = (r.header.flags & FILE_SPLIT_AFTER) != 0;
        if (finish_parts(r) != ArchiveStatus::Ok) break;
        if (split) m->file_crc = r.header.file_crc;
    }
    release_stream(r);
    if (r.volume_status != ArchiveStatus::Ok) {
        rar_free_list(*first);
        *first = nullptr;
        return failed(r, r.volume_status, STEP_VOLUME, r.volume_detail.c_str());
    }
    return ArchiveStatus::Ok;
}

void rar_free_list(RarMember* first) {
    while (first) {
        RarMember* next = first->next;
        std::free(first->name);
        std::free(first->decoded_name);
        std::free(first);
        first = next;
    }
}

ArchiveStatus rar_extract(RarArchive* archive, const char* path, const char* member, unsigned char** data,
                          uint32_t* size, uint32_t max_size) {
    RarArchive& r = *archive;
    *data = nullptr;
    *size = 0;
    ArchiveStatus status = open_stream(r, path);
    while (status == ArchiveStatus::Ok) {
        pass_over_data(r);
        if (finish_parts(r) != ArchiveStatus::Ok || !next_member(r)) {
            status = r.volume_status != ArchiveStatus::Ok
                         ? failed(r, r.volume_status, STEP_VOLUME, r.volume_detail.c_str())
                         : failed(r, ArchiveStatus::End, "Finding member");
            break;
        }
        if (rar_name_compare(member, r.name) != 0) continue;
        if (r.header.unpacked_size > max_size) {
            status = failed(r, ArchiveStatus::TooLarge, "Finding member");
            break;
        }
        // At least one byte, so an empty member still has a block.
        const uint32_t capacity = uint32_t(r.header.unpacked_size);
        auto* output = static_cast<unsigned char*>(std::calloc(capacity ? capacity : 1, 1));
        if (!output) {
            status = failed(r, ArchiveStatus::NoMemory, "Unpacking member");
            break;
        }
        status = decode_member(r, output, capacity, size);
        if (status == ArchiveStatus::Ok)
            *data = output;
        else
            std::free(output);
        break;
    }
    if (status != ArchiveStatus::Ok) *size = 0;
    release_stream(r);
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
