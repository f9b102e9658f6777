// Fuzz target: any text read as the have-list PSIDHave.txt.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/collection_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init_catalogue(), true);
    (void)ready;
    memset(HaveCounts, 0, sizeof *HaveCounts * static_cast<size_t>(CatalogueSize));
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : fopen("/dev/null", "r");
    if (!f) return 0;
    read_have_list(f);
    fclose(f);
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i] != 0 && HaveCounts[i] != 1) __builtin_trap();
    return 0;
}
