// Archives read through libarchive.
//
// The library reads an archive as a stream of headers, each followed by its
// member's data: la_next moves to the next header (passing over the data of
// the current member, which for solid and compressed archives means
// unpacking it), la_read takes the current member's data. Only the formats
// and compression filters the caller names are switched on, so a file is
// never taken for some other kind of archive than its name says.
//
// Bounds: a member is read into the caller's buffer and never past its
// capacity; the walk stops after LA_MAX_MEMBERS members or LA_MAX_CONTENT
// bytes of listed content, whichever comes first. What the library holds
// beyond its read block is the state of the member's own method (the
// dictionary the archive asks for): la_open looks at the headers first
// (decoder_guard.h, which unpacks a packed 7z header to see its folders) and
// refuses an archive whose decoder would need more than
// LA_MAX_DECODER_MEMORY, whose counts could never fit its header, or whose
// packed header the look cannot unpack.
//
// Names come through the library's UTF-8 interface, with a UTF-8 character
// type set for its conversions; a name it cannot convert is the raw bytes
// made valid (member_name.h).
//
// A compressed tar is read in two layers: the decompressor (zlib for gzip,
// so that every member's trailer is checked; the library's raw reader for
// bzip2 and xz, whose own libraries check their streams) feeds the tar
// reader, and once the tar's end is reached the decompressor is read to the
// end of its stream, so a damaged end is noticed too.
#include "archives/libarchive_reader.h"

#include "archives/member_source.h"

#if TIDY_HAVE_LIBARCHIVE

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include <cstdio>

#include "archives/decoder_guard.h"
#include "archives/member_name.h"
#include "archives/member_source.h"
#include "archives/name_code_page.h"
#include "archives/zip_directory_names.h"
#include "archives/rar5_probe.h"
#include "archives/rar_volumes.h"
#include "platform/platform.h"

namespace {

constexpr size_t READ_BLOCK = 65536;  // the library's reads from the file
constexpr size_t LONGEST_NAME = 4096;  // longer names keep their last bytes, extension included

}  // namespace

// The decompressing layer under a compressed tar.
enum class Outer { None, Gzip, Library };

struct LaArchive {
    struct archive* handle = nullptr;
    FILE* file = nullptr;            // the archive file, opened through the platform layer
    Outer outer_kind = Outer::None;
    gzFile gz = nullptr;             // Outer::Gzip
    struct archive* outer = nullptr; // Outer::Library: the raw reader with its filter
    bool outer_failed = false;       // the decompressor found damage
    std::vector<unsigned char> file_block;   // bytes read from the file
    std::vector<unsigned char> outer_block;  // decompressed bytes handed to the tar reader
    std::string name;          // the current member's name
    std::string detail;        // the text behind error.detail
    ArchiveError error;        // the last failure
    uint32_t members = 0;      // headers read so far
    uint64_t content = 0;      // listed sizes of the members so far
    bool current_encrypted = false;
    // RAR 5 encryption as its headers tell it (the library does not): one
    // flag per member in archive order.
    std::vector<bool> rar5_encrypted;
    // Tar hard links: a link entry holds no data of its own but names an
    // earlier member whose data it shares. Each regular member and link is
    // remembered by a hash of its name (the walk's memory stays small
    // whatever the names), and reading a link walks the archive again, in
    // a second reader, to the member whose data it gives.
    std::string path;
    LaFormat format = LaFormat::Tar;
    struct Known {
        uint64_t link_hash = 0;  // the hash of the name a link names
        uint64_t size = 0;
        bool link = false;       // a hard link without data of its own
    };
    std::vector<Known> known;                          // by member number - 1
    std::unordered_map<uint64_t, uint32_t> last_named; // name hash -> its latest member number
    uint32_t link_source = 0;  // the member whose data the current one gives (0: its own)
    std::string link_target;   // the name the current member links to, when it is a link
    bool opened = false;       // the library has chosen a format
    bool seven_zip = false;    // a 7z archive: the library's coder IDs are named in its failures
    // A RAR volume set: one entry per volume beside the first, in order,
    // handed to the library as its client data; the one being read is open
    // as `file`. missing_volume: what to say when the set goes on past the
    // last volume found.
    struct Volume {
        LaArchive* owner;
        std::string path;
    };
    std::vector<std::unique_ptr<Volume>> volumes;
    std::string missing_volume;
    int64_t current_size = -1;  // the current member's listed size, -1 when none
    bool zip = false;          // names without a stated encoding are read in code_page
    unsigned code_page = CODE_PAGE_US;
    // A ZIP's names as its directory stores them, in the order the library
    // walks its members; emptied once one does not match the library's.
    std::vector<ZipDirectoryName> directory_names;
    bool ended = false;        // the list has ended
    ArchiveStatus end_status = ArchiveStatus::End;  // what la_next gives once it has ended
};

