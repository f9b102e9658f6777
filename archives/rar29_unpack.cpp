// The RAR decoder for unpack version 29 (RAR 2.9 to 4).
//
// How it works
// ------------
// A member's packed data is a series of blocks, each either LZ or PPMd; a
// block header says which. Both write into a circular window of at least the
// dictionary the file header declares.
//
//   LZ block    Huffman tables (main 299 symbols, distances 60, low distance
//               bits 17, repeat lengths 28), sent as code lengths coded with
//               a 20-symbol bit-length table, either plain or added (modulo
//               16) to the previous ones. The main table codes literals
//               (0..255), the end of a block (256: a new block, or the end of
//               the member, maybe with new tables for the next one), a filter
//               entry (257), the last match again (258), a match with one of
//               the four last distances (259..262), short matches (263..270)
//               and matches with length and distance codes (271..298). The
//               low four bits of long distances have a table of their own,
//               with a symbol that repeats the last low bits 16 times.
//   PPMd block  bytes coded by a PPMd model (rar29_ppmd.cpp); the escape
//               byte followed by a code byte ends the block (0), ends the
//               member (2), brings a filter entry (3), a match (4) or a run
//               of the last byte (5); escape then 1 is the escape byte itself.
//
// Filters (rar29_filters.cpp) name a block of the window to be transformed
// before it is handed out. Decoded bytes stay in the window until the free
// room before the flush position runs low, or the member ends; then they are
// handed out up to the start of the next filter block whose end is not yet
// decoded, filtered blocks through the filter. Every byte handed out counts
// towards the member's CRC-32; those of the wanted member also go to output.
//
// In a solid archive a member carries on with everything the previous one
// left: window, tables, PPMd model, match history, filter programs.
//
// Bits: rar29_input.h; state: rar29_state.h.
#include "archives/rar29_unpack.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <zlib.h>

#include "archives/rar29_state.h"
#include "archives/rar_unpack_state.h"

