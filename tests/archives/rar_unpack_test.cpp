// The RAR decoder on hand-made bit streams.
#include "archives/rar_unpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archives/packed_source.h"
#include "archives/rar_test_stream.h"

namespace {

// One decoder state for the whole test program, as a reader keeps one for
// an archive: solid members carry on from it.
RarUnpackState& state() {
    static std::vector<unsigned char> window(RAR_WINDOW_SIZE);
    static RarUnpackState* s = [] {
        auto* made = new RarUnpackState;
        made->window = window.data();
        return made;
    }();
    return *s;
}

struct Unpacked {
    std::string bytes;   // what was delivered
    uint32_t delivered;
};

// Decodes one member; capacity defaults to the unpacked size.
Unpacked unpack(const std::string& packed, uint32_t size, bool continues = false, int64_t capacity = -1) {
    PackedSource src{packed};
    const uint32_t cap = capacity < 0 ? size : static_cast<uint32_t>(capacity);
    std::vector<unsigned char> out(cap + 1);
    RarUnpackState& s = state();
    s.unpacked_size = size;
    s.continues = continues;
    s.deliver = true;
    s.output = out.data();
    s.capacity = cap;
    s.delivered = 0;
    s.read_packed = read_packed_source;
    s.context = &src;
    rar_unpack(s);
    return {std::string(out.begin(), out.begin() + s.delivered), s.delivered};
}

TEST(RarUnpack, LiteralsAndEveryKindOfMatch) {
    RarStream s;
    s.lz_tables();
    s.literals("abcdefgh");
    s.match(4, 8);          // abcd
    s.short_match(2);       // cd
    s.repeat_match(2, 3);   // recent distances: 8, 2 -> k=2 is 8: "efg"
    s.last_match();         // again 3 bytes at distance 8: "dcd"
    std::string expect = "abcdefgh";
    auto copy = [&](uint32_t len, uint32_t dist) {
        for (uint32_t i = 0; i < len; ++i) expect.push_back(expect[expect.size() - dist]);
    };
    copy(4, 8);
    copy(2, 2);
    copy(3, 8);
    copy(3, 8);
    auto r = unpack(s.bytes(), static_cast<uint32_t>(expect.size()));
    EXPECT_EQ(r.bytes, expect);
}

TEST(RarUnpack, ShortDistanceRepeatsTheBytesJustWritten) {
    RarStream s;
    s.lz_tables();
    s.literal('z');
    s.match(10, 1);
    auto r = unpack(s.bytes(), 11);
    EXPECT_EQ(r.bytes, std::string(11, 'z'));
}

TEST(RarUnpack, RecentDistanceRingAndLengthBonuses) {
    // Distances 10, 20, 30: symbol 258 (two back) takes 20.
    RarStream s;
    s.lz_tables();
    s.literals(std::string("0123456789abcdefghijklmnopqrstuvwxyz"));
    s.match(3, 10);
    s.match(3, 20);
    s.match(3, 30);
    s.repeat_match(2, 4);
    std::string expect = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (auto [len, dist] : std::vector<std::pair<int, int>>{{3, 10}, {3, 20}, {3, 30}, {4, 20}})
        for (int i = 0; i < len; ++i) expect.push_back(expect[expect.size() - size_t(dist)]);
    EXPECT_EQ(unpack(s.bytes(), uint32_t(expect.size())).bytes, expect);
    EXPECT_EQ(state().recent_count, 4u);
    EXPECT_EQ(state().last_distance, 20u);

    // Distance 0x40000 right after a reset reaches before the first byte:
    // zeros. Through 270..297 the length grows by 2, through 257..260 by 3.
    RarStream b;
    b.lz_tables();
    b.literal('x');
    b.match(5, 0x40000);    // 7 zeros
    b.repeat_match(1, 5);   // 8 zeros
    b.literal('y');
    std::string bonus = "x" + std::string(15, '\0') + "y";
    EXPECT_EQ(unpack(b.bytes(), 17).bytes, bonus);
    // Repeat match with distance 0x101 and 0x2000: +1 and +2.
    RarStream c;
    c.lz_tables();
    c.literal('q');
    c.match(3, 0x101);       // 3 (no bonus below 0x2000)
    c.repeat_match(1, 3);    // 3 + 1
    c.match(3, 0x2000);      // 3 + 1
    c.repeat_match(1, 3);    // 3 + 2
    c.literal('w');
    EXPECT_EQ(unpack(c.bytes(), 1 + 3 + 4 + 4 + 5 + 1).bytes, "q" + std::string(16, '\0') + "w");
}

TEST(RarUnpack, LastMatchRightAfterResetCopiesNothingButFillsTheRing) {
    RarStream s;
    s.lz_tables();
    s.last_match();
    s.literal('a');
    EXPECT_EQ(unpack(s.bytes(), 1).bytes, "a");
    EXPECT_EQ(state().recent_count, 1u);
    EXPECT_EQ(state().recent[0], 0u);
}

TEST(RarUnpack, NewTablesPlainAndDelta) {
    // Second tables with only 8-bit literals (other symbols unused) sent as
    // deltas to the first; then third tables sent plain.
    std::vector<uint8_t> eight(374, 0);
    for (int i = 0; i < 256; ++i) eight[size_t(i)] = 8;
    RarStream s;
    s.lz_tables();
    s.literals("one");
    s.new_tables_symbol();
    s.lz_tables(true, eight);
    s.literals("two");
    // Plain tables again need symbol 269, which the 8-bit table lacks: the
    // stream ends here, and a second stream tests the plain case below.
    EXPECT_EQ(unpack(s.bytes(), 6).bytes, "onetwo");
    EXPECT_EQ(state().previous_lengths[0], 8);
    EXPECT_EQ(state().previous_lengths[300], 0);

    RarStream p;
    p.lz_tables();
    p.new_tables_symbol();
    std::vector<uint8_t> other(374, 9);
    other[1] = 4;
    p.lz_tables(false, other);
    p.literals("\x01\x02");
    EXPECT_EQ(unpack(p.bytes(), 2).bytes, "\x01\x02");
}

TEST(RarUnpack, AudioChannelsAndSwitchBackToLz) {
    RarStream s;
    s.audio_tables(4);
    for (int c = 0; c < 3; ++c) s.audio_symbol(c, 0);  // channels 0..2: current channel now 3
    s.audio_symbol(3, 256);
    s.audio_tables(2, true);  // channel count 2 while current is 3: back to 0
    s.audio_symbol(0, 0);
    s.audio_symbol(1, 0);
    s.audio_symbol(0, 256);
    s.lz_tables();
    s.literals("LZ");
    auto r = unpack(s.bytes(), 7);
    EXPECT_EQ(r.bytes, std::string(5, '\0') + "LZ");
    EXPECT_FALSE(state().audio);
    EXPECT_EQ(state().channels, 2u);
}

TEST(RarUnpack, SolidMemberContinuesWithTrailingTablesAndWindow) {
    std::vector<uint8_t> eight(374, 0);
    for (int i = 0; i < 256; ++i) eight[size_t(i)] = 9;
    eight[270] = 9;  // one match symbol
    eight[298] = 1;  // distance symbol 0 (distance 1) and 1 (distance 2)
    eight[299] = 1;
    RarStream first;
    first.lz_tables();
    first.literals("solid");
    first.new_tables_symbol();
    first.lz_tables(false, eight);
    EXPECT_EQ(unpack(first.bytes(), 5).bytes, "solid");

    // The second member's tables came with the first; its match reaches back
    // into the first member's bytes.
    RarStream second;
    second.main_len = std::vector<uint8_t>(eight.begin(), eight.begin() + 298);
    second.dist_len = std::vector<uint8_t>(eight.begin() + 298, eight.begin() + 346);
    second.literal('!');
    second.match(3, 2);  // "d!" -> reads "d!d"
    EXPECT_EQ(unpack(second.bytes(), 4, true).bytes, "!d!d");
}

TEST(RarUnpack, TrailingTablesSurviveAMemberOfExactly8192PackedBytes) {
    // The first member's data fills the input buffer exactly, so the refill
    // near its end reads nothing; the tables at its end must still be read.
    std::vector<uint8_t> eight(374, 0);
    for (int i = 0; i < 256; ++i) eight[size_t(i)] = 8;
    RarStream probe;
    probe.lz_tables();
    const size_t table_bits = probe.bits.bit_count();
    RarStream tail;
    tail.lz_tables(false, eight);
    const size_t tail_bits = tail.bits.bit_count();
    // n literals (9 bits) and m short matches (11 bits) to hit 8192 bytes.
    const size_t base = table_bits + 9 + tail_bits;
    size_t n = 0, m = 0;
    for (m = 0; m < 9; ++m) {
        n = (65536 - base - 11 * m) / 9;
        if (base + 11 * m + 9 * n > 65528) break;
    }
    RarStream first;
    first.lz_tables();
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(char('a' + i % 26));
    first.literals(text);
    for (size_t i = 0; i < m; ++i) {
        first.short_match(1);
        text += text.substr(text.size() - 1) + text.substr(text.size() - 1);
    }
    first.new_tables_symbol();
    first.lz_tables(false, eight);
    ASSERT_EQ(first.bytes().size(), 8192u);
    EXPECT_EQ(unpack(first.bytes(), uint32_t(text.size())).bytes, text);

    RarStream second;
    second.main_len = std::vector<uint8_t>(eight.begin(), eight.begin() + 298);
    second.literals("next");
    EXPECT_EQ(unpack(second.bytes(), 4, true).bytes, "next");
}

TEST(RarUnpack, MemberLargerThanTheWindowAndLongerThanTheInputBuffer) {
    // 1.5 MiB: literals, then long matches; many refills and flushes.
    RarStream s;
    s.lz_tables();
    std::string expect;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) expect.push_back(char(rng() & 0xFF));
    s.literals(expect);
    while (expect.size() < 1536 * 1024) {
        const uint32_t len = 100 + rng() % 150;
        const uint32_t reach = expect.size() < 1000000 ? uint32_t(expect.size()) : 1000000u;
        const uint32_t dist = 1 + rng() % reach;
        s.match(len - (dist >= 0x2000) - (dist >= 0x40000), dist);
        for (uint32_t i = 0; i < len; ++i) expect.push_back(expect[expect.size() - dist]);
        const char lit = char(rng() & 0xFF);
        s.literal(static_cast<uint8_t>(lit));
        expect.push_back(lit);
    }
    auto r = unpack(s.bytes(), uint32_t(expect.size()));
    ASSERT_EQ(r.delivered, expect.size());
    EXPECT_TRUE(r.bytes == expect);
}