namespace {

constexpr const char* STEP_OPEN = "Opening";
constexpr const char* STEP_VOLUME = "Opening volume";
constexpr unsigned LA_MOST_VOLUMES = 4096;
constexpr const char* STEP_HEADER = "Reading header";
constexpr const char* STEP_DATA = "Reading data";

// Keeps the failure as the archive's last error, with text as its detail;
// with fatal set the archive gives nothing more.
ArchiveStatus fail(LaArchive* a, ArchiveStatus status, const char* step, const std::string& text, bool fatal = true) {
    a->detail = text;
    a->error.status = status;
    a->error.step = step;
    a->error.detail = a->detail.c_str();
    if (fatal && !a->ended) {
        a->ended = true;
        a->end_status = status;
    }
    return status;
}

// Grades the library's last error; fatal unless the library can go on.
// The library's words for a 7z coder it does not read ("Unknown codec ID:
// 40109", "Unsupported filter 3030501 for 40108") with the coders named:
// every word of hex digits that is a known coder's ID.
std::string coders_named(const std::string& why) {
    std::string out;
    size_t at = 0;
    while (at < why.size()) {
        size_t end = why.find(' ', at);
        if (end == std::string::npos) end = why.size();
        const std::string word = why.substr(at, end - at);
        out += word;
        if (!word.empty() && word.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            const char* name = seven_zip_coder_name(std::strtoull(word.c_str(), nullptr, 16));
            if (name[0]) out += std::string(" (") + name + ")";
        }
        if (end < why.size()) out += ' ';
        at = end + 1;
    }
    return out + ": a coder this build does not read";
}

ArchiveStatus library_failure(LaArchive* a, const char* step, bool fatal = true) {
    if (!a->missing_volume.empty()) return fail(a, ArchiveStatus::MissingVolume, STEP_VOLUME, a->missing_volume, fatal);
    const char* text = archive_error_string(a->handle);
    const std::string why = text ? text : "unknown error";
    // The library may be asked about encryption only once it has chosen a
    // format: before that the question crashes it.
    if ((a->opened && archive_read_has_encrypted_entries(a->handle) == 1) || a->current_encrypted ||
        why.find("ncrypt") != std::string::npos || why.find("assword") != std::string::npos)
        return fail(a, ArchiveStatus::Encrypted, step, why, fatal);
    const int err = archive_errno(a->handle);
    if (why.find("nsupported") != std::string::npos || why.find("not supported") != std::string::npos ||
        why.find("codec ID") != std::string::npos)
        return fail(a, ArchiveStatus::Unsupported, step, a->seven_zip ? coders_named(why) : why, fatal);
    if (!a->opened && why.find("Unrecognized archive format") != std::string::npos)
        return fail(a, ArchiveStatus::NotArchive, step, why, fatal);
    // The library gives format errors as EILSEQ (or EFTYPE) and others as -1.
    if (err <= 0 || err == EILSEQ || err == EINVAL)
        return fail(a, ArchiveStatus::Corrupt, step, why, fatal);
    if (err == ENOMEM) return fail(a, ArchiveStatus::NoMemory, step, why, fatal);
    return fail(a, ArchiveStatus::IoError, step, why, fatal);
}

void enable_format(struct archive* h, LaFormat format) {
    switch (format) {
    case LaFormat::Zip:
        archive_read_support_format_zip(h);
        break;
    case LaFormat::Rar:
        archive_read_support_format_rar(h);
        archive_read_support_format_rar5(h);
        break;
    case LaFormat::SevenZip:
        archive_read_support_format_7zip(h);
        break;
    case LaFormat::Tar:
        // Compressed forms come decompressed from the outer layer.
        archive_read_support_format_tar(h);
#ifdef _WIN32
        // Tar names are bytes, UTF-8 as written by today's archivers: on
        // Windows the library would take them in the ANSI code page.
        archive_read_set_format_option(h, "tar", "hdrcharset", "UTF-8");
#endif
        break;
    case LaFormat::Lha:
        archive_read_support_format_lha(h);
        break;
    }
}

}  // namespace

