// The bit reader of the ZIP decoders (Deflate64, shrink, reduce, implode).
//
// These formats pack their fields from the low bit of each byte up. The
// reader holds the next bits in `bits`, the next one lowest, `count` of
// them valid; need(n) tops them up a byte at a time from the source to at
// least n (no step of any of the decoders needs more than 32), and past the
// end of the source feeds zero bytes, counted in `padding`. A stream read
// into that padding was cut short: each decoder checks within_source() at
// its end, and at every step once the padding exceeds what one step can
// read. The source hands its bytes in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>

// A decoder's state begins with this (its first base).
struct BitInput {
    // Gives the next piece of the packed stream and its length; 0 at its end.
    using Source = size_t (*)(void* context, const unsigned char** piece);
    Source source = nullptr;
    void* context = nullptr;
    const unsigned char* piece = nullptr;  // the rest of the source's last piece
    size_t piece_left = 0;
    bool source_ended = false;

    uint64_t bits = 0;     // the next bits, the next one lowest
    unsigned count = 0;    // valid bits in `bits`
    unsigned padding = 0;  // zero bytes fed past the end of the source
};

namespace bit_input {

inline unsigned next_byte(BitInput& s) {
    while (s.piece_left == 0 && !s.source_ended) {
        s.piece_left = s.source(s.context, &s.piece);
        if (s.piece_left == 0) s.source_ended = true;
    }
    if (s.piece_left == 0) {
        s.padding++;
        return 0;
    }
    s.piece_left--;
    return *s.piece++;
}

inline void need(BitInput& s, unsigned n) {
    while (s.count < n) {
        s.bits |= static_cast<uint64_t>(next_byte(s)) << s.count;
        s.count += 8;
    }
}

inline uint32_t take(BitInput& s, unsigned n) {
    need(s, n);
    const uint32_t value = static_cast<uint32_t>(s.bits & ((uint64_t{1} << n) - 1));
    s.bits >>= n;
    s.count -= n;
    return value;
}

// True while every bit used so far came from the source.
inline bool within_source(const BitInput& s) { return s.padding * 8 <= s.count; }

}  // namespace bit_input
