// Tunes inside ZIP, RAR and gzip files.
#pragma once

#include <cstdint>

#include "archives/archive_status.h"

struct ZipArchive;
struct ZipEntry;

void scan_zip_archive(const char* name);
void scan_rar_archive(const char* name);
void scan_gz_file(const char* name);

// archive is the caller's handle; with close_first the archive is closed
// (and *archive cleared) before the member is identified.
void identify_zip_member(ZipEntry* entry, const char* archive_name, ZipArchive** archive, bool close_first);
void identify_rar_member(const char* member_name, uint32_t listed_size, const char* archive_name);
void identify_gz_content(const char* name, uint32_t size);

// The console message and the Tidy_ZIP line of a ZIP reader's failure.
void report_zip_error(const char* archive_name, const ArchiveError& error);
// The second line of that message: what the user should do.
const char* zip_error_advice(const ArchiveError& error);
void report_refused_archive(int count, const char* name, bool emulator_distribution);
void log_rar_error(const char* message, const char* archive_name);
