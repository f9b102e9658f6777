// CRC-32 (the polynomial and the values of zlib's crc32) computed 64 bytes
// a step by carry-less multiplication where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

// As zlib's crc32(crc, data, size): the same value for the same bytes.
uint32_t crc32_folded(uint32_t crc, const unsigned char* data, size_t size);
