// The bit input and the window that the RAR decoders (unpack versions 13 to
// 20, and 15) share; both keep them in RarUnpackState.
//
// Bit reading idiom: the input buffer holds 8 KiB of packed data; byte_pos
// and bit_pos (0..7) mark the next bit, read from the most significant bit of
// each byte first. peek16() takes the three bytes from byte_pos as a 24-bit
// big-endian number and keeps the 16 bits that start at bit_pos; skip(n)
// moves on by n bits; bits(n) is a peek of n bits and a skip. Before each
// step a decoder checks the byte position against a threshold that leaves
// room for the step's longest bit string (refill()); past it the last 32
// bytes move to the buffer's start and the rest is read afresh. The buffer is
// padded and everything past the valid bytes is zero, so a peek never reads
// outside it or reads stale data.
//
// Decoded bytes go into a 1 MiB circular window; the bytes between the flush
// position and the write position are handed out (or, for a member nobody
// asked for, passed over) by flush().
#pragma once

#include <cstdint>
#include <cstring>

#include "archives/rar_unpack_state.h"

namespace rar_stream {

constexpr uint32_t KEEP_BYTES = 32;  // bytes moved from the end to the start
constexpr uint32_t KEEP_FROM = RarUnpackState::INPUT_SIZE - KEEP_BYTES;  // 8160

inline uint32_t peek16(const RarUnpackState& s) {
    const unsigned char* p = s.input + s.byte_pos;
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v >> (8 - s.bit_pos)) & 0xFFFF;
}

inline void skip(RarUnpackState& s, uint32_t n) {
    s.bit_pos += n;
    s.byte_pos += s.bit_pos >> 3;
    s.bit_pos &= 7;
}

inline uint32_t bits(RarUnpackState& s, uint32_t n) {
    const uint32_t v = peek16(s) >> (16 - n);
    skip(s, n);
    return v;
}

// Reads packed data to input[at..]; the fill level is the end of valid bytes
// and everything after it is zeroed.
inline void read_input(RarUnpackState& s, uint32_t at) {
    const uint32_t want = RarUnpackState::INPUT_SIZE - at;
    uint32_t got = 0;
    if (!s.input_ended) {
        got = s.read_packed(s.context, s.input + at, want);
        if (got > want) got = want;
        if (got < want) s.input_ended = true;
    }
    if (got > 0) s.fill = at + got;
    std::memset(s.input + s.fill, 0, sizeof s.input - s.fill);
}

inline void refill(RarUnpackState& s, uint32_t threshold) {
    if (s.byte_pos <= threshold) return;
    std::memmove(s.input, s.input + KEEP_FROM, KEEP_BYTES);
    s.byte_pos -= KEEP_FROM;
    // The moved bytes that were valid stay counted.
    s.fill = s.fill > KEEP_FROM ? s.fill - KEEP_FROM : 0;
    read_input(s, KEEP_BYTES);
}

// No bit of the member's packed data is left.
inline bool input_used_up(const RarUnpackState& s) { return s.input_ended && s.byte_pos >= s.fill; }
// The last symbol took bits beyond the member's packed data: it is not used.
inline bool input_overrun(const RarUnpackState& s) { return s.input_ended && uint64_t(s.byte_pos) * 8 + s.bit_pos > uint64_t(s.fill) * 8; }

// Hands out the bytes from the flush position to the write position. Returns
// false when they would not fit into the output (nothing is copied then).
inline bool flush(RarUnpackState& s) {
    bool fits = true;
    if (s.deliver && s.sink) {
        const uint32_t n = (s.write_pos - s.flush_pos) & RAR_WINDOW_MASK;
        if (s.flush_pos <= s.write_pos) {
            fits = s.sink(s.sink_context, s.window + s.flush_pos, n);
        } else {
            const uint32_t tail = RAR_WINDOW_SIZE - s.flush_pos;
            fits = s.sink(s.sink_context, s.window + s.flush_pos, tail) && s.sink(s.sink_context, s.window, s.write_pos);
        }
        if (fits) s.delivered += n;
    } else if (s.deliver) {
        const uint32_t n = (s.write_pos - s.flush_pos) & RAR_WINDOW_MASK;
        if (uint64_t(s.delivered) + n > s.capacity) {
            fits = false;
        } else if (s.flush_pos <= s.write_pos) {
            std::memcpy(s.output + s.delivered, s.window + s.flush_pos, n);
        } else {
            const uint32_t tail = RAR_WINDOW_SIZE - s.flush_pos;
            std::memcpy(s.output + s.delivered, s.window + s.flush_pos, tail);
            std::memcpy(s.output + s.delivered + tail, s.window, s.write_pos);
        }
        if (fits) s.delivered += n;
    }
    s.flush_pos = s.write_pos;
    return fits;
}

inline void copy_match(RarUnpackState& s, uint32_t distance, uint32_t length) {
    uint32_t dst = s.write_pos;
    uint32_t src = (dst - distance) & RAR_WINDOW_MASK;
    if (dst + length <= RAR_WINDOW_SIZE && src + length <= RAR_WINDOW_SIZE) {
        // Byte by byte: a distance below the length repeats the bytes just written.
        unsigned char* to = s.window + dst;
        const unsigned char* from = s.window + src;
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
        s.write_pos = dst + length;
    } else {
        for (uint32_t k = 0; k < length; ++k) {
            s.window[dst] = s.window[src];
            dst = (dst + 1) & RAR_WINDOW_MASK;
            src = (src + 1) & RAR_WINDOW_MASK;
        }
        s.write_pos = dst;
    }
}

// Forgets the matches an earlier member made.
inline void reset_history(RarUnpackState& s) {
    std::memset(s.recent, 0, sizeof s.recent);
    s.recent_count = s.last_distance = s.last_length = 0;
}

// Forgets everything an earlier member left: window, match history.
inline void reset_window(RarUnpackState& s) {
    reset_history(s);
    s.write_pos = s.flush_pos = 0;
    std::memset(s.window, 0, RAR_WINDOW_SIZE);
}

// Starts a member's input.
inline void start_input(RarUnpackState& s) {
    s.byte_pos = s.bit_pos = 0;
    s.fill = 0;
    s.input_ended = false;
    read_input(s, 0);
}

}  // namespace rar_stream
