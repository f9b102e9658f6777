// The archive kinds, told from a file's name: one table for the walk, the
// member handlers and tidyarc (name -> kind; route_archive takes the kind to
// its reader).
#pragma once

#include "archives/member_source.h"

// One name an archive can end in. The extension, compared without regard to
// case, is also the one a renamed archive keeps.
struct ArchiveName {
    const char* extension;
    ArchiveKind kind;
};

// The row the name ends in, longest forms first (".tar.gz" before ".gz"),
// or null when the name means no archive.
const ArchiveName* archive_name_of(const char* name);

// The kind as messages name it: "ZIP", "RAR", "GZ", "7z", "TAR", "LHA".
const char* archive_kind_word(ArchiveKind kind);

// True for the kinds this build reads only through libarchive (a build
// without it refuses them).
bool read_only_by_libarchive(ArchiveKind kind);
