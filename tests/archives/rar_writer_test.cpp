// The RAR fixture writer, checked against an independent reader (unar).
//
// unar reads less than the decoder must: it does not pick up tables placed
// at the end of a solid member, refuses a compressed member whose last
// symbol ends exactly at the end of its data, and loses a solid run after an
// empty member or a stored member inside it. Fixtures of those kinds are
// checked here by their construction only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/harness.h"
#include "support/rar_writer.h"
#include "support/sample_data.h"

namespace {

// An absolute path, used both by the skip check and by the extraction command, so the program that
// is tested for is the one that runs.
const char* const kUnar = "/usr/bin/unar";

// GTEST_SKIP returns from the function it stands in. As a macro this leaves the test body itself;
// inside a helper function it would leave only the helper, and the test would carry on without
// unar.
#define SKIP_WITHOUT_UNAR()                                                                         \
    if (access(kUnar, X_OK) != 0) GTEST_SKIP() << "unar not installed (" << kUnar << "): skipped"

// One extraction's result, held in memory because the folder it came from is deleted before it is
// returned. A status of -1 means that the command did not end with a normal exit.
struct Extracted {
    int status = -1;
    std::string log;
    std::map<std::string, std::string> files;  // relative path -> bytes
};

// Writes the archive to a fresh folder and extracts it there with unar.
Extracted unar_extract(const std::string& archive) {
    Extracted r;
    // The paths go between single quotes in the shell command below, so the folder's name must not
    // contain a single quote.
    std::string dir = make_temp_folder("rarw");
    write_file(dir + "/test.rar", archive);
    // -D stops unar from wrapping the output in a folder of its own; with such a folder, the
    // relative paths would not match the expected ones. Standard output and standard error both go
    // to the log, which the failure messages print.
    std::string cmd = std::string(kUnar) + " -q -D -f -o '" + dir + "/out' '" + dir + "/test.rar' >'" + dir +
                      "/log' 2>&1";
    int rc = std::system(cmd.c_str());
    // std::system gives a wait status, not an exit code, so the code has to be taken out with the
    // macros.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.log = read_file(dir + "/log");
    namespace fs = std::filesystem;
    // The output folder may be absent after a failed run, and the directory iterator would throw
    // on it. The file map then stays empty and the caller's count check reports the failure. Paths
    // are stored with forward slashes.
    if (fs::exists(dir + "/out"))
        for (const auto& e : fs::recursive_directory_iterator(dir + "/out"))
            if (e.is_regular_file())
                r.files[fs::relative(e.path(), dir + "/out").generic_string()] = read_file(e.path().string());
    remove_tree(dir);
    return r;
}

// unar must give back exactly the members' bytes, under these file names.
void expect_unar_reads(const rarw::Built& b, const std::vector<std::string>& paths) {
    // The two lists are matched by index, so a difference in length must stop here before
    // b.members[i] is read. ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(paths.size(), b.members.size());
    Extracted x = unar_extract(b.bytes);
    EXPECT_EQ(x.status, 0) << x.log;
    // Together with the lookup of each path below, the equal count also catches files that unar
    // wrote but nobody expected.
    EXPECT_EQ(x.files.size(), paths.size()) << x.log;
    for (size_t i = 0; i < paths.size(); i++) {
        auto it = x.files.find(paths[i]);
        ASSERT_NE(it, x.files.end()) << "missing " << paths[i] << "\n" << x.log;
        // Comparing inside EXPECT_TRUE keeps a failure message to two sizes; EXPECT_EQ would print
        // both contents, which can be a mebibyte each.
        EXPECT_TRUE(it->second == b.members[i].data)
            << paths[i] << ": " << it->second.size() << " bytes read, " << b.members[i].data.size() << " written";
    }
}
// Takes the member names as paths unchanged. A name with backslashes needs the other overload,
// since the extracted paths have forward slashes.
void expect_unar_reads(const rarw::Built& b) {
    std::vector<std::string> paths;
    for (const auto& m : b.members) paths.push_back(m.name);
    expect_unar_reads(b, paths);
}

// The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
// be sign-extended and spoil the other half. Bytes 0x90 0x80 give 0x8090. There is no range check,
// so at + 1 must lie inside the string.
uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
// The upper half is widened before the shift, so a value with its top bit set is not shifted into
// the sign bit of an int. Bytes 78 56 34 12 (hex) give 0x5678 | 0x1234 << 16 = 0x12345678.
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | static_cast<uint32_t>(le16(s, at + 2)) << 16; }
// Returns the full 32 bits. The header checks mask it to the low 16 because that is the width of
// the stored field; member data is compared with all 32.
uint32_t crc32_of(const std::string& s, size_t from, size_t n) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data() + from), static_cast<uInt>(n)));
}

}  // namespace

