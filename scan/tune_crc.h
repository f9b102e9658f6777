// The catalogue CRC of a PSID/RSID tune: header bytes 8..21, then the data
// from one byte after the data offset to the end of the file.
#pragma once

#include <cstdint>

// The tune CRC of an image of `size` bytes that carries the tune magic.
// Bytes of the data part beyond size are never read.
uint32_t tune_crc(const unsigned char* image, uint32_t size);