bool la_available() { return true; }

namespace {

// A wide name as UTF-8: UTF-16 units where wchar_t has 16 bits, code
// points where it has 32 (split into surrogate pairs first).
std::string wide_to_utf8(const wchar_t* wide) {
    std::string units;
    auto put = [&units](uint32_t unit) {
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
    };
    for (; *wide; wide++) {
        uint32_t c = static_cast<uint32_t>(*wide);
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c > 0xFFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return utf16le_to_utf8(reinterpret_cast<const unsigned char*>(units.data()), units.size());
}

}  // namespace

namespace {

// Raw bytes, when the library can give the name no other way, are read in
// raw_code_page (name_code_page.h; 0: made valid UTF-8 as they are).
std::string entry_text(const char* utf8, const wchar_t* wide, const char* raw, unsigned raw_code_page = 0) {
    std::string name;
    if (utf8) {
        name = utf8_made_valid(reinterpret_cast<const unsigned char*>(utf8), std::strlen(utf8));
    } else if (wide) {
        // A name held in UTF-16 (7z) that the library cannot give in UTF-8
        // where the character type is not UTF-8 (Windows).
        name = wide_to_utf8(wide);
    } else if (raw) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
        name = raw_code_page ? undeclared_name(raw_code_page, bytes, std::strlen(raw)) : utf8_made_valid(bytes, std::strlen(raw));
    }
    name = without_leading_root(name);
    if (name.size() > LONGEST_NAME) name.erase(0, name.size() - LONGEST_NAME);
    return name;
}

constexpr unsigned char GZIP_MAGIC[] = {0x1F, 0x8B};
constexpr unsigned char BZIP2_MAGIC[] = {'B', 'Z', 'h'};
constexpr unsigned char XZ_MAGIC[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

template <size_t N>
bool starts_with(const unsigned char* head, size_t got, const unsigned char (&magic)[N]) {
    return got >= N && std::memcmp(head, magic, N) == 0;
}

la_ssize_t read_file_block(struct archive*, void* data, const void** buffer) {
    auto* a = static_cast<LaArchive*>(data);
    a->file_block.resize(READ_BLOCK);
    const size_t got = std::fread(a->file_block.data(), 1, READ_BLOCK, a->file);
    if (got == 0 && std::ferror(a->file)) return -1;
    *buffer = a->file_block.data();
    return static_cast<la_ssize_t>(got);
}

// Formats that jump about in the file (7z, ZIP) need these too.
la_int64_t seek_file_position(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* a = static_cast<LaArchive*>(data);
    if (!seek_file(a->file, offset, whence)) return ARCHIVE_FATAL;
    return tell_file(a->file);
}

la_int64_t skip_file_bytes(struct archive*, void* data, la_int64_t request) {
    auto* a = static_cast<LaArchive*>(data);
    const int64_t here = tell_file(a->file);
    if (here < 0 || request < 0 || !seek_file(a->file, request, SEEK_CUR)) return 0;
    return request;
}

// The callbacks of a volume set: each volume is its own client data, the
// switch reopens `file` on the next one.
LaArchive* owner_of(void* data) { return static_cast<LaArchive::Volume*>(data)->owner; }
la_ssize_t read_volume_block(struct archive* h, void* data, const void** buffer) {
    return read_file_block(h, owner_of(data), buffer);
}
la_int64_t seek_volume_position(struct archive* h, void* data, la_int64_t offset, int whence) {
    return seek_file_position(h, owner_of(data), offset, whence);
}
la_int64_t skip_volume_bytes(struct archive* h, void* data, la_int64_t request) {
    return skip_file_bytes(h, owner_of(data), request);
}
int switch_volume(struct archive*, void* from, void* to) {
    LaArchive* a = owner_of(from ? from : to);
    if (a->file) std::fclose(a->file);
    a->file = to ? open_file(static_cast<LaArchive::Volume*>(to)->path, "rb") : nullptr;
    return !to || a->file ? ARCHIVE_OK : ARCHIVE_FATAL;
}

// The first volume of a RAR set and every volume found beside it, read as
// one archive; the first missing volume, when the last one found says
// another follows, is kept to be named.
int open_on_volumes(LaArchive* a, const char* path) {
    a->volumes.emplace_back(new LaArchive::Volume{a, path});
    for (unsigned n = 2; n <= LA_MOST_VOLUMES; n++) {
        const std::string name = rar_volume_name(path, n, false);
        if (name.empty() || !name_exists(name)) {
            if (rar5_volume_follows(a->volumes.back()->path.c_str()))
                a->missing_volume = "volume " + std::to_string(n) + " is missing (" + name + ")";
            break;
        }
        a->volumes.emplace_back(new LaArchive::Volume{a, name});
    }
    archive_read_set_read_callback(a->handle, read_volume_block);
    archive_read_set_seek_callback(a->handle, seek_volume_position);
    archive_read_set_skip_callback(a->handle, skip_volume_bytes);
    archive_read_set_switch_callback(a->handle, switch_volume);
    for (const auto& v : a->volumes) archive_read_append_callback_data(a->handle, v.get());
    return archive_read_open1(a->handle);
}

int open_on_file(LaArchive* a) {
    archive_read_set_callback_data(a->handle, a);
    archive_read_set_read_callback(a->handle, read_file_block);
    archive_read_set_seek_callback(a->handle, seek_file_position);
    archive_read_set_skip_callback(a->handle, skip_file_bytes);
    return archive_read_open1(a->handle);
}

// The decompressed stream of a compressed tar, block by block.
la_ssize_t read_outer_block(struct archive* inner, void* data, const void** buffer) {
    auto* a = static_cast<LaArchive*>(data);
    a->outer_block.resize(READ_BLOCK);
    *buffer = a->outer_block.data();
    if (a->outer_kind == Outer::Gzip) {
        const int got = gzread(a->gz, a->outer_block.data(), READ_BLOCK);
        if (got < 0) {
            a->outer_failed = true;
            archive_set_error(inner, EILSEQ, "damaged gzip stream (its check or size differs)");
            return -1;
        }
        return got;
    }
    const la_ssize_t got = archive_read_data(a->outer, a->outer_block.data(), READ_BLOCK);
    if (got < 0) {
        a->outer_failed = true;
        const char* why = archive_error_string(a->outer);
        archive_set_error(inner, EILSEQ, "damaged compressed stream: %s", why ? why : "unknown error");
        return -1;
    }
    return got;
}

// Opens the decompressing layer of a compressed tar; false when it fails.
bool open_outer(LaArchive* a, const char* path, const unsigned char* head, size_t got) {
    if (starts_with(head, got, GZIP_MAGIC)) {
        // zlib reads through a descriptor of its own.
        const int fd = open_file_descriptor(path);
        a->gz = fd < 0 ? nullptr : gzdopen(fd, "rb");
        if (!a->gz) {
            if (fd >= 0) close_file_descriptor(fd);
            return false;
        }
        a->outer_kind = Outer::Gzip;
        return true;
    }
    a->outer = archive_read_new();
    if (!a->outer) return false;
    archive_read_support_format_raw(a->outer);
    if (starts_with(head, got, BZIP2_MAGIC)) archive_read_support_filter_bzip2(a->outer);
    else archive_read_support_filter_xz(a->outer);
    a->outer_kind = Outer::Library;
    struct archive_entry* entry = nullptr;
    return archive_read_open(a->outer, a, nullptr, read_file_block, nullptr) == ARCHIVE_OK &&
           archive_read_next_header(a->outer, &entry) == ARCHIVE_OK;
}

// Reads the decompressing layer to the end of its stream (its checks are
// made there); false when it finds damage.
bool drain_outer(LaArchive* a) {
    if (a->outer_kind == Outer::None) return true;
    if (a->outer_failed) return false;
    const void* ignored;
    for (;;) {
        const la_ssize_t got = read_outer_block(a->handle, a, &ignored);
        if (got < 0) return false;
        if (got == 0) return true;
    }
}

// FNV-1a, 64 bits: names told apart in the table of hard-link targets.
uint64_t name_hash(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A name from the library, in UTF-8 as member names are given.
std::string entry_text(const char* utf8, const wchar_t* wide, const char* raw, unsigned raw_code_page);

// A hard link of the current member number: the member whose data it
// gives, following links to links (each to an earlier member, so the chain
// ends), 0 when the archive holds no such member before it.
uint32_t link_source_of(const LaArchive* a, uint64_t target, uint32_t before) {
    for (;;) {
        const auto found = a->last_named.find(target);
        if (found == a->last_named.end() || found->second >= before) return 0;
        const LaArchive::Known& k = a->known[found->second - 1];
        if (!k.link) return found->second;
        target = k.link_hash;
        before = found->second;
    }
}

}  // namespace

// The code page of a ZIP's names that the library could not give in UTF-8
// (stored without flag bit 11 and not valid UTF-8), from all of them. The
// library does not tell who wrote them, so every maker's pages are weighed.
// A failure ends the look; the walk itself reports it.
static unsigned zip_names_code_page(const char* path) {
    LaArchive* look = new (std::nothrow) LaArchive;
    if (!look) return CODE_PAGE_US;
    std::vector<std::string> names;
    look->file = open_file(path, "rb");
    look->handle = look->file ? archive_read_new() : nullptr;
    if (look->handle) {
        enable_format(look->handle, LaFormat::Zip);
        if (open_on_file(look) == ARCHIVE_OK) {
            struct archive_entry* entry = nullptr;
            for (uint32_t n = 0; n < LA_MAX_MEMBERS; n++) {
                const int r = archive_read_next_header(look->handle, &entry);
                if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
                if (archive_entry_pathname_utf8(entry)) continue;
                if (const char* raw = archive_entry_pathname(entry)) names.emplace_back(raw);
            }
        }
    }
    la_close(look);
    return names.empty() ? CODE_PAGE_US : detect_name_code_page(names, name_code_pages(NameMaker::Other));
}

// What every reading of a name keeps: its ASCII characters but "?", which
// a conversion puts for a character it cannot give.
static std::string ascii_skeleton(const std::string& name) {
    std::string kept;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x80 && c != '?') kept += c;
    return kept;
}

// The current member's name from the stored bytes of its directory record
// (read in the archive's code page where undeclared): the library gives
// undeclared names converted on some systems (Windows: through the OEM code
// page, its raw bytes lost). The record is the member's by place in the
// walk and is taken only when the two names agree in their ASCII
// characters; from the first that does not, the library's names are kept.
static std::string directory_name(LaArchive* a, const std::string& library_name) {
    const size_t index = a->members - 1;
    if (index >= a->directory_names.size()) {
        a->directory_names.clear();
        return library_name;
    }
    const ZipDirectoryName& n = a->directory_names[index];
    const std::string stored = entry_text(nullptr, nullptr, n.raw.c_str(), a->code_page);
    if (ascii_skeleton(stored) != ascii_skeleton(library_name)) {
        a->directory_names.clear();
        return library_name;
    }
    return n.undeclared ? stored : library_name;
}

ArchiveStatus la_open(const char* path, LaFormat format, LaArchive** archive) {
    LaArchive* a = new (std::nothrow) LaArchive;
    *archive = a;
    if (!a) return ArchiveStatus::NoMemory;
    a->path = path;
    a->format = format;
    a->file = open_file(path, "rb");
    if (!a->file) return fail(a, ArchiveStatus::IoError, STEP_OPEN, fs_error_text(last_fs_error()));
    // The decoders' needs, from the headers, before the library allocates them.
    const DecoderNeeds needs = decoder_needs(a->file, format == LaFormat::SevenZip, LA_MAX_DECODER_MEMORY);
    if (needs.implausible) return fail(a, ArchiveStatus::Corrupt, STEP_OPEN, needs.why);
    if (needs.unreadable) return fail(a, ArchiveStatus::Unsupported, STEP_OPEN, needs.why);
    if (needs.memory > LA_MAX_DECODER_MEMORY)
        return fail(a, ArchiveStatus::TooLarge, STEP_OPEN,
                    "its decoder needs " + std::to_string(needs.memory >> 20) + " MiB, more than " +
                        std::to_string(LA_MAX_DECODER_MEMORY >> 20) + " MiB");
    unsigned char head[8] = {};
    seek_file(a->file, 0, SEEK_SET);
    const size_t head_got = std::fread(head, 1, sizeof head, a->file);
    seek_file(a->file, 0, SEEK_SET);

    a->handle = archive_read_new();
    if (!a->handle) return fail(a, ArchiveStatus::NoMemory, STEP_OPEN, "out of memory");
    enable_format(a->handle, format);
    a->seven_zip = format == LaFormat::SevenZip;
    if (format == LaFormat::Rar) {
        Rar5Encryption rar5 = rar5_encryption(path, LA_MAX_MEMBERS);
        if (rar5.headers_encrypted)
            return fail(a, ArchiveStatus::Encrypted, STEP_OPEN, "the archive's headers are encrypted");
        a->rar5_encrypted = std::move(rar5.members);
    }
    const bool compressed_tar = format == LaFormat::Tar && (starts_with(head, head_got, GZIP_MAGIC) ||
                                                            starts_with(head, head_got, BZIP2_MAGIC) ||
                                                            starts_with(head, head_got, XZ_MAGIC));
    int opened;
    if (compressed_tar) {
        if (!open_outer(a, path, head, head_got)) {
            const char* why = a->outer ? archive_error_string(a->outer) : nullptr;
            return fail(a, ArchiveStatus::Corrupt, STEP_OPEN, why ? why : "the compressed stream cannot be read");
        }
        opened = archive_read_open(a->handle, a, nullptr, read_outer_block, nullptr);
    } else if (format == LaFormat::Rar && rar_volume(path) == RarVolume::First) {
        opened = open_on_volumes(a, path);
    } else {
        opened = open_on_file(a);
    }
    if (opened != ARCHIVE_OK) return library_failure(a, STEP_OPEN);
    a->opened = true;
    if (format == LaFormat::Zip) {
        a->zip = true;
        a->directory_names = zip_directory_names(path);
        a->code_page = a->directory_names.empty() ? zip_names_code_page(path) : zip_directory_code_page(a->directory_names);
    }
    return ArchiveStatus::Ok;
}

ArchiveStatus la_next(LaArchive* a, LaMember* member) {
    if (a->ended) return a->end_status;
    struct archive_entry* entry = nullptr;
    a->current_encrypted = false;
    const int r = archive_read_next_header(a->handle, &entry);
    if (r == ARCHIVE_EOF) {
        if (!drain_outer(a)) return fail(a, ArchiveStatus::Corrupt, STEP_HEADER, "damaged compressed stream after the last member");
        a->ended = true;
        // A set cut short ends without a word from the library.
        if (!a->missing_volume.empty()) return fail(a, ArchiveStatus::MissingVolume, STEP_VOLUME, a->missing_volume);
        return a->end_status;
    }
    // A warning (a name the locale cannot show, say) still gives a member.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return library_failure(a, STEP_HEADER);
    if (++a->members > LA_MAX_MEMBERS) return fail(a, ArchiveStatus::TooLarge, STEP_HEADER, "more members than can be walked");

    a->name = entry_text(archive_entry_pathname_utf8(entry), archive_entry_pathname_w(entry), archive_entry_pathname(entry),
                         a->zip ? a->code_page : 0);
    if (a->zip) a->name = directory_name(a, a->name);
    if (a->name.empty()) a->name = "%00";

    *member = LaMember();
    member->name = a->name.c_str();
    member->size_known = archive_entry_size_is_set(entry) != 0;
    const int64_t size = archive_entry_size(entry);
    member->size = member->size_known && size > 0 ? static_cast<uint64_t>(size) : 0;
    a->current_size = member->size_known ? static_cast<int64_t>(member->size) : -1;
    member->is_file = archive_entry_filetype(entry) == AE_IFREG;
    member->encrypted = archive_entry_is_data_encrypted(entry) == 1 || archive_entry_is_metadata_encrypted(entry) == 1 ||
                        (a->members <= a->rar5_encrypted.size() && a->rar5_encrypted[a->members - 1]);
    a->current_encrypted = member->encrypted;

    // A tar hard link without data of its own gives its target's.
    a->link_source = 0;
    a->link_target.clear();
    if (a->format == LaFormat::Tar) {
        const bool link = archive_entry_hardlink(entry) != nullptr && member->size == 0;
        LaArchive::Known k;
        k.size = member->size;
        k.link = link;
        if (link) {
            a->link_target = entry_text(archive_entry_hardlink_utf8(entry), archive_entry_hardlink_w(entry),
                                        archive_entry_hardlink(entry));
            k.link_hash = name_hash(a->link_target);
            a->link_source = link_source_of(a, k.link_hash, a->members);
            member->is_file = true;
            // Without its target the link is read, and refused, rather
            // than passed over as empty.
            member->size_known = a->link_source != 0;
            member->size = a->link_source ? a->known[a->link_source - 1].size : 0;
        }
        a->known.push_back(k);
        if (link || member->is_file) a->last_named[name_hash(a->name)] = a->members;
    }
    member->link_target = a->link_target.empty() ? nullptr : a->link_target.c_str();

    a->content += member->size;
    if (a->content > LA_MAX_CONTENT) return fail(a, ArchiveStatus::TooLarge, STEP_HEADER, "more listed content than can be walked");
    return ArchiveStatus::Ok;
}

namespace {

// A hard link's data: the archive walked again, in a reader of its own, to
// the member that holds it, and read there (read: la_read or la_stream of
// that member).
template <typename Read>
ArchiveStatus read_link_source(LaArchive* a, Read read) {
    if (a->link_source == 0)
        return fail(a, ArchiveStatus::Corrupt, STEP_DATA,
                    "a hard link to " + a->link_target + ", which the archive does not hold before it", false);
    LaArchive* again = nullptr;
    ArchiveStatus status = la_open(a->path.c_str(), a->format, &again);
    LaMember m;
    while (status == ArchiveStatus::Ok && again->members < a->link_source) status = la_next(again, &m);
    if (status == ArchiveStatus::Ok) status = read(again);
    if (status != ArchiveStatus::Ok) {
        const std::string why = again ? again->error.detail : "out of memory";
        la_close(again);
        if (status == ArchiveStatus::End) return fail(a, ArchiveStatus::Corrupt, STEP_DATA, "the hard link's target is gone", false);
        return fail(a, status, STEP_DATA, "the hard link's target: " + why, false);
    }
    la_close(again);
    return ArchiveStatus::Ok;
}

}  // namespace

ArchiveStatus la_read(LaArchive* a, unsigned char* dest, uint32_t capacity, uint32_t* got) {
    *got = 0;
    if (a->ended) return fail(a, ArchiveStatus::Corrupt, STEP_DATA, "no current member", false);
    if (a->current_encrypted) return fail(a, ArchiveStatus::Encrypted, STEP_DATA, "the member is encrypted", false);
    if (!a->link_target.empty())
        return read_link_source(a, [&](LaArchive* target) { return la_read(target, dest, capacity, got); });
    // A member listed as empty has no bytes to give (the library's LZMA
    // decoder fails on the empty stream such a ZIP member holds).
    if (a->current_size == 0) return ArchiveStatus::Ok;
    while (*got < capacity) {
        const la_ssize_t n = archive_read_data(a->handle, dest + *got, capacity - *got);
        // A failed member (damaged, or a method the library lacks) leaves
        // the archive usable when the library says so.
        if (n < 0) return library_failure(a, STEP_DATA, n == ARCHIVE_FATAL);
        if (n == 0) {
            // Data that ends early in a set cut short ends at the missing volume.
            if (!a->missing_volume.empty() && a->current_size > int64_t(*got))
                return fail(a, ArchiveStatus::MissingVolume, STEP_VOLUME, a->missing_volume, false);
            return ArchiveStatus::Ok;
        }
        *got += static_cast<uint32_t>(n);
    }
    // Full: one byte more means the member is longer than the caller allows.
    unsigned char probe;
    const la_ssize_t n = archive_read_data(a->handle, &probe, 1);
    if (n < 0) return library_failure(a, STEP_DATA, n == ARCHIVE_FATAL);
    if (n > 0) return fail(a, ArchiveStatus::TooLarge, STEP_DATA, "member longer than listed", false);
    return ArchiveStatus::Ok;
}

ArchiveStatus la_stream(LaArchive* a, MemberSink& sink) {
    if (a->ended) return fail(a, ArchiveStatus::Corrupt, STEP_DATA, "no current member", false);
    if (a->current_encrypted) return fail(a, ArchiveStatus::Encrypted, STEP_DATA, "the member is encrypted", false);
    // A hard link: the member it names, read again from the start.
    if (!a->link_target.empty()) return read_link_source(a, [&](LaArchive* target) { return la_stream(target, sink); });
    unsigned char piece[READ_BLOCK];
    for (;;) {
        const la_ssize_t n = archive_read_data(a->handle, piece, sizeof piece);
        if (n < 0) return library_failure(a, STEP_DATA, n == ARCHIVE_FATAL);
        if (n == 0) return ArchiveStatus::Ok;
        if (!sink.put(piece, static_cast<size_t>(n))) return ArchiveStatus::Ok;  // the caller says why
    }
}

const ArchiveError& la_error(const LaArchive* a) { return a->error; }

void la_close(LaArchive* a) {
    if (!a) return;
    if (a->handle) archive_read_free(a->handle);
    if (a->outer) archive_read_free(a->outer);
    if (a->gz) gzclose(a->gz);
    if (a->file) std::fclose(a->file);
    delete a;
}

#endif

namespace {

// An archive read through the library as a source of members.
class LaSource final : public MemberSource {
public:
    explicit LaSource(LaFormat format) : format_(format) {}
    ~LaSource() override { close(); }
    ArchiveStatus open(const char* path) override {
        close();
        const ArchiveStatus status = la_open(path, format_, &archive_);
        if (status != ArchiveStatus::Ok) {
            if (archive_) fail(status, la_error(archive_).step, la_error(archive_).detail);
            else fail(status, "Opening", "out of memory");
            close();
        }
        return status;
    }
    ArchiveStatus next(SourceMember& member) override {
        if (!archive_) return ArchiveStatus::End;
        LaMember m;
        const ArchiveStatus status = la_next(archive_, &m);
        if (status != ArchiveStatus::Ok) {
            if (status != ArchiveStatus::End) fail(status, la_error(archive_).step, la_error(archive_).detail);
            return status;
        }
        member = SourceMember();
        member.name = m.name;
        member.size = m.size;
        member.size_known = m.size_known;
        member.is_file = m.is_file;
        member.encrypted = m.encrypted;
        member.method = m.encrypted ? "encrypted" : m.is_file ? "file" : "other";
        current_ = member;
        return status;
    }
    void close() override {
        la_close(archive_);
        archive_ = nullptr;
    }
    const char* format_word() const override {
        switch (format_) {
        case LaFormat::Zip: return "ZIP";
        case LaFormat::Rar: return "RAR";
        case LaFormat::SevenZip: return "7z";
        case LaFormat::Tar: return "TAR";
        case LaFormat::Lha: return "LHA";
        }
        return "";
    }
    bool own_reader() const override { return false; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t capacity, uint32_t* got) override {
        if (!archive_) return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        const ArchiveStatus status = la_read(archive_, dest, capacity, got);
        if (status != ArchiveStatus::Ok) return fail(status, la_error(archive_).step, la_error(archive_).detail);
        return status;
    }
    ArchiveStatus stream_data(MemberSink& sink) override {
        if (!archive_) return fail(ArchiveStatus::Corrupt, "Reading data", "no current member");
        const ArchiveStatus status = la_stream(archive_, sink);
        if (status != ArchiveStatus::Ok) return fail(status, la_error(archive_).step, la_error(archive_).detail);
        return status;
    }

private:
    LaFormat format_;
    LaArchive* archive_ = nullptr;
};

}  // namespace

std::unique_ptr<MemberSource> make_libarchive_source(ArchiveKind kind) {
    LaFormat format = LaFormat::Tar;
    switch (kind) {
    case ArchiveKind::Zip: format = LaFormat::Zip; break;
    case ArchiveKind::Rar: format = LaFormat::Rar; break;
    case ArchiveKind::SevenZip: format = LaFormat::SevenZip; break;
    case ArchiveKind::Lha: format = LaFormat::Lha; break;
    default: format = LaFormat::Tar; break;
    }
    return std::unique_ptr<MemberSource>(new LaSource(format));
}

#if !TIDY_HAVE_LIBARCHIVE


#include <new>

struct LaArchive {
    ArchiveError error;
};

bool la_available() { return false; }

ArchiveStatus la_open(const char*, LaFormat, LaArchive** archive) {
    LaArchive* a = new (std::nothrow) LaArchive;
    *archive = a;
    if (!a) return ArchiveStatus::NoMemory;
    a->error.status = ArchiveStatus::Unsupported;
    a->error.step = "Opening";
    a->error.detail = "this build does not read this format";
    return a->error.status;
}
ArchiveStatus la_next(LaArchive*, LaMember*) { return ArchiveStatus::End; }
ArchiveStatus la_read(LaArchive*, unsigned char*, uint32_t, uint32_t* got) {
    *got = 0;
    return ArchiveStatus::Unsupported;
}
ArchiveStatus la_stream(LaArchive*, MemberSink&) { return ArchiveStatus::Unsupported; }
const ArchiveError& la_error(const LaArchive* a) { return a->error; }
void la_close(LaArchive* a) { delete a; }

#endif
