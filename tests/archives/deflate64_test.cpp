// The Deflate64 decoder over streams written bit by bit here: what only
// Deflate64 has (length code 285 with 16 extra bits, distance codes 30 and
// 31), pieces of any size, and streams it must refuse. Streams made by an
// independent encoder are read in zip_deflate64_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archives/deflate64.h"

namespace {

// Writes deflate's bit order: fields from the low bit up, Huffman codes
// from their first bit.
class BitWriter {
public:
    void bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; i++) put((value >> i) & 1);
    }
    void code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((code >> i) & 1);
    }
    // A symbol of the fixed literal/length code.
    void fixed_symbol(unsigned s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + s - 280, 8);
    }
    void fixed_distance(unsigned code_number, uint32_t extra, unsigned extra_bits) {
        code(code_number, 5);
        bits(extra, extra_bits);
    }
    void stored_block(bool last, const std::string& data) {
        bits(last, 1);
        bits(0, 2);
        while (count_ % 8) put(0);
        bits(static_cast<uint32_t>(data.size()), 16);
        bits(~static_cast<uint32_t>(data.size()) & 0xFFFF, 16);
        for (unsigned char c : data) bits(c, 8);
    }
    std::string bytes() const { return out_; }

private:
    void put(unsigned bit) {
        if (count_ % 8 == 0) out_.push_back('\0');
        out_.back() = static_cast<char>(out_.back() | bit << (count_ % 8));
        count_++;
    }
    std::string out_;
    size_t count_ = 0;
};

std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Hands the stream over in pieces of `piece` bytes.
struct PieceSource {
    std::string data;
    size_t piece;
    size_t at = 0;
    static size_t next(void* context, const unsigned char** out) {
        PieceSource& s = *static_cast<PieceSource*>(context);
        const size_t n = std::min(s.piece, s.data.size() - s.at);
        *out = reinterpret_cast<const unsigned char*>(s.data.data() + s.at);
        s.at += n;
        return n;
    }
};

Deflate64Result decode(const std::string& stream, size_t size, std::string* out, size_t piece = 1 << 20) {
    PieceSource source{stream, piece};
    out->assign(size, '\0');
    return deflate64_decode(PieceSource::next, &source, reinterpret_cast<unsigned char*>(&(*out)[0]), size);
}

// "ABC" and one match of the longest length, 65538: code 285 with all 16
// extra bits set (deflate would take 285 as 258 and read no extra bits).
std::string longest_match_stream() {
    BitWriter w;
    w.bits(1, 1);  // last block
    w.bits(1, 2);  // fixed codes
    for (char c : std::string("ABC")) w.fixed_symbol(static_cast<unsigned char>(c));
    w.fixed_symbol(285);
    w.bits(0xFFFF, 16);
    w.fixed_distance(2, 0, 0);  // distance 3
    w.fixed_symbol(256);
    return w.bytes();
}

std::string longest_match_output() {
    std::string s;
    while (s.size() < 3 + 65538) s += "ABC";
    s.resize(3 + 65538);
    return s;
}

// A stored block of 65535 bytes, a literal, then matches from 65536 and
// 32769 bytes back (distance codes 31 and 30), ten and four bytes long.
struct FarStream {
    std::string stream, output;
};

FarStream far_matches_stream() {
    const std::string start = random_bytes(65535, 7);
    BitWriter w;
    w.stored_block(false, start);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol('x');
    w.fixed_symbol(264);                 // length 10
    w.fixed_distance(31, 0x3FFF, 14);    // 49153 + 16383 = 65536
    w.fixed_symbol(258);                 // length 4
    w.fixed_distance(30, 0, 14);         // 32769
    w.fixed_symbol(256);
    std::string out = start + "x";
    for (int i = 0; i < 10; i++) out.push_back(out[out.size() - 65536]);
    for (int i = 0; i < 4; i++) out.push_back(out[out.size() - 32769]);
    return {w.bytes(), out};
}

}  // namespace