// ---- Layout ----------------------------------------------------------------------

TEST(RarWriterLayout, HeadersAtTheirOffsetsWithCrcs) {
    rarw::Archive a;
    a.solid = true;
    a.add(rarw::lz("first.sid", text(3000, 1)));
    a.add(rarw::stored("dir\\second.sid", "stored bytes"));
    rarw::Member enc = rarw::lz("third.sid", text(500, 2));
    enc.encrypted = true;
    enc.unpack_version = 29;
    a.add(enc);
    rarw::Built b = a.build();
    const std::string& s = b.bytes;

    // The length is given because the signature ends in a zero byte, at which a plain C string
    // would stop after 6 characters.
    ASSERT_EQ(s.substr(0, 7), std::string("Rar!\x1A\x07\x00", 7));
    EXPECT_EQ(static_cast<unsigned char>(s[9]), 0x73);
    EXPECT_EQ(le16(s, 10), 0x0008);  // solid
    EXPECT_EQ(le16(s, 12), 13);
    // The CRC leaves out its own two bytes: the header is 13 bytes from offset 7, so 11 bytes from
    // offset 9 are covered.
    EXPECT_EQ(le16(s, 7), crc32_of(s, 9, 11) & 0xFFFF);

    // 7 signature bytes plus the 13-byte main header.
    size_t at = 20;
    // 0x8080 is common to the three members. The second and third add 0x10 because they continue
    // the solid run, and the encrypted third adds 0x04, which gives 0x8094.
    const uint16_t want_flags[] = {0x8080, 0x8090, 0x8094};
    const uint8_t want_version[] = {20, 20, 29};
    const uint8_t want_method[] = {'3', '0', '3'};
    for (size_t i = 0; i < 3; i++) {
        const rarw::BuiltMember& m = b.members[i];
        SCOPED_TRACE(m.name);
        ASSERT_EQ(m.header_offset, at);
        // Read from the archive and then asserted, because the offsets that follow depend on it.
        // For "first.sid" it is 32 + 9 = 41.
        size_t hsize = le16(s, at + 5);
        ASSERT_EQ(hsize, 32 + m.name.size());
        EXPECT_EQ(static_cast<unsigned char>(s[at + 2]), 0x74);
        EXPECT_EQ(le16(s, at + 3), want_flags[i]);
        EXPECT_EQ(le16(s, at), crc32_of(s, at + 2, hsize - 2) & 0xFFFF);
        EXPECT_EQ(le32(s, at + 7), m.packed.size());
        EXPECT_EQ(le32(s, at + 11), m.data.size());
        // The stored CRC is that of the unpacked bytes, even when the member is compressed.
        EXPECT_EQ(le32(s, at + 16), crc32_of(m.data, 0, m.data.size()));
        EXPECT_EQ(static_cast<unsigned char>(s[at + 24]), want_version[i]);
        EXPECT_EQ(static_cast<unsigned char>(s[at + 25]), want_method[i]);
        EXPECT_EQ(s.substr(at + 32, le16(s, at + 26)), m.name);
        EXPECT_EQ(s.substr(at + hsize, m.packed.size()), m.packed);
        at += hsize + m.packed.size();
    }
    // With end_block left unset, the archive stops right after the last member's packed data.
    EXPECT_EQ(at, s.size());
    EXPECT_EQ(b.members[1].packed, "stored bytes");
}

