// Identification of one tune candidate: what its bytes are, nothing more.
#pragma once

#include <cstdint>

#include "run/tune_buffer.h"
#include "scan/tune.h"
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

// What identify_tune found.
enum class TuneVerdict {
    Unread,   // no bytes to look at (no memory was to be had): nothing said
    Refused,  // a size no tune has (said)
    Foreign,  // not in the tune format (said)
    Tune,     // a tune: its crc, catalogue entry and status are set
};

// Looks at the tune's bytes: the size gate, the format test, the tune CRC,
// its catalogue entry and its status against the catalogue's release. join_parts, when given: a plain file that may be
// the first of numbered parts is joined with the rest first in that buffer,
// which holds the tune's bytes (and NAME.smd written).
// Refusals are said here, naming the file by its path from the start
// folder; what follows from the verdict is the caller's.
TuneVerdict identify_tune(Tune& tune, TuneBuffer* join_parts);

// True in the reading modes: list or scan (and the collect mode).
bool in_reading_mode();
