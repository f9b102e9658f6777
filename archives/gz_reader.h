// A reader for gzip files holding one member.
#pragma once

#include <cstdint>
#include <string>

#include "archives/archive_status.h"

class MemberSink;  // archives/member_source.h

// One gzip file: its trailer's facts and the last error.
struct GzReader {
    uint32_t crc = 0;    // CRC-32 of the content, from the trailer
    uint32_t isize = 0;  // size of the content modulo 2^32, from the trailer
    ArchiveError error;
};

// Checks the identification bytes and reads the trailer. IoError: the file
// cannot be opened; NotArchive: no gzip file.
ArchiveStatus gz_open(GzReader& gz, const char* path);
// Inflates the content into dest, which has room for size bytes; Ok only
// when exactly size bytes came out and zlib checked the trailer.
ArchiveStatus gz_read(GzReader& gz, const char* path, unsigned char* dest, uint32_t size);
// The same, handed to sink piece by piece as it is inflated: Ok when zlib
// reached the end and checked the trailer (the count is the caller's to
// check; nothing at all is refused here as in gz_read).
ArchiveStatus gz_stream(GzReader& gz, const char* path, MemberSink& sink);
// The one member's name: the file's name without its folder and ".gz".
std::string gz_member_name(const char* path);
