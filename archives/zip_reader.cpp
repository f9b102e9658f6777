// A small reader for single-disk ZIP archives.
//
// zip_open finds the end of central directory record near the end of the
// file and reads the whole central directory in one piece; zip_next walks
// its records in memory; zip_read reaches a member's data through its local
// header and copies (stored) or inflates (deflated) it into the caller's
// buffer: copied (stored), inflated (deflated) or decoded (Deflate64,
// archives/deflate64.h; shrunk, reduced and imploded, the methods of PKZIP
// 1.x, archives/zip_shrink.h, zip_reduce.h, zip_implode.h). Every header is
// parsed at explicit offsets, each read checked against the bytes actually
// held. zip_read checks the CRC-32 of the members its own decoders unpack;
// the member source (bottom of this file) checks every member against its
// stored CRC-32 and size.
//
// ZIP64 and archives of 4 GiB or more are not handled: their 32-bit fields
// (0xFFFF and 0xFFFFFFFF markers) are taken at face value, so such an
// archive fails with an ordinary report (most often "Reading central
// directory" or "Reading header"); no read ever leaves the buffers below.
// File positions are kept in a long: where that is 32 bits wide, offsets past
// 2 GiB make the seeks fail, which is reported the same way.
#include "archives/zip_reader.h"

#include <zlib.h>

#include "archives/deflate64.h"
#include "archives/zip_implode.h"
#include "archives/zip_reduce.h"
#include "archives/zip_shrink.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archives/member_name.h"
#include "archives/name_code_page.h"
#include "archives/member_source.h"

#include "platform/platform.h"

namespace {

// --- Format constants --------------------------------------------------------

constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;  // "PK\5\6"
constexpr long END_RECORD_SIZE = 22;                   // fixed part, comment follows
constexpr size_t DIRECTORY_RECORD_SIZE = 46;           // fixed part, name follows
constexpr size_t LOCAL_HEADER_SIZE = 30;

// End of central directory record, offsets of the fields used (the
// signature is at 0, the comment length at 20, the comment behind the
// fixed part).
constexpr size_t END_THIS_DISK = 4;
constexpr size_t END_DIRECTORY_DISK = 6;
constexpr size_t END_RECORDS_ON_DISK = 8;
constexpr size_t END_TOTAL_RECORDS = 10;
constexpr size_t END_DIRECTORY_SIZE = 12;
constexpr size_t END_DIRECTORY_OFFSET = 16;

// Central directory file header, offsets of the fields used (the others:
// signature at 0, version and host made by at 4 and 5, modification time
// and date at 12 and 14, internal attributes at 36).
constexpr size_t DIR_MADE_BY_HOST = 5;
constexpr size_t DIR_VERSION_NEEDED = 6;
constexpr size_t DIR_HOST_NEEDED = 7;
constexpr size_t DIR_FLAGS = 8;
constexpr size_t DIR_METHOD = 10;
constexpr size_t DIR_CRC32 = 16;
constexpr size_t DIR_COMPRESSED_SIZE = 20;
constexpr size_t DIR_UNCOMPRESSED_SIZE = 24;
constexpr size_t DIR_NAME_LENGTH = 28;
constexpr size_t DIR_EXTRA_LENGTH = 30;
constexpr size_t DIR_COMMENT_LENGTH = 32;
constexpr size_t DIR_DISK_START = 34;
constexpr size_t DIR_EXTERNAL_ATTRIBUTES = 38;
constexpr size_t DIR_LOCAL_HEADER_OFFSET = 42;

// Local file header: only the two lengths in front of the data are used.
constexpr size_t LOCAL_NAME_LENGTH = 26;
constexpr size_t LOCAL_EXTRA_LENGTH = 28;

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;  // general purpose flag bit 0
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;  // bit 11: name and comment are UTF-8
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint16_t METHOD_DEFLATE64 = 9;
// PKZIP 1.x: shrunk, reduced with compression factors 1 to 4, imploded.
constexpr uint16_t METHOD_SHRUNK = 1;
constexpr uint16_t METHOD_REDUCED_1 = 2;
constexpr uint16_t METHOD_REDUCED_4 = 5;
constexpr uint16_t METHOD_IMPLODED = 6;
constexpr uint16_t FLAG_IMPLODE_8K_WINDOW = 0x0002;   // bit 1 of an imploded member
constexpr uint16_t FLAG_IMPLODE_LITERAL_TREE = 0x0004;  // bit 2 of an imploded member
// Version 6.3, the newest a writer asks for (for features such as ZIP64 or
// strong encryption that the member may not even use): a method this reader
// knows is read whatever version the writer put down.
constexpr uint8_t MAX_VERSION_NEEDED = 63;
constexpr uint8_t HOST_MSDOS = 0;

// Extra field blocks: a 2-byte tag, a 2-byte size, the data.
constexpr size_t EXTRA_BLOCK_HEADER = 4;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;  // version (1), CRC-32 of the stored name, UTF-8 name
constexpr uint8_t UNICODE_PATH_VERSION = 1;
constexpr size_t UNICODE_PATH_NAME = 5;
// Hosts whose names separate levels with "\" when their writers got it wrong.
constexpr uint8_t HOST_NTFS = 11;
constexpr uint8_t HOST_VFAT = 14;
// Unix writers keep the file's mode in the high half of the external
// attributes; a symbolic link's data is its target's name.
constexpr uint8_t HOST_UNIX = 3;
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_SYMBOLIC_LINK = 0120000;

constexpr long FIRST_SEARCH_WINDOW = 2048;  // doubled while the end record is not found
// The end record lies within this many bytes of the end of the file: the
// record and the longest comment it can declare.
constexpr long LARGEST_END_SEARCH = END_RECORD_SIZE + 65535;
constexpr size_t INFLATE_CHUNK = 32768;     // compressed bytes handed to zlib at a time
constexpr size_t STREAM_PIECE = 65536;      // unpacked bytes handed on at a time by zip_stream

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// One open archive: everything the reader knows about it.
struct ZipArchive {
    FILE* file = nullptr;
    int64_t file_length = 0;

