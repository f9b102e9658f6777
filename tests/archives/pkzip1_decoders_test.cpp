// The PKZIP 1.x decoders (shrink, reduce, implode) over streams written by
// the test writers: every rare case of each format met on purpose and read
// back byte for byte, handed over in pieces of every size; cut streams and
// wrong sizes refused.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "archives/zip_implode.h"
#include "archives/zip_reduce.h"
#include "archives/zip_shrink.h"
#include "support/pkzip1_writer.h"

namespace {

std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Words drawn from a small vocabulary: text that LZW and matches feed on,
// with DLE (0x90) bytes among them.
std::string text_bytes(size_t n, uint32_t seed) {
    static const char* words[] = {"SID ", "tune ", "Commodore ", "\x90", "player ", "1987 ", "\x90\x90", "music "};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += words[gen() % 8];
    s.resize(n);
    return s;
}

// The stream handed over `piece` bytes at a time (0: all at once).
struct Pieces {
    const std::string& data;
    size_t piece;
    size_t at = 0;
};

size_t next_piece(void* context, const unsigned char** piece) {
    Pieces& p = *static_cast<Pieces*>(context);
    const size_t left = p.data.size() - p.at;
    const size_t n = p.piece && p.piece < left ? p.piece : left;
    *piece = reinterpret_cast<const unsigned char*>(p.data.data() + p.at);
    p.at += n;
    return n;
}

enum class Outcome { Ok, Corrupt, Stopped };

// Where a streamed decode hands its bytes: kept, up to `most` of them, then
// refused.
struct Collected {
    std::string bytes;
    size_t most = SIZE_MAX;
    size_t pieces = 0;
};

bool collect(void* context, const unsigned char* bytes, size_t count) {
    Collected& c = *static_cast<Collected*>(context);
    if (c.bytes.size() + count > c.most) return false;
    c.bytes.append(reinterpret_cast<const char*>(bytes), count);
    c.pieces++;
    return true;
}

// One of the three decoders, decoding exactly size bytes into out, or
// (out null) streamed into *to.
using Decoder = std::function<Outcome(Pieces& packed, unsigned char* out, size_t size, Collected* to)>;

template <typename Result>
Outcome outcome(Result r) {
    return r == Result::Ok ? Outcome::Ok : r == Result::Stopped ? Outcome::Stopped : Outcome::Corrupt;
}

Outcome run_shrink(Pieces& p, unsigned char* out, size_t size, Collected* to) {
    return outcome(out ? shrink_decode(next_piece, &p, out, size) : shrink_stream(next_piece, &p, collect, to, size));
}

Decoder reduce_decoder(unsigned factor) {
    return [factor](Pieces& p, unsigned char* out, size_t size, Collected* to) {
        return outcome(out ? reduce_decode(next_piece, &p, factor, out, size)
                           : reduce_stream(next_piece, &p, factor, collect, to, size));
    };
}

Decoder implode_decoder(ImplodeWriterOptions o) {
    return [o](Pieces& p, unsigned char* out, size_t size, Collected* to) {
        ImplodeOptions options;
        options.large_window = o.large_window;
        options.literal_tree = o.literal_tree;
        return outcome(out ? implode_decode(next_piece, &p, options, out, size)
                           : implode_stream(next_piece, &p, options, collect, to, size));
    };
}

// Decodes into a buffer one byte longer than size, that byte a guard that
// must stay untouched.
Outcome decode(const Decoder& d, const std::string& packed, size_t size, size_t piece, std::string* out) {
    std::string buffer(size + 1, '\0');
    buffer[size] = '\xA5';
    Pieces p{packed, piece};
    const Outcome got = d(p, reinterpret_cast<unsigned char*>(&buffer[0]), size, nullptr);
    EXPECT_EQ(buffer[size], '\xA5') << "written past the output";
    *out = buffer.substr(0, size);
    return got;
}

// The same, streamed: the bytes handed on until the end or the sink refused.
Outcome stream(const Decoder& d, const std::string& packed, size_t size, size_t piece, Collected* to) {
    Pieces p{packed, piece};
    return d(p, nullptr, size, to);
}

struct Case {
    std::string what;
    std::string data;
    std::string packed;
    Decoder decoder;
};

// Every case read back whole and in pieces of 1 and 7 bytes, and streamed;
// then refused when cut short, or when asked for more bytes than it holds,
// and streamed the same. A sink that refuses stops a streamed decode.
void check(const Case& c) {
    for (size_t piece : {0, 1, 7}) {
        std::string out;
        EXPECT_EQ(decode(c.decoder, c.packed, c.data.size(), piece, &out), Outcome::Ok) << c.what << ", pieces " << piece;
        EXPECT_TRUE(out == c.data) << c.what << ", pieces " << piece;
    }
    Collected streamed;
    EXPECT_EQ(stream(c.decoder, c.packed, c.data.size(), 7, &streamed), Outcome::Ok) << c.what << ", streamed";
    EXPECT_TRUE(streamed.bytes == c.data) << c.what << ", streamed";
    if (c.data.size() < 64) return;
    std::string out;
    EXPECT_EQ(decode(c.decoder, c.packed.substr(0, c.packed.size() / 2), c.data.size(), 0, &out), Outcome::Corrupt)
        << c.what << ", cut in half";
    EXPECT_EQ(decode(c.decoder, c.packed, c.data.size() + 1000, 0, &out), Outcome::Corrupt)
        << c.what << ", 1000 bytes more asked for";
    for (const std::string& packed : {c.packed.substr(0, c.packed.size() / 2), c.packed}) {
        Collected cut;
        EXPECT_EQ(stream(c.decoder, packed, c.data.size() + 1000, 0, &cut), Outcome::Corrupt) << c.what << ", streamed";
        EXPECT_TRUE(cut.bytes == c.data.substr(0, cut.bytes.size())) << c.what << ", streamed";
    }
    Collected refusing;
    refusing.most = c.data.size() / 2;
    EXPECT_EQ(stream(c.decoder, c.packed, c.data.size(), 0, &refusing), Outcome::Stopped) << c.what << ", refused";
    EXPECT_TRUE(refusing.bytes == c.data.substr(0, refusing.bytes.size())) << c.what << ", refused";
}

}  // namespace

