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
// Bit reading idiom: the input buffer holds 8 KiB of packed data; byte_pos
// and bit_pos (0..7) mark the next bit. peek16() takes the three bytes from
// byte_pos as a 24-bit big-endian number and keeps the 16 bits that start at
// bit_pos; skip(n) moves on by n bits; bits(n) is a peek of n bits and a skip.
// Before each step the byte position is checked against a threshold that
// leaves room for the step's longest bit string; past it the last 32 bytes
// move to the buffer's start and the rest is read afresh. The buffer is
// padded and everything past the valid bytes is zero, so a peek never reads
// outside it or reads stale data.
#include "archives/rar_unpack.h"

#include <cstring>

#include "archives/rar_audio.h"

RarDecoderState RarDecoder;

namespace {

RarDecoderState& D = RarDecoder;

// Refill thresholds of the byte position, and the refill's geometry.
constexpr uint32_t REFILL_MAIN = 8162;     // before each symbol of the main loop
constexpr uint32_t REFILL_TABLES = 8167;   // at the start of read_code_tables
constexpr uint32_t REFILL_LENGTHS = 8187;  // before each code-length symbol
constexpr uint32_t KEEP_BYTES = 32;        // bytes moved from the end to the start
constexpr uint32_t KEEP_FROM = RarDecoderState::INPUT_SIZE - KEEP_BYTES;  // 8160

constexpr uint32_t MAX_MATCH = 260;       // longest match
constexpr uint32_t FLUSH_ROOM = 270;      // flush when less free room than this
static_assert(FLUSH_ROOM > MAX_MATCH, "one pass must never overrun unflushed bytes");
constexpr uint32_t SYMBOL_NEW_TABLES = 269;
constexpr uint32_t AUDIO_NEW_TABLES = 256;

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

// The job being decoded and its packed-data source.
RarUnpackJob* Job = nullptr;

// --- Bit input ----------------------------------------------------------------

inline uint32_t peek16() {
    const unsigned char* p = D.input + D.byte_pos;
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v >> (8 - D.bit_pos)) & 0xFFFF;
}

inline void skip(uint32_t n) {
    D.bit_pos += n;
    D.byte_pos += D.bit_pos >> 3;
    D.bit_pos &= 7;
}

inline uint32_t bits(uint32_t n) {
    const uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
}

// Reads packed data to input[at..]; the fill level is the end of valid bytes
// and everything after it is zeroed.
void read_input(uint32_t at) {
    const uint32_t want = RarDecoderState::INPUT_SIZE - at;
    uint32_t got = 0;
    if (!D.input_ended) {
        got = Job->read_packed(Job->context, D.input + at, want);
        if (got > want) got = want;
        if (got < want) D.input_ended = true;
    }
    if (got > 0) D.fill = at + got;
    std::memset(D.input + D.fill, 0, sizeof D.input - D.fill);
}

void refill(uint32_t threshold) {
    if (D.byte_pos <= threshold) return;
    std::memmove(D.input, D.input + KEEP_FROM, KEEP_BYTES);
    D.byte_pos -= KEEP_FROM;
    // The moved bytes that were valid stay counted.
    D.fill = D.fill > KEEP_FROM ? D.fill - KEEP_FROM : 0;
    read_input(KEEP_BYTES);
}

// No bit of the member's packed data is left.
inline bool input_used_up() { return D.input_ended && D.byte_pos >= D.fill; }
// The last symbol took bits beyond the member's packed data: it is not used.
inline bool input_overrun() { return D.input_ended && uint64_t(D.byte_pos) * 8 + D.bit_pos > uint64_t(D.fill) * 8; }

// --- Huffman tables ---------------------------------------------------------------

uint32_t decode_symbol(const HuffmanTable& t) {
    const uint32_t v = peek16() & 0xFFFE;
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
    skip(b);
    uint32_t index = t.start[b] + ((v - t.limit[b - 1]) >> (16 - b));
    if (index >= t.symbol_count) index = 0;
    return t.symbols[index];
}

