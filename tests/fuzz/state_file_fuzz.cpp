// Fuzz target: any bytes read as the state file TidyPSID.db. The memory
// the reader holds never follows the input (at most STATE_MAX_RECORDS
// records), a file read whole is the file its records would be written
// as, and what is read, written again, reads whole.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/collection_state.h"
#include "catalogue/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init_catalogue(), true);
    (void)ready;
    memset(HaveCounts, 0, sizeof *HaveCounts * static_cast<size_t>(CatalogueSize));
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!f) return 0;
    clear_unknown_state_crcs();
    read_state_stream(f);
    fclose(f);
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i] != 0 && HaveCounts[i] != 1) __builtin_trap();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StateBytes read = parse_state_bytes(bytes);
    if (read.crcs.size() > STATE_MAX_RECORDS) __builtin_trap();
    bool sealed = size >= 8 && data[5] == 1;
    if (read.fault.empty() && sealed && state_bytes(read.crcs).substr(8) != bytes.substr(8)) __builtin_trap();
    StateBytes again = parse_state_bytes(state_bytes(read.crcs));
    if (!again.fault.empty() || again.crcs != read.crcs) __builtin_trap();
    return 0;
}