    // The end record and the comment behind it, as found in the search window.
    unsigned char* end_record = nullptr;

    // End of central directory fields.
    uint16_t this_disk = 0;
    uint16_t directory_disk = 0;
    uint16_t records_on_disk = 0;
    uint16_t total_records = 0;
    uint32_t directory_size = 0;
    uint32_t directory_offset = 0;

    // The whole central directory and the walk through it.
    unsigned char* directory = nullptr;
    size_t directory_position = 0;
    ZipEntry entry;
    char* entry_name = nullptr;

    ArchiveError error;

    // Input of the inflater: one chunk and the byte zlib is handed past its end.
    unsigned char input[INFLATE_CHUNK + 1];
};

// Keeps the failure as the archive's last error; returns its status.
static ArchiveStatus failed(ZipArchive* a, ArchiveStatus status, const char* step) {
    a->error.status = status;
    a->error.step = step;
    a->error.detail = "";
    return status;
}

const ArchiveError& zip_error(const ZipArchive* archive) { return archive->error; }

static void release(ZipArchive* a) {
    if (!a) return;
    free(a->entry_name);
    free(a->directory);
    free(a->end_record);
    if (a->file) fclose(a->file);
    delete a;
}

void zip_close(ZipArchive* archive) { release(archive); }

// Searches windows at the end of the file, 2 KiB first and doubled each time
// (never more than the whole file, nor further back than an end record with
// the longest comment can start), each one from its last possible record
// position down to its first byte. The hit nearest the end of the file wins.
static bool find_end_record(ZipArchive* a) {
    const long limit = a->file_length < LARGEST_END_SEARCH ? static_cast<long>(a->file_length) : LARGEST_END_SEARCH;
    long window = limit < FIRST_SEARCH_WINDOW ? limit : FIRST_SEARCH_WINDOW;
    for (;;) {
        if (!seek_file(a->file, a->file_length - window, SEEK_SET)) return false;
        unsigned char* bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(window)));
        if (!bytes) return false;
        if (fread(bytes, 1, static_cast<size_t>(window), a->file) != static_cast<size_t>(window)) {
            free(bytes);
            return false;
        }
        for (long at = window - END_RECORD_SIZE; at >= 0; --at) {
            if (le32(bytes + at) != END_RECORD_SIGNATURE) continue;
            size_t length = static_cast<size_t>(window - at);
            a->end_record = static_cast<unsigned char*>(malloc(length));
            if (a->end_record) memcpy(a->end_record, bytes + at, length);
            free(bytes);
            return a->end_record != nullptr;
        }
        free(bytes);
        if (window == limit) return false;
        window = window > limit / 2 ? limit : window * 2;
    }
}