TEST(RarWriterLayout, OverridesBlocksAndOddNames) {
    rarw::Archive a;
    a.main_extra = "XY";
    // The explicit length of 7 keeps the zero byte and what follows it in the name.
    rarw::Member m = rarw::stored(std::string("a\0b.sid", 7), "abc");
    m.header_extra = "pad!";
    // The sizes and the CRC set here change only the header fields: three bytes of data still
    // follow, which is why the walk below advances by 43 + 3 and not 43 + 2.
    m.packed_size = 2;
    m.unpacked_size = 9;
    m.crc = 0x12345678;
    a.add(m);
    rarw::Block sub;
    sub.body = std::string("\x00\x01\x00", 3);
    sub.data = "payload";
    a.add(sub);
    rarw::Member bad = rarw::stored(std::string(300, 'n'), "x");
    // This header claims 5 bytes but is written in full, so the offsets after it must use the real
    // 32 + 300.
    bad.header_size = 5;
    a.add(bad);
    a.end_block = true;
    rarw::Built b = a.build();
    const std::string& s = b.bytes;

    EXPECT_EQ(le16(s, 12), 15);  // main header with 2 extra bytes
    size_t at = 7 + 15;
    // The name and the extra bytes both count towards the header size: 32 + 7 + 4 = 43.
    EXPECT_EQ(le16(s, at + 5), 32 + 7 + 4);
    EXPECT_EQ(le32(s, at + 7), 2u);
    EXPECT_EQ(le32(s, at + 11), 9u);
    EXPECT_EQ(le32(s, at + 16), 0x12345678u);
    EXPECT_EQ(s.substr(at + 32, 11), std::string("a\0b.sidpad!", 11));
    at += 43 + 3;  // the packed data is written whole
    EXPECT_EQ(static_cast<unsigned char>(s[at + 2]), 0x77);
    EXPECT_EQ(le16(s, at + 3), 0x8000);
    // 11 bytes before the body plus the 3-byte body. The 7 bytes of data are counted in the
    // separate field at offset 7, so the whole block takes 14 + 7 = 21.
    EXPECT_EQ(le16(s, at + 5), 14);
    EXPECT_EQ(le32(s, at + 7), 7u);
    EXPECT_EQ(s.substr(at + 14, 7), "payload");
    at += 21;
    // Blocks get no entry in members, so the third item added has index 1.
    EXPECT_EQ(b.members[1].header_offset, at);
    EXPECT_EQ(le16(s, at + 5), 5);
    EXPECT_EQ(le16(s, at + 26), 300);
    at += 332 + 1;
    // The comparison starts after the two CRC bytes. The end block is 7 bytes in all, and nothing
    // comes after it.
    EXPECT_EQ(s.substr(at + 2, 5), std::string("\x7B\x00\x40\x07\x00", 5));
    EXPECT_EQ(at + 7, s.size());
}

// ---- Huffman and table pieces ---------------------------------------------------

