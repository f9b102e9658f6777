// A reader for RAR archives of unpack versions 13 to 20.
#pragma once

#include <cstdint>

struct RarMember {
    char* name = nullptr;  // NUL-terminated copy, at most 259 bytes
    uint16_t name_length = 0;
    uint32_t packed_size = 0;
    uint32_t unpacked_size = 0;
    uint8_t host_system = 0;
    uint32_t file_crc = 0;
    uint32_t time = 0;
    uint8_t unpack_version = 0;
    uint8_t method = 0;
    uint32_t attributes = 0;
    RarMember* next = nullptr;
};

// Set when a member that must be unpacked needs a method outside 13..20.
extern int RarVersionUnsupported;

// Lists the members; returns their number (0: not an archive or no file).
int rar_list(const char* path, RarMember** first);
// Releases a list made by rar_list.
void rar_free_list(RarMember* first);
// Unpacks the first member whose name equals `member` under rar_name_compare.
// On success *data is a malloc'ed block of the member's unpacked size
// (release with free) and *size the number of bytes delivered. A matched
// member whose unpacked size is above max_size is not unpacked (failure), so
// no block is made from a size the caller has no use for.
int rar_extract(const char* path, const char* member, unsigned char** data, uint32_t* size,
                uint32_t max_size = UINT32_MAX);
int rar_name_compare(const char* a, const char* b);