// True when the file begins with a ZIP signature ("PK" and a record type).
static bool begins_as_zip(ZipArchive* a) {
    unsigned char head[4];
    if (!seek_file(a->file, 0, SEEK_SET) || fread(head, 1, sizeof head, a->file) != sizeof head) return false;
    return head[0] == 'P' && head[1] == 'K' && head[2] < 9 && head[3] < 9;
}

static void parse_end_record(ZipArchive* a) {
    const unsigned char* r = a->end_record;  // at least END_RECORD_SIZE bytes
    a->this_disk = le16(r + END_THIS_DISK);
    a->directory_disk = le16(r + END_DIRECTORY_DISK);
    a->records_on_disk = le16(r + END_RECORDS_ON_DISK);
    a->total_records = le16(r + END_TOTAL_RECORDS);
    a->directory_size = le32(r + END_DIRECTORY_SIZE);
    a->directory_offset = le32(r + END_DIRECTORY_OFFSET);
}

ArchiveStatus zip_open(const char* path, ZipArchive** archive) {
    ZipArchive* a = new (std::nothrow) ZipArchive;
    *archive = a;
    if (!a) return ArchiveStatus::NoMemory;

    a->file = open_file(path, "rb");
    if (!a->file) return failed(a, ArchiveStatus::IoError, "Opening for reading");
    if (!seek_file(a->file, 0, SEEK_END)) return failed(a, ArchiveStatus::IoError, "Seeking to end");
    a->file_length = tell_file(a->file);
    if (a->file_length < 0) return failed(a, ArchiveStatus::IoError, "Get file size");
    if (a->file_length == 0) return failed(a, ArchiveStatus::NotArchive, "Empty file");

    // Without an end record a file that does not begin as a ZIP is none.
    if (!find_end_record(a)) return failed(a, begins_as_zip(a) ? ArchiveStatus::Corrupt : ArchiveStatus::NotArchive, "Reading ECD");
    parse_end_record(a);

    if (a->this_disk != a->directory_disk || a->records_on_disk != a->total_records)
        return failed(a, ArchiveStatus::Unsupported, "Cannot span disks");

    if (!seek_file(a->file, a->directory_offset, SEEK_SET))
        return failed(a, ArchiveStatus::Corrupt, "Seeking to central directory");
    // A directory said to run past the end of the file could never be read
    // whole: refuse it before asking for its size in memory.
    if (static_cast<uint64_t>(a->directory_offset) + a->directory_size > static_cast<uint64_t>(a->file_length))
        return failed(a, ArchiveStatus::Corrupt, "Reading central directory");
    a->directory = static_cast<unsigned char*>(malloc(a->directory_size ? a->directory_size : 1));
    if (!a->directory) return failed(a, ArchiveStatus::NoMemory, "");  // nothing to report but the failure
    if (fread(a->directory, 1, a->directory_size, a->file) != a->directory_size)
        return failed(a, ArchiveStatus::Corrupt, "Reading central directory");

    a->directory_position = 0;
    return ArchiveStatus::Ok;
}

ArchiveStatus zip_next(ZipArchive* a, ZipEntry** entry) {
    *entry = nullptr;
    size_t size = a->directory_size;
    size_t at = a->directory_position;
    if (at >= size) return ArchiveStatus::End;

    const unsigned char* r = a->directory + at;
    if (size - at < DIRECTORY_RECORD_SIZE || le16(r + DIR_NAME_LENGTH) > size - at - DIRECTORY_RECORD_SIZE) {
        return failed(a, ArchiveStatus::Corrupt, "Invalid filename length in directory");
    }

    ZipEntry& e = a->entry;
    e.made_by_host = r[DIR_MADE_BY_HOST];
    e.version_needed = r[DIR_VERSION_NEEDED];
    e.host_needed = r[DIR_HOST_NEEDED];
    e.flags = le16(r + DIR_FLAGS);
    e.method = le16(r + DIR_METHOD);
    e.crc32 = le32(r + DIR_CRC32);
    e.compressed_size = le32(r + DIR_COMPRESSED_SIZE);
    e.uncompressed_size = le32(r + DIR_UNCOMPRESSED_SIZE);
    e.name_length = le16(r + DIR_NAME_LENGTH);
    e.extra_length = le16(r + DIR_EXTRA_LENGTH);
    e.comment_length = le16(r + DIR_COMMENT_LENGTH);
    e.disk_start = le16(r + DIR_DISK_START);
    e.local_header_offset = le32(r + DIR_LOCAL_HEADER_OFFSET);
    e.external_attributes = le32(r + DIR_EXTERNAL_ATTRIBUTES);

    free(a->entry_name);
    a->entry_name = static_cast<char*>(malloc(static_cast<size_t>(e.name_length) + 1));
    e.name = a->entry_name;
    if (!a->entry_name) {
        return failed(a, ArchiveStatus::NoMemory, "Out of Memory in filename length");
    }
    memcpy(a->entry_name, r + DIRECTORY_RECORD_SIZE, e.name_length);
    a->entry_name[e.name_length] = '\0';
    // The extra field as far as the directory holds it.
    const size_t extra_at = at + DIRECTORY_RECORD_SIZE + e.name_length;
    const size_t extra_held = size - extra_at < e.extra_length ? size - extra_at : e.extra_length;
    e.extra = a->directory + extra_at;
    e.extra_length = static_cast<uint16_t>(extra_held);

    a->directory_position =
        at + DIRECTORY_RECORD_SIZE + e.name_length + static_cast<size_t>(e.extra_length) + e.comment_length;
    *entry = &e;
    return ArchiveStatus::Ok;
}

