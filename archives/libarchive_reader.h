// Archives read through libarchive: RAR 2.9 to 5, 7z, ZIP archives our own
// reader leaves alone (ZIP64, methods beyond stored and deflate), and tar,
// plain or compressed with gzip, bzip2 or xz. Members come in archive order,
// one pass; a member's data can be read only while it is the current one.
//
// Compiled only when TIDY_HAVE_LIBARCHIVE is 1: without it la_open refuses
// every archive with LA_ERR_UNSUPPORTED.
#pragma once

#include <cstdint>
#include <string>

enum class LaFormat { Zip, Rar, SevenZip, Tar };

// The current member. name is a copy held by the archive state.
struct LaMember {
    const char* name = "";
    uint64_t size = 0;        // listed unpacked size, when size_known
    bool size_known = false;  // some formats list no size ahead of the data
    bool is_file = false;     // a regular file (not a folder, link or device)
    bool encrypted = false;   // its data (or the archive's headers) need a password
};

struct LaArchive;  // defined in libarchive_reader.cpp

// Return codes. LA_END ends the member list; the errors keep a text in the
// archive state (la_error).
constexpr int LA_OK = 0;
constexpr int LA_END = 1;
constexpr int LA_ERR_IO = -1;           // the file cannot be opened or read
constexpr int LA_ERR_UNSUPPORTED = -2;  // a method or variant the library does not read
constexpr int LA_ERR_CORRUPT = -3;      // damaged data or headers
constexpr int LA_ERR_ENCRYPTED = -4;    // a password is needed
constexpr int LA_ERR_LIMIT = -5;        // beyond the bounds below

// More members than this, or more listed content than this, end the walk:
// no tune archive comes near either, and both keep the time spent on one
// archive bounded.
constexpr uint32_t LA_MAX_MEMBERS = 200000;
constexpr uint64_t LA_MAX_CONTENT = uint64_t{4} << 30;

// True when this build reads archives through libarchive.
bool la_available();

// Opens path as an archive of the given format; on failure returns nullptr
// with *code set (and *error, when given, to the library's reason).
LaArchive* la_open(const char* path, LaFormat format, int* code, std::string* error = nullptr);
// The next member: LA_OK with *member filled, LA_END, or an error code,
// after which the archive gives nothing more.
int la_next(LaArchive* archive, LaMember* member);
// Reads the current member's data into dest, at most capacity bytes; *got is
// the number of bytes delivered. A member holding more than capacity bytes
// fails with LA_ERR_LIMIT after capacity bytes, so nothing is ever read past
// the caller's bound.
int la_read(LaArchive* archive, unsigned char* dest, uint32_t capacity, uint32_t* got);
// The text of the last error, "" when none.
const char* la_error(const LaArchive* archive);
void la_close(LaArchive* archive);
