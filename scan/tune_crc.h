// The catalogue CRC of a PSID/RSID tune: header bytes 8..21, then the data
// from one byte after the data offset to the end of the file.
#pragma once

#include <cstdint>

// Data offset given by byte 7 (0x7C -> 124, 0x76 -> 118).
inline uint32_t tune_data_offset(const unsigned char* image) { return image[7] == 0x76 ? 118 : 124; }

// The tune CRC of an image of `size` bytes that carries the tune magic.
// Bytes of the data part beyond size are never read.
uint32_t tune_crc(const unsigned char* image, uint32_t size);