// Positions the file at the member's data, behind its local header (whose own
// name and extra lengths count, whatever the directory record says).
static ArchiveStatus seek_to_data(ZipArchive* a, const ZipEntry* e) {
    const int64_t header = e->local_header_offset;
    if (!seek_file(a->file, header, SEEK_SET)) {
        return failed(a, ArchiveStatus::Corrupt, "Seeking to header");
    }
    unsigned char local[LOCAL_HEADER_SIZE];
    if (fread(local, 1, LOCAL_HEADER_SIZE, a->file) != LOCAL_HEADER_SIZE) {
        return failed(a, ArchiveStatus::Corrupt, "Reading header");
    }
    const int64_t data = header + LOCAL_HEADER_SIZE + le16(local + LOCAL_NAME_LENGTH) + le16(local + LOCAL_EXTRA_LENGTH);
    if (!seek_file(a->file, data, SEEK_SET)) {
        return failed(a, ArchiveStatus::Corrupt, "Seeking to compressed data");
    }
    return ArchiveStatus::Ok;
}

// Raw inflate of compressed_size bytes at the file position into exactly
// size bytes at dest. zlib writes only within the avail_out room it is given,
// and every turn of the loop consumes file bytes or ends it, so the loop is
// bounded by the compressed size. At the end of the data zlib is handed one
// byte more than was read (a zero kept in the input buffer): older raw
// inflaters want a byte past the deflate data before they report its end.
static bool inflate_member(ZipArchive* a, uint32_t compressed_size, unsigned char* dest, uint32_t size) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.next_out = dest;
    zs.avail_out = size;
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    if (compressed_size == 0) {
        inflateEnd(&zs);
        return false;
    }
    uint32_t remaining = compressed_size;
    for (;;) {
        size_t want = remaining < INFLATE_CHUNK ? remaining : INFLATE_CHUNK;
        size_t got = fread(a->input, 1, want, a->file);
        if (got == 0) {  // the file ends before the member's data does
            inflateEnd(&zs);
            return false;
        }
        remaining -= static_cast<uint32_t>(got);
        zs.next_in = a->input;
        zs.avail_in = static_cast<uInt>(got);
        if (remaining == 0) {
            a->input[got] = 0;
            zs.avail_in += 1;
        }
        int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK || remaining == 0) {
            inflateEnd(&zs);
            return false;
        }
    }
    if (inflateEnd(&zs) != Z_OK) return false;
    return zs.avail_out == 0 && remaining == 0;
}

// A stored member: its bytes as they are.
static ArchiveStatus read_stored(ZipArchive* a, const ZipEntry* e, unsigned char* dest) {
    if (e->compressed_size != e->uncompressed_size) {
        return failed(a, ArchiveStatus::Corrupt, "Wrong uncompressed size in store compression");
    }
    const ArchiveStatus rc = seek_to_data(a, e);
    if (rc != ArchiveStatus::Ok) return rc;
    if (fread(dest, 1, e->compressed_size, a->file) != e->compressed_size) {
        return failed(a, ArchiveStatus::Corrupt, "Reading compressed data");
    }
    return ArchiveStatus::Ok;
}

// Deflate64's source: the member's compressed bytes, a chunk at a time.
struct Deflate64Input {
    ZipArchive* archive;
    uint32_t remaining;
};

