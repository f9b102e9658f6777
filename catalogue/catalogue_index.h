// The CRC index of a catalogue: the one generated beside the built-in table,
// or one made when a catalogue file is loaded.
#pragma once

#include <cstdint>

#include "catalogue/name_tags.h"
#include "catalogue_size.h"  // generated: CatalogueSize

// Every entry's CRC with its index, ascending by CRC, then by index.
struct CatalogueIndexEntry {
    uint32_t crc;
    int32_t index;
};
extern const CatalogueIndexEntry BuiltinCatalogueIndex[BUILTIN_CATALOGUE_SIZE];
// The tags of the built-in table's names, counted when it was generated.
extern const CatalogueTally BuiltinCatalogueTally;
