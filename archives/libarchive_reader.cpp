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
// dictionary the archive asks for).
#include "archives/libarchive_reader.h"

#if TIDY_HAVE_LIBARCHIVE

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archives/rar5_probe.h"
#include "platform/platform.h"

namespace {

constexpr size_t READ_BLOCK = 65536;  // the library's reads from the file
constexpr size_t LONGEST_NAME = 4096;  // longer names keep their last bytes, extension included

}  // namespace

struct LaArchive {
    struct archive* handle = nullptr;
    std::string name;          // the current member's name
    std::string detail;        // the text behind error.detail
    ArchiveError error;        // the last failure
    uint32_t members = 0;      // headers read so far
    uint64_t content = 0;      // listed sizes of the members so far
    bool current_encrypted = false;
    // RAR 5 encryption as its headers tell it (the library does not): one
    // flag per member in archive order.
    std::vector<bool> rar5_encrypted;
    bool opened = false;       // the library has chosen a format
    bool ended = false;        // the list has ended
    ArchiveStatus end_status = ArchiveStatus::End;  // what la_next gives once it has ended
};

namespace {

constexpr const char* STEP_OPEN = "Opening";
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
ArchiveStatus library_failure(LaArchive* a, const char* step, bool fatal = true) {
    const char* text = archive_error_string(a->handle);
    const std::string why = text ? text : "unknown error";
    // The library may be asked about encryption only once it has chosen a
    // format: before that the question crashes it.
    if ((a->opened && archive_read_has_encrypted_entries(a->handle) == 1) || a->current_encrypted ||
        why.find("ncrypt") != std::string::npos || why.find("assword") != std::string::npos)
        return fail(a, ArchiveStatus::Encrypted, step, why, fatal);
    const int err = archive_errno(a->handle);
    if (why.find("nsupported") != std::string::npos || why.find("not supported") != std::string::npos)
        return fail(a, ArchiveStatus::Unsupported, step, why, fatal);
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
        archive_read_support_format_tar(h);
        archive_read_support_filter_gzip(h);
        archive_read_support_filter_bzip2(h);
        archive_read_support_filter_xz(h);
        break;
    }
}

}  // namespace

bool la_available() { return true; }

ArchiveStatus la_open(const char* path, LaFormat format, LaArchive** archive) {
    LaArchive* a = new (std::nothrow) LaArchive;
    *archive = a;
    if (!a) return ArchiveStatus::NoMemory;
    a->handle = archive_read_new();
    if (!a->handle) return fail(a, ArchiveStatus::NoMemory, STEP_OPEN, "out of memory");
    enable_format(a->handle, format);
    if (format == LaFormat::Rar) {
        Rar5Encryption rar5 = rar5_encryption(path, LA_MAX_MEMBERS);
        if (rar5.headers_encrypted)
            return fail(a, ArchiveStatus::Encrypted, STEP_OPEN, "the archive's headers are encrypted");
        a->rar5_encrypted = std::move(rar5.members);
    }
    if (archive_read_open_filename(a->handle, native_path(path).c_str(), READ_BLOCK) != ARCHIVE_OK)
        return library_failure(a, STEP_OPEN);
    a->opened = true;
    return ArchiveStatus::Ok;
}

ArchiveStatus la_next(LaArchive* a, LaMember* member) {
    if (a->ended) return a->end_status;
    struct archive_entry* entry = nullptr;
    a->current_encrypted = false;
    const int r = archive_read_next_header(a->handle, &entry);
    if (r == ARCHIVE_EOF) {
        a->ended = true;
        return a->end_status;
    }
    // A warning (a name the locale cannot show, say) still gives a member.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return library_failure(a, STEP_HEADER);
    if (++a->members > LA_MAX_MEMBERS) return fail(a, ArchiveStatus::TooLarge, STEP_HEADER, "more members than can be walked");

    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    a->name = name ? name : "";
    if (a->name.size() > LONGEST_NAME) a->name.erase(0, a->name.size() - LONGEST_NAME);

    *member = LaMember();
    member->name = a->name.c_str();
    member->size_known = archive_entry_size_is_set(entry) != 0;
    const int64_t size = archive_entry_size(entry);
    member->size = member->size_known && size > 0 ? static_cast<uint64_t>(size) : 0;
    member->is_file = archive_entry_filetype(entry) == AE_IFREG;
    member->encrypted = archive_entry_is_data_encrypted(entry) == 1 || archive_entry_is_metadata_encrypted(entry) == 1 ||
                        (a->members <= a->rar5_encrypted.size() && a->rar5_encrypted[a->members - 1]);
    a->current_encrypted = member->encrypted;

    a->content += member->size;
    if (a->content > LA_MAX_CONTENT) return fail(a, ArchiveStatus::TooLarge, STEP_HEADER, "more listed content than can be walked");
    return ArchiveStatus::Ok;
}

ArchiveStatus la_read(LaArchive* a, unsigned char* dest, uint32_t capacity, uint32_t* got) {
    *got = 0;
    if (a->ended) return fail(a, ArchiveStatus::Corrupt, STEP_DATA, "no current member", false);
    if (a->current_encrypted) return fail(a, ArchiveStatus::Encrypted, STEP_DATA, "the member is encrypted", false);
    while (*got < capacity) {
        const la_ssize_t n = archive_read_data(a->handle, dest + *got, capacity - *got);
        // A failed member (damaged, or a method the library lacks) leaves
        // the archive usable when the library says so.
        if (n < 0) return library_failure(a, STEP_DATA, n == ARCHIVE_FATAL);
        if (n == 0) return ArchiveStatus::Ok;
        *got += static_cast<uint32_t>(n);
    }
    // Full: one byte more means the member is longer than the caller allows.
    unsigned char probe;
    const la_ssize_t n = archive_read_data(a->handle, &probe, 1);
    if (n < 0) return library_failure(a, STEP_DATA, n == ARCHIVE_FATAL);
    if (n > 0) return fail(a, ArchiveStatus::TooLarge, STEP_DATA, "member longer than listed", false);
    return ArchiveStatus::Ok;
}

const ArchiveError& la_error(const LaArchive* a) { return a->error; }

void la_close(LaArchive* a) {
    if (!a) return;
    if (a->handle) archive_read_free(a->handle);
    delete a;
}

#else  // no libarchive in this build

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
const ArchiveError& la_error(const LaArchive* a) { return a->error; }
void la_close(LaArchive* a) { delete a; }

#endif
