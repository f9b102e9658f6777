// A small reader for single-disk ZIP archives: stored, shrunk, reduced,
// imploded, deflated and Deflate64 members, each checked against its CRC-32
// when read through make_zip_source (member_source.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archives/archive_status.h"
#include "archives/name_code_page.h"

// The current central directory record: the fields the reader and its
// callers use.
struct ZipEntry {
    uint8_t made_by_host = 0;
    uint8_t version_needed = 0;
    uint8_t host_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t name_length = 0;
    uint16_t extra_length = 0;
    uint16_t comment_length = 0;
    uint16_t disk_start = 0;
    uint32_t local_header_offset = 0;
    uint32_t external_attributes = 0;  // a Unix writer's file mode in the high 16 bits
    const char* name = nullptr;  // owned by the archive, NUL-terminated, as stored
    const unsigned char* extra = nullptr;  // the extra field, extra_length bytes, owned by the archive
};

// The entry's name in UTF-8 with "/" between levels (for names written on
// DOS or Windows, whose "\" separates levels too) and no leading "/" or
// "./": as stored when flag bit 11 says it is UTF-8, the Unicode path field
// (0x7075) when it carries one for this very name, else the stored bytes as
// UTF-8 when they are valid UTF-8, else read in code_page (name_code_page.h:
// the page of all the archive's undeclared names).
std::string zip_entry_name(const ZipEntry& entry, unsigned code_page = CODE_PAGE_US);
// True when neither flag bit 11 nor a Unicode path field for this name says
// how the stored name is encoded.
bool zip_name_undeclared(const ZipEntry& entry);
// Who wrote the entry's name, by the host of "version made by".
NameMaker zip_name_maker(const ZipEntry& entry);

struct ZipArchive;  // defined in zip_reader.cpp
class MemberSink;  // archives/member_source.h

// Opens the archive and reads its central directory. Unless it runs out of
// memory (NoMemory, *archive null) it always makes *archive, whose last
// error tells why a failed open failed; zip_close releases it either way.
ArchiveStatus zip_open(const char* path, ZipArchive** archive);
// The next directory record in *entry (owned by the archive); End after the
// last one.
ArchiveStatus zip_next(ZipArchive* archive, ZipEntry** entry);
// Back to the first directory record.
void zip_rewind(ZipArchive* archive);
// dest holds at least entry->uncompressed_size bytes.
ArchiveStatus zip_read(ZipArchive* archive, ZipEntry* entry, unsigned char* dest);
// The same for a member of any method zip_read reads, handed to sink piece
// by piece as it is read or decoded (the bytes are not checked here).
ArchiveStatus zip_stream(ZipArchive* archive, ZipEntry* entry, MemberSink& sink);
// True for the methods zip_stream reads.
bool zip_method_streamed(uint16_t method);
void zip_close(ZipArchive* archive);
// The last failure of any call on this archive.
const ArchiveError& zip_error(const ZipArchive* archive);
// True for the methods zip_read reads.
bool zip_method_read(uint16_t method);
// The method column of a listing: "stored", "shrunk", "reduced1" to
// "reduced4", "imploded", "deflated", "deflate64", "method 12".
std::string zip_method_text(uint16_t method);
