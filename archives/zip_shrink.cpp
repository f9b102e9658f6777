// The shrink decoder.
//
// How it works
// ------------
// Shrink is LZW. Codes 0-255 stand for their byte, 256 is a control code,
// 257-8191 are strings the decoder learns as it goes: each one a string
// already known (its prefix, a code) and one byte more (its suffix). Every
// code read but the first teaches one string, the previous code's string
// and the first byte of this code's, put in the lowest free slot; once all
// 8191 are taken, nothing more is learnt until slots are freed. A code may
// name the very slot it is about to fill (the previous string, then its own
// first byte again): the one code not yet in the table that can be read.
//
// The states, one code at a time:
//
//   first code     a byte (0-255), written out; it teaches nothing
//   code           a byte or a known string, written out, and a string learnt
//   control 256    followed by one code: 1 makes every later code one bit
//                  wider (9 bits at first, 13 at most), 2 is a partial
//                  clear: every string that no other string has for its
//                  prefix (a leaf) is freed at once, and later strings
//                  refill the freed slots from the lowest up
//
// The output is exactly the member's size: the code that fills it ends the
// stream, and a string that would run past it is damage. It is written
// through a WindowOutput (archives/window_output.h): whole, into the
// caller's buffer, or streamed, handed on as it comes (LZW reads nothing
// back from its output, so streamed it keeps no window).
//
// Bits: codes are packed from the low bit of each byte up, a code's low
// bit first. The decoder holds the next bits in `bits`, the next one lowest,
// `count` of them valid; need(n) tops them up a byte at a time from the
// source to at least n (no step needs more than 13), and past the end of
// the source feeds zero bytes, counted in `padding`. A stream read into that
// padding was cut short: checked at its end, and at every code once the
// padding exceeds what one code can read.
//
// Partial clears must cost little however many a stream holds: the leaves
// and the free slots are kept as bit sets, so a clear visits only the
// leaves it frees and finding the lowest free slot a word at a time.
#include "archives/zip_shrink.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archives/bit_input.h"
#include "archives/window_output.h"

namespace {

// --- Format constants ----------------------------------------------------------

constexpr unsigned FIRST_CODE_BITS = 9;
constexpr unsigned MOST_CODE_BITS = 13;
constexpr unsigned CODES = 1u << MOST_CODE_BITS;  // 8192
constexpr unsigned CONTROL = 256;
constexpr unsigned FIRST_STRING = 257;
constexpr unsigned WIDER = 1;          // control 256, 1: codes one bit wider
constexpr unsigned PARTIAL_CLEAR = 2;  // control 256, 2: free the leaves

// Zero bytes fed past the end of the source before a step counts the
// stream as cut: more than the bits still unread can hold, so some were
// used (a read tops them up by at most 2 bytes).
constexpr unsigned MOST_PADDING = 2;

constexpr unsigned WORD_BITS = 64;
constexpr unsigned WORDS = CODES / WORD_BITS;
constexpr unsigned NO_SLOT = CODES;

}  // namespace

// One stream being decoded.
struct ShrinkState : BitInput, WindowOutput {

    unsigned code_bits = FIRST_CODE_BITS;
    uint16_t prefix[CODES];
    uint8_t suffix[CODES];
    uint16_t children[CODES];  // strings in use whose prefix this code is
    uint64_t free_slots[WORDS];
    uint64_t leaves[WORDS];  // strings in use that are no string's prefix
    unsigned lowest_free = FIRST_STRING;  // NO_SLOT once the table is full
    unsigned char string[CODES];          // a string spelt out, last byte at the end
};