static size_t next_deflate64_chunk(void* context, const unsigned char** piece) {
    Deflate64Input& in = *static_cast<Deflate64Input*>(context);
    const size_t want = in.remaining < INFLATE_CHUNK ? in.remaining : INFLATE_CHUNK;
    const size_t got = want ? fread(in.archive->input, 1, want, in.archive->file) : 0;
    in.remaining -= static_cast<uint32_t>(got);
    *piece = in.archive->input;
    return got;
}

static bool to_member_sink(void* context, const unsigned char* bytes, size_t count) {
    return static_cast<MemberSink*>(context)->put(bytes, count);
}

static ArchiveStatus deflate64_member(ZipArchive* a, const ZipEntry* e, unsigned char* dest) {
    Deflate64Input in{a, e->compressed_size};
    const Deflate64Result result = deflate64_decode(next_deflate64_chunk, &in, dest, e->uncompressed_size);
    if (result == Deflate64Result::NoMemory) return failed(a, ArchiveStatus::NoMemory, "");
    if (result != Deflate64Result::Ok) return failed(a, ArchiveStatus::Corrupt, "Inflating compressed data");
    if (crc32(crc32(0, nullptr, 0), dest, e->uncompressed_size) != e->crc32)
        return failed(a, ArchiveStatus::Corrupt, "CRC-32 mismatch");
    return ArchiveStatus::Ok;
}

// A member of PKZIP 1.x: shrunk, reduced or imploded, by its decoder over
// the member's compressed bytes (handed over as to Deflate64's), into dest
// whole or, without dest, handed to sink as it is decoded.
static ArchiveStatus decode_pkzip1(ZipArchive* a, const ZipEntry* e, unsigned char* dest, MemberSink* sink) {
    if (e->disk_start != a->this_disk) {
        return failed(a, ArchiveStatus::Unsupported, "Cannot span disks");
    }
    const ArchiveStatus rc = seek_to_data(a, e);
    if (rc != ArchiveStatus::Ok) return rc;
    Deflate64Input in{a, e->compressed_size};
    bool ok = false, memory = false, stopped = false;
    const char* step = "";
    if (e->method == METHOD_SHRUNK) {
        const ShrinkResult r = dest ? shrink_decode(next_deflate64_chunk, &in, dest, e->uncompressed_size)
                                    : shrink_stream(next_deflate64_chunk, &in, to_member_sink, sink, e->uncompressed_size);
        ok = r == ShrinkResult::Ok;
        memory = r == ShrinkResult::NoMemory;
        stopped = r == ShrinkResult::Stopped;
        step = "Unshrinking compressed data";
    } else if (e->method == METHOD_IMPLODED) {
        ImplodeOptions options;
        options.large_window = (e->flags & FLAG_IMPLODE_8K_WINDOW) != 0;
        options.literal_tree = (e->flags & FLAG_IMPLODE_LITERAL_TREE) != 0;
        const ImplodeResult r =
            dest ? implode_decode(next_deflate64_chunk, &in, options, dest, e->uncompressed_size)
                 : implode_stream(next_deflate64_chunk, &in, options, to_member_sink, sink, e->uncompressed_size);
        ok = r == ImplodeResult::Ok;
        memory = r == ImplodeResult::NoMemory;
        stopped = r == ImplodeResult::Stopped;
        step = "Exploding compressed data";
    } else {
        const unsigned factor = e->method - METHOD_REDUCED_1 + 1;
        const ReduceResult r =
            dest ? reduce_decode(next_deflate64_chunk, &in, factor, dest, e->uncompressed_size)
                 : reduce_stream(next_deflate64_chunk, &in, factor, to_member_sink, sink, e->uncompressed_size);
        ok = r == ReduceResult::Ok;
        memory = r == ReduceResult::NoMemory;
        stopped = r == ReduceResult::Stopped;
        step = "Expanding compressed data";
    }
    if (memory) return failed(a, ArchiveStatus::NoMemory, "");
    if (stopped) return failed(a, ArchiveStatus::IoError, "Writing data");
    if (!ok) return failed(a, ArchiveStatus::Corrupt, step);
    return ArchiveStatus::Ok;
}

// Whole, then checked against its CRC-32 (streamed, the caller checks what
// was handed on).
static ArchiveStatus read_pkzip1(ZipArchive* a, const ZipEntry* e, unsigned char* dest) {
    const ArchiveStatus rc = decode_pkzip1(a, e, dest, nullptr);
    if (rc != ArchiveStatus::Ok) return rc;
    if (crc32(crc32(0, nullptr, 0), dest, e->uncompressed_size) != e->crc32)
        return failed(a, ArchiveStatus::Corrupt, "CRC-32 mismatch");
    return ArchiveStatus::Ok;
}

