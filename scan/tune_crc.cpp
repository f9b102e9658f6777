// The one tune CRC routine, shared by identification and the catalogue
// generator.
#include "scan/tune_crc.h"

#include <zlib.h>

#include "scan/crc32_folded.h"
#include "scan/tune_header.h"

uint32_t tune_crc(const unsigned char* image, uint32_t size) {
    uLong crc = crc32(0L, image + CRC_HEADER_AT, CRC_HEADER_SIZE);
    uint32_t start = tune_data_offset(image) + 1;  // the byte at the data offset is left out
    if (size > start) crc = crc32_folded(static_cast<uint32_t>(crc), image + start, size - start);
    return static_cast<uint32_t>(crc);
}
