// The RAR decoder for unpack version 15.
//
// How it works
// ------------
// Version 15 sends no code tables. Every value is coded with one of a few
// fixed prefix codes (CODE_* below), and what a value means is looked up in
// a symbol list that the decoder reorders as it goes: each list keeps its
// symbols roughly in order of recent use, so the short codes go to the
// symbols seen most. After a symbol is used its count goes up, and it swaps
// places with the first symbol of the next-higher count; when a count would
// overflow, all counts are rescaled (rescale()). Running averages of recent
// places and lengths choose which fixed code reads the next value.
//
// The stream is a series of steps, each chosen by flag bits taken from flag
// bytes that are themselves coded like the rest (next_flag_byte()):
//
//   flag 1       a literal or a long match (whichever has been more frequent
//                lately: literal_weight against match_weight)
//   flag 0 1     the other of the two
//   flag 0 0     a short match: a short length code, then a short distance
//                from a list, or one of the last four distances, or the
//                last match again
//
// After a run of literals the decoder can switch to literal mode, where
// every step is a literal with no flags, until a literal escape leaves it (or
// carries a short match of its own).
//
// Bits and window: rar_stream.h (the bit input and window are shared with
// the version 20 decoder). Each step reads all its bits before it writes, and
// the main loop refills the input before each step; no step reads more than
// 8 bytes, well inside the 30 bytes of room a refill leaves.
#include "archives/rar15_unpack.h"

#include <cstring>

#include "archives/rar_stream.h"
#include "archives/rar_unpack_state.h"

