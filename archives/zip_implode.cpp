// The implode decoder.
//
// How it works
// ------------
// An imploded stream opens with its trees: the literal tree (256 values,
// only when the member's flags say so), the length tree and the distance
// tree (64 values each). Each is sent as a byte holding the number of bytes
// that follow less 1, then those bytes, each a run of values with one code
// length: the high 4 bits the run's length less 1, the low 4 the code
// length less 1, the runs together giving every value its length.
//
// The codes follow from the lengths alone: the values are sorted by code
// length, shortest first (by value where lengths tie), and the codes handed
// out from the end of that order, the last value getting 0, each one before
// it the code after it plus that one's share of the 16-bit code space (2 to
// the power of 16 less its length). Codes are sent from their top bit down.
// Within one length the codes are consecutive, the highest value's lowest,
// so a code is found by its length and its distance from the first code of
// that length.
//
// Then until the output is full, one bit chooses:
//
//   1, a literal   the literal tree's next value, or without that tree the
//                  next 8 bits as is, written out
//   0, a match     the distance's low 6 bits (7 with the 8 KiB window) as
//                  they are, the distance tree's value for the bits above,
//                  distance plus 1 back; then the length tree's value (63
//                  takes 8 bits more, added), plus 2 (3 with the literal
//                  tree); that many bytes copied from there
//
// A match reaching before the first byte copies zeros from there. The
// output is exactly the member's size: the step that fills it ends the
// stream, a match that would run past it is damage. It is written through a
// WindowOutput (archives/window_output.h): whole, into the caller's buffer,
// or streamed, handed on as it comes with the last WINDOW bytes kept.
//
// Bits: packed from the low bit of each byte up, a raw field's low bit
// first, a code's top bit first. The decoder holds the next bits in `bits`,
// the next one lowest, `count` of them valid; take(n) tops them up a byte at
// a time from the source, and past the end of the source feeds zero bytes,
// counted in `padding`. A stream read into that padding was cut short:
// checked at its end, and at every step once the padding exceeds what one
// step can read.
#include "archives/zip_implode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archives/bit_input.h"
#include "archives/window_output.h"

namespace {

// --- Format constants ----------------------------------------------------------

constexpr unsigned LITERALS = 256;
constexpr unsigned LENGTHS = 64;
constexpr unsigned DISTANCES = 64;
constexpr unsigned MOST_CODE_BITS = 16;
constexpr uint32_t CODE_SPACE = uint32_t{1} << MOST_CODE_BITS;
constexpr unsigned SMALL_WINDOW_LOW_BITS = 6;  // 4 KiB window
constexpr unsigned LARGE_WINDOW_LOW_BITS = 7;  // 8 KiB window
constexpr unsigned LONG_LENGTH = 63;           // takes 8 bits more
constexpr unsigned LONG_LENGTH_BITS = 8;
constexpr unsigned MIN_MATCH = 2;              // 3 with the literal tree
constexpr size_t WINDOW = 8192;                // the farthest distance, 8 KiB window

// Zero bytes fed past the end of the source before a step counts the
// stream as cut: more than the bits still unread can hold, so some were
// used (a read tops them up by at most 2 bytes).
constexpr unsigned MOST_PADDING = 8;

// One tree: for each code length, how many codes, the first code (its
// bits as sent, top bit first) and where its values start in `values`,
// where each length's values are kept highest first, in the order of their
// codes.
struct Tree {
    uint16_t count[MOST_CODE_BITS + 1];
    uint32_t first[MOST_CODE_BITS + 1];
    uint16_t start[MOST_CODE_BITS + 1];
    uint8_t values[LITERALS];
};

}  // namespace

// One stream being decoded.
struct ImplodeState : BitInput, WindowOutput {

    Tree literals, lengths, distances;
};

