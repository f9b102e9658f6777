// A small reader for single-disk ZIP archives: stored and deflated members.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The current central directory record.
struct ZipEntry {
    uint32_t signature = 0;
    uint8_t version_made_by = 0;
    uint8_t host_made_by = 0;
    uint8_t version_needed = 0;
    uint8_t host_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t mod_time = 0;
    uint16_t mod_date = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t name_length = 0;
    uint16_t extra_length = 0;
    uint16_t comment_length = 0;
    uint16_t disk_start = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    uint32_t local_header_offset = 0;
    const char* name = nullptr;  // owned by the archive, NUL-terminated
};

struct ZipArchive;  // defined in zip_reader.cpp

// Return codes of zip_read.
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERR_IO = -1;
constexpr int ZIP_ERR_UNSUPPORTED = -2;
constexpr int ZIP_ERR_CORRUPT = -3;

ZipArchive* zip_open(const char* path);
ZipEntry* zip_next(ZipArchive* archive);
// dest holds at least entry->uncompressed_size bytes.
int zip_read(ZipArchive* archive, ZipEntry* entry, unsigned char* dest);
void zip_close(ZipArchive* archive);
void report_zip_error(const char* name, const char* step, const char* advice);

// The step and advice of the last report_zip_error (both empty texts before
// the first) and the number of reports so far, for callers that show errors
// their own way.
struct ZipError {
    const char* step = "";
    const char* advice = "";
    unsigned long count = 0;
};
ZipError zip_last_error();