// A deflated member, inflated by zlib, or a Deflate64 one.
static ArchiveStatus read_deflated(ZipArchive* a, const ZipEntry* e, unsigned char* dest) {
    if (e->version_needed > MAX_VERSION_NEEDED) {
        return failed(a, ArchiveStatus::Unsupported, "Version too new");
    }
    if (e->disk_start != a->this_disk) {
        return failed(a, ArchiveStatus::Unsupported, "Cannot span disks");
    }
    const ArchiveStatus rc = seek_to_data(a, e);
    if (rc != ArchiveStatus::Ok) return rc;
    if (e->method == METHOD_DEFLATE64) return deflate64_member(a, e, dest);
    if (!inflate_member(a, e->compressed_size, dest, e->uncompressed_size)) {
        return failed(a, ArchiveStatus::Corrupt, "Inflating compressed data");
    }
    return ArchiveStatus::Ok;
}

ArchiveStatus zip_read(ZipArchive* a, ZipEntry* e, unsigned char* dest) {
    if (e->flags & FLAG_ENCRYPTED) return failed(a, ArchiveStatus::Encrypted, "Encrypted member");
    // The methods this reader reads, each by its own routine.
    switch (e->method) {
    case METHOD_STORED: return read_stored(a, e, dest);
    case METHOD_DEFLATED: return read_deflated(a, e, dest);
    case METHOD_DEFLATE64: return read_deflated(a, e, dest);
    case METHOD_SHRUNK:
    case METHOD_REDUCED_1:
    case METHOD_REDUCED_1 + 1:
    case METHOD_REDUCED_1 + 2:
    case METHOD_REDUCED_4:
    case METHOD_IMPLODED: return read_pkzip1(a, e, dest);
    default: return failed(a, ArchiveStatus::Unsupported, "Compression method unsupported");
    }
}

// The member's bytes, stored or inflated, a piece at a time: the same
// bounds as inflate_member, the output going to sink instead of a buffer of
// the whole member.
static bool inflate_to(ZipArchive* a, uint32_t compressed_size, MemberSink& sink) {
    std::vector<unsigned char> out(STREAM_PIECE);
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (compressed_size == 0 || inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    uint32_t remaining = compressed_size;
    bool ended = false, ok = true;
    while (ok && !ended) {
        size_t want = remaining < INFLATE_CHUNK ? remaining : INFLATE_CHUNK;
        size_t got = fread(a->input, 1, want, a->file);
        if (got == 0) {  // the file ends before the member's data does
            ok = false;
            break;
        }
        remaining -= static_cast<uint32_t>(got);
        zs.next_in = a->input;
        zs.avail_in = static_cast<uInt>(got);
        if (remaining == 0) {
            a->input[got] = 0;
            zs.avail_in += 1;
        }
        // All of this input inflated, as many pieces as it makes.
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) ok = false;
            const size_t made = out.size() - zs.avail_out;
            if (made && !sink.put(out.data(), made)) ok = false;
            if (ret == Z_STREAM_END) ended = true;
            else if (ret == Z_BUF_ERROR && made == 0) break;  // wants more input
        } while (ok && !ended && (zs.avail_in > 0 || zs.avail_out == 0));
        if (!ended && remaining == 0) ok = false;
    }
    if (inflateEnd(&zs) != Z_OK) ok = false;
    return ok && ended && remaining == 0;
}

static bool copy_to(ZipArchive* a, uint32_t size, MemberSink& sink) {
    while (size > 0) {
        const size_t want = size < INFLATE_CHUNK ? size : INFLATE_CHUNK;
        if (fread(a->input, 1, want, a->file) != want || !sink.put(a->input, want)) return false;
        size -= static_cast<uint32_t>(want);
    }
    return true;
}