TEST(RarWriterCodes, LengthLimitedCompleteCodes) {
    // Fibonacci frequencies would need codes far longer than 15 bits.
    std::vector<uint64_t> fib(40);
    // With these frequencies an unlimited code grows about one bit deeper per symbol, so both
    // limits, 15 and 7, have to take effect. The last two cases have one used symbol and none.
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
    struct Case {
        std::vector<uint64_t> freq;
        int limit;
    } cases[] = {{fib, 15}, {fib, 7}, {std::vector<uint64_t>(298, 1), 15}, {{0, 0, 5, 0}, 15}, {{0, 0, 0}, 15}};
    for (const Case& c : cases) {
        std::vector<uint8_t> len = rarw::code_lengths(c.freq, c.limit);
        double kraft = 0;
        for (size_t i = 0; i < len.size(); i++) {
            EXPECT_LE(len[i], c.limit);
            // A symbol that occurs must have a code. One that does not occur may have one too, so
            // nothing is required of it.
            if (c.freq[i]) {
                EXPECT_GT(len[i], 0) << i;
            }
            if (len[i]) kraft += std::ldexp(1.0, -len[i]);
        }
        // A sum of exactly 1 means that the code is complete, with no bit pattern left over. One
        // code of at least 1 bit adds at most 1/2, so even the cases with one or no used symbol
        // must give lengths to at least two. Powers of two add up exactly here.
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
    // Canonical: by length, then by symbol.
    std::vector<uint16_t> codes = rarw::canonical_codes({2, 1, 3, 3, 0});
    // Symbol 1 has the only 1-bit code, 0; symbol 0 gets 10 in binary; symbols 2 and 3 get 110 and
    // 111. The unused symbol 4 also shows 0, so only its length of 0 tells it from symbol 1.
    EXPECT_EQ(codes, (std::vector<uint16_t>{2, 0, 6, 7, 0}));
}

TEST(RarWriterCodes, TableHeaderBits) {
    // One LZ header, no runs: flag bits, 19 lengths of 4 bits, then one
    // bit-length code per length; deltas against the previous lengths.
    std::vector<uint8_t> lengths(374, 0), previous(374, 0);
    // Differences are taken modulo 16: index 0 gives 1 - 1 = 0, index 1 gives 1 - 0 = 1, and index
    // 5 gives 0 - 3 = -3, which becomes 13. The other 371 entries are 0 - 0.
    lengths[0] = lengths[1] = 1;
    previous[0] = 1;
    previous[5] = 3;
    rarw::BitWriter w;
    rarw::TableStats st;
    rarw::write_tables(w, false, 1, true, lengths, previous, false, &st);
    // Symbols: 0 (index 0), 1 (index 1), 13 (index 5), 0 elsewhere.
    EXPECT_EQ(st.length_symbols[0], 372u);
    EXPECT_EQ(st.length_symbols[1], 1u);
    EXPECT_EQ(st.length_symbols[13], 1u);
    std::string bits = w.bytes();
    EXPECT_EQ(static_cast<unsigned char>(bits[0]) >> 6, 1);  // keep-previous, not audio
    // 2 flag bits, 19 * 4 = 76 bits of lengths, then a 1-bit code for the frequent 0 and 2-bit
    // codes for 1 and 13: 454 bits in total.
    EXPECT_EQ(w.bit_count(), 2 + 76 + 372 * 1 + 2 * 2u);

    rarw::BitWriter a;
    // Three channels of 257 lengths make 771. With runs allowed, the long stretch of zeros has to
    // produce symbol 18.
    rarw::write_tables(a, true, 3, false, std::vector<uint8_t>(771, 0), {}, true, &st);
    // 0xA is 1010 in binary: audio set, keep-previous clear, then the channel count less one, 2,
    // in two bits.
    EXPECT_EQ(static_cast<unsigned char>(a.bytes()[0]) >> 4, 0xA);  // audio, 3 channels
    EXPECT_GT(st.length_symbols[18], 0u);
}

TEST(RarWriterAudio, PredictorFollowsTheWantedBytes) {
    rarw::AudioModel m;
    // The prediction starts at 0 and the symbol is subtracted from it: 0 - 1 = -1, delivered as
    // the byte 255. The model keeps the signed -1.
    EXPECT_EQ(m.step(0, 1), 255);  // value -1 right after a reset
    EXPECT_EQ(m.ch[0].last_value, -1);
    rarw::AudioModel n;
    std::string w = wave(4000, 2, 5);
    for (size_t i = 0; i < w.size(); i++) {
        int c = static_cast<int>(i % 2);
        // Inverts the decoder's subtraction modulo 256. With prediction 10 and wanted byte 12 the
        // symbol is 254, and 10 - 254 = -244 is again 12 as a byte. The prediction must be taken
        // before step, which moves the model on.
        uint8_t s = static_cast<uint8_t>(n.prediction(c) - static_cast<uint8_t>(w[i]));
        ASSERT_EQ(n.step(c, s), static_cast<uint8_t>(w[i]));
    }
    // The byte comparisons above do not look at w, so this checks separately that at least one of
    // its ten entries has left zero.
    bool moved = false;
    for (int c = 0; c < 2; c++)
        for (int k = 0; k < 5; k++) moved |= n.ch[c].w[k] != 0;
    EXPECT_TRUE(moved);
}

// ---- Archives read by unar ---------------------------------------------------------

TEST(RarWriterUnar, StoredAndSmallLz) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.add(rarw::stored("stored.sid", text(700, 3)));
    a.add(rarw::lz("small.sid", "hello hello hello, this is a tune; a tune, a tune, a tune!"));
    a.add(rarw::lz("one.sid", "x"));
    a.add(rarw::lz("noise.sid", noise(5000, 4)));
    a.add(rarw::stored("empty.sid", ""));
    a.add(rarw::lz("empty2.sid", ""));
    a.end_block = true;
    expect_unar_reads(a.build());
}