TEST(RarUnpack, OutputGuardRefusesAFinalMatchPastTheUnpackedSize) {
    RarStream s;
    s.lz_tables();
    s.literals("abc");
    s.match(10, 1);
    auto r = unpack(s.bytes(), 5);  // the match carries it to 13 bytes
    EXPECT_EQ(r.delivered, 0u);
}

TEST(RarUnpack, EmptyMemberReadsItsTablesOnly) {
    RarStream s;
    s.lz_tables();
    state().main_table.symbol_count = 0;
    auto r = unpack(s.bytes(), 0);
    EXPECT_EQ(r.delivered, 0u);
    EXPECT_EQ(state().main_table.symbol_count, 298u);
}

TEST(RarUnpack, EndsWhenThePackedDataIsUsedUp) {
    // Three literals, but 1 MiB claimed: decoding stops at the data's end.
    RarStream s;
    s.lz_tables();
    s.literals("abc");
    auto r = unpack(s.bytes(), 1 << 20, false, 1 << 20);
    EXPECT_EQ(r.bytes.substr(0, 3), "abc");
    EXPECT_LE(r.delivered, 4u);

    // Nothing but table switches: must end, not loop over stale input.
    RarStream t;
    t.lz_tables();
    for (int i = 0; i < 5; ++i) {
        t.new_tables_symbol();
        t.lz_tables();
    }
    EXPECT_LE(unpack(t.bytes(), 100).delivered, 1u);  // the padding bits may make one literal
    EXPECT_EQ(unpack("", 100).delivered, 0u);
}