void read_code_tables() {
    refill(REFILL_TABLES);
    const uint32_t header = peek16();
    D.audio = (header & 0x8000) != 0;
    if (!(header & 0x4000)) std::memset(D.previous_lengths, 0, sizeof D.previous_lengths);
    skip(2);
    uint32_t count = RAR_LZ_LENGTHS;
    if (D.audio) {
        D.channels = ((header >> 12) & 3) + 1;
        if (D.current_channel >= D.channels) D.current_channel = 0;
        skip(2);
        count = RAR_AUDIO_SYMBOLS * D.channels;
    }

    uint8_t bitlen_lengths[RAR_BITLEN_SYMBOLS];
    for (uint8_t& len : bitlen_lengths) len = static_cast<uint8_t>(bits(4));
    build_huffman_table(bitlen_lengths, D.bitlen_table, RAR_BITLEN_SYMBOLS);

    uint8_t lengths[RAR_TABLE_LENGTHS] = {};
    uint32_t i = 0;
    while (i < count) {
        refill(REFILL_LENGTHS);
        const uint32_t s = decode_symbol(D.bitlen_table);
        if (s < 16) {
            lengths[i] = static_cast<uint8_t>((s + D.previous_lengths[i]) & 15);
            ++i;
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (s == 16) {
            run = 3 + bits(2);
            value = i > 0 ? lengths[i - 1] : 0;
        } else if (s == 17) {
            run = 3 + bits(3);
        } else {
            run = 11 + bits(7);
        }
        for (; run > 0 && i < count; --run) lengths[i++] = value;
    }

    if (D.audio) {
        for (uint32_t c = 0; c < D.channels; ++c)
            build_huffman_table(lengths + c * RAR_AUDIO_SYMBOLS, D.audio_table[c], RAR_AUDIO_SYMBOLS);
    } else {
        build_huffman_table(lengths, D.main_table, RAR_MAIN_SYMBOLS);
        build_huffman_table(lengths + RAR_MAIN_SYMBOLS, D.dist_table, RAR_DIST_SYMBOLS);
        build_huffman_table(lengths + RAR_MAIN_SYMBOLS + RAR_DIST_SYMBOLS, D.repeat_table, RAR_REPEAT_SYMBOLS);
    }
    std::memcpy(D.previous_lengths, lengths, sizeof lengths);
}

void read_trailing_tables() {
    if (D.fill < D.byte_pos + 5) return;
    if (D.audio) {
        if (decode_symbol(D.audio_table[D.current_channel]) == AUDIO_NEW_TABLES) read_code_tables();
    } else {
        if (decode_symbol(D.main_table) == SYMBOL_NEW_TABLES) read_code_tables();
    }
}

// --- Window -----------------------------------------------------------------

// Hands out the bytes from the flush position to the write position. Returns
// false when they would not fit into the output (nothing is copied then).
bool flush(const unsigned char* window) {
    bool fits = true;
    if (Job->deliver) {
        const uint32_t n = (D.write_pos - D.flush_pos) & RAR_WINDOW_MASK;
        if (uint64_t(Job->delivered) + n > Job->capacity) {
            fits = false;
        } else if (D.flush_pos <= D.write_pos) {
            std::memcpy(Job->output + Job->delivered, window + D.flush_pos, n);
        } else {
            const uint32_t tail = RAR_WINDOW_SIZE - D.flush_pos;
            std::memcpy(Job->output + Job->delivered, window + D.flush_pos, tail);
            std::memcpy(Job->output + Job->delivered + tail, window, D.write_pos);
        }
        if (fits) Job->delivered += n;
    }
    D.flush_pos = D.write_pos;
    return fits;
}

inline void copy_match(unsigned char* window, uint32_t distance, uint32_t length) {
    uint32_t dst = D.write_pos;
    uint32_t src = (dst - distance) & RAR_WINDOW_MASK;
    if (dst + length <= RAR_WINDOW_SIZE && src + length <= RAR_WINDOW_SIZE) {
        // Byte by byte: a distance below the length repeats the bytes just written.
        unsigned char* d = window + dst;
        const unsigned char* s = window + src;
        for (uint32_t k = 0; k < length; ++k) d[k] = s[k];
        D.write_pos = dst + length;
    } else {
        for (uint32_t k = 0; k < length; ++k) {
            window[dst] = window[src];
            dst = (dst + 1) & RAR_WINDOW_MASK;
            src = (src + 1) & RAR_WINDOW_MASK;
        }
        D.write_pos = dst;
    }
}

void reset_decoder(unsigned char* window) {
    D.current_channel = 0;
    reset_audio_state();
    std::memset(D.recent, 0, sizeof D.recent);
    D.recent_count = D.last_distance = D.last_length = 0;
    std::memset(D.previous_lengths, 0, sizeof D.previous_lengths);
    D.write_pos = D.flush_pos = 0;
    std::memset(window, 0, RAR_WINDOW_SIZE);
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

void rar_unpack(unsigned char* window, RarUnpackJob& job) {
    Job = &job;
    D.byte_pos = D.bit_pos = 0;
    D.fill = 0;
    D.input_ended = false;
    if (!job.continues) reset_decoder(window);
    read_input(0);
    if (!job.continues) read_code_tables();

    // Bytes still to produce, less one: the loop runs while it is not
    // negative. 64 bits wide, so sizes above 2 GiB are decoded too.
    int64_t remaining = int64_t(job.unpacked_size) - 1;
    while (remaining >= 0) {
        D.write_pos &= RAR_WINDOW_MASK;
        refill(REFILL_MAIN);
        if (input_used_up()) break;
        if (((D.flush_pos - D.write_pos) & RAR_WINDOW_MASK) < FLUSH_ROOM && D.flush_pos != D.write_pos) {
            if (!flush(window)) break;  // the output would overrun: stop here
        }

        if (D.audio) {
            const uint32_t s = decode_symbol(D.audio_table[D.current_channel]);
            if (input_overrun()) break;
            if (s == AUDIO_NEW_TABLES) {
                read_code_tables();
                continue;
            }
            window[D.write_pos] = predict_audio_byte(static_cast<int>(D.current_channel), s);
            D.write_pos = (D.write_pos + 1) & RAR_WINDOW_MASK;
            if (++D.current_channel >= D.channels) D.current_channel = 0;
            --remaining;
            continue;
        }

        const uint32_t s = decode_symbol(D.main_table);
        if (input_overrun()) break;
        if (s < 256) {
            window[D.write_pos] = static_cast<unsigned char>(s);
            D.write_pos = (D.write_pos + 1) & RAR_WINDOW_MASK;
            --remaining;
            continue;
        }
        if (s == SYMBOL_NEW_TABLES) {
            read_code_tables();
            continue;
        }

        uint32_t length, distance;
        if (s == 256) {
            length = D.last_length;
            distance = D.last_distance;
        } else if (s < 261) {
            distance = D.recent[(D.recent_count - (s - 256)) & 3];
            const uint32_t r = decode_symbol(D.repeat_table);
            length = LENGTH_BASE[r] + 2 + bits(LENGTH_BITS[r]);
            if (distance >= 0x101) ++length;
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
        } else if (s < SYMBOL_NEW_TABLES) {
            const uint32_t i = s - 261;
            distance = SHORT_BASE[i] + 1 + bits(SHORT_BITS[i]);
            length = 2;
        } else {
            const uint32_t i = s - 270;
            length = LENGTH_BASE[i] + 3 + bits(LENGTH_BITS[i]);
            const uint32_t d = decode_symbol(D.dist_table);
            distance = DIST_BASE[d] + 1 + bits(DIST_BITS[d]);
            if (distance >= 0x2000) ++length;
            if (distance >= 0x40000) ++length;
        }
        if (input_overrun()) break;
        D.recent[D.recent_count & 3] = distance;
        D.recent_count++;
        D.last_distance = distance;
        D.last_length = length;
        remaining -= length;
        copy_match(window, distance, length);
    }

    read_trailing_tables();
    flush(window);
    Job = nullptr;
}