TEST(RarWriterUnar, OneMebibyteLz) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.solid = true;
    // The next member's first part lies 1048576 - 150000 = 898576 bytes back when it is repeated,
    // which is within 0x100000. The source of its last 5000 bytes is 1248476 back, which is beyond
    // that.
    std::string big = text(1 << 20, 6);
    a.add(rarw::lz("big.sid", big));
    // Matches from the next member reach back across the window's wrap.
    a.add(rarw::lz("wrap.sid", big.substr(150000, 100000) + text(100000, 7) + big.substr(100, 5000)));
    rarw::Built b = a.build();
    // The second member holds 205000 bytes, of which 100000 are new text; a size this small needs
    // the copies from the first member.
    EXPECT_LT(b.members[1].packed.size(), 60000u);
    EXPECT_LT(b.members[0].packed.size(), b.members[0].data.size() / 2);
    EXPECT_GT(b.stats.distance_at_least[2], 0u);  // distances >= 0x40000
    // A sample from each group: repeating the last match, the four recent distances, and the first
    // and last of the short and the long matches.
    for (int s : {256, 257, 258, 259, 260, 261, 268, 270, 297}) EXPECT_GT(b.stats.lz_symbols[s], 0u) << s;
    expect_unar_reads(b);
}

// Hand-chosen tokens after a mebibyte of noise: every main symbol from 256
// to 297, every distance slot and every repeat-length slot.
TEST(RarWriterUnar, EverySymbol) {
    SKIP_WITHOUT_UNAR();
    std::vector<rarw::Token> t;
    // Slot i starts at match length 3 + len_base[i] and ends just before the next slot. For i = 8
    // the loop below picks 3 + 8 + (10 - 8 - 1) = 12; the last slot has no successor and uses 31,
    // giving 3 + 224 + 31 = 258.
    const uint32_t len_base[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                   24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    // 270..297: every length slot (top of the slot), near distances.
    for (int i = 0; i < 28; i++) t.push_back(rarw::match(3 + len_base[i] + (i < 27 ? len_base[i + 1] - len_base[i] - 1 : 31), 1000 + i, rarw::Code::Long));
    // Every distance slot, lengths with the bonus of far distances.
    for (uint32_t d : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 13u, 17u, 25u, 33u, 49u, 65u, 97u, 129u, 193u, 257u, 385u, 513u,
                       769u, 1025u, 1537u, 2049u, 3073u, 4097u, 6145u, 8193u, 12289u, 16385u, 24577u, 32769u,
                       49153u, 65537u, 98305u, 131073u, 196609u, 262145u, 327681u, 393217u, 458753u, 524289u,
                       589825u, 655361u, 720897u, 786433u, 851969u, 917505u, 983041u, 0xFFFFFu, 0x100000u})
        t.push_back(rarw::match(6, d, rarw::Code::Long));
    t.push_back(rarw::lit('A'));
    // 261..268: every short distance slot, top and bottom.
    for (uint32_t d : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u})
        t.push_back(rarw::match(2, d, rarw::Code::Short));
    // 257..260 with every repeat-length slot over far distances (length
    // bonus 3), then once with each smaller bonus; and 256.
    for (uint32_t d : {0x40000u, 0x50000u, 0x60000u, 0x70000u}) t.push_back(rarw::match(10, d, rarw::Code::Long));
    // The four matches before this leave only distances of 0x40000 or more to choose from, so
    // whichever one is taken the bonus is 3. The shortest length is then 2 + 3 = 5, and the loop
    // runs from 5 to 5 + 224 = 229.
    for (int i = 0; i < 28; i++) t.push_back(rarw::recent(1 + i % 4, 5 + len_base[i]));
    // Distances 0x100, 0x101 and 0x2000 sit at the edges where the bonus becomes 0, 1 and 2, so
    // the shortest lengths are 2, 3 and 4.
    for (uint32_t bonus = 0; bonus < 3; bonus++) {
        t.push_back(rarw::match(10, bonus == 0 ? 0x100 : bonus == 1 ? 0x101 : 0x2000, rarw::Code::Long));
        t.push_back(rarw::lit('r'));
        t.push_back(rarw::recent(1, 2 + bonus));
    }
    t.push_back(rarw::repeat());
    t.push_back(rarw::repeat());
    t.push_back(rarw::lit('Z'));

    rarw::Member m = rarw::lz("every.sid", "");
    rarw::Piece head, tail;
    // A full 0x100000 bytes must come before the tokens, or the largest distances would reach back
    // past the start of the member.
    head.data = noise(0x100000, 7);
    tail.tokens = t;
    m.pieces = {head, tail};
    rarw::Archive a;
    a.add(m);
    rarw::Built b = a.build();
    // The range includes 269, which no token asks for: it is counted because the second piece
    // begins with new tables.
    for (int s = 256; s < 298; s++) EXPECT_GT(b.stats.lz_symbols[s], 0u) << s;
    EXPECT_GT(b.stats.lz_symbols['A'], 0u);
    EXPECT_EQ(b.stats.tables.keep_previous, 1u);
    for (int k = 0; k < 3; k++) EXPECT_GT(b.stats.distance_at_least[k], 0u);
    expect_unar_reads(b);
}

