// The RAR decoder for unpack versions 13 to 20.
//
// How it works
// ------------
// A member's packed data is a bit stream read from the most significant bit
// of each byte first. The decoder is always in one of two modes, chosen by the
// code tables it read last:
//
//   LZ mode     one main table codes literals (0..255), matches (256..268,
//               270..297) and the switch to new tables (269); matches take
//               their lengths and distances from a distance table, a repeat
//               length table and extra bits that follow the symbol.
//   audio mode  one table per channel (1..4 channels, interleaved byte by
//               byte) codes the error of a predictor (rar_audio.cpp) or, as
//               symbol 256, the switch to new tables.
//
// A table switch can change the mode. Code tables are sent as code lengths,
// themselves Huffman coded with a 19-symbol bit-length table, and either
// plain or added (modulo 16) to the lengths sent before. Decoded bytes go into
// a 1 MiB circular window; the bytes between the flush position and the write
// position are handed out (or, for a member nobody asked for, passed over)
// whenever the free room before the flush position falls below the longest
// match, and at the member's end. In a solid archive a member carries on with
// everything the previous member left (window, tables, mode, match history);
// the previous member may end with a table switch that gives the next
// member's first tables.
//
// Bits and window: rar_stream.h. Every step takes the decoder's state
// (RarUnpackState, rar_unpack.h) by reference as its first argument; it holds
// the member being decoded, the window, the input, the tables, the match
// history and the predictor.
#include "archives/rar_unpack.h"

#include <cstring>

#include "archives/rar15_unpack.h"
#include "archives/rar29_unpack.h"
#include "archives/rar_audio.h"
#include "archives/rar_stream.h"

