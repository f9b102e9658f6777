// The CRC index generated beside the catalogue table.
#pragma once

#include <cstdint>

#include "catalogue_size.h"  // generated: CATALOGUE_SIZE

// Every entry's CRC with its index, ascending by CRC, then by index.
struct CatalogueIndexEntry {
    uint32_t crc;
    int32_t index;
};
extern const CatalogueIndexEntry CatalogueIndex[CATALOGUE_SIZE];
