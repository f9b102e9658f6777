// Archives read through libarchive: RAR 2.9 to 5, 7z, ZIP archives our own
// reader leaves alone (ZIP64, methods beyond stored and deflate), tar, plain
// or compressed with gzip, bzip2 or xz, and LHA. Member names are UTF-8. Members come in archive order,
// one pass; a member's data can be read only while it is the current one.
//
// Compiled only when TIDY_HAVE_LIBARCHIVE is 1: without it la_open refuses
// every archive as Unsupported.
#pragma once

#include <cstdint>

#include "archives/archive_status.h"

enum class LaFormat { Zip, Rar, SevenZip, Tar, Lha };

// The current member. name is a copy held by the archive state.
struct LaMember {
    const char* name = "";
    uint64_t size = 0;        // listed unpacked size, when size_known
    bool size_known = false;  // some formats list no size ahead of the data
    bool is_file = false;     // a regular file (not a folder, link or device)
    bool encrypted = false;   // its data (or the archive's headers) need a password
    // A tar hard link: the name of the member whose data it gives (null for
    // any other member). Its size is that member's, and la_read reads that
    // member's data, or fails where the archive does not hold it before.
    const char* link_target = nullptr;
};

struct LaArchive;  // defined in libarchive_reader.cpp
class MemberSink;  // archives/member_source.h

// More members than this, or more listed content than this, end the walk:
// no tune archive comes near either, and both keep the time spent on one
// archive bounded.
constexpr uint32_t LA_MAX_MEMBERS = 200000;
constexpr uint64_t LA_MAX_CONTENT = uint64_t{4} << 30;
// The most a decoder may ask for (a dictionary or a model).
constexpr uint64_t LA_MAX_DECODER_MEMORY = MAX_DECODER_MEMORY;

// True when this build reads archives through libarchive.
bool la_available();

// Opens path as an archive of the given format. Unless it runs out of
// memory (NoMemory, *archive null) it always makes *archive, whose last error
// tells why a failed open failed; la_close releases it either way.
ArchiveStatus la_open(const char* path, LaFormat format, LaArchive** archive);
// The next member: Ok with *member filled, End, or a failure, after which
// the archive gives nothing more.
ArchiveStatus la_next(LaArchive* archive, LaMember* member);
// Reads the current member's data into dest, at most capacity bytes; *got is
// the number of bytes delivered. A member holding more than capacity bytes
// fails with TooLarge after capacity bytes, so nothing is ever read past the
// caller's bound.
ArchiveStatus la_read(LaArchive* archive, unsigned char* dest, uint32_t capacity, uint32_t* got);
// The last failure of any call on this archive; its detail is the library's
// reason (or the reader's own), "" when none.
// The same, handed to sink piece by piece as the library unpacks it (the
// bytes are not checked here).
ArchiveStatus la_stream(LaArchive* archive, MemberSink& sink);
const ArchiveError& la_error(const LaArchive* archive);
void la_close(LaArchive* archive);
