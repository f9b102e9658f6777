// The packed-data input of the RAR version 29 decoder, and its Huffman
// tables.
//
// Bit reading idiom: the buffer holds up to INPUT_SIZE bytes of the member's
// packed data; `pos` and `bit` (0..7) mark the next bit, read from the most
// significant bit of each byte first. peek16() takes the three bytes from
// pos as a 24-bit big-endian number and keeps the 16 bits that start at bit;
// skip(n) moves on by n bits; bits(n) is a peek of n bits and a skip. Before
// each step the decoder calls need() with the most bytes the step can read;
// when fewer than that are left in the buffer, the unread bytes move to its
// start and the rest is read afresh. Everything past the valid bytes is zero
// and the buffer is padded, so a peek never leaves it. The PPMd coder and the
// filter code read whole bytes (byte()) from the same input; the LZ coder
// aligns to a byte before handing over to them.
#pragma once

#include <cstdint>
#include <cstring>

namespace rar29 {

struct Input {
    static constexpr uint32_t SIZE = 0x8000;
    static constexpr uint32_t PAD = 64;
    unsigned char buf[SIZE + PAD];
    uint32_t pos = 0, bit = 0;
    uint32_t fill = 0;       // valid bytes in buf
    bool ended = false;      // the member's packed data is used up
    uint32_t (*read)(void* context, unsigned char* dest, uint32_t n) = nullptr;
    void* context = nullptr;

    void start(uint32_t (*reader)(void*, unsigned char*, uint32_t), void* ctx) {
        read = reader;
        context = ctx;
        pos = bit = fill = 0;
        ended = false;
        load();
    }

    // Moves the unread bytes to the start and reads what fits behind them.
    void load() {
        if (pos > fill) pos = fill;  // only after an overrun, which is checked
        const uint32_t keep = fill - pos;
        std::memmove(buf, buf + pos, keep);
        fill = keep;
        pos = 0;
        if (!ended) {
            const uint32_t want = SIZE - fill;
            uint32_t got = read(context, buf + fill, want);
            if (got > want) got = want;
            if (got < want) ended = true;
            fill += got;
        }
        std::memset(buf + fill, 0, sizeof buf - fill);
    }

    // At least n (up to PAD) bytes readable, or the data has ended.
    void need(uint32_t n) {
        if (pos + n > fill && !ended) load();
    }

    uint32_t peek16() const {
        if (pos >= SIZE + PAD - 2) return 0;  // far past the data: only after an overrun
        const unsigned char* p = buf + pos;
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (v >> (8 - bit)) & 0xFFFF;
    }
    void skip(uint32_t n) {
        bit += n;
        pos += bit >> 3;
        bit &= 7;
    }
    uint32_t bits(uint32_t n) {
        const uint32_t v = peek16() >> (16 - n);
        skip(n);
        return v;
    }
    void align() {
        if (bit) skip(8 - bit);
    }
    // One whole byte at a byte boundary (PPMd and its escapes).
    uint32_t byte() {
        need(1);
        return pos < SIZE + PAD - 1 ? buf[pos++] : 0;
    }
    // Bits were taken beyond the member's packed data: they are not real.
    bool overrun() const { return ended && (uint64_t(pos) * 8 + bit > uint64_t(fill) * 8); }
};

// A canonical Huffman table: codes ordered by length, then by symbol. A
// 16-bit peek (lowest bit cleared) below limit[L] has a code of L bits or
// fewer; the first QUICK_BITS bits look up the short codes at once.
struct Table {
    static constexpr uint32_t QUICK_BITS = 10;
    static constexpr uint32_t MAX_SYMBOLS = 299;
    uint32_t count = 0;
    uint32_t limit[16] = {};
    uint32_t start[16] = {};
    uint16_t symbols[MAX_SYMBOLS] = {};
    uint16_t quick_symbol[1u << QUICK_BITS] = {};
    uint8_t quick_length[1u << QUICK_BITS] = {};  // 0: the code is longer
};

void build_table(const uint8_t* lengths, uint32_t count, Table& t);

inline uint32_t decode(Input& in, const Table& t) {
    const uint32_t v = in.peek16() & 0xFFFE;
    const uint32_t q = v >> (16 - Table::QUICK_BITS);
    if (t.quick_length[q]) {
        in.skip(t.quick_length[q]);
        return t.quick_symbol[q];
    }
    uint32_t b = Table::QUICK_BITS + 1;
    while (b < 15 && v >= t.limit[b]) ++b;
    in.skip(b);
    uint32_t index = t.start[b] + ((v - t.limit[b - 1]) >> (16 - b));
    if (index >= t.count) index = 0;
    return t.symbols[index];
}

}  // namespace rar29
