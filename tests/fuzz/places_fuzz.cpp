// Fuzz target: any bytes read as the places file TidyPSID.db.places, then
// written back: what was read must come back as it was read.
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/collection_places.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init_catalogue(), true);
    (void)ready;
    clear_places();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool whole = add_places_bytes(bytes);
    std::string again = places_bytes();
    clear_places();
    if (!add_places_bytes(again) || places_bytes() != again) __builtin_trap();
    (void)whole;
    return 0;
}