TEST(RarWriterUnar, TableSwitchesInsideMembers) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    rarw::Member every = rarw::lz("every.sid", text(200000, 8));
    // Tables are renewed at 30000, 60000 and so on up to 180000, which makes six switches after
    // the first tables.
    every.match.tables_every = 30000;
    a.add(every);
    // LZ, then audio, then LZ again in one member.
    rarw::Member mixed = rarw::lz("mixed.sid", "");
    rarw::Piece p1, p2, p3, p4;
    p1.data = text(20000, 9);
    p2.audio = true;
    p2.channels = 2;
    p2.data = wave(20000, 2, 10);
    // The last 3000 bytes repeat audio output, so LZ matches can reach bytes that the audio piece
    // wrote.
    p3.data = text(5000, 11) + p2.data.substr(100, 3000);
    p4.data = "z";
    p4.use_runs = false;
    mixed.pieces = {p1, p2, p3, p4};
    a.add(mixed);
    rarw::Built b = a.build();
    // Six switches come from the first member. The second adds two, from p1 to p2 and from p3 to
    // p4; leaving p2 is counted as an audio switch instead.
    EXPECT_GE(b.stats.lz_symbols[269], 6u + 2u);
    EXPECT_EQ(b.stats.audio_switches, 1u);
    EXPECT_GT(b.stats.tables.keep_previous, 6u);
    for (int s = 16; s <= 18; s++) EXPECT_GT(b.stats.tables.length_symbols[s], 0u) << s;
    expect_unar_reads(b);
}

TEST(RarWriterUnar, AudioOneToFourChannels) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    for (int ch = 1; ch <= 4; ch++) {
        // The wave lengths are whole multiples of the channel count, such as 30021 = 3 * 10007.
        // The 3001 noise bytes leave one over for 2, 3 and 4 channels, so those members end in the
        // middle of a round.
        a.add(rarw::audio("wave" + std::to_string(ch) + ".sid", wave(30000 + 7 * ch, ch, 20 + ch), ch));
        a.add(rarw::audio("noise" + std::to_string(ch) + ".sid", noise(3001, 30 + ch), ch));
    }
    // One byte for three channels: two of them get no data at all.
    a.add(rarw::audio("tiny.sid", "\x01", 3));
    rarw::Built b = a.build();
    // Two members for each of the four channel counts, plus the tiny one.
    EXPECT_EQ(b.stats.tables.audio, 9u);
    expect_unar_reads(b);
}