namespace {

using namespace rar_stream;

constexpr uint32_t REFILL_MAIN = 8162;  // before each step of the main loop
constexpr uint32_t MAX_MATCH = 267;     // longest match (a long match: 255 + 3 + 1 + 8)
constexpr uint32_t FLUSH_ROOM = 270;    // flush when less free room than this
static_assert(FLUSH_ROOM > MAX_MATCH, "one step must never overrun unflushed bytes");

// --- Fixed prefix codes ------------------------------------------------------
//
// Each code is given by the first code length and the boundaries between
// lengths: a 16-bit peek (low four bits ignored) below limits[0] has the
// first length, below limits[1] the next, and so on; within a length, values
// count up from base[length]. limits end with 0xFFFF, above any peek.
struct FixedCode {
    uint32_t first_length;
    uint32_t limits[12];
    uint32_t base[13];
};

constexpr FixedCode CODE_LENGTH_1 = {2,
                                     {0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200,
                                      0xF200, 0xFFFF},
                                     {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr FixedCode CODE_LENGTH_2 = {3,
                                     {0xA000, 0xC000, 0xD000, 0xE000, 0xEA00, 0xEE00, 0xF000, 0xF200, 0xF240,
                                      0xFFFF},
                                     {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr FixedCode CODE_PLACE_0 = {4,
                                    {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF},
                                    {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr FixedCode CODE_PLACE_1 = {5,
                                    {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF},
                                    {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr FixedCode CODE_PLACE_2 = {5,
                                    {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF},
                                    {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr FixedCode CODE_PLACE_3 = {6,
                                    {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF},
                                    {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr FixedCode CODE_PLACE_4 = {8,
                                    {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// The short-match length codes, as the top bits of a byte: the code of
// length index i is SHORT_CODE[i] in its top SHORT_BITS[i] bits. The one at
// SHORT_ALT_INDEX is one bit longer while short_len_alt is set. Indexes 0..8
// are lengths, 9 the last match again, 10..13 one of the four last
// distances, 14 a long-distance short match.
constexpr uint32_t SHORT_CODES = 15;
constexpr uint8_t SHORT_BITS_1[SHORT_CODES] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4};
constexpr uint8_t SHORT_CODE_1[SHORT_CODES] = {0x00, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE,
                                               0xFF, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0};
constexpr uint32_t SHORT_ALT_INDEX_1 = 1;
constexpr uint8_t SHORT_BITS_2[SHORT_CODES] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4};
constexpr uint8_t SHORT_CODE_2[SHORT_CODES] = {0x00, 0x40, 0x60, 0xA0, 0xD0, 0xE0, 0xF0, 0xF8,
                                               0xFC, 0xC0, 0x80, 0x90, 0x98, 0x9C, 0xB0};
constexpr uint32_t SHORT_ALT_INDEX_2 = 3;
constexpr uint32_t SHORT_REPEAT_LAST = 9;
constexpr uint32_t SHORT_FAR = 14;
constexpr uint32_t SHORT_TABLE_SWITCH_AVR = 37;  // avr_ln1 from which the second code is used

// Long-match length and distance.
constexpr uint32_t FAR_DISTANCE_FLAG = 0x8000;
constexpr uint32_t FAR_MIN_LENGTH = 5;
constexpr uint32_t RECENT_MIN_LENGTH = 2;
constexpr uint32_t SHORT_MIN_LENGTH = 2;
constexpr uint32_t LONG_MIN_LENGTH = 3;
constexpr uint32_t LITERAL_ESCAPE_MIN_LENGTH = 3;
constexpr uint32_t SWITCH_SHORT_CODE_LENGTH = 0x101;  // with index 10: toggles short_len_alt
constexpr uint32_t NEAR_DISTANCE = 256;               // up to here a long match is 8 longer
constexpr uint32_t MAX_DIST3_LOW = 0x2001;
constexpr uint32_t MAX_DIST3_HIGH = 0x7F00;

// Weights of literals against long matches.
constexpr uint32_t WEIGHT_START = 0x80;
constexpr uint32_t WEIGHT_STEP = 16;
constexpr uint32_t WEIGHT_RESET = 0x90;
constexpr uint32_t WEIGHT_MAX = 0xFF;

constexpr uint32_t LITERAL_MODE_RUN = 16;   // literals in a row before literal mode can start
constexpr uint32_t LITERAL_COUNT_MAX = 0xA1;
constexpr uint32_t AVR_PLC_START = 0x3500;

// --- Codes and lists -------------------------------------------------------------

uint32_t decode_fixed(RarUnpackState& s, const FixedCode& code) {
    const uint32_t v = peek16(s) & 0xFFF0;
    uint32_t length = code.first_length;
    uint32_t i = 0;
    while (code.limits[i] <= v) {
        ++i;
        ++length;
    }
    skip(s, length);
    return ((v - (i ? code.limits[i - 1] : 0)) >> (16 - length)) + code.base[length];
}

// Zeroes every use count and spreads the list's places over eight bands of
// 32, the first band counted highest.
void rescale(uint16_t* list, uint8_t* place) {
    for (int band = 7; band >= 0; --band)
        for (int k = 0; k < 32; ++k, ++list) *list = static_cast<uint16_t>((*list & ~0xFF) | band);
    std::memset(place, 0, 256);
    for (int band = 6; band >= 0; --band) place[band] = static_cast<uint8_t>((7 - band) * 32);
}

void init_lists(Rar15State& t) {
    for (uint32_t i = 0; i < 256; ++i) {
        t.ch_set[i] = t.ch_set_b[i] = static_cast<uint16_t>(i << 8);
        t.ch_set_a[i] = static_cast<uint16_t>(i);
        t.ch_set_c[i] = static_cast<uint16_t>(((0u - i) & 0xFF) << 8);
    }
    std::memset(t.place, 0, sizeof t.place);
    std::memset(t.place_b, 0, sizeof t.place_b);
    std::memset(t.place_c, 0, sizeof t.place_c);
    rescale(t.ch_set_b, t.place_b);
}

// This decoder's own lists and averages, as at the start of a run.
void reset_own(RarUnpackState& s) {
    Rar15State& t = s.v15;
    init_lists(t);
    t.avr_plc_b = t.avr_ln1 = t.avr_ln2 = t.avr_ln3 = 0;
    t.literal_run = 0;
    t.short_len_alt = false;
    t.avr_plc = AVR_PLC_START;
    t.max_dist3 = MAX_DIST3_LOW;
    t.literal_weight = t.match_weight = WEIGHT_START;
}

void reset(RarUnpackState& s) {
    reset_own(s);
    reset_window(s);
}

inline void remember(RarUnpackState& s, uint32_t distance, uint32_t length) {
    s.recent[s.recent_count & 3] = distance;
    s.recent_count++;
    s.last_distance = distance;
    s.last_length = length;
}

inline void copy_string(RarUnpackState& s, uint32_t distance, uint32_t length, int64_t& remaining) {
    remaining -= length;
    copy_match(s, distance, length);
}

void next_flag_byte(RarUnpackState& s) {
    Rar15State& t = s.v15;
    const uint32_t at = decode_fixed(s, CODE_PLACE_2);
    if (at >= 256) return;  // a place no list has: the old flags stay
    uint32_t entry, to;
    for (;;) {
        entry = t.ch_set_c[at];
        t.flag_bits = entry >> 8;
        to = t.place_c[entry++ & 0xFF]++;
        if (entry & 0xFF) break;
        rescale(t.ch_set_c, t.place_c);
    }
    t.ch_set_c[at] = t.ch_set_c[to];
    t.ch_set_c[to] = static_cast<uint16_t>(entry);
}

// Takes the next flag bit, fetching a new flag byte when the current one is
// used up.
inline bool next_flag(RarUnpackState& s) {
    Rar15State& t = s.v15;
    if (--t.flags_left < 0) {
        next_flag_byte(s);
        t.flags_left = 7;
    }
    const bool set = (t.flag_bits & 0x80) != 0;
    t.flag_bits <<= 1;
    return set;
}

// --- Steps ---------------------------------------------------------------------

void short_match(RarUnpackState& s, int64_t& remaining) {
    Rar15State& t = s.v15;
    t.literal_run = 0;
    uint32_t field = peek16(s);
    if (t.repeat_count == 2) {
        skip(s, 1);
        if (field >= 0x8000) {
            copy_string(s, s.last_distance, s.last_length, remaining);
            return;
        }
        field <<= 1;
        t.repeat_count = 0;
    }
    field = (field >> 8) & 0xFF;

    const bool second = t.avr_ln1 >= SHORT_TABLE_SWITCH_AVR;
    const uint8_t* code_bits = second ? SHORT_BITS_2 : SHORT_BITS_1;
    const uint8_t* codes = second ? SHORT_CODE_2 : SHORT_CODE_1;
    const uint32_t alt = second ? SHORT_ALT_INDEX_2 : SHORT_ALT_INDEX_1;
    uint32_t index = 0, width = 0;
    for (; index < SHORT_CODES; ++index) {
        width = index == alt ? (t.short_len_alt ? 4u : 3u) : code_bits[index];
        if (((field ^ codes[index]) & (0xFFu & ~(0xFFu >> width))) == 0) break;
    }
    if (index == SHORT_CODES) index = 0, width = code_bits[0];  // cannot happen: both codes are complete
    skip(s, width);

    if (index >= SHORT_REPEAT_LAST) {
        if (index == SHORT_REPEAT_LAST) {
            t.repeat_count++;
            copy_string(s, s.last_distance, s.last_length, remaining);
            return;
        }
        t.repeat_count = 0;
        if (index == SHORT_FAR) {
            const uint32_t length = decode_fixed(s, CODE_LENGTH_2) + FAR_MIN_LENGTH;
            const uint32_t distance = (peek16(s) >> 1) | FAR_DISTANCE_FLAG;
            skip(s, 15);
            s.last_length = length;
            s.last_distance = distance;
            copy_string(s, distance, length, remaining);
            return;
        }
        const uint32_t distance = s.recent[(s.recent_count - (index - SHORT_REPEAT_LAST)) & 3];
        uint32_t length = decode_fixed(s, CODE_LENGTH_1) + RECENT_MIN_LENGTH;
        if (length == SWITCH_SHORT_CODE_LENGTH && index == SHORT_REPEAT_LAST + 1) {
            t.short_len_alt = !t.short_len_alt;
            return;
        }
        if (distance > NEAR_DISTANCE) ++length;
        if (distance >= t.max_dist3) ++length;
        remember(s, distance, length);
        copy_string(s, distance, length, remaining);
        return;
    }

    t.repeat_count = 0;
    t.avr_ln1 += index;
    t.avr_ln1 -= t.avr_ln1 >> 4;
    const uint32_t at = decode_fixed(s, CODE_PLACE_2) & 0xFF;
    uint32_t distance = t.ch_set_a[at];
    if (at > 0) {
        t.ch_set_a[at] = t.ch_set_a[at - 1];
        t.ch_set_a[at - 1] = static_cast<uint16_t>(distance);
    }
    ++distance;
    const uint32_t length = index + SHORT_MIN_LENGTH;
    remember(s, distance, length);
    copy_string(s, distance, length, remaining);
}

void long_match(RarUnpackState& s, int64_t& remaining) {
    Rar15State& t = s.v15;
    t.literal_run = 0;
    t.match_weight += WEIGHT_STEP;
    if (t.match_weight > WEIGHT_MAX) {
        t.match_weight = WEIGHT_RESET;
        t.literal_weight >>= 1;
    }
    const uint32_t old_avr2 = t.avr_ln2;

    uint32_t length;
    uint32_t field = peek16(s);
    if (t.avr_ln2 >= 122) {
        length = decode_fixed(s, CODE_LENGTH_2);
    } else if (t.avr_ln2 >= 64) {
        length = decode_fixed(s, CODE_LENGTH_1);
    } else if (field < 0x100) {
        length = field;
        skip(s, 16);
    } else {
        for (length = 0; ((field << length) & 0x8000) == 0; ++length) {
        }
        skip(s, length + 1);
    }
    t.avr_ln2 += length;
    t.avr_ln2 -= t.avr_ln2 >> 5;

    uint32_t at;
    if (t.avr_plc_b > 0x28FF)
        at = decode_fixed(s, CODE_PLACE_2);
    else if (t.avr_plc_b > 0x6FF)
        at = decode_fixed(s, CODE_PLACE_1);
    else
        at = decode_fixed(s, CODE_PLACE_0);
    t.avr_plc_b += at;
    t.avr_plc_b -= t.avr_plc_b >> 8;

    uint32_t entry, to;
    for (;;) {
        entry = t.ch_set_b[at & 0xFF];
        to = t.place_b[entry++ & 0xFF]++;
        if (entry & 0xFF) break;
        rescale(t.ch_set_b, t.place_b);
    }
    t.ch_set_b[at & 0xFF] = t.ch_set_b[to];
    t.ch_set_b[to] = static_cast<uint16_t>(entry);

    const uint32_t distance = ((entry & 0xFF00) | (peek16(s) >> 8)) >> 1;
    skip(s, 7);

    const uint32_t old_avr3 = t.avr_ln3;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= t.max_dist3) {
            t.avr_ln3++;
            t.avr_ln3 -= t.avr_ln3 >> 8;
        } else if (t.avr_ln3 > 0) {
            t.avr_ln3--;
        }
    }
    length += LONG_MIN_LENGTH;
    if (distance >= t.max_dist3) ++length;
    if (distance <= NEAR_DISTANCE) length += 8;
    t.max_dist3 = (old_avr3 > 0xB0 || (t.avr_plc >= 0x2A00 && old_avr2 < 0x40)) ? MAX_DIST3_HIGH : MAX_DIST3_LOW;
    remember(s, distance, length);
    copy_string(s, distance, length, remaining);
}

void literal(RarUnpackState& s, int64_t& remaining) {
    Rar15State& t = s.v15;
    uint32_t field = peek16(s);
    uint32_t at;
    if (t.avr_plc > 0x75FF)
        at = decode_fixed(s, CODE_PLACE_4);
    else if (t.avr_plc > 0x5DFF)
        at = decode_fixed(s, CODE_PLACE_3);
    else if (t.avr_plc > 0x35FF)
        at = decode_fixed(s, CODE_PLACE_2);
    else if (t.avr_plc > 0x0DFF)
        at = decode_fixed(s, CODE_PLACE_1);
    else
        at = decode_fixed(s, CODE_PLACE_0);
    at &= 0xFF;

    if (t.literal_mode) {
        // Place 0 is the escape; the symbol at place 0 is coded as 256.
        if (at == 0 && field > 0xFFF) at = 0x100;
        if (at == 0) {
            field = peek16(s);
            skip(s, 1);
            if (field & 0x8000) {
                t.literal_run = 0;
                t.literal_mode = false;
                return;
            }
            const uint32_t length = (field & 0x4000) ? LITERAL_ESCAPE_MIN_LENGTH + 1 : LITERAL_ESCAPE_MIN_LENGTH;
            skip(s, 1);
            uint32_t distance = decode_fixed(s, CODE_PLACE_2);
            distance = (distance << 5) | (peek16(s) >> 11);
            skip(s, 5);
            copy_string(s, distance, length, remaining);
            return;
        }
        --at;
    } else if (t.literal_run++ >= LITERAL_MODE_RUN && t.flags_left == 0) {
        t.literal_mode = true;
    }
    t.avr_plc += at;
    t.avr_plc -= t.avr_plc >> 8;
    t.literal_weight += WEIGHT_STEP;
    if (t.literal_weight > WEIGHT_MAX) {
        t.literal_weight = WEIGHT_RESET;
        t.match_weight >>= 1;
    }

    s.window[s.write_pos] = static_cast<unsigned char>(t.ch_set[at] >> 8);
    s.write_pos = (s.write_pos + 1) & RAR_WINDOW_MASK;
    --remaining;

    uint32_t entry, to;
    for (;;) {
        entry = t.ch_set[at];
        to = t.place[entry++ & 0xFF]++;
        if ((entry & 0xFF) <= LITERAL_COUNT_MAX) break;
        rescale(t.ch_set, t.place);
    }
    t.ch_set[at] = t.ch_set[to];
    t.ch_set[to] = static_cast<uint16_t>(entry);
}

}  // namespace

void rar15_unpack(RarUnpackState& s) {
    Rar15State& t = s.v15;
    if (!s.continues) {
        reset(s);
        s.started = RAR_DECODER_15;
    } else if (!(s.started & RAR_DECODER_15)) {
        // The first member of this version in a solid run after members of
        // another: the window carries on, the lists and matches start afresh.
        reset_own(s);
        reset_history(s);
        if (!(s.started & RAR_DECODER_20)) reset_window(s);  // no member made the shared window yet
        s.started |= RAR_DECODER_15;
    }
    t.flags_left = 0;
    t.flag_bits = 0;
    t.literal_mode = false;
    t.repeat_count = 0;
    start_input(s);

    // Bytes still to produce, less one: the loop runs while it is not negative.
    int64_t remaining = int64_t(s.unpacked_size) - 1;
    if (remaining >= 0) {
        next_flag_byte(s);
        t.flags_left = 8;
    }
    while (remaining >= 0) {
        s.write_pos &= RAR_WINDOW_MASK;
        refill(s, REFILL_MAIN);
        if (input_used_up(s) || input_overrun(s)) break;
        if (((s.flush_pos - s.write_pos) & RAR_WINDOW_MASK) < FLUSH_ROOM && s.flush_pos != s.write_pos) {
            if (!flush(s)) break;  // the output would overrun: stop here
        }
        if (t.literal_mode) {
            literal(s, remaining);
            continue;
        }
        const bool literal_first = t.match_weight <= t.literal_weight;
        if (next_flag(s)) {
            if (literal_first)
                literal(s, remaining);
            else
                long_match(s, remaining);
        } else if (next_flag(s)) {
            if (literal_first)
                long_match(s, remaining);
            else
                literal(s, remaining);
        } else {
            short_match(s, remaining);
        }
    }
    flush(s);
}
