// Which reader reads an archive file.
#pragma once

#include <memory>

#include "archives/member_source.h"

// The source that reads the file at path as an archive of the given kind:
// our own reader where it reads every member the file holds, libarchive for
// the rest (RAR members of a version our reader does not decode, RAR 5, ZIP64
// and ZIP methods our reader lacks, 7z, tar, LHA). Nothing is opened yet.
std::unique_ptr<MemberSource> route_archive(const char* path, ArchiveKind kind);
