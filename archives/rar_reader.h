// A reader for RAR archives of the formats 1.5 to 4: stored members of every
// version, compressed members of unpack versions 13 to 20 and 29, a volume
// set read across its volumes from its first. make_rar_source
// (member_source.h) reads an archive as one stream; rar_list and rar_extract
// are single walks of it.
#pragma once

#include <cstdint>
#include <string>

#include "archives/archive_status.h"

struct RarMember {
    char* name = nullptr;  // NUL-terminated copy, at most RAR_NAME_MAX_BYTES bytes
    char* decoded_name = nullptr;  // the name in UTF-8 with "/" (member_name.h), whole
    uint16_t name_length = 0;
    uint32_t packed_size = 0;
    uint32_t unpacked_size = 0;
    uint8_t host_system = 0;
    uint32_t file_crc = 0;
    uint32_t time = 0;
    uint8_t unpack_version = 0;
    uint8_t method = 0;
    uint32_t attributes = 0;
    uint16_t flags = 0;    // of the file header
    RarMember* next = nullptr;
};

constexpr uint32_t RAR_NAME_MAX_BYTES = 259;

struct RarArchive;  // the reader's whole state, defined in rar_reader.cpp

// A reader state for any number of calls, one archive at a time; nullptr
// when out of memory. Released with rar_delete.
RarArchive* rar_new();
void rar_delete(RarArchive* archive);
// The last failure of a call on this state.
const ArchiveError& rar_error(const RarArchive* archive);
// True when the last call's failure is this format's final word, so that no
// other reader is tried: a volume of a set missing or not one of the set, or
// the marker of these formats without a main header after it.
bool rar_refusal_final(const RarArchive* archive);

// Lists the members (Ok with an empty list: an archive without files).
ArchiveStatus rar_list(RarArchive* archive, const char* path, RarMember** first);
// Releases a list made by rar_list.
void rar_free_list(RarMember* first);
// Unpacks the first member whose name equals `member` under rar_name_compare.
// On Ok *data is a malloc'ed block of the member's unpacked size (release
// with free) and *size the number of bytes delivered, fewer when the packed
// data ends early. End: no such member; TooLarge: its unpacked size is above
// max_size, so no block is made from a size the caller has no use for;
// Unsupported: it (or, in a solid archive, a member before it) needs an
// unpack version this reader does not decode; Encrypted: its data (or an
// earlier solid member's) is encrypted.
ArchiveStatus rar_extract(RarArchive* archive, const char* path, const char* member, unsigned char** data,
                          uint32_t* size, uint32_t max_size = UINT32_MAX);
int rar_name_compare(const char* a, const char* b);

// True when this reader unpacks a member of that unpack version and method.
bool rar_decoder_available(uint8_t unpack_version, uint8_t method);
// The method column of a listing: "stored", or the method byte and the
// unpack version ("m3/v20").
std::string rar_method_text(uint8_t method, uint8_t unpack_version);
