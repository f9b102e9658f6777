// Tunes inside ZIP, RAR and gzip files.
#pragma once

#include <cstdint>

#include "archives/archive_status.h"

struct ZipArchive;
struct ZipEntry;
struct RarMember;
enum class LaFormat;

void scan_zip_archive(const char* name);
void scan_rar_archive(const char* name);
void scan_gz_file(const char* name);
// Archives read through libarchive; extension is the one the archive keeps
// when it is renamed (".7z", ".tar.gz", ".zip" ...).
void scan_libarchive_archive(const char* name, LaFormat format, const char* extension);

// True for names of archives that only libarchive reads (.7z, .tar, .tgz,
// .tar.gz, .tar.bz2, .tbz2, .tar.xz, .txz, in any letter case), with the
// format and the extension the name ends in.
bool libarchive_only_name(const char* name, LaFormat* format, const char** extension);
// True when a RAR member list holds a member packed by a RAR version our
// reader does not unpack (2.9 and later): the archive is read through
// libarchive instead.
bool rar_needs_other_reader(const RarMember* list);

// archive is the caller's handle; with close_first the archive is closed
// (and *archive cleared) before the member is identified.
void identify_zip_member(ZipEntry* entry, const char* archive_name, ZipArchive** archive, bool close_first);
void identify_rar_member(const char* member_name, uint32_t listed_size, const char* archive_name);
void identify_gz_content(const char* name, uint32_t size);

// The console message and the Tidy_ZIP line of a ZIP reader's failure.
void report_zip_error(const char* archive_name, const ArchiveError& error);
// The Tidy_ZIP line alone.
void log_zip_error(const char* archive_name, const ArchiveError& error);
// The second line of that message: what the user should do.
const char* zip_error_advice(const ArchiveError& error);
void report_refused_archive(int count, const char* name, bool emulator_distribution);
void log_rar_error(const char* message, const char* archive_name);
