// Which reader reads an archive file: our own where it reads every member,
// libarchive for the rest.
#include "archives/archive_route.h"

#include "archives/libarchive_reader.h"
#include "archives/lha_reader.h"
#include "archives/rar_reader.h"
#include "archives/seven_zip_reader.h"
#include "archives/zip_probe.h"

namespace {

// Our RAR reader takes the archive when it lists it and decodes every member.
bool rar_for_own_reader(const char* path) {
    RarArchive* archive = rar_new();
    if (!archive) return true;  // out of memory: our reader reports it
    RarMember* list = nullptr;
    const ArchiveStatus listed = rar_list(archive, path, &list);
    const bool final_word = rar_refusal_final(archive);
    rar_delete(archive);
    if (final_word) return true;  // e.g. a volume missing: our reader names it
    bool own = listed == ArchiveStatus::Ok && list != nullptr;
    for (const RarMember* m = list; m && own; m = m->next)
        if (!rar_decoder_available(m->unpack_version, m->method)) own = false;
    rar_free_list(list);
    return own;
}

}  // namespace

std::unique_ptr<MemberSource> route_archive(const char* path, ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::Zip:
        if (la_available() && zip_needs_other_reader(path)) return make_libarchive_source(kind);
        return make_zip_source();
    case ArchiveKind::Rar:
        if (la_available() && !rar_for_own_reader(path)) return make_libarchive_source(kind);
        return make_rar_source();
    case ArchiveKind::Gz:
        return make_gz_source();
    case ArchiveKind::SevenZip:
        if (la_available() && seven_zip_wants_own_reader(path)) return make_seven_zip_source();
        return make_libarchive_source(kind);
    case ArchiveKind::Lha:
        return make_lha_source();
    default:
        return make_libarchive_source(kind);
    }
}
