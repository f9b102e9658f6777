// Tunes inside archives: every format through one member policy.
#pragma once

#include <cstdint>

#include "archives/archive_status.h"
#include "archives/member_source.h"

enum class LaFormat;

// Reads the archive file `name` as `kind`. In the reading modes every
// candidate member is identified under the archive's name. In the rename
// modes the archive stands for one tune: it is renamed as a whole, keeping
// `extension`, when it holds exactly one candidate and no program file, and
// it is closed before that. A gzip file is its one member, identified in
// every mode. One pass over the members: a solid archive is decoded once.
void scan_archive(const char* name, ArchiveKind kind, const char* extension);

// The walk's entries, by the name's extension.
void scan_zip_archive(const char* name);
void scan_rar_archive(const char* name);
void scan_gz_file(const char* name);
void scan_libarchive_archive(const char* name, LaFormat format, const char* extension);

// True for names of archives that only libarchive reads (.7z, .tar, .tgz,
// .tar.gz, .tar.bz2, .tbz2, .tar.xz, .txz, .lha, .lzh, in any letter case),
// with the format and the extension the name ends in.
bool libarchive_only_name(const char* name, LaFormat* format, const char** extension);

// The console message and the Tidy_ZIP line of a ZIP reader's failure.
void report_zip_error(const char* archive_name, const ArchiveError& error);
// The second line of that message: what the user should do.
const char* zip_error_advice(const ArchiveError& error);
void report_refused_archive(int count, const char* name, bool emulator_distribution);
