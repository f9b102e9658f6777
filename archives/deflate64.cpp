// The Deflate64 decoder.
//
// How it works
// ------------
// Deflate64 is deflate with a 64 KiB window: the same blocks and codes, but
// length code 285 carries 16 extra bits on a base of 3 (lengths 3 to 65538)
// where deflate gives it the one length 258, and distance codes 30 and 31
// (14 extra bits on 32769 and 49153) reach 65536 bytes back. The output is
// the caller's whole buffer, which serves as the window: a match copies from
// bytes already written, never from before the first. Streamed, the output
// is a buffer of OUT_ROOM bytes: when the next write would not fit, all but
// the last WINDOW bytes written are handed to the sink and those WINDOW
// bytes moved to its front (`base` counts the bytes handed on before it).
//
// The stream is a series of blocks, each decoded through these states:
//
//   block header   BFINAL (1 bit: the last block), BTYPE (2 bits)
//   stored         (BTYPE 0) to the next byte boundary, LEN and NLEN (16
//                  bits each, NLEN the complement of LEN), LEN bytes as is
//   fixed codes    (BTYPE 1) the fixed literal/length code, and every
//                  distance code 5 bits long; then symbols
//   dynamic codes  (BTYPE 2) HLIT, HDIST, HCLEN; the code-length code; the
//                  literal/length and distance code lengths in one run, with
//                  16 (repeat the last 3-6 times), 17 and 18 (zeros 3-10 and
//                  11-138 times); then symbols
//   symbols        a literal (0-255) is written; 256 ends the block; 257-285
//                  is a length, followed by its extra bits, a distance code
//                  and its extra bits: a match
//
// BTYPE 3 is invalid. After the block with BFINAL set the stream has ended.
//
// Bits: deflate packs its fields from the low bit of each byte up, a
// Huffman code from its first bit. The decoder holds the next bits in
// `bits`, the next one lowest, `count` of them valid; need(n) tops them up
// a byte at a time from the source to at least n (no step needs more than
// 32), and past the end of the source feeds zero bytes, counted in
// `padding`. A stream read into that padding was cut short: checked at its
// end, and at every step once the padding exceeds what one step can read.
// Codes are looked up by their next 15 bits at once: as the bits arrive a
// code's first bit is lowest, so each code sits in its table reversed, and
// a code of length L fills every 2^L-th entry from there.
#include "archives/deflate64.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archives/bit_input.h"

namespace {

// --- Format constants ----------------------------------------------------------

constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned CODE_LENGTH_BITS = 7;        // longest code of the code-length code
constexpr unsigned LITERAL_SYMBOLS = 288;       // 286 and 287 take part in the fixed code only
constexpr unsigned DISTANCE_SYMBOLS = 32;
constexpr unsigned CODE_LENGTH_SYMBOLS = 19;
constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned FIRST_LENGTH = 257;
constexpr unsigned LENGTH_CODES = 29;           // 257 to 285
constexpr unsigned STORED = 0, FIXED = 1, DYNAMIC = 2;
constexpr unsigned HLIT_BASE = 257, HDIST_BASE = 1, HCLEN_BASE = 4;
constexpr unsigned REPEAT_LAST = 16, REPEAT_ZERO = 17, REPEAT_ZERO_LONG = 18;
constexpr size_t WINDOW = 65536;                // farthest distance
constexpr size_t LONGEST_WRITE = 65538;         // a match (a stored block: 65535)
constexpr size_t OUT_ROOM = 4 * WINDOW;         // the streamed output's buffer

// The order in which the code-length code's lengths are sent.
constexpr uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
// Lengths 257-285; 285 is Deflate64's own.
constexpr uint16_t LENGTH_BASE[LENGTH_CODES] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t LENGTH_EXTRA[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distances; 30 and 31 are Deflate64's own.
constexpr uint32_t DISTANCE_BASE[DISTANCE_SYMBOLS] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr uint8_t DISTANCE_EXTRA[DISTANCE_SYMBOLS] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Zero bytes fed past the end of the source before a step counts the
// stream as cut (no step reads more than 8 bytes).
constexpr unsigned MOST_PADDING = 8;

// A table entry: the symbol above, the code's length in the low 4 bits; 0
// where no code leads.
constexpr unsigned ENTRY_LENGTH_BITS = 4;
constexpr uint16_t NO_CODE = 0;

}  // namespace

// One stream being decoded.
struct Deflate64State : BitInput {
    unsigned char* out;
    size_t size;
    size_t written = 0;  // in out
    size_t base = 0;     // bytes handed to the sink before out[0]
    size_t room = 0;     // out's size
    Deflate64Sink sink = nullptr;
    void* sink_context = nullptr;
    bool stopped = false;  // the sink refused its bytes
    size_t total() const { return base + written; }