TEST(RarWriterUnar, OneMebibyteAudio) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    rarw::Member m = rarw::audio("big.sid", wave(1 << 20, 4, 40), 4);
    // New tables come at 300000, 600000 and 900000, hence the three audio switches expected below.
    m.match.tables_every = 300000;
    a.add(m);
    rarw::Built b = a.build();
    EXPECT_LT(b.members[0].packed.size(), b.members[0].data.size() / 2);
    EXPECT_EQ(b.stats.audio_switches, 3u);
    expect_unar_reads(b);
}

TEST(RarWriterUnar, SolidLzRun) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.solid = true;
    std::string base = text(60000, 50);
    a.add(rarw::lz("a.sid", base));
    a.add(rarw::lz("b.sid", base.substr(1000, 30000)));  // matches reach into a.sid
    a.add(rarw::lz("c.sid", text(40000, 51)));
    a.add(rarw::lz("d.sid", "d"));
    // An empty member that carries tables (read at its end), which the
    // next member uses without reading its own.
    rarw::Member empty = rarw::lz("empty.sid", "");
    // One piece without data still makes the writer emit tables; with no pieces there would be
    // none for e.sid to use.
    empty.pieces.resize(1);
    a.add(empty);
    rarw::Member e = rarw::lz("e.sid", base.substr(0, 5000) + text(5000, 52));
    e.tables_at_start = false;
    a.add(e);
    a.add(rarw::lz("f.sid", text(3000, 53)));
    rarw::Built b = a.build();
    // 30000 bytes fit in under 200 only if they are copied from the previous member.
    EXPECT_LT(b.members[1].packed.size(), 200u);
    // Six of the seven members carry tables; e.sid does not.
    EXPECT_EQ(b.stats.tables.reads, 6u);
    for (size_t i = 0; i < b.members.size(); i++) EXPECT_EQ((b.members[i].flags & 0x0010) != 0, i > 0);
    expect_unar_reads(b);
}

TEST(RarWriterUnar, SolidAudioRun) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.solid = true;
    a.add(rarw::audio("a.sid", wave(20002, 3, 60), 3));  // ends on channel 1
    a.add(rarw::audio("b.sid", wave(20000, 3, 61), 3));
    a.add(rarw::lz("c.sid", text(20000, 62)));
    a.add(rarw::audio("d.sid", wave(20000, 2, 63), 2));
    a.add(rarw::audio("e.sid", wave(9003, 4, 64), 4));  // ends on channel 3
    rarw::Member same = rarw::audio("f.sid", wave(5000, 4, 65), 4);
    // It starts on channel 3 and 5000 is a multiple of 4, so it also ends there. That leaves
    // g.sid, with two channels, a current channel that is out of range.
    same.tables_at_start = false;  // goes on with the tables of e.sid
    a.add(same);
    a.add(rarw::audio("g.sid", wave(5000, 2, 66), 2));  // channel 3 becomes 0
    expect_unar_reads(a.build());
}

TEST(RarWriterUnar, LongNamesAndSubBlocks) {
    SKIP_WITHOUT_UNAR();
    std::string dir = std::string(100, 'd') + "\\" + std::string(100, 'e') + "\\";
    // The padding is 300 - 202 - 4 = 94 characters. The full name is too long for a one-byte
    // length, while each part of the path stays short enough for common file systems.
    std::string name = dir + std::string(300 - dir.size() - 4, 'f') + ".sid";
    ASSERT_EQ(name.size(), 300u);
    rarw::Archive a;
    a.add(rarw::lz(name, text(3000, 70)));
    rarw::Block sub;
    sub.body = std::string("\x02\x01\x00", 3);
    sub.data = "sub-block data";
    a.add(sub);
    rarw::Member after = rarw::stored("after.sid", "after the sub-block");
    // Makes the header longer than 32 plus the name, so a reader has to find the data through the
    // stored header size.
    after.header_extra = std::string(10, '\0');
    a.add(after);
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    expect_unar_reads(a.build(), {path, "after.sid"});
}

// ---- Fixtures unar does not read: checked by construction ---------------------------