// Code widths from 9 to 13 bits, the code naming the slot it fills, partial
// clears forced early and made by a full table.
TEST(Pkzip1Decoders, ShrinkReadsBackEveryCase) {
    struct ShrinkCase {
        std::string what, data;
        ShrinkOptions options;
        std::function<bool(const ShrinkStats&)> met;
    };
    ShrinkOptions every_40;
    every_40.clear_every = 40;
    const ShrinkCase cases[] = {
        {"one byte", "A", {}, [](const ShrinkStats&) { return true; }},
        {"a run of one byte", std::string(5000, 'a'), {}, [](const ShrinkStats& s) { return s.own_slot > 10; }},
        {"random bytes to 13 bits", random_bytes(7000, 1), {},
         [](const ShrinkStats& s) { return s.widest == 13 && s.clears == 0; }},
        {"text, a clear every 40 codes", text_bytes(20000, 2), every_40,
         [](const ShrinkStats& s) { return s.clears > 50 && s.own_slot > 0; }},
        {"random bytes, the table full", random_bytes(120000, 3), {},
         [](const ShrinkStats& s) { return s.widest == 13 && s.clears > 0 && s.table_full > 0; }},
        {"text, runs and random, the table full", text_bytes(60000, 4) + std::string(3000, 'x') + random_bytes(60000, 5),
         {}, [](const ShrinkStats& s) { return s.clears > 0; }},
    };
    for (const auto& c : cases) {
        ShrinkStats stats;
        const std::string packed = shrink(c.data, c.options, &stats);
        EXPECT_TRUE(c.met(stats)) << c.what << ": width " << stats.widest << ", clears " << stats.clears
                                  << ", own slot " << stats.own_slot << ", table full " << stats.table_full;
        check({"shrink, " + c.what, c.data, packed, run_shrink});
    }
}

// Control codes that break the format: a sixth width step, an unknown
// control, a code for a free slot, a first code that is no byte.
TEST(Pkzip1Decoders, ShrinkRefusesCodesTheTableCannotHold) {
    auto codes = [](std::vector<std::pair<unsigned, unsigned>> list) {  // (code, width)
        std::string out;
        uint64_t bits = 0;
        unsigned count = 0;
        for (auto [code, width] : list) {
            bits |= static_cast<uint64_t>(code) << count;
            count += width;
            while (count >= 8) out += static_cast<char>(bits & 0xFF), bits >>= 8, count -= 8;
        }
        if (count) out += static_cast<char>(bits);
        return out;
    };
    std::vector<std::pair<unsigned, unsigned>> five_steps = {{'a', 9}};
    for (unsigned w = 9; w < 14; w++) five_steps.insert(five_steps.end(), {{256, w}, {1, w}});
    five_steps.push_back({'b', 14});
    const std::pair<std::string, std::string> cases[] = {
        {"codes wider than 13 bits", codes(five_steps)},
        {"control 256, 3", codes({{'a', 9}, {256, 9}, {3, 9}, {'b', 9}, {'c', 9}})},
        {"a free slot", codes({{'a', 9}, {300, 9}, {'b', 9}})},
        {"a first code that is no byte", codes({{257, 9}, {'b', 9}, {'c', 9}})},
    };
    for (const auto& [what, packed] : cases) {
        std::string out;
        EXPECT_EQ(decode(run_shrink, packed, 3, 0, &out), Outcome::Corrupt) << what;
    }
    // The slot a code is about to fill is the one free slot it may name:
    // "a", then 257 ("a" + "a").
    std::string out;
    EXPECT_EQ(decode(run_shrink, codes({{'a', 9}, {257, 9}}), 3, 0, &out), Outcome::Ok);
    EXPECT_EQ(out, "aaa");
}

