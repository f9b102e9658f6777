// The archive kinds, told from a file's name: adding a name is one row.
#include "archives/archive_kinds.h"

#include <cstring>

#include "archives/lha_reader.h"
#include "run/file_names.h"

namespace {

// Longest forms first: the first row the name ends in is its kind.
const ArchiveName ArchiveNames[] = {
    {".tar.gz", ArchiveKind::Tar}, {".tar.bz2", ArchiveKind::Tar}, {".tar.xz", ArchiveKind::Tar},
    {".tgz", ArchiveKind::Tar},    {".tbz2", ArchiveKind::Tar},    {".tbz", ArchiveKind::Tar},    {".txz", ArchiveKind::Tar},
    {".tar", ArchiveKind::Tar},    {".7z", ArchiveKind::SevenZip}, {".lha", ArchiveKind::Lha},
    {".lzh", ArchiveKind::Lha},    {".lzs", ArchiveKind::Lha},     {".pma", ArchiveKind::Lha},
    {".zip", ArchiveKind::Zip},    {".rar", ArchiveKind::Rar},     {".gz", ArchiveKind::Gz},
};

}  // namespace

const ArchiveName* archive_name_of(const char* name) {
    // Asked of every name of a walk, most of them no archive's.
    const size_t length = strlen(name);
    for (const ArchiveName& row : ArchiveNames)
        if (ends_with_any_case(name, length, row.extension)) return &row;
    return nullptr;
}

const char* archive_kind_word(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::Zip: return "ZIP";
    case ArchiveKind::Rar: return "RAR";
    case ArchiveKind::Gz: return "GZ";
    case ArchiveKind::SevenZip: return "7z";
    case ArchiveKind::Tar: return "TAR";
    case ArchiveKind::Lha: return "LHA";
    }
    return "";
}

bool read_only_by_libarchive(ArchiveKind kind) {
    return kind == ArchiveKind::SevenZip || kind == ArchiveKind::Tar || (kind == ArchiveKind::Lha && !lha_available());
}