// Deflate64's own codes, the stream handed over whole, a byte at a time and
// in odd pieces.
TEST(Deflate64, LongLengthsAndFarDistancesInPiecesOfAnySize) {
    const FarStream far = far_matches_stream();
    const struct {
        const char* what;
        std::string stream, output;
    } cases[] = {
        {"length code 285", longest_match_stream(), longest_match_output()},
        {"distance codes 30 and 31", far.stream, far.output},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, c.stream.size()}) {
            std::string out;
            EXPECT_EQ(decode(c.stream, c.output.size(), &out, piece), Deflate64Result::Ok) << c.what << ", " << piece;
            EXPECT_TRUE(out == c.output) << c.what << ", pieces of " << piece;
        }
    }
}

// Every cut of a valid stream is refused, even where the zero bits fed past
// the end would have completed it (the end-of-block code is seven zeros).
TEST(Deflate64, EveryCutOfAStreamIsRefused) {
    const std::string stream = longest_match_stream();
    const size_t size = longest_match_output().size();
    std::string out;
    for (size_t cut = 0; cut < stream.size(); cut++)
        EXPECT_EQ(decode(stream.substr(0, cut), size, &out), Deflate64Result::Corrupt) << cut;
}

TEST(Deflate64, StreamsItCannotHoldAreRefused) {
    const std::string valid = longest_match_stream();
    const size_t size = longest_match_output().size();
    BitWriter block_type_3, wrong_nlen, before_the_start, symbol_286, never_last, oversubscribed, repeat_first,
        no_end_code;
    block_type_3.bits(1, 1);
    block_type_3.bits(3, 2);
    wrong_nlen.bits(1, 1);
    wrong_nlen.bits(0, 2);
    wrong_nlen.bits(0, 5);
    wrong_nlen.bits(4, 16);
    wrong_nlen.bits(0xFFFA, 16);
    wrong_nlen.bits(0x41414141, 32);
    before_the_start.bits(1, 1);
    before_the_start.bits(1, 2);
    before_the_start.fixed_symbol('A');
    before_the_start.fixed_symbol(257);
    before_the_start.fixed_distance(1, 0, 0);  // 2 back, one byte written
    before_the_start.fixed_symbol(256);
    symbol_286.bits(1, 1);
    symbol_286.bits(1, 2);
    symbol_286.fixed_symbol(286);
    never_last.bits(0, 1);  // an empty block, not the last, and nothing after it
    never_last.bits(1, 2);
    never_last.fixed_symbol(256);
    // Dynamic headers: HLIT, HDIST, HCLEN, then the code-length code.
    const auto dynamic_header = [](BitWriter& w, unsigned hclen, const std::vector<unsigned>& lengths) {
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(hclen - 4, 4);
        for (unsigned l : lengths) w.bits(l, 3);
    };
    dynamic_header(oversubscribed, 19, std::vector<unsigned>(19, 1));
    // Only 16 and 17 coded (one bit each, in sending order 16, 17): a repeat
    // of the previous length with no length before it.
    dynamic_header(repeat_first, 4, {1, 1, 0, 0});
    repeat_first.code(0, 1);
    repeat_first.bits(0, 2);
    // Only 0 and 8 coded: every length 8, except that of end-of-block, 0.
    dynamic_header(no_end_code, 5, {0, 0, 0, 1, 1});
    for (int i = 0; i < 258; i++) no_end_code.code(i == 256 ? 0 : 1, 1);

    const struct {
        const char* what;
        std::string stream;
        size_t size;
    } cases[] = {
        {"nothing", "", 1},
        {"block type 3", block_type_3.bytes(), 1},
        {"stored length and its complement disagree", wrong_nlen.bytes(), 4},
        {"a distance before the first byte", before_the_start.bytes(), 4},
        {"literal/length symbol 286", symbol_286.bytes(), 1},
        {"no last block", never_last.bytes(), 0},
        {"an oversubscribed code-length code", oversubscribed.bytes(), 1},
        {"a repeat with nothing to repeat", repeat_first.bytes(), 1},
        {"no end-of-block code", no_end_code.bytes(), 1},
        {"more bytes than the member holds", valid, size - 1},
        {"fewer bytes than the member holds", valid, size + 1},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(decode(c.stream, c.size, &out), Deflate64Result::Corrupt) << c.what;
    }
}
