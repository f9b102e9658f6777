// Hand-made RAR packed streams for the decoder tests: a bit writer and the
// few steps of the format a test needs (code tables with fixed code lengths,
// literals, every kind of match, audio symbols), plus block headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RarBits {
public:
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++count_ == 8) {
                bytes_.push_back(static_cast<char>(acc_));
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // The bytes so far, the last one padded with zero bits.
    std::string bytes() const {
        std::string out = bytes_;
        if (count_) out.push_back(static_cast<char>(acc_ << (8 - count_)));
        return out;
    }
    size_t bit_count() const { return bytes_.size() * 8 + count_; }

private:
    std::string bytes_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

// Canonical codes (value, length) for a list of code lengths, as the decoder
// assigns them: by length, then by symbol.
inline std::vector<std::pair<uint32_t, int>> canonical_codes(const std::vector<uint8_t>& lengths) {
    std::vector<std::pair<uint32_t, int>> codes(lengths.size(), {0, 0});
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = {code++, len};
        code <<= 1;
    }
    return codes;
}

class RarStream {
public:
    static constexpr int MAIN = 298, DIST = 48, REP = 28, AUDIO = 257;

    RarBits bits;
    std::vector<uint8_t> main_len, dist_len, rep_len;
    std::vector<std::vector<uint8_t>> audio_len;
    std::vector<uint8_t> previous = std::vector<uint8_t>(1028, 0);
    bool audio = false;
    int channels = 1;

    // LZ tables: every symbol gets a code (9, 6 and 5 bits), or the lengths given.
    void lz_tables(bool delta = false, std::vector<uint8_t> lengths = {}) {
        if (lengths.empty()) {
            lengths.assign(MAIN, 9);
            lengths.insert(lengths.end(), DIST, 6);
            lengths.insert(lengths.end(), REP, 5);
        }
        audio = false;
        bits.put(0, 1);
        bits.put(delta ? 1 : 0, 1);
        send_lengths(lengths, delta);
        main_len.assign(lengths.begin(), lengths.begin() + MAIN);
        dist_len.assign(lengths.begin() + MAIN, lengths.begin() + MAIN + DIST);
        rep_len.assign(lengths.begin() + MAIN + DIST, lengths.end());
    }

    // Audio tables for n channels: every symbol 9 bits.
    void audio_tables(int n, bool delta = false) {
        audio = true;
        channels = n;
        bits.put(1, 1);
        bits.put(delta ? 1 : 0, 1);
        bits.put(static_cast<uint32_t>(n - 1), 2);
        std::vector<uint8_t> lengths(static_cast<size_t>(AUDIO * n), 9);
        send_lengths(lengths, delta);
        audio_len.assign(static_cast<size_t>(n), std::vector<uint8_t>(AUDIO, 9));
    }

    void symbol(uint32_t s) { code(main_len, s); }
    void literal(uint8_t b) { symbol(b); }
    void literals(const std::string& s) {
        for (unsigned char c : s) literal(c);
    }
    void new_tables_symbol() { symbol(269); }

    // A match through symbols 270..297 (length before the distance bonus).
    void match(uint32_t length, uint32_t distance) {
        uint32_t l = length - 3;
        int i = index_of(LENGTH_BASE, 28, l);
        symbol(270 + i);
        if (LENGTH_BITS[i]) bits.put(l - LENGTH_BASE[i], LENGTH_BITS[i]);
        uint32_t d = distance - 1;
        int j = index_of(DIST_BASE, 48, d);
        code(dist_len, j);
        if (DIST_BITS[j]) bits.put(d - DIST_BASE[j], DIST_BITS[j]);
    }
    // A short match (length 2) through symbols 261..268.
    void short_match(uint32_t distance) {
        uint32_t d = distance - 1;
        int i = index_of(SHORT_BASE, 8, d);
        symbol(261 + i);
        bits.put(d - SHORT_BASE[i], SHORT_BITS[i]);
    }
    // A match with the k-th recent distance (1..4), length before the bonus.
    void repeat_match(int k, uint32_t length) {
        symbol(256 + k);
        uint32_t l = length - 2;
        int i = index_of(LENGTH_BASE, 28, l);
        code(rep_len, i);
        if (LENGTH_BITS[i]) bits.put(l - LENGTH_BASE[i], LENGTH_BITS[i]);
    }
    void last_match() { symbol(256); }

