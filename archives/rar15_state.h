// The state of the RAR decoder for unpack version 15 (rar15_unpack.cpp).
#pragma once

#include <cstdint>

// The version 15 decoder's own state; the member, the window, the bit input
// and the match history are the ones in RarUnpackState, which holds this as
// its member v15. Carried from member to member in solid archives.
struct Rar15State {
    // Symbol lists ordered by how often each symbol was seen lately: the high
    // byte of an entry is the symbol, the low byte its use count since the
    // last rescaling. ch_set: literals; ch_set_a: short distances; ch_set_b:
    // high bytes of long distances; ch_set_c: flag bytes.
    uint16_t ch_set[256], ch_set_a[256], ch_set_b[256], ch_set_c[256];
    // For each use count, the place in the list where the next symbol that
    // reaches it moves to.
    uint8_t place[256], place_b[256], place_c[256];
    uint32_t flag_bits;    // the current flag byte, next flag at bit 7
    int flags_left;        // flags still in flag_bits
    // Running averages that choose among the fixed codes.
    uint32_t avr_plc, avr_plc_b, avr_ln1, avr_ln2, avr_ln3;
    uint32_t literal_weight, match_weight;  // which of literal and long match gets the short flag
    uint32_t max_dist3;                     // distances from here on make a long match one longer
    uint32_t literal_run;                   // literals in a row, towards the literal-only mode
    uint32_t repeat_count;                  // repeats of the last match in a row
    bool literal_mode;                      // literal-only mode: every step is a literal or its escape
    bool short_len_alt;                     // the one switchable short-match code length
};