    uint16_t literals[1u << MAX_CODE_BITS];   // literal/length code
    uint16_t distances[1u << MAX_CODE_BITS];  // distance code
    uint16_t code_lengths[1u << CODE_LENGTH_BITS];
};

namespace {

using bit_input::need;
using bit_input::next_byte;
using bit_input::take;
using bit_input::within_source;





// Fills table (2^table_bits entries) with the canonical code of these
// lengths. A code must be complete, except one with a single symbol (a
// distance code may even have none): its unused entries stay NO_CODE.
bool build_table(uint16_t* table, unsigned table_bits, const uint8_t* lengths, unsigned symbols) {
    unsigned per_length[MAX_CODE_BITS + 1] = {};
    for (unsigned i = 0; i < symbols; i++) per_length[lengths[i]]++;
    per_length[0] = 0;
    int left = 1;  // codes still free at the current length
    unsigned used = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; length++) {
        left = left * 2 - static_cast<int>(per_length[length]);
        if (left < 0) return false;  // more codes than the lengths allow
        used += per_length[length];
    }
    if (left > 0 && used > 1) return false;
    unsigned next[MAX_CODE_BITS + 2] = {};
    for (unsigned length = 1; length <= MAX_CODE_BITS; length++) next[length + 1] = (next[length] + per_length[length]) << 1;
    const size_t entries = size_t{1} << table_bits;
    memset(table, 0, entries * sizeof table[0]);
    for (unsigned symbol = 0; symbol < symbols; symbol++) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        if (length > table_bits) return false;
        const unsigned code = next[length]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < length; b++) reversed |= ((code >> b) & 1u) << (length - 1 - b);
        const uint16_t entry = static_cast<uint16_t>(symbol << ENTRY_LENGTH_BITS | length);
        for (size_t at = reversed; at < entries; at += size_t{1} << length) table[at] = entry;
    }
    return true;
}

// The next symbol of the code in table; false where no code leads.
bool decode(Deflate64State& s, const uint16_t* table, unsigned table_bits, unsigned* symbol) {
    need(s, table_bits);
    const uint16_t entry = table[s.bits & ((uint64_t{1} << table_bits) - 1)];
    if (entry == NO_CODE) return false;
    const unsigned length = entry & ((1u << ENTRY_LENGTH_BITS) - 1);
    s.bits >>= length;
    s.count -= length;
    *symbol = entry >> ENTRY_LENGTH_BITS;
    return true;
}

// Makes room in out for `need` more bytes, handing on what lies beyond
// the window when streamed; false when the sink refused them.
bool make_room(Deflate64State& s, size_t need) {
    if (s.written + need <= s.room) return true;
    if (!s.sink) return false;  // whole: the size checks keep every write inside
    const size_t keep = s.written < WINDOW ? s.written : WINDOW, handed = s.written - keep;
    if (handed > 0 && !s.sink(s.sink_context, s.out, handed)) {
        s.stopped = true;
        return false;
    }
    memmove(s.out, s.out + handed, keep);
    s.base += handed;
    s.written = keep;
    return s.written + need <= s.room;
}

bool stored_block(Deflate64State& s) {
    take(s, s.count % 8);
    const uint32_t length = take(s, 16);
    if (take(s, 16) != (~length & 0xFFFF)) return false;
    if (length > s.size - s.total() || !make_room(s, length)) return false;
    for (uint32_t i = 0; i < length; i++) s.out[s.written++] = static_cast<unsigned char>(take(s, 8));
    return within_source(s);
}