    void audio_symbol(int channel, uint32_t s) { code(audio_len[static_cast<size_t>(channel)], s); }

    std::string bytes() const { return bits.bytes(); }

    static constexpr uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static constexpr uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    static constexpr uint32_t DIST_BASE[48] = {
        0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
        64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
        4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
        262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
    static constexpr uint8_t DIST_BITS[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                              7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                              15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    static constexpr uint32_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static constexpr uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

private:
    template <typename T>
    static int index_of(const T* base, int n, uint32_t v) {
        int i = 0;
        while (i + 1 < n && base[i + 1] <= v) ++i;
        return i;
    }
    void code(const std::vector<uint8_t>& lengths, uint32_t s) {
        auto codes = canonical_codes(lengths);
        bits.put(codes[s].first, codes[s].second);
    }
    // Bit-length code: symbols 0..18 all 5 bits. Lengths are sent one by one
    // (no run symbols), as deltas to the previous tables when delta is set.
    void send_lengths(const std::vector<uint8_t>& lengths, bool delta) {
        std::vector<uint8_t> bl(19, 5);
        for (int i = 0; i < 19; ++i) bits.put(5, 4);
        auto codes = canonical_codes(bl);
        for (size_t i = 0; i < lengths.size(); ++i) {
            uint32_t v = delta ? (lengths[i] - previous[i]) & 15 : lengths[i];
            bits.put(codes[v].first, codes[v].second);
        }
        if (!delta) previous.assign(1028, 0);
        for (size_t i = 0; i < lengths.size(); ++i) previous[i] = lengths[i];
        for (size_t i = lengths.size(); i < 1028; ++i) previous[i] = 0;
    }
};

// Little-endian helpers for hand-made headers.
inline void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// One member of a hand-made archive.
struct RarTestMember {
    std::string name;
    std::string packed;            // bytes stored after the header
    uint32_t unpacked_size = 0;
    uint32_t crc = 0x12345678;
    uint8_t version = 20;
    uint8_t method = 0x30;         // '0' stored, else compressed
    uint16_t flags = 0x8000;
    uint8_t type = 0x74;
    int name_length = -1;          // stored name length; -1: the name's size
    int header_size = -1;          // -1: 32 + name
};

inline std::string rar_marker() { return std::string("Rar!\x1a\x07\x00", 7); }

inline std::string rar_main_header(uint16_t flags = 0, uint16_t size = 13) {
    std::string h;
    put16(h, 0x90CF);
    h.push_back(0x73);
    put16(h, flags);
    put16(h, size);
    put16(h, 0);
    put32(h, 0);
    return h;
}

inline std::string rar_file_block(const RarTestMember& m) {
    std::string h;
    const uint32_t name_len = m.name_length >= 0 ? uint32_t(m.name_length) : uint32_t(m.name.size());
    put16(h, 0);
    h.push_back(static_cast<char>(m.type));
    put16(h, m.flags);
    put16(h, m.header_size >= 0 ? uint32_t(m.header_size) : uint32_t(32 + m.name.size()));
    put32(h, static_cast<uint32_t>(m.packed.size()));
    put32(h, m.unpacked_size);
    h.push_back(0);  // host
    put32(h, m.crc);
    put32(h, 0x3C210000);  // time
    h.push_back(static_cast<char>(m.version));
    h.push_back(static_cast<char>(m.method));
    put16(h, name_len);
    put32(h, 0x20);
    return h + m.name + m.packed;
}

// A sub-block (type 0x77) with no data.
inline std::string rar_sub_block() {
    std::string h;
    put16(h, 0);
    h.push_back(0x77);
    put16(h, 0);
    put16(h, 7);
    return h;
}

inline std::string rar_archive(const std::vector<RarTestMember>& members, uint16_t main_flags = 0) {
    std::string a = rar_marker() + rar_main_header(main_flags);
    for (const auto& m : members) a += rar_file_block(m);
    return a;
}
