// The reduce decoder.
//
// How it works
// ------------
// A reduced stream has two layers. The outer one packs bytes by what tends
// to follow what: it opens with a follower set for each byte value, from 255
// down to 0, each a 6-bit count (at most 32) and that many bytes. Then,
// with the last byte (0 at first) choosing the set:
//
//   empty set      the next byte is 8 bits as is
//   other sets     one bit: 1, the next byte is 8 bits as is; 0, it is the
//                  set's member whose index follows in B bits, B the fewest
//                  bits that hold the set's size less 1 (1 bit at least)
//
// The inner layer turns those bytes into the output, through four states:
//
//   plain          a byte other than DLE (0x90) is written; DLE moves on
//   after DLE      0 writes DLE itself; any other byte V holds the match's
//                  length less 3 in its low 7, 6, 5 or 4 bits (compression
//                  factor 1 to 4) and the distance's high bits above them;
//                  a length field of all ones takes one byte more
//   more length    the byte is added to the length
//   distance       the byte is the distance's low 8 bits; the match (length
//                  plus 3 bytes, from distance plus 1 back) is written
//
// A match reaching before the first byte copies zeros from there. The
// output is exactly the member's size: the byte that fills it ends the
// stream, a match that would run past it is damage. It is written through a
// WindowOutput (archives/window_output.h): whole, into the caller's buffer,
// or streamed, handed on as it comes with the last WINDOW bytes kept.
//
// Bits: packed from the low bit of each byte up, a field's low bit first.
// The decoder holds the next bits in `bits`, the next one lowest, `count`
// of them valid; take(n) tops them up a byte at a time from the source, and
// past the end of the source feeds zero bytes, counted in `padding`. A
// stream read into that padding was cut short: checked at its end, and at
// every byte once the padding exceeds what one step can read.
#include "archives/zip_reduce.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archives/bit_input.h"
#include "archives/window_output.h"

namespace {

// --- Format constants ----------------------------------------------------------

constexpr unsigned SETS = 256;
constexpr unsigned SET_COUNT_BITS = 6;
constexpr unsigned LARGEST_SET = 32;
constexpr unsigned DLE = 0x90;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned FIRST_FACTOR = 1, LAST_FACTOR = 4;
constexpr size_t WINDOW = 4096;  // the farthest distance, factor 4's 12 bits

// Zero bytes fed past the end of the source before a step counts the
// stream as cut: more than the bits still unread can hold, so some were
// used (a read tops them up by at most 2 bytes).
constexpr unsigned MOST_PADDING = 2;

enum class Stage { Plain, AfterDle, MoreLength, Distance };

}  // namespace

// One stream being decoded.
struct ReduceState : BitInput, WindowOutput {

    unsigned length_mask;    // the length field in the byte after DLE
    unsigned distance_shift; // where the distance's high bits start in it

    uint8_t set_size[SETS];
    uint8_t set_bits[SETS];
    uint8_t followers[SETS][LARGEST_SET];
};

namespace {

using bit_input::need;
using bit_input::next_byte;
using bit_input::take;
using bit_input::within_source;
using window_output::make_room;




// The fewest bits that hold n - 1, at least 1.
unsigned index_bits(unsigned n) {
    unsigned b = 1;
    while ((1u << b) < n) b++;
    return b;
}

bool read_sets(ReduceState& s) {
    for (unsigned j = SETS; j-- > 0;) {
        const unsigned n = take(s, SET_COUNT_BITS);
        if (n > LARGEST_SET) return false;
        s.set_size[j] = static_cast<uint8_t>(n);
        s.set_bits[j] = static_cast<uint8_t>(index_bits(n));
        for (unsigned i = 0; i < n; i++) s.followers[j][i] = static_cast<uint8_t>(take(s, 8));
    }
    return within_source(s);
}

// The next byte of the outer layer, false for an index beyond its set.
bool next_symbol(ReduceState& s, unsigned last, unsigned* byte) {
    if (s.set_size[last] == 0 || take(s, 1)) {
        *byte = take(s, 8);
        return true;
    }
    const unsigned i = take(s, s.set_bits[last]);
    if (i >= s.set_size[last]) return false;
    *byte = s.followers[last][i];
    return true;
}

bool copy_match(ReduceState& s, size_t distance, size_t length) {
    if (length > s.size - s.total() || !make_room(s, length)) return false;
    for (size_t i = 0; i < length; i++, s.written++)
        s.out[s.written] = window_output::back(s, distance);  // overlapping copies repeat
    return true;
}

ReduceResult decode(ReduceState& s) {
    if (!read_sets(s)) return ReduceResult::Corrupt;
    unsigned last = 0;
    Stage stage = Stage::Plain;
    unsigned v = 0;
    size_t length = 0;
    while (s.total() < s.size) {
        if (s.padding > MOST_PADDING) return ReduceResult::Corrupt;
        unsigned c;
        if (!next_symbol(s, last, &c)) return ReduceResult::Corrupt;
        last = c;
        switch (stage) {
        case Stage::Plain:
            if (c == DLE) {
                stage = Stage::AfterDle;
            } else {
                if (!make_room(s, 1)) return ReduceResult::Corrupt;
                s.out[s.written++] = static_cast<unsigned char>(c);
            }
            break;
        case Stage::AfterDle:
            if (c == 0) {
                if (!make_room(s, 1)) return ReduceResult::Corrupt;
                s.out[s.written++] = static_cast<unsigned char>(DLE);
                stage = Stage::Plain;
                break;
            }
            v = c;
            length = c & s.length_mask;
            stage = length == s.length_mask ? Stage::MoreLength : Stage::Distance;
            break;
        case Stage::MoreLength:
            length += c;
            stage = Stage::Distance;
            break;
        case Stage::Distance: {
            const size_t distance = (static_cast<size_t>(v >> s.distance_shift) << 8) + c + 1;
            if (!copy_match(s, distance, length + MIN_MATCH)) return ReduceResult::Corrupt;
            stage = Stage::Plain;
            break;
        }
        }
    }
    return within_source(s) ? ReduceResult::Ok : ReduceResult::Corrupt;
}

}  // namespace

// Decodes into dest whole or (dest null) streamed.
static ReduceResult run(ReduceSource source, void* context, unsigned factor, unsigned char* dest, size_t size,
                        WindowOutput::Sink sink, void* sink_context) {
    if (factor < FIRST_FACTOR || factor > LAST_FACTOR) return ReduceResult::Corrupt;
    std::unique_ptr<ReduceState> state(new (std::nothrow) ReduceState);
    std::unique_ptr<unsigned char[]> buffer(sink ? new (std::nothrow) unsigned char[WindowOutput::ROOM] : nullptr);
    if (!state || (sink && !buffer)) return ReduceResult::NoMemory;
    ReduceState& s = *state;
    s.source = source;
    s.context = context;
    window_output::start(s, dest, size, WINDOW, sink, sink_context, buffer.get());
    s.distance_shift = 8 - factor;
    s.length_mask = (1u << s.distance_shift) - 1;
    if (size == 0) return ReduceResult::Ok;
    const ReduceResult result = decode(s);
    if (s.stopped || (result == ReduceResult::Ok && !window_output::finish(s))) return ReduceResult::Stopped;
    return result;
}

ReduceResult reduce_decode(ReduceSource source, void* context, unsigned factor, unsigned char* dest, size_t size) {
    return run(source, context, factor, dest, size, nullptr, nullptr);
}

ReduceResult reduce_stream(ReduceSource source, void* context, unsigned factor, ReduceSink sink, void* sink_context,
                           size_t size) {
    return run(source, context, factor, nullptr, size, sink, sink_context);
}