bool fixed_codes(Deflate64State& s) {
    uint8_t lengths[LITERAL_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    uint8_t distance_lengths[DISTANCE_SYMBOLS];
    memset(distance_lengths, 5, sizeof distance_lengths);
    return build_table(s.literals, MAX_CODE_BITS, lengths, LITERAL_SYMBOLS) &&
           build_table(s.distances, MAX_CODE_BITS, distance_lengths, DISTANCE_SYMBOLS);
}

bool dynamic_codes(Deflate64State& s) {
    const unsigned literal_count = take(s, 5) + HLIT_BASE;
    const unsigned distance_count = take(s, 5) + HDIST_BASE;
    const unsigned code_length_count = take(s, 4) + HCLEN_BASE;
    if (literal_count > LITERAL_SYMBOLS - 2) return false;  // 286 and 287 are never sent

    uint8_t code_length_lengths[CODE_LENGTH_SYMBOLS] = {};
    for (unsigned i = 0; i < code_length_count; i++) code_length_lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(take(s, 3));
    if (!build_table(s.code_lengths, CODE_LENGTH_BITS, code_length_lengths, CODE_LENGTH_SYMBOLS)) return false;

    uint8_t lengths[LITERAL_SYMBOLS + DISTANCE_SYMBOLS] = {};
    const unsigned total = literal_count + distance_count;
    for (unsigned at = 0; at < total;) {
        unsigned symbol;
        if (!decode(s, s.code_lengths, CODE_LENGTH_BITS, &symbol)) return false;
        if (symbol < REPEAT_LAST) {
            lengths[at++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (symbol == REPEAT_LAST) {
            if (at == 0) return false;
            value = lengths[at - 1];
            repeat = 3 + take(s, 2);
        } else if (symbol == REPEAT_ZERO) {
            repeat = 3 + take(s, 3);
        } else if (symbol == REPEAT_ZERO_LONG) {
            repeat = 11 + take(s, 7);
        } else {
            return false;
        }
        if (repeat > total - at) return false;
        memset(lengths + at, value, repeat);
        at += repeat;
    }
    if (lengths[END_OF_BLOCK] == 0) return false;  // a block that could never end
    return build_table(s.literals, MAX_CODE_BITS, lengths, literal_count) &&
           build_table(s.distances, MAX_CODE_BITS, lengths + literal_count, distance_count);
}

bool symbols(Deflate64State& s) {
    for (;;) {
        if (s.padding > MOST_PADDING) return false;
        unsigned symbol;
        if (!decode(s, s.literals, MAX_CODE_BITS, &symbol)) return false;
        if (symbol < END_OF_BLOCK) {
            if (s.total() == s.size || !make_room(s, 1)) return false;
            s.out[s.written++] = static_cast<unsigned char>(symbol);
            continue;
        }
        if (symbol == END_OF_BLOCK) return within_source(s);
        symbol -= FIRST_LENGTH;
        if (symbol >= LENGTH_CODES) return false;
        const size_t length = LENGTH_BASE[symbol] + take(s, LENGTH_EXTRA[symbol]);
        unsigned code;
        if (!decode(s, s.distances, MAX_CODE_BITS, &code)) return false;
        const size_t distance = DISTANCE_BASE[code] + take(s, DISTANCE_EXTRA[code]);
        if (distance > s.total() || distance > WINDOW || length > s.size - s.total() || !make_room(s, length))
            return false;
        unsigned char* to = s.out + s.written;
        const unsigned char* from = to - distance;
        for (size_t i = 0; i < length; i++) to[i] = from[i];  // overlapping copies repeat
        s.written += length;
    }
}

}  // namespace

static Deflate64Result decode(Deflate64State& s) {
    for (bool last = false; !last;) {
        last = take(s, 1) != 0;
        const unsigned type = take(s, 2);
        bool ok;
        if (type == STORED) {
            ok = stored_block(s);
        } else if (type == FIXED) {
            ok = fixed_codes(s) && symbols(s);
        } else if (type == DYNAMIC) {
            ok = dynamic_codes(s) && symbols(s);
        } else {
            ok = false;
        }
        if (s.stopped) return Deflate64Result::Stopped;
        if (!ok || !within_source(s)) return Deflate64Result::Corrupt;
    }
    if (s.total() != s.size) return Deflate64Result::Corrupt;
    if (s.sink && s.written > 0 && !s.sink(s.sink_context, s.out, s.written)) return Deflate64Result::Stopped;
    return Deflate64Result::Ok;
}

Deflate64Result deflate64_decode(Deflate64Source source, void* context, unsigned char* dest, size_t size) {
    std::unique_ptr<Deflate64State> state(new (std::nothrow) Deflate64State);
    if (!state) return Deflate64Result::NoMemory;
    Deflate64State& s = *state;
    s.source = source;
    s.context = context;
    s.out = dest;
    s.size = size;
    s.room = size;
    return decode(s);
}

Deflate64Result deflate64_stream(Deflate64Source source, void* context, Deflate64Sink sink, void* sink_context,
                                 size_t size) {
    static_assert(OUT_ROOM >= WINDOW + LONGEST_WRITE, "the window and the longest write fit the buffer");
    std::unique_ptr<Deflate64State> state(new (std::nothrow) Deflate64State);
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[OUT_ROOM]);
    if (!state || !out) return Deflate64Result::NoMemory;
    Deflate64State& s = *state;
    s.source = source;
    s.context = context;
    s.out = out.get();
    s.size = size;
    s.room = OUT_ROOM;
    s.sink = sink;
    s.sink_context = sink_context;
    return decode(s);
}
