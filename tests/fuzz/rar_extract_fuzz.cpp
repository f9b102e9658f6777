// Fuzz target: rar_extract of every listed member (and of a name that is
// not there) over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archives/rar_reader.h"
#include "rar_fuzz_file.h"

namespace {
constexpr uint32_t MAX_MEMBER = 1 << 20;  // members claiming more are not unpacked
constexpr int MAX_EXTRACTIONS = 6;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_rar_fuzz_file(data, size)) return 0;
    const char* path = rar_fuzz_path();
    RarArchive* archive = rar_new();
    if (!archive) return 0;
    RarMember* first = nullptr;
    rar_list(archive, path, &first);
    std::vector<std::string> names;
    for (RarMember* m = first; m && names.size() < MAX_EXTRACTIONS; m = m->next) names.push_back(m->name);
    names.push_back("no such member");
    rar_free_list(first);

    for (const std::string& name : names) {
        unsigned char* out = nullptr;
        uint32_t out_size = 0;
        const bool ok = rar_extract(archive, path, name.c_str(), &out, &out_size, MAX_MEMBER) == ArchiveStatus::Ok;
        if (ok) {
            if (!out || out_size > MAX_MEMBER) std::abort();
            // Every delivered byte is readable.
            volatile unsigned char sink = 0;
            for (uint32_t i = 0; i < out_size; ++i) sink = sink ^ out[i];
            (void)sink;
        } else if (out || out_size) {
            std::abort();
        }
        std::free(out);
    }
    rar_delete(archive);
    return 0;
}