namespace {

using namespace rar_stream;

// Refill thresholds of the byte position, and the refill's geometry.
constexpr uint32_t REFILL_MAIN = 8162;     // before each symbol of the main loop
constexpr uint32_t REFILL_TABLES = 8167;   // at the start of read_code_tables
constexpr uint32_t REFILL_LENGTHS = 8187;  // before each code-length symbol

constexpr uint32_t MAX_MATCH = 260;       // longest match
constexpr uint32_t FLUSH_ROOM = 270;      // flush when less free room than this
static_assert(FLUSH_ROOM > MAX_MATCH, "one pass must never overrun unflushed bytes");

// Main table symbols: 0..255 literals, then the matches.
constexpr uint32_t SYMBOL_LAST_MATCH = 256;    // the last match again
                                               // 257..260: one of the four recent distances
constexpr uint32_t SYMBOL_SHORT_MATCH = 261;   // 261..268: length 2, short distance
constexpr uint32_t SYMBOL_NEW_TABLES = 269;
constexpr uint32_t SYMBOL_LONG_MATCH = 270;    // 270..297: length and distance codes
constexpr uint32_t AUDIO_NEW_TABLES = 256;     // in an audio table

constexpr uint32_t REPEAT_MIN_LENGTH = 2;
constexpr uint32_t SHORT_MATCH_LENGTH = 2;
constexpr uint32_t LONG_MIN_LENGTH = 3;
// A match is one byte longer for each of these distances it reaches (a long
// match only for the last two).
constexpr uint32_t LENGTH_STEP_1 = 0x101;
constexpr uint32_t LENGTH_STEP_2 = 0x2000;
constexpr uint32_t LENGTH_STEP_3 = 0x40000;

// The code tables' header, the top bits of its first 16.
constexpr uint32_t TABLES_AUDIO = 0x8000;             // audio tables follow
constexpr uint32_t TABLES_ADD_TO_PREVIOUS = 0x4000;   // lengths add to the previous ones
constexpr uint32_t TABLES_HEADER_BITS = 2;
constexpr uint32_t TABLES_CHANNELS_SHIFT = 12;        // audio: channel count less one
constexpr uint32_t TABLES_CHANNELS_MASK = 3;
constexpr uint32_t TABLES_CHANNELS_BITS = 2;
constexpr uint32_t BITLEN_LENGTH_BITS = 4;            // each length of the bit-length table
// Bit-length symbols: 0..15 add to the previous length, then the runs.
constexpr uint32_t LENGTH_REPEAT_PREVIOUS = 16;       // 3..6 times the length before
constexpr uint32_t LENGTH_SHORT_ZEROS = 17;           // 3..10 zeros; 18: 11..138 zeros
// Trailing tables are looked for only with this many packed bytes left.
constexpr uint32_t TRAILING_TABLES_MIN_BYTES = 5;

constexpr uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t DIST_BASE[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t DIST_BITS[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                   7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                   15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// --- Huffman tables ---------------------------------------------------------------

uint32_t decode_symbol(RarUnpackState& s, const HuffmanTable& t) {
    const uint32_t v = peek16(s) & 0xFFFE;
    uint32_t b;
    if (v < t.limit[8]) {
        if (v < t.limit[4]) {
            if (v < t.limit[2])
                b = v < t.limit[1] ? 1 : 2;
            else
                b = v < t.limit[3] ? 3 : 4;
        } else {
            if (v < t.limit[6])
                b = v < t.limit[5] ? 5 : 6;
            else
                b = v < t.limit[7] ? 7 : 8;
        }
    } else {
        if (v < t.limit[12]) {
            if (v < t.limit[10])
                b = v < t.limit[9] ? 9 : 10;
            else
                b = v < t.limit[11] ? 11 : 12;
        } else {
            if (v < t.limit[14])
                b = v < t.limit[13] ? 13 : 14;
            else
                b = 15;
        }
    }
    skip(s, b);
    uint32_t index = t.start[b] + ((v - t.limit[b - 1]) >> (16 - b));
    if (index >= t.symbol_count) index = 0;
    return t.symbols[index];
}

void read_code_tables(RarUnpackState& s) {
    refill(s, REFILL_TABLES);
    const uint32_t header = peek16(s);
    s.audio = (header & TABLES_AUDIO) != 0;
    if (!(header & TABLES_ADD_TO_PREVIOUS)) std::memset(s.previous_lengths, 0, sizeof s.previous_lengths);
    skip(s, TABLES_HEADER_BITS);
    uint32_t count = RAR_LZ_LENGTHS;
    if (s.audio) {
        s.channels = ((header >> TABLES_CHANNELS_SHIFT) & TABLES_CHANNELS_MASK) + 1;
        if (s.current_channel >= s.channels) s.current_channel = 0;
        skip(s, TABLES_CHANNELS_BITS);
        count = RAR_AUDIO_SYMBOLS * s.channels;
    }

    uint8_t bitlen_lengths[RAR_BITLEN_SYMBOLS];
    for (uint8_t& len : bitlen_lengths) len = static_cast<uint8_t>(bits(s, BITLEN_LENGTH_BITS));
    build_huffman_table(bitlen_lengths, s.bitlen_table, RAR_BITLEN_SYMBOLS);

    uint8_t lengths[RAR_TABLE_LENGTHS] = {};
    uint32_t i = 0;
    while (i < count) {
        refill(s, REFILL_LENGTHS);
        const uint32_t symbol = decode_symbol(s, s.bitlen_table);
        if (symbol < LENGTH_REPEAT_PREVIOUS) {
            lengths[i] = static_cast<uint8_t>((symbol + s.previous_lengths[i]) & 15);
            ++i;
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (symbol == LENGTH_REPEAT_PREVIOUS) {
            run = 3 + bits(s, 2);
            value = i > 0 ? lengths[i - 1] : 0;
        } else if (symbol == LENGTH_SHORT_ZEROS) {
            run = 3 + bits(s, 3);
        } else {
            run = 11 + bits(s, 7);
        }
        for (; run > 0 && i < count; --run) lengths[i++] = value;
    }

    if (s.audio) {
        for (uint32_t c = 0; c < s.channels; ++c)
            build_huffman_table(lengths + c * RAR_AUDIO_SYMBOLS, s.audio_table[c], RAR_AUDIO_SYMBOLS);
    } else {
        build_huffman_table(lengths, s.main_table, RAR_MAIN_SYMBOLS);
        build_huffman_table(lengths + RAR_MAIN_SYMBOLS, s.dist_table, RAR_DIST_SYMBOLS);
        build_huffman_table(lengths + RAR_MAIN_SYMBOLS + RAR_DIST_SYMBOLS, s.repeat_table, RAR_REPEAT_SYMBOLS);
    }
    std::memcpy(s.previous_lengths, lengths, sizeof lengths);
}

void read_trailing_tables(RarUnpackState& s) {
    if (s.fill < s.byte_pos + TRAILING_TABLES_MIN_BYTES) return;
    if (s.audio) {
        if (decode_symbol(s, s.audio_table[s.current_channel]) == AUDIO_NEW_TABLES) read_code_tables(s);
    } else {
        if (decode_symbol(s, s.main_table) == SYMBOL_NEW_TABLES) read_code_tables(s);
    }
}


// This decoder's own state, as at the start of a run.
void reset_own(RarUnpackState& s) {
    s.current_channel = 0;
    s.audio = false;
    s.channels = 1;
    reset_audio_state(s.predictor);
    std::memset(s.previous_lengths, 0, sizeof s.previous_lengths);
}

}  // namespace

void build_huffman_table(const uint8_t* lengths, HuffmanTable& table, uint32_t count) {
    uint32_t per_length[16] = {};
    for (uint32_t i = 0; i < count; ++i) per_length[lengths[i] & 15]++;
    per_length[0] = 0;

    table.limit[0] = 0;
    table.start[0] = 0;
    uint32_t n = 0;
    for (int L = 1; L < 16; ++L) {
        n = 2 * (n + per_length[L]);
        const uint32_t limit = n << (15 - L);
        table.limit[L] = limit > 0xFFFF ? 0xFFFF : limit;
        table.start[L] = table.start[L - 1] + per_length[L - 1];
    }

    // Places an incomplete code leaves empty decode as symbol 0.
    std::memset(table.symbols, 0, sizeof table.symbols);
    uint32_t next[16];
    std::memcpy(next, table.start, sizeof next);
    for (uint32_t sym = 0; sym < count; ++sym) {
        const uint32_t len = lengths[sym] & 15;
        if (len != 0) table.symbols[next[len]++] = static_cast<uint16_t>(sym);
    }
    table.symbol_count = count;
}

void rar_unpack(RarUnpackState& s) {
    // The first member of this version in a solid run after members of
    // another has no tables to go on with: it starts its own state and match
    // history (the window carries on) and reads tables like a first member.
    const bool own_tables = s.continues && (s.started & RAR_DECODER_20) != 0;
    if (!s.continues) {
        reset_own(s);
        reset_window(s);
        s.started = RAR_DECODER_20;
    } else if (!own_tables) {
        reset_own(s);
        reset_history(s);
        if (!(s.started & RAR_DECODER_15)) reset_window(s);  // no member made the shared window yet
        s.started |= RAR_DECODER_20;
    }
    start_input(s);
    if (!own_tables) read_code_tables(s);

    // Bytes still to produce, less one: the loop runs while it is not
    // negative. 64 bits wide, so sizes above 2 GiB are decoded too.
    int64_t remaining = int64_t(s.unpacked_size) - 1;
    while (remaining >= 0) {
        s.write_pos &= RAR_WINDOW_MASK;
        refill(s, REFILL_MAIN);
        if (input_used_up(s)) break;
        if (((s.flush_pos - s.write_pos) & RAR_WINDOW_MASK) < FLUSH_ROOM && s.flush_pos != s.write_pos) {
            if (!flush(s)) break;  // the output would overrun: stop here
        }

        if (s.audio) {
            const uint32_t symbol = decode_symbol(s, s.audio_table[s.current_channel]);
            if (input_overrun(s)) break;
            if (symbol == AUDIO_NEW_TABLES) {
                read_code_tables(s);
                continue;
            }
            s.window[s.write_pos] = predict_audio_byte(s.predictor, static_cast<int>(s.current_channel), symbol);
            s.write_pos = (s.write_pos + 1) & RAR_WINDOW_MASK;
            if (++s.current_channel >= s.channels) s.current_channel = 0;
            --remaining;
            continue;
        }

        const uint32_t symbol = decode_symbol(s, s.main_table);
        if (input_overrun(s)) break;
        if (symbol < SYMBOL_LAST_MATCH) {
            s.window[s.write_pos] = static_cast<unsigned char>(symbol);
            s.write_pos = (s.write_pos + 1) & RAR_WINDOW_MASK;
            --remaining;
            continue;
        }
        if (symbol == SYMBOL_NEW_TABLES) {
            read_code_tables(s);
            continue;
        }

        uint32_t length, distance;
        if (symbol == SYMBOL_LAST_MATCH) {
            length = s.last_length;
            distance = s.last_distance;
        } else if (symbol < SYMBOL_SHORT_MATCH) {
            distance = s.recent[(s.recent_count - (symbol - SYMBOL_LAST_MATCH)) & 3];
            const uint32_t r = decode_symbol(s, s.repeat_table);
            length = LENGTH_BASE[r] + REPEAT_MIN_LENGTH + bits(s, LENGTH_BITS[r]);
            if (distance >= LENGTH_STEP_1) ++length;
            if (distance >= LENGTH_STEP_2) ++length;
            if (distance >= LENGTH_STEP_3) ++length;
        } else if (symbol < SYMBOL_NEW_TABLES) {
            const uint32_t i = symbol - SYMBOL_SHORT_MATCH;
            distance = SHORT_BASE[i] + 1 + bits(s, SHORT_BITS[i]);
            length = SHORT_MATCH_LENGTH;
        } else {
            const uint32_t i = symbol - SYMBOL_LONG_MATCH;
            length = LENGTH_BASE[i] + LONG_MIN_LENGTH + bits(s, LENGTH_BITS[i]);
            const uint32_t d = decode_symbol(s, s.dist_table);
            distance = DIST_BASE[d] + 1 + bits(s, DIST_BITS[d]);
            if (distance >= LENGTH_STEP_2) ++length;
            if (distance >= LENGTH_STEP_3) ++length;
        }
        if (input_overrun(s)) break;
        s.recent[s.recent_count & 3] = distance;
        s.recent_count++;
        s.last_distance = distance;
        s.last_length = length;
        remaining -= length;
        copy_match(s, distance, length);
    }

    read_trailing_tables(s);
    flush(s);
}

bool rar_decode_member(RarUnpackState& s, uint8_t unpack_version) {
    if (unpack_version == RAR_UNPACK_15) {
        rar15_unpack(s);
    } else if (unpack_version == RAR_UNPACK_29) {
        rar29_unpack(s);
    } else if (unpack_version >= RAR_UNPACK_MIN && unpack_version <= RAR_UNPACK_20) {
        rar_unpack(s);
    } else {
        return false;
    }
    return true;
}