// Every compression factor, with and without follower sets, long matches
// (a second length byte) and DLE bytes as literals; matches into the zeros
// before the first byte.
TEST(Pkzip1Decoders, ReduceReadsBackEveryFactor) {
    const std::string data = text_bytes(6000, 7) + std::string(700, 'z') + random_bytes(2000, 8) + text_bytes(3000, 9);
    for (unsigned factor = 1; factor <= 4; factor++) {
        for (bool followers : {false, true}) {
            ReduceOptions o;
            o.factor = factor;
            o.followers = followers;
            check({"reduce factor " + std::to_string(factor) + (followers ? " with" : " without") + " followers", data,
                   reduce(data, o), reduce_decoder(factor)});
        }
    }
    ReduceOptions zeros;
    zeros.zeros_before = true;
    const std::string leading = std::string(40, '\0') + text_bytes(500, 10);
    const std::string packed = reduce(leading, zeros);
    EXPECT_LT(packed.size(), reduce(leading, ReduceOptions()).size());  // the zeros did come from before the start
    check({"reduce, zeros from before the start", leading, packed, reduce_decoder(1)});
    // Longer than the streamed output holds: matches 4000 bytes back reach
    // across every point where it hands its bytes on.
    std::string wide;
    const std::string block = random_bytes(4000, 14);
    while (wide.size() < 200000) wide += block;
    ReduceOptions four;
    four.factor = 4;
    const std::string wide_packed = reduce(wide, four);
    EXPECT_LT(wide_packed.size(), wide.size() / 4);
    check({"reduce factor 4, matches across the streamed output", wide, wide_packed, reduce_decoder(4)});
}

// Both windows, two and three trees, lengths past 63 (a byte more), far
// matches; matches into the zeros before the first byte.
TEST(Pkzip1Decoders, ImplodeReadsBackEveryKind) {
    const std::string data =
        text_bytes(9000, 11) + std::string(1000, 'q') + random_bytes(3000, 12) + text_bytes(9000, 11);
    for (bool large : {false, true}) {
        for (bool literals : {false, true}) {
            ImplodeWriterOptions o;
            o.large_window = large;
            o.literal_tree = literals;
            check({std::string("implode, ") + (large ? "8" : "4") + " KiB, " + (literals ? "three" : "two") + " trees",
                   data, implode(data, o), implode_decoder(o)});
        }
    }
    ImplodeWriterOptions zeros;
    zeros.zeros_before = true;
    const std::string leading = std::string(30, '\0') + text_bytes(500, 13);
    check({"implode, zeros from before the start", leading, implode(leading, zeros), implode_decoder(zeros)});
    // Longer than the streamed output holds: matches 8000 bytes back reach
    // across every point where it hands its bytes on.
    std::string wide;
    const std::string block = random_bytes(8000, 15);
    while (wide.size() < 200000) wide += block;
    ImplodeWriterOptions large;
    large.large_window = true;
    const std::string wide_packed = implode(wide, large);
    EXPECT_LT(wide_packed.size(), wide.size() / 4);
    check({"implode, 8 KiB, matches across the streamed output", wide, wide_packed, implode_decoder(large)});
}

// Trees whose runs give too few or too many lengths, or more codes than 16
// bits hold.
TEST(Pkzip1Decoders, ImplodeRefusesTreesTheFormatCannotHold) {
    auto tree = [](std::vector<unsigned char> runs) {
        std::string s(1, static_cast<char>(runs.size() - 1));
        for (unsigned char r : runs) s += static_cast<char>(r);
        return s;
    };
    const std::string good = tree({0xF5, 0xF5, 0xF5, 0xF5});  // 64 values, 6 bits each
    const std::pair<std::string, std::string> cases[] = {
        {"63 lengths", tree({0xF5, 0xF5, 0xF5, 0xE5}) + good},
        {"65 lengths", tree({0xF5, 0xF5, 0xF5, 0xF5, 0x05}) + good},
        {"64 codes of 5 bits", good + tree({0xF4, 0xF4, 0xF4, 0xF4})},
    };
    for (const auto& [what, packed] : cases) {
        std::string out;
        EXPECT_EQ(decode(implode_decoder({}), packed + std::string(100, '\xFF'), 10, 0, &out), Outcome::Corrupt)
            << what;
    }
    std::string out;  // the good trees and literals "1, 0xFF" all along
    EXPECT_EQ(decode(implode_decoder({}), good + good + std::string(100, '\xFF'), 10, 0, &out), Outcome::Ok);
}