namespace rar29 {

namespace {

constexpr uint32_t MIN_WINDOW = 1u << 20;       // room for the longest filter block many times over
constexpr uint32_t FLUSH_ROOM = 300;            // flush when less free room than this
constexpr uint32_t MAX_MATCH = 255 + 32;        // longest copy (a match inside PPMd)
static_assert(FLUSH_ROOM > MAX_MATCH, "one step must never overrun unflushed bytes");
constexpr uint32_t STEP_BYTES = 16;             // most bytes one LZ step reads
constexpr uint32_t TABLE_STEP_BYTES = 8;        // ... one code-length step

// Main table symbols.
constexpr uint32_t SYM_END_BLOCK = 256;
constexpr uint32_t SYM_FILTER = 257;
constexpr uint32_t SYM_LAST_MATCH = 258;
constexpr uint32_t SYM_OLD_DIST = 259;    // 259..262
constexpr uint32_t SYM_SHORT = 263;       // 263..270
constexpr uint32_t SYM_LONG = 271;        // 271..298

constexpr uint32_t BITLEN_SYMBOLS = 20;
constexpr uint32_t LOW_DIST_REPEAT = 16;  // low distance symbol: the last low bits again, 16 times
constexpr uint32_t LOW_DIST_REPEATS = 16;

// Block header bits (after aligning to a byte).
constexpr uint32_t BLOCK_PPM = 0x8000;
constexpr uint32_t BLOCK_KEEP_LENGTHS = 0x4000;
// End of block: "1" new tables here; "00" end of member; "01" end of member,
// new tables at the start of the next.
constexpr uint32_t END_NEW_TABLES = 0x8000;
constexpr uint32_t END_NEXT_TABLES = 0x4000;

// PPMd escapes: the byte after the escape byte.
constexpr int PPM_END_BLOCK = 0;
constexpr int PPM_END_MEMBER = 2;
constexpr int PPM_FILTER = 3;
constexpr int PPM_MATCH = 4;
constexpr int PPM_RUN = 5;

constexpr uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: 4 without extra bits, 2 each of 1..15 bits, 14 of 16 and
// 12 of 18 bits; each base is the previous one plus 2 to its bits.
struct DistanceSlots {
    uint32_t base[DIST_SYMBOLS];
    uint8_t bits[DIST_SYMBOLS];
    constexpr DistanceSlots() : base(), bits() {
        constexpr uint8_t per_bits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t dist = 0, slot = 0;
        for (uint32_t b = 0; b < 19; ++b)
            for (uint32_t j = 0; j < per_bits[b]; ++j, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
            }
    }
};
constexpr DistanceSlots DIST;

// --- Failures -----------------------------------------------------------------------

bool failed(const RarUnpackState& s) { return s.failure != ArchiveStatus::Ok; }

void fail(RarUnpackState& s, ArchiveStatus status, const char* text) {
    if (failed(s)) return;
    s.failure = status;
    std::snprintf(s.failure_detail, sizeof s.failure_detail, "%s", text);
}

// --- Output -------------------------------------------------------------------------

// Hands out n bytes: those within the unpacked size count towards the CRC
// and, for the wanted member, go to output.
void emit(RarUnpackState& s, State& v, const unsigned char* p, uint32_t n) {
    const uint64_t left = s.unpacked_size > v.produced ? s.unpacked_size - v.produced : 0;
    const uint32_t take = n < left ? n : uint32_t(left);
    if (take) {
        v.crc = uint32_t(crc32(v.crc, p, take));
        if (s.deliver && s.sink) {
            // The member is decoded to its end whatever the sink says (a
            // solid archive's next member goes on from here); its caller
            // tells what the sink refused.
            s.sink(s.sink_context, p, take);
            s.delivered += take;
        } else if (s.deliver) {
            const uint32_t room = s.capacity > s.delivered ? s.capacity - s.delivered : 0;
            const uint32_t copy = take < room ? take : room;
            std::memcpy(s.output + s.delivered, p, copy);
            s.delivered += copy;
        }
    }
    v.produced += n;
}

void emit_area(RarUnpackState& s, State& v, uint32_t from, uint32_t to) {
    if (to < from) {
        emit(s, v, v.window.data() + from, uint32_t(v.window.size()) - from);
        emit(s, v, v.window.data(), to);
    } else if (to > from) {
        emit(s, v, v.window.data() + from, to - from);
    }
}

// Hands out the decoded bytes up to the write position, running every
// filter whose block is complete; stops at the start of one that is not.
void write_buffer(RarUnpackState& s, State& v) {
    Filters& f = v.filters;
    uint32_t border = v.flush_pos;
    uint32_t size = (v.write_pos - border) & v.mask;
    for (size_t i = 0; i < f.pending.size(); ++i) {
        PendingFilter& flt = f.pending[i];
        if (!flt.live) continue;
        if (flt.next_window) {
            flt.next_window = false;
            continue;
        }
        const uint32_t start = flt.block_start, length = flt.block_length;
        if (((start - border) & v.mask) >= size) continue;
        if (border != start) {
            emit_area(s, v, border, start);
            border = start;
            size = (v.write_pos - border) & v.mask;
        }
        if (length > size) {
            // Not decoded to its end yet: hand out the rest later.
            for (size_t j = i; j < f.pending.size(); ++j) f.pending[j].next_window = false;
            v.flush_pos = border;
            return;
        }
        if (length > Filters::MEMORY_SIZE) {
            fail(s, ArchiveStatus::Corrupt, "filter block too long");
            return;
        }
        if (f.memory.empty()) f.memory.assign(Filters::MEMORY_SIZE + 4, 0);
        const uint32_t end = (start + length) & v.mask;
        if (start < end || end == 0) {
            std::memcpy(f.memory.data(), v.window.data() + start, length);
        } else {
            const uint32_t first = uint32_t(v.window.size()) - start;
            std::memcpy(f.memory.data(), v.window.data() + start, first);
            std::memcpy(f.memory.data() + first, v.window.data(), end);
        }
        uint32_t out_pos, out_size;
        if (!f.run(flt, v.produced, &out_pos, &out_size)) {
            fail(s, ArchiveStatus::Corrupt, "filter parameters out of range");
            return;
        }
        flt.live = false;
        // Filters sent for the same block run one after the other.
        while (i + 1 < f.pending.size()) {
            PendingFilter& next = f.pending[i + 1];
            if (!next.live || next.block_start != start || next.block_length != out_size || next.next_window) break;
            std::memmove(f.memory.data(), f.memory.data() + out_pos, out_size);
            if (!f.run(next, v.produced, &out_pos, &out_size)) {
                fail(s, ArchiveStatus::Corrupt, "filter parameters out of range");
                return;
            }
            next.live = false;
            ++i;
        }
        emit(s, v, f.memory.data() + out_pos, out_size);
        border = end;
        size = (v.write_pos - border) & v.mask;
    }
    emit_area(s, v, border, v.write_pos);
    v.flush_pos = v.write_pos;
}

// --- Window -------------------------------------------------------------------------

inline void put_byte(State& v, uint32_t b) {
    v.window[v.write_pos] = uint8_t(b);
    v.write_pos = (v.write_pos + 1) & v.mask;
}

inline void copy_match(State& v, uint32_t length, uint32_t distance) {
    unsigned char* w = v.window.data();
    uint32_t dst = v.write_pos;
    uint32_t src = (dst - distance) & v.mask;
    if (dst + length <= v.mask && src + length <= v.mask) {
        // Byte by byte: a distance below the length repeats the bytes just written.
        for (uint32_t k = 0; k < length; ++k) w[dst + k] = w[src + k];
        v.write_pos = dst + length;
    } else {
        for (uint32_t k = 0; k < length; ++k) {
            w[dst] = w[src];
            dst = (dst + 1) & v.mask;
            src = (src + 1) & v.mask;
        }
        v.write_pos = dst;
    }
}

inline void insert_old_dist(State& v, uint32_t distance) {
    v.old_dist[3] = v.old_dist[2];
    v.old_dist[2] = v.old_dist[1];
    v.old_dist[1] = v.old_dist[0];
    v.old_dist[0] = distance;
}

// --- Tables -------------------------------------------------------------------------

// Reads a block header and, for an LZ block, its tables. False when the
// data is damaged or refused (failure set) or used up.
bool read_tables(RarUnpackState& s, State& v) {
    Input& in = v.in;
    in.need(Input::PAD);
    in.align();
    const uint32_t header = in.peek16();
    if (header & BLOCK_PPM) {
        uint32_t model_mb = 0;
        const int r = v.ppmd.start(in, v.ppm_escape, s.max_model_mb, &model_mb);
        if (r == 2) {
            char text[64];
            std::snprintf(text, sizeof text, "PPMd model of %u MiB, more than %u MiB", model_mb, s.max_model_mb);
            fail(s, ArchiveStatus::TooLarge, text);
            return false;
        }
        if (r != 0 || in.overrun()) {
            fail(s, ArchiveStatus::Corrupt, "damaged PPMd block header");
            return false;
        }
        v.ppm_block = true;
        return true;
    }
    v.ppm_block = false;
    v.prev_low_dist = 0;
    v.low_dist_repeats = 0;
    if (!(header & BLOCK_KEEP_LENGTHS)) std::memset(v.previous_lengths, 0, sizeof v.previous_lengths);
    in.skip(2);

    uint8_t bitlen[BITLEN_SYMBOLS] = {};
    for (uint32_t i = 0; i < BITLEN_SYMBOLS; ++i) {
        const uint32_t length = in.bits(4);
        if (length == 15) {
            uint32_t zeros = in.bits(4);
            if (zeros == 0) {
                bitlen[i] = 15;
            } else {
                zeros += 2;
                while (zeros-- > 0 && i < BITLEN_SYMBOLS) bitlen[i++] = 0;
                --i;
            }
        } else {
            bitlen[i] = uint8_t(length);
        }
    }
    build_table(bitlen, BITLEN_SYMBOLS, v.bitlen_table);

    uint8_t lengths[TABLE_LENGTHS];
    for (uint32_t i = 0; i < TABLE_LENGTHS;) {
        in.need(TABLE_STEP_BYTES);
        if (in.overrun()) break;
        const uint32_t sym = decode(in, v.bitlen_table);
        if (sym < 16) {
            lengths[i] = uint8_t((sym + v.previous_lengths[i]) & 15);
            ++i;
        } else if (sym < 18) {
            const uint32_t n = sym == 16 ? in.bits(3) + 3 : in.bits(7) + 11;
            if (i == 0) {
                fail(s, ArchiveStatus::Corrupt, "damaged code tables");
                return false;
            }
            for (uint32_t k = 0; k < n && i < TABLE_LENGTHS; ++k, ++i) lengths[i] = lengths[i - 1];
        } else {
            const uint32_t n = sym == 18 ? in.bits(3) + 3 : in.bits(7) + 11;
            for (uint32_t k = 0; k < n && i < TABLE_LENGTHS; ++k) lengths[i++] = 0;
        }
    }
    if (in.overrun()) {
        fail(s, ArchiveStatus::Corrupt, "code tables cut short");
        return false;
    }
    v.tables_read = true;
    build_table(lengths, MAIN_SYMBOLS, v.main_table);
    build_table(lengths + MAIN_SYMBOLS, DIST_SYMBOLS, v.dist_table);
    build_table(lengths + MAIN_SYMBOLS + DIST_SYMBOLS, LOW_DIST_SYMBOLS, v.low_dist_table);
    build_table(lengths + MAIN_SYMBOLS + DIST_SYMBOLS + LOW_DIST_SYMBOLS, REPEAT_SYMBOLS, v.repeat_table);
    std::memcpy(v.previous_lengths, lengths, sizeof lengths);
    return true;
}

// --- Filter entries -----------------------------------------------------------------

bool add_filter(RarUnpackState& s, State& v, uint32_t first_byte, const unsigned char* code, uint32_t size) {
    char text[96];
    const FilterResult r =
        v.filters.add(first_byte, code, size, v.write_pos, v.flush_pos, v.mask, text, sizeof text);
    if (r == FilterResult::Ok) return true;
    fail(s, r == FilterResult::Unsupported ? ArchiveStatus::Unsupported : ArchiveStatus::Corrupt, text);
    return false;
}

// A filter entry in an LZ block: the first byte, a length, the bytes.
bool read_filter_lz(RarUnpackState& s, State& v) {
    Input& in = v.in;
    in.need(4);
    const uint32_t first = in.bits(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = in.bits(8) + 7;
    else if (length == 8)
        length = in.bits(16);
    if (length == 0) {
        fail(s, ArchiveStatus::Corrupt, "empty filter entry");
        return false;
    }
    unsigned char code[0x10000];
    for (uint32_t i = 0; i < length && !in.overrun(); ++i) {
        in.need(2);
        code[i] = uint8_t(in.bits(8));
    }
    if (in.overrun()) {
        fail(s, ArchiveStatus::Corrupt, "filter entry cut short");
        return false;
    }
    return add_filter(s, v, first, code, length);
}

// The next PPMd byte; -1 (failure set) for damaged data.
int ppm_byte(RarUnpackState& s, State& v) {
    const int c = v.ppmd.decode(v.in);
    if (c < 0 || v.in.pos > v.in.fill + 8) {
        fail(s, ArchiveStatus::Corrupt, "damaged PPMd data");
        return -1;
    }
    return c;
}

bool read_filter_ppm(RarUnpackState& s, State& v) {
    const int first = ppm_byte(s, v);
    if (first < 0) return false;
    uint32_t length = (uint32_t(first) & 7) + 1;
    if (length == 7) {
        const int b = ppm_byte(s, v);
        if (b < 0) return false;
        length = uint32_t(b) + 7;
    } else if (length == 8) {
        const int b1 = ppm_byte(s, v);
        if (b1 < 0) return false;
        const int b2 = ppm_byte(s, v);
        if (b2 < 0) return false;
        length = uint32_t(b1) * 256 + uint32_t(b2);
    }
    if (length == 0) {
        fail(s, ArchiveStatus::Corrupt, "empty filter entry");
        return false;
    }
    unsigned char code[0x10000];
    for (uint32_t i = 0; i < length; ++i) {
        const int c = ppm_byte(s, v);
        if (c < 0) return false;
        code[i] = uint8_t(c);
    }
    return add_filter(s, v, uint32_t(first), code, length);
}

// --- Decoding -----------------------------------------------------------------------

// One PPMd step. False when the member ends or cannot go on.
bool ppm_step(RarUnpackState& s, State& v) {
    const int c = ppm_byte(s, v);
    if (c < 0) return false;
    if (c != v.ppm_escape) {
        put_byte(v, uint32_t(c));
        return true;
    }
    const int next = ppm_byte(s, v);
    if (next < 0) return false;
    switch (next) {
        case PPM_END_BLOCK:
            return read_tables(s, v);
        case PPM_END_MEMBER:
            return false;
        case PPM_FILTER:
            return read_filter_ppm(s, v);
        case PPM_MATCH: {
            uint32_t distance = 0, length = 0;
            for (int i = 0; i < 4; ++i) {
                const int b = ppm_byte(s, v);
                if (b < 0) return false;
                if (i == 3)
                    length = uint32_t(b);
                else
                    distance = (distance << 8) + uint32_t(b);
            }
            copy_match(v, length + 32, distance + 2);
            return true;
        }
        case PPM_RUN: {
            const int length = ppm_byte(s, v);
            if (length < 0) return false;
            copy_match(v, uint32_t(length) + 4, 1);
            return true;
        }
        default:  // 1: the escape byte itself
            put_byte(v, uint32_t(c));
            return true;
    }
}

// One LZ step. False when the member ends or cannot go on.
bool lz_step(RarUnpackState& s, State& v) {
    Input& in = v.in;
    const uint32_t sym = decode(in, v.main_table);
    if (sym < 256) {
        if (in.overrun()) return false;
        put_byte(v, sym);
        return true;
    }
    if (sym >= SYM_LONG) {
        const uint32_t i = sym - SYM_LONG;
        uint32_t length = LENGTH_BASE[i] + 3u;
        if (LENGTH_BITS[i]) length += in.bits(LENGTH_BITS[i]);
        const uint32_t d = decode(in, v.dist_table);
        uint32_t distance = DIST.base[d] + 1;
        const uint32_t bits = DIST.bits[d];
        if (bits > 0) {
            if (d > 9) {
                if (bits > 4) distance += in.bits(bits - 4) << 4;
                if (v.low_dist_repeats > 0) {
                    --v.low_dist_repeats;
                    distance += v.prev_low_dist;
                } else {
                    const uint32_t low = decode(in, v.low_dist_table);
                    if (low == LOW_DIST_REPEAT) {
                        v.low_dist_repeats = LOW_DIST_REPEATS - 1;
                        distance += v.prev_low_dist;
                    } else {
                        distance += low;
                        v.prev_low_dist = low;
                    }
                }
            } else {
                distance += in.bits(bits);
            }
        }
        if (distance >= 0x2000) {
            ++length;
            if (distance >= 0x40000) ++length;
        }
        if (in.overrun()) return false;
        insert_old_dist(v, distance);
        v.last_length = length;
        copy_match(v, length, distance);
        return true;
    }
    if (sym == SYM_END_BLOCK) {
        const uint32_t header = in.peek16();
        bool new_tables;
        bool end_member = false;
        if (header & END_NEW_TABLES) {
            new_tables = true;
            in.skip(1);
        } else {
            end_member = true;
            new_tables = (header & END_NEXT_TABLES) != 0;
            in.skip(2);
        }
        if (in.overrun()) return false;
        v.tables_read = !new_tables;
        if (end_member) return false;
        return read_tables(s, v);
    }
    if (sym == SYM_FILTER) return read_filter_lz(s, v);
    if (sym == SYM_LAST_MATCH) {
        if (in.overrun()) return false;
        if (v.last_length != 0) copy_match(v, v.last_length, v.old_dist[0]);
        return true;
    }
    if (sym < SYM_SHORT) {
        const uint32_t k = sym - SYM_OLD_DIST;
        const uint32_t distance = v.old_dist[k];
        for (uint32_t j = k; j > 0; --j) v.old_dist[j] = v.old_dist[j - 1];
        v.old_dist[0] = distance;
        const uint32_t r = decode(in, v.repeat_table);
        uint32_t length = LENGTH_BASE[r] + 2u;
        if (LENGTH_BITS[r]) length += in.bits(LENGTH_BITS[r]);
        if (in.overrun()) return false;
        v.last_length = length;
        copy_match(v, length, distance);
        return true;
    }
    const uint32_t i = sym - SYM_SHORT;
    uint32_t distance = SHORT_BASE[i] + 1u;
    if (SHORT_BITS[i]) distance += in.bits(SHORT_BITS[i]);
    if (in.overrun()) return false;
    insert_old_dist(v, distance);
    v.last_length = 2;
    copy_match(v, 2, distance);
    return true;
}

// Makes the window for a member that continues nothing (or checks that a
// continuing member's dictionary fits the one in use).
bool prepare_window(RarUnpackState& s, State& v) {
    if (s.dictionary_size > RAR29_MAX_DICTIONARY) {
        char text[64];
        std::snprintf(text, sizeof text, "dictionary of %u KiB", s.dictionary_size >> 10);
        fail(s, ArchiveStatus::Unsupported, text);
        return false;
    }
    uint32_t size = MIN_WINDOW;
    while (size < s.dictionary_size) size <<= 1;
    if (s.continues && !v.window.empty()) {
        if (size > v.window.size()) {
            fail(s, ArchiveStatus::Corrupt, "dictionary grows inside a solid archive");
            return false;
        }
        return true;
    }
    // A new window is zeroed; one kept from an earlier member of the same
    // archive holds that member's bytes, which only damaged data reaches.
    if (v.window.size() != size) {
        v.window.assign(size, 0);
        v.window.shrink_to_fit();
    }
    v.mask = size - 1;
    return true;
}

// Forgets what an earlier member left (a member that continues nothing).
void reset(State& v) {
    v.write_pos = v.flush_pos = 0;
    v.tables_read = false;
    std::memset(v.previous_lengths, 0, sizeof v.previous_lengths);
    std::memset(v.old_dist, 0, sizeof v.old_dist);
    v.last_length = 0;
    v.prev_low_dist = v.low_dist_repeats = 0;
    v.ppm_block = false;
    v.ppm_escape = 2;
    v.ppmd.clear();
    v.filters.reset(false);
}

}  // namespace

void build_table(const uint8_t* lengths, uint32_t count, Table& t) {
    uint32_t per_length[16] = {};
    for (uint32_t i = 0; i < count; ++i) per_length[lengths[i] & 15]++;
    per_length[0] = 0;
    t.limit[0] = 0;
    t.start[0] = 0;
    uint32_t upper = 0;
    for (uint32_t L = 1; L < 16; ++L) {
        upper += per_length[L];
        t.limit[L] = upper << (16 - L);
        upper *= 2;
        t.start[L] = t.start[L - 1] + per_length[L - 1];
    }
    std::memset(t.symbols, 0, sizeof t.symbols);
    uint32_t next[16];
    std::memcpy(next, t.start, sizeof next);
    for (uint32_t sym = 0; sym < count; ++sym) {
        const uint32_t len = lengths[sym] & 15;
        if (len != 0 && next[len] < Table::MAX_SYMBOLS) t.symbols[next[len]++] = uint16_t(sym);
    }
    t.count = count;
    // Short codes at once: the first QUICK_BITS bits of the peek.
    for (uint32_t q = 0; q < (1u << Table::QUICK_BITS); ++q) {
        const uint32_t v = q << (16 - Table::QUICK_BITS);
        uint32_t b = 1;
        while (b <= Table::QUICK_BITS && v >= t.limit[b]) ++b;
        if (b > Table::QUICK_BITS) {
            t.quick_length[q] = 0;
            continue;
        }
        uint32_t index = t.start[b] + ((v - t.limit[b - 1]) >> (16 - b));
        if (index >= count) index = 0;
        t.quick_length[q] = uint8_t(b);
        t.quick_symbol[q] = t.symbols[index];
    }
}

}  // namespace rar29

void Rar29Release::operator()(rar29::State* state) const { rar29_release(state); }

void rar29_release(rar29::State* state) { delete state; }

void rar29_unpack(RarUnpackState& s) {
    using namespace rar29;
    s.failure = ArchiveStatus::Ok;
    s.failure_detail[0] = '\0';
    s.produced = 0;
    s.produced_crc = 0;
    if (!s.v29) {
        s.v29.reset(new (std::nothrow) State);
        if (!s.v29) {
            fail(s, ArchiveStatus::NoMemory, "decoder state");
            return;
        }
    }
    State& v = *s.v29;
    // A member continues only what a member of this version left.
    const bool continues = s.continues && (s.started & RAR_DECODER_29) != 0 && !v.window.empty();
    s.started = uint8_t((s.continues ? s.started : 0) | RAR_DECODER_29);
    s.continues = continues;
    try {
        if (!prepare_window(s, v)) return;
    } catch (const std::bad_alloc&) {
        fail(s, ArchiveStatus::NoMemory, "window");
        return;
    }
    if (!continues) reset(v);
    v.filters.reset(true);
    v.produced = 0;
    v.crc = 0;
    v.in.start(s.read_packed, s.context);

    try {
        bool go = true;
        if (!v.tables_read || !continues) go = read_tables(s, v);
        Input& in = v.in;
        while (go && !failed(s)) {
            v.write_pos &= v.mask;
            in.need(STEP_BYTES);
            if (in.overrun()) break;
            if (((v.flush_pos - v.write_pos) & v.mask) < FLUSH_ROOM && v.flush_pos != v.write_pos) {
                write_buffer(s, v);
                if (v.produced > s.unpacked_size || failed(s)) break;
            }
            go = v.ppm_block ? ppm_step(s, v) : lz_step(s, v);
        }
        if (!failed(s)) write_buffer(s, v);
    } catch (const std::bad_alloc&) {
        fail(s, ArchiveStatus::NoMemory, "PPMd model or filter memory");
    }
    s.produced = v.produced;
    s.produced_crc = v.crc;
}