namespace {

using bit_input::need;
using bit_input::next_byte;
using bit_input::take;
using bit_input::within_source;
using window_output::make_room;




bool is_set(const uint64_t* set, unsigned code) { return (set[code / WORD_BITS] >> (code % WORD_BITS)) & 1u; }
void set_bit(uint64_t* set, unsigned code) { set[code / WORD_BITS] |= uint64_t{1} << (code % WORD_BITS); }
void clear_bit(uint64_t* set, unsigned code) { set[code / WORD_BITS] &= ~(uint64_t{1} << (code % WORD_BITS)); }

unsigned lowest_bit(uint64_t word) {
    unsigned at = 0;
    while (!(word & 1u)) {
        word >>= 1;
        at++;
    }
    return at;
}

// The lowest free slot from `from` up, NO_SLOT when there is none.
unsigned free_slot_from(const ShrinkState& s, unsigned from) {
    for (unsigned w = from / WORD_BITS; w < WORDS; w++) {
        uint64_t word = s.free_slots[w];
        if (w == from / WORD_BITS) word &= ~uint64_t{0} << (from % WORD_BITS);
        if (word) return w * WORD_BITS + lowest_bit(word);
    }
    return NO_SLOT;
}

bool in_use(const ShrinkState& s, unsigned code) { return code < FIRST_STRING || !is_set(s.free_slots, code); }

// Counts one more string with this prefix: a string in use is no leaf then.
void adopt(ShrinkState& s, unsigned code) {
    if (code < FIRST_STRING) return;
    s.children[code]++;
    clear_bit(s.leaves, code);
}

void learn(ShrinkState& s, unsigned prefix, unsigned char suffix) {
    const unsigned slot = s.lowest_free;
    if (slot == NO_SLOT) return;
    s.prefix[slot] = static_cast<uint16_t>(prefix);
    s.suffix[slot] = suffix;
    clear_bit(s.free_slots, slot);
    if (s.children[slot] == 0) set_bit(s.leaves, slot);
    adopt(s, prefix);
    s.lowest_free = free_slot_from(s, slot + 1);
}

// Frees every leaf there was when the clear began; a prefix left without
// strings becomes a leaf for the next clear.
void partial_clear(ShrinkState& s) {
    uint64_t leaves[WORDS];
    memcpy(leaves, s.leaves, sizeof leaves);
    for (unsigned w = 0; w < WORDS; w++) {
        while (leaves[w]) {
            const unsigned code = w * WORD_BITS + lowest_bit(leaves[w]);
            leaves[w] &= leaves[w] - 1;
            clear_bit(s.leaves, code);
            set_bit(s.free_slots, code);
            if (code < s.lowest_free) s.lowest_free = code;
            const unsigned parent = s.prefix[code];
            if (parent >= FIRST_STRING && --s.children[parent] == 0 && in_use(s, parent)) set_bit(s.leaves, parent);
        }
    }
}

// Spells out the code's string at the end of s.string; its length, 0 when
// its prefixes run in a circle (only damage can make one).
size_t spell(ShrinkState& s, unsigned code) {
    size_t at = CODES;
    while (code >= FIRST_STRING) {
        if (at == 1) return 0;  // longer than any string the table can hold
        s.string[--at] = s.suffix[code];
        code = s.prefix[code];
    }
    s.string[--at] = static_cast<unsigned char>(code);
    return CODES - at;
}

bool write_out(ShrinkState& s, const unsigned char* bytes, size_t length) {
    if (length > s.size - s.total() || !make_room(s, length)) return false;
    memcpy(s.out + s.written, bytes, length);
    s.written += length;
    return true;
}

ShrinkResult decode(ShrinkState& s) {
    if (s.size == 0) return ShrinkResult::Ok;
    unsigned previous = take(s, s.code_bits);
    if (previous >= CONTROL || !make_room(s, 1)) return ShrinkResult::Corrupt;
    s.out[s.written++] = static_cast<unsigned char>(previous);
    while (s.total() < s.size) {
        if (s.padding > MOST_PADDING) return ShrinkResult::Corrupt;
        const unsigned code = take(s, s.code_bits);
        if (code == CONTROL) {
            const unsigned what = take(s, s.code_bits);
            if (what == WIDER && s.code_bits < MOST_CODE_BITS) {
                s.code_bits++;
            } else if (what == PARTIAL_CLEAR) {
                partial_clear(s);
            } else {
                return ShrinkResult::Corrupt;
            }
            continue;
        }
        size_t length;
        if (in_use(s, code)) {
            length = spell(s, code);
        } else if (code == s.lowest_free) {  // the slot this very code fills
            length = spell(s, previous);
            if (length == 0 || length == CODES) return ShrinkResult::Corrupt;
            memmove(s.string + CODES - length - 1, s.string + CODES - length, length);
            s.string[CODES - 1] = s.string[CODES - length - 1];
            length++;
        } else {
            return ShrinkResult::Corrupt;
        }
        if (length == 0) return ShrinkResult::Corrupt;
        const unsigned char* bytes = s.string + CODES - length;
        if (!write_out(s, bytes, length)) return ShrinkResult::Corrupt;
        learn(s, previous, bytes[0]);
        previous = code;
    }
    return within_source(s) ? ShrinkResult::Ok : ShrinkResult::Corrupt;
}

}  // namespace

// Sets the table up and decodes, into dest whole or (dest null) streamed.
static ShrinkResult run(ShrinkSource source, void* context, unsigned char* dest, size_t size,
                        WindowOutput::Sink sink, void* sink_context) {
    std::unique_ptr<ShrinkState> state(new (std::nothrow) ShrinkState);
    std::unique_ptr<unsigned char[]> buffer(sink ? new (std::nothrow) unsigned char[WindowOutput::ROOM] : nullptr);
    if (!state || (sink && !buffer)) return ShrinkResult::NoMemory;
    ShrinkState& s = *state;
    s.source = source;
    s.context = context;
    window_output::start(s, dest, size, 0, sink, sink_context, buffer.get());
    memset(s.prefix, 0, sizeof s.prefix);
    memset(s.suffix, 0, sizeof s.suffix);
    memset(s.children, 0, sizeof s.children);
    memset(s.leaves, 0, sizeof s.leaves);
    memset(s.free_slots, 0xFF, sizeof s.free_slots);
    s.free_slots[0] = 0;  // 0-255: the bytes, never free
    s.free_slots[1] = 0;
    s.free_slots[2] = 0;
    s.free_slots[3] = 0;
    s.free_slots[4] &= ~uint64_t{1};  // 256: the control code
    const ShrinkResult result = decode(s);
    if (s.stopped || (result == ShrinkResult::Ok && !window_output::finish(s))) return ShrinkResult::Stopped;
    return result;
}

ShrinkResult shrink_decode(ShrinkSource source, void* context, unsigned char* dest, size_t size) {
    return run(source, context, dest, size, nullptr, nullptr);
}

ShrinkResult shrink_stream(ShrinkSource source, void* context, ShrinkSink sink, void* sink_context, size_t size) {
    return run(source, context, nullptr, size, sink, sink_context);
}
