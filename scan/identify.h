// Identification of one candidate held in ImageBuffer.
#pragma once

#include <cstdint>

#include "scan/tune_header.h"

// The size gate, before anything is read: no tune is smaller than a header
// with data offset 118 and a load address of its own followed by one byte
// of data, and none is larger than its 124-byte header, an address and 64
// KiB of data (with room to spare). Once the header is known, a tune is
// also refused when it is smaller than tune_smallest_size.
constexpr uint32_t MIN_IMAGE_SIZE = DATA_OFFSET_118 + 1;
constexpr uint32_t MAX_IMAGE_SIZE = 66559;

// Whether identification takes a tune of `size` bytes whose header it
// accepted (has_tune_magic): within the gate and no smaller than its header
// asks.
inline bool tune_size_accepted(const unsigned char* image, uint64_t size) {
    return size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE && size >= tune_smallest_size(image);
}

// size valid bytes in ImageBuffer, name as found on disk (archive's name for
// members). archive_extension: for a member of an archive, the extension the
// archive keeps when renamed; null for a plain file.
void identify_image(uint32_t size, const char* name, const char* archive_extension = nullptr);

// True in the reading modes: list or scan (and the collect mode).
bool in_reading_mode();

// Closes the scan log if it is open (end of run).
void close_scan_log();
