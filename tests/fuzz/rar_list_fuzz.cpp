// Fuzz target: rar_list over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archives/rar_reader.h"
#include "rar_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_rar_fuzz_file(data, size)) return 0;
    RarArchive* archive = rar_new();
    if (!archive) return 0;
    RarMember* first = nullptr;
    const ArchiveStatus status = rar_list(archive, rar_fuzz_path(), &first);
    if (status != ArchiveStatus::Ok && first) std::abort();
    for (RarMember* m = first; m; m = m->next) {
        if (std::strlen(m->name) > RAR_NAME_MAX_BYTES || m->name_length > RAR_NAME_MAX_BYTES) std::abort();
    }
    rar_free_list(first);
    rar_delete(archive);
    return 0;
}
