// Fuzz target: any bytes read as the catalogue file TidyPSID.cat, whole and
// in two pieces split where the first byte says; both readings must agree,
// and a file taken as sound must keep every rule.
#include <cstdint>
#include <cstring>

#include "catalogue/canonical_name.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"

static bool read_all(const char* data, size_t size, size_t split, CatalogueFile& out) {
    CatalogueFileReader reader(out);
    if (split > size) split = size;
    return reader.feed(data, split) && reader.feed(data + split, size - split) && reader.finish();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    CatalogueFile whole, split;
    bool ok = read_all(text, size, size, whole);
    bool ok_split = read_all(text, size, size ? data[0] : 0, split);
    if (ok != ok_split) __builtin_trap();
    if (!ok) return 0;
    if (whole.entries.size() != split.entries.size() || whole.entries.empty()) __builtin_trap();
    for (size_t i = 0; i < whole.entries.size(); i++) {
        const char* e = whole.entries[i];
        if (strcmp(e, split.entries[i]) != 0 || strlen(e) < 11 || e[8] != ' ' || name_fault(e + 9)) __builtin_trap();
    }
    for (size_t k = 1; k < whole.index.size(); k++)
        if (whole.index[k - 1].crc >= whole.index[k].crc) __builtin_trap();

    // In use, every entry is found by its own CRC.
    use_catalogue(&whole, "fuzz");
    for (int i = 0; i < CatalogueSize; i++)
        if (find_entry_by_crc_text(Catalogue[i]) != i) __builtin_trap();
    use_catalogue(nullptr);
    return 0;
}