TEST(RarUnpack, RunOfPreviousLengthAtIndexZeroCopiesZero) {
    // Bit-length table: every symbol 5 bits; the first code-length symbol is
    // 16 (repeat the length before), which has nothing before it.
    RarBits b;
    b.put(0, 2);
    for (int i = 0; i < 19; ++i) b.put(5, 4);
    auto codes = canonical_codes(std::vector<uint8_t>(19, 5));
    b.put(codes[16].first, 5);
    b.put(3, 2);  // 6 entries
    for (int i = 6; i < 374; ++i) b.put(codes[9].first, 5);
    std::memset(state().previous_lengths, 7, sizeof state().previous_lengths);
    unpack(b.bytes(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(state().previous_lengths[i], 0) << i;
    EXPECT_EQ(state().previous_lengths[6], 9);
    EXPECT_EQ(state().previous_lengths[400], 0);  // the scratch table was cleared
}

TEST(RarUnpack, DamagedStreamsStayInBoundsAndEnd) {
    // Over-subscribed and empty tables, then random bytes after valid tables
    // and purely random streams: every case ends with at most the capacity.
    std::vector<std::string> cases;
    RarStream over;
    over.lz_tables(false, std::vector<uint8_t>(374, 1));
    cases.push_back(over.bytes() + std::string(64, '\xA5'));
    RarStream empty;
    empty.lz_tables(false, std::vector<uint8_t>(374, 0));
    cases.push_back(empty.bytes() + std::string(64, '\x5A'));
    std::mt19937 rng(12345);
    for (int i = 0; i < 200; ++i) {
        std::string junk(static_cast<size_t>(rng() % 3000), '\0');
        for (char& c : junk) c = char(rng() & 0xFF);
        if (i % 2) {
            cases.push_back(junk);
        } else {
            RarStream v;
            v.lz_tables();
            cases.push_back(v.bytes() + junk);
        }
    }
    for (const auto& c : cases) {
        auto r = unpack(c, 5000);
        EXPECT_LE(r.delivered, 5000u);
    }
}

}  // namespace