namespace {

using bit_input::need;
using bit_input::next_byte;
using bit_input::take;
using bit_input::within_source;
using window_output::make_room;




// Reads a tree of `values` values and makes its codes; false where the
// runs do not give exactly that many lengths, or the lengths more codes than
// 16 bits can hold.
bool read_tree(ImplodeState& s, Tree& tree, unsigned values) {
    uint8_t length[LITERALS];
    const unsigned runs = take(s, 8) + 1;
    unsigned at = 0;
    for (unsigned r = 0; r < runs; r++) {
        const unsigned run = take(s, 8);
        const unsigned n = (run >> 4) + 1, bits = (run & 0x0F) + 1;
        if (n > values - at) return false;
        memset(length + at, static_cast<int>(bits), n);
        at += n;
    }
    if (at != values || !within_source(s)) return false;

    // The values by length, each length's highest first.
    memset(tree.count, 0, sizeof tree.count);
    for (unsigned v = 0; v < values; v++) tree.count[length[v]]++;
    unsigned next = 0;
    for (unsigned l = 1; l <= MOST_CODE_BITS; l++) {
        tree.start[l] = static_cast<uint16_t>(next);
        next += tree.count[l];
    }
    uint16_t place[MOST_CODE_BITS + 1];
    memcpy(place, tree.start, sizeof place);
    for (unsigned v = values; v-- > 0;) tree.values[place[length[v]]++] = static_cast<uint8_t>(v);

    // Codes from the longest length down, each length's run of codes
    // starting where the longer ones' shares of the code space end.
    uint32_t used = 0;  // 16-bit code space taken so far
    for (unsigned l = MOST_CODE_BITS; l >= 1; l--) {
        tree.first[l] = used >> (MOST_CODE_BITS - l);
        used += (CODE_SPACE >> l) * tree.count[l];
        if (used > CODE_SPACE) return false;  // more codes than 16 bits hold
    }
    return true;
}

// The next value of the tree; false where no code leads.
bool decode_value(ImplodeState& s, const Tree& tree, unsigned* value) {
    uint32_t code = 0;
    for (unsigned l = 1; l <= MOST_CODE_BITS; l++) {
        code = code << 1 | take(s, 1);
        if (tree.count[l] && code >= tree.first[l] && code - tree.first[l] < tree.count[l]) {
            *value = tree.values[tree.start[l] + (code - tree.first[l])];
            return true;
        }
    }
    return false;
}

bool copy_match(ImplodeState& s, size_t distance, size_t length) {
    if (length > s.size - s.total() || !make_room(s, length)) return false;
    for (size_t i = 0; i < length; i++, s.written++)
        s.out[s.written] = window_output::back(s, distance);  // overlapping copies repeat
    return true;
}

ImplodeResult decode(ImplodeState& s, ImplodeOptions options) {
    if (options.literal_tree && !read_tree(s, s.literals, LITERALS)) return ImplodeResult::Corrupt;
    if (!read_tree(s, s.lengths, LENGTHS) || !read_tree(s, s.distances, DISTANCES)) return ImplodeResult::Corrupt;
    const unsigned low_bits = options.large_window ? LARGE_WINDOW_LOW_BITS : SMALL_WINDOW_LOW_BITS;
    const unsigned min_match = options.literal_tree ? MIN_MATCH + 1 : MIN_MATCH;
    while (s.total() < s.size) {
        if (s.padding > MOST_PADDING) return ImplodeResult::Corrupt;
        unsigned value;
        if (take(s, 1)) {
            if (!options.literal_tree) {
                value = take(s, 8);
            } else if (!decode_value(s, s.literals, &value)) {
                return ImplodeResult::Corrupt;
            }
            if (!make_room(s, 1)) return ImplodeResult::Corrupt;
            s.out[s.written++] = static_cast<unsigned char>(value);
            continue;
        }
        const unsigned low = take(s, low_bits);
        if (!decode_value(s, s.distances, &value)) return ImplodeResult::Corrupt;
        const size_t distance = (static_cast<size_t>(value) << low_bits | low) + 1;
        if (!decode_value(s, s.lengths, &value)) return ImplodeResult::Corrupt;
        size_t length = value;
        if (value == LONG_LENGTH) length += take(s, LONG_LENGTH_BITS);
        if (!copy_match(s, distance, length + min_match)) return ImplodeResult::Corrupt;
    }
    return within_source(s) ? ImplodeResult::Ok : ImplodeResult::Corrupt;
}

}  // namespace

// Decodes into dest whole or (dest null) streamed.
static ImplodeResult run(ImplodeSource source, void* context, ImplodeOptions options, unsigned char* dest,
                         size_t size, WindowOutput::Sink sink, void* sink_context) {
    if (size == 0) return ImplodeResult::Ok;
    std::unique_ptr<ImplodeState> state(new (std::nothrow) ImplodeState);
    std::unique_ptr<unsigned char[]> buffer(sink ? new (std::nothrow) unsigned char[WindowOutput::ROOM] : nullptr);
    if (!state || (sink && !buffer)) return ImplodeResult::NoMemory;
    ImplodeState& s = *state;
    s.source = source;
    s.context = context;
    window_output::start(s, dest, size, WINDOW, sink, sink_context, buffer.get());
    const ImplodeResult result = decode(s, options);
    if (s.stopped || (result == ImplodeResult::Ok && !window_output::finish(s))) return ImplodeResult::Stopped;
    return result;
}

ImplodeResult implode_decode(ImplodeSource source, void* context, ImplodeOptions options, unsigned char* dest,
                             size_t size) {
    return run(source, context, options, dest, size, nullptr, nullptr);
}

ImplodeResult implode_stream(ImplodeSource source, void* context, ImplodeOptions options, ImplodeSink sink,
                             void* sink_context, size_t size) {
    return run(source, context, options, nullptr, size, sink, sink_context);
}