ArchiveStatus zip_stream(ZipArchive* a, ZipEntry* e, MemberSink& sink) {
    if (e->flags & FLAG_ENCRYPTED) return failed(a, ArchiveStatus::Encrypted, "Encrypted member");
    if (e->method == METHOD_STORED) {
        if (e->compressed_size != e->uncompressed_size)
            return failed(a, ArchiveStatus::Corrupt, "Wrong uncompressed size in store compression");
        const ArchiveStatus rc = seek_to_data(a, e);
        if (rc != ArchiveStatus::Ok) return rc;
        if (!copy_to(a, e->compressed_size, sink)) return failed(a, ArchiveStatus::Corrupt, "Reading compressed data");
        return ArchiveStatus::Ok;
    }
    if (e->method == METHOD_DEFLATE64) {
        // As read_deflated takes it, handed on as it is decoded (the CRC-32
        // is checked over what was handed on, by the caller).
        if (e->version_needed > MAX_VERSION_NEEDED) return failed(a, ArchiveStatus::Unsupported, "Version too new");
        if (e->disk_start != a->this_disk) return failed(a, ArchiveStatus::Unsupported, "Cannot span disks");
        const ArchiveStatus rc = seek_to_data(a, e);
        if (rc != ArchiveStatus::Ok) return rc;
        Deflate64Input in{a, e->compressed_size};
        const Deflate64Result r = deflate64_stream(next_deflate64_chunk, &in, to_member_sink, &sink, e->uncompressed_size);
        if (r == Deflate64Result::NoMemory) return failed(a, ArchiveStatus::NoMemory, "");
        if (r == Deflate64Result::Stopped) return failed(a, ArchiveStatus::IoError, "Writing data");
        if (r != Deflate64Result::Ok) return failed(a, ArchiveStatus::Corrupt, "Inflating compressed data");
        return ArchiveStatus::Ok;
    }
    if (e->method >= METHOD_SHRUNK && e->method <= METHOD_IMPLODED) return decode_pkzip1(a, e, nullptr, &sink);
    if (e->method != METHOD_DEFLATED) return failed(a, ArchiveStatus::Unsupported, "Compression method unsupported");
    if (e->version_needed > MAX_VERSION_NEEDED) return failed(a, ArchiveStatus::Unsupported, "Version too new");
    if (e->host_needed != HOST_MSDOS) return failed(a, ArchiveStatus::Unsupported, "OS not supported");
    if (e->disk_start != a->this_disk) return failed(a, ArchiveStatus::Unsupported, "Cannot span disks");
    const ArchiveStatus rc = seek_to_data(a, e);
    if (rc != ArchiveStatus::Ok) return rc;
    if (!inflate_to(a, e->compressed_size, sink)) return failed(a, ArchiveStatus::Corrupt, "Inflating compressed data");
    return ArchiveStatus::Ok;
}

bool zip_method_streamed(uint16_t method) {
    return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_DEFLATE64 ||
           (method >= METHOD_SHRUNK && method <= METHOD_IMPLODED);
}

bool zip_method_read(uint16_t method) {
    return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_DEFLATE64 ||
           (method >= METHOD_SHRUNK && method <= METHOD_IMPLODED);
}

// The Unicode path field of the entry, when it names this very stored name.
static bool unicode_path(const ZipEntry& e, std::string* name) {
    size_t at = 0;
    while (e.extra && at + EXTRA_BLOCK_HEADER <= e.extra_length) {
        const uint16_t tag = le16(e.extra + at);
        const size_t size = le16(e.extra + at + 2);
        const unsigned char* data = e.extra + at + EXTRA_BLOCK_HEADER;
        if (size > e.extra_length - at - EXTRA_BLOCK_HEADER) return false;
        if (tag == EXTRA_UNICODE_PATH && size > UNICODE_PATH_NAME && data[0] == UNICODE_PATH_VERSION) {
            const uint32_t stored_crc = static_cast<uint32_t>(
                crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(e.name), e.name_length));
            if (le32(data + 1) != stored_crc) return false;  // the name was changed after the field was written
            *name = utf8_made_valid(data + UNICODE_PATH_NAME, size - UNICODE_PATH_NAME);
            return true;
        }
        at += EXTRA_BLOCK_HEADER + size;
    }
    return false;
}

static bool dos_host(const ZipEntry& e) {
    return e.made_by_host == HOST_MSDOS || e.made_by_host == HOST_NTFS || e.made_by_host == HOST_VFAT;
}

bool zip_name_undeclared(const ZipEntry& e) {
    std::string unused;
    return !(e.flags & FLAG_UTF8_NAME) && !unicode_path(e, &unused);
}

NameMaker zip_name_maker(const ZipEntry& e) { return dos_host(e) ? NameMaker::DosOrWindows : NameMaker::Other; }

