// Fuzz target: rar_list over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archives/rar_reader.h"
#include "rar_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_rar_fuzz_file(data, size)) return 0;
    RarMember* first = nullptr;
    const int count = rar_list(rar_fuzz_path(), &first);
    int seen = 0;
    for (RarMember* m = first; m; m = m->next, ++seen) {
        if (std::strlen(m->name) > 259 || m->name_length > 259) std::abort();
    }
    if (seen != count) std::abort();
    rar_free_list(first);
    return 0;
}