TEST(RarWriterConstruction, TrailingTablesAndPadding) {
    rarw::Archive a;
    a.solid = true;
    rarw::Member first = rarw::lz("a.sid", text(5000, 80));
    first.trailing_tables = true;
    a.add(first);
    rarw::Member second = rarw::lz("b.sid", text(5000, 81));
    second.padding = 0;
    a.add(second);
    rarw::Built b = a.build();
    // Both members' tables sit in the first member's data, so the second
    // begins with no new-table symbol: one table switch in all.
    EXPECT_EQ(b.stats.tables.reads, 2u);
    EXPECT_EQ(b.stats.lz_symbols[269], 1u);
    EXPECT_NE(b.members[1].packed.substr(b.members[1].packed.size() - 2), std::string(2, '\0'));

    // The same two members without the changes, for comparison. The prefix compared below drops
    // three bytes: the two of default padding, and the last data byte, whose unused low bits may
    // hold the start of the table switch in the other archive.
    rarw::Archive plain;
    plain.solid = true;
    plain.add(rarw::lz("a.sid", text(5000, 80)));
    plain.add(rarw::lz("b.sid", text(5000, 81)));
    rarw::Built p = plain.build();
    EXPECT_EQ(p.members[0].packed.substr(p.members[0].packed.size() - 2), std::string(2, '\0'));
    EXPECT_EQ(p.members[1].data, b.members[1].data);
    // Moving the tables changes nothing before them in the first member.
    EXPECT_EQ(b.members[0].packed.substr(0, p.members[0].packed.size() - 3),
              p.members[0].packed.substr(0, p.members[0].packed.size() - 3));
}

TEST(RarWriterConstruction, EmptyAndStoredMembersInsideSolidRuns) {
    rarw::Archive a;
    a.solid = true;
    a.add(rarw::lz("a.sid", text(4000, 90)));
    a.add(rarw::lz("empty.sid", ""));
    a.add(rarw::stored("stored.sid", "plain"));
    // Calling text again with the same arguments gives the same bytes as a.sid, so this member is
    // a slice of it.
    a.add(rarw::lz("b.sid", text(4000, 90).substr(100, 2000)));
    rarw::Built b = a.build();
    ASSERT_EQ(b.members.size(), 4u);
    EXPECT_EQ(b.members[1].packed, std::string(2, '\0'));  // no tables, only the padding
    for (size_t i = 1; i < 4; i++) EXPECT_TRUE(b.members[i].flags & 0x0010) << i;
    // b.sid matches into a.sid: the stored member is not in the window.
    EXPECT_LT(b.members[3].packed.size(), 300u);
    EXPECT_EQ(b.stats.tables.reads, 2u);
}

TEST(RarWriterConstruction, RawMembersAndTokensOverZeroWindow) {
    rarw::Archive a;
    rarw::Member m = rarw::lz("zeros.sid", "");
    rarw::Piece p;
    // The repeat comes before any match and writes nothing. After 'a', the match at distance 3
    // starts two bytes before the member, in the zeroed window, and copies 0, 0, 'a', 0, 0; the
    // last match adds two more zeros.
    p.tokens = {rarw::repeat(), rarw::lit('a'), rarw::match(5, 3, rarw::Code::Long), rarw::match(2, 1)};
    m.pieces = {p};
    a.add(m);
    // The packed bytes and the stated contents are given separately and written as they are; they
    // need not decode to each other.
    a.add(rarw::raw("raw.sid", "\x01\x02\x03", "what it gives"));
    rarw::Built b = a.build();
    // The literal spells out seven bytes, and its terminating zero serves as the eighth.
    EXPECT_EQ(b.members[0].data, std::string("a\0\0a\0\0\0", 8));
    EXPECT_EQ(b.stats.lz_symbols[256], 1u);
    EXPECT_EQ(b.members[1].packed, "\x01\x02\x03");
    EXPECT_EQ(b.members[1].data, "what it gives");

    rarw::Archive bad;
    rarw::Member far = rarw::lz("far.sid", "");
    rarw::Piece q;
    // A short match reaches at most 256 back, so 300 cannot be encoded. The error comes from
    // build, not from add.
    q.tokens = {rarw::match(2, 300, rarw::Code::Short)};
    far.pieces = {q};
    bad.add(far);
    EXPECT_THROW(bad.build(), std::invalid_argument);
}
