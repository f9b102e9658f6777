// The state of the RAR decoder for unpack version 29 (rar29_unpack.cpp),
// carried from member to member in solid archives. RarUnpackState holds it
// (made when the first member of this version comes).
#pragma once

#include <cstdint>
#include <vector>

#include "archives/rar29_filters.h"
#include "archives/rar29_input.h"
#include "archives/rar29_ppmd.h"

namespace rar29 {

constexpr uint32_t MAIN_SYMBOLS = 299;    // literals, controls, matches
constexpr uint32_t DIST_SYMBOLS = 60;
constexpr uint32_t LOW_DIST_SYMBOLS = 17;
constexpr uint32_t REPEAT_SYMBOLS = 28;
constexpr uint32_t TABLE_LENGTHS = MAIN_SYMBOLS + DIST_SYMBOLS + LOW_DIST_SYMBOLS + REPEAT_SYMBOLS;  // 404

struct State {
    // Window: a power of two of at least the member's dictionary.
    std::vector<unsigned char> window;
    uint32_t mask = 0;
    uint32_t write_pos = 0;   // where the next decoded byte goes
    uint32_t flush_pos = 0;   // bytes before it are handed out (or held by a filter)

    Input in;

    // LZ coder.
    bool tables_read = false;         // tables in force for the next member
    uint8_t previous_lengths[TABLE_LENGTHS] = {};
    Table main_table, dist_table, low_dist_table, repeat_table, bitlen_table;
    uint32_t old_dist[4] = {};
    uint32_t last_length = 0;
    uint32_t prev_low_dist = 0, low_dist_repeats = 0;

    // PPMd coder; ppm_block says which of the two codes the data is in.
    bool ppm_block = false;
    int ppm_escape = 2;
    Ppmd ppmd;

    Filters filters;

    // The member being decoded.
    uint64_t produced = 0;    // bytes written out (filtered), what the x86 filters count as offset
    uint32_t crc = 0;         // CRC-32 of the bytes within the unpacked size
    bool member_done = false; // the data said the member ends, or it cannot go on
};

}  // namespace rar29