std::string zip_entry_name(const ZipEntry& e, unsigned code_page) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(e.name);
    std::string name;
    if (e.flags & FLAG_UTF8_NAME)
        name = utf8_made_valid(bytes, e.name_length);
    else if (!unicode_path(e, &name))
        name = undeclared_name(code_page, bytes, e.name_length);
    // A NUL inside a stored name ends the name the reader holds.
    if (name.find('\0') != std::string::npos) name.resize(name.find('\0'));
    if (dos_host(e) || name.empty()) name = with_slashes(name);
    return without_leading_root(name);
}

void zip_rewind(ZipArchive* a) { a->directory_position = 0; }

namespace {

// An archive as a source of members.
class ZipSource final : public MemberSource {
public:
    ~ZipSource() override { close(); }
    ArchiveStatus open(const char* path) override {
        close();
        const ArchiveStatus status = zip_open(path, &archive_);
        if (status != ArchiveStatus::Ok) {
            if (archive_) fail(status, zip_error(archive_).step);
            else fail(status, "");
            close();
            return status;
        }
        code_page_ = names_code_page();
        return status;
    }
    ArchiveStatus next(SourceMember& member) override {
        if (!archive_) return ArchiveStatus::End;
        const ArchiveStatus status = zip_next(archive_, &entry_);
        if (status != ArchiveStatus::Ok) {
            if (status != ArchiveStatus::End) fail(status, zip_error(archive_).step);
            close();
            return status;
        }
        member = SourceMember();
        member.name = zip_entry_name(*entry_, code_page_);
        member.size = entry_->uncompressed_size;
        member.size_known = true;
        const bool link = entry_->made_by_host == HOST_UNIX &&
                          ((entry_->external_attributes >> 16) & UNIX_TYPE_MASK) == UNIX_SYMBOLIC_LINK;
        member.is_file = !member.name.empty() && member.name.back() != '/' && !link;
        member.encrypted = (entry_->flags & FLAG_ENCRYPTED) != 0;
        member.crc = entry_->crc32;
        member.crc_known = true;
        member.packed = entry_->compressed_size;
        member.packed_known = true;
        member.method = zip_method_text(entry_->method);
        current_ = member;
        return status;
    }
    void close() override {
        zip_close(archive_);
        archive_ = nullptr;
        entry_ = nullptr;
    }
    const char* format_word() const override { return "ZIP"; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t, uint32_t* got) override {
        if (!archive_ || !entry_) return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        const ArchiveStatus status = zip_read(archive_, entry_, dest);
        if (status != ArchiveStatus::Ok) return fail(status, zip_error(archive_).step);
        *got = entry_->uncompressed_size;
        return status;
    }
    ArchiveStatus stream_data(MemberSink& sink) override {
        if (!archive_ || !entry_) return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        if (!zip_method_streamed(entry_->method)) return MemberSource::stream_data(sink);
        const ArchiveStatus status = zip_stream(archive_, entry_, sink);
        if (status != ArchiveStatus::Ok) return fail(status, zip_error(archive_).step);
        return status;
    }

private:
    // The code page of the archive's undeclared names that are not UTF-8,
    // from all of them; a damaged record ends the look, and the walk itself
    // reports it.
    unsigned names_code_page() {
        std::vector<std::string> names;
        bool all_dos = true;
        ZipEntry* entry = nullptr;
        while (zip_next(archive_, &entry) == ArchiveStatus::Ok) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(entry->name);
            if (!zip_name_undeclared(*entry) || is_valid_utf8(bytes, entry->name_length)) continue;
            names.emplace_back(entry->name, entry->name_length);
            if (zip_name_maker(*entry) != NameMaker::DosOrWindows) all_dos = false;
        }
        zip_rewind(archive_);
        if (names.empty()) return CODE_PAGE_US;
        return detect_name_code_page(names, name_code_pages(all_dos ? NameMaker::DosOrWindows : NameMaker::Other));
    }

    ZipArchive* archive_ = nullptr;
    ZipEntry* entry_ = nullptr;
    unsigned code_page_ = CODE_PAGE_US;
};

}  // namespace

std::unique_ptr<MemberSource> make_zip_source() { return std::unique_ptr<MemberSource>(new ZipSource); }

std::string zip_method_text(uint16_t method) {
    if (method == METHOD_STORED) return "stored";
    if (method == METHOD_DEFLATED) return "deflated";
    if (method == METHOD_DEFLATE64) return "deflate64";
    if (method == METHOD_SHRUNK) return "shrunk";
    if (method >= METHOD_REDUCED_1 && method <= METHOD_REDUCED_4) return "reduced" + std::to_string(method - 1);
    if (method == METHOD_IMPLODED) return "imploded";
    return "method " + std::to_string(method);
}
