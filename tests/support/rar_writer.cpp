#include "support/rar_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

// Bits go out most significant first, as the decoder peeks them. Huffman
// codes are canonical (ordered by length, then symbol) and at most 15 bits
// long. A table header codes its lengths with a 19-symbol bit-length code:
// 0..15 a difference modulo 16 against the previous lengths, 16 a repeat
// of the length before, 17 and 18 runs of zeros.
namespace rarw {

namespace {

// ---- Format constants ----------------------------------------------------------

const uint8_t kTypeMain = 0x73;
const uint8_t kTypeFile = 0x74;
const uint8_t kTypeEnd = 0x7B;
const uint16_t kFlagDataFollows = 0x8000;
const uint16_t kFlagSolid = 0x0010;
const uint16_t kFlagEncrypted = 0x0004;
const uint16_t kMainSolid = 0x0008;
const size_t kFileHeaderSize = 32;

const int kMainSymbols = 298;
const int kDistSymbols = 48;
const int kRepSymbols = 28;
const int kLzLengths = kMainSymbols + kDistSymbols + kRepSymbols;  // 374
const int kAudioSymbols = 257;
const int kMaxLengths = 4 * kAudioSymbols;  // 1028
const uint32_t kWindow = 0x100000;

const uint8_t kLenBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                              24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLenBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint32_t kDistBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const uint8_t kDistBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                               7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                               15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("rar writer: " + what); }

// Length added by the decoder to a match through symbols 257..260.
uint32_t recent_bonus(uint32_t d) { return (d >= 0x101) + (d >= 0x2000) + (d >= 0x40000); }
// Length added by the decoder to a match through symbols 270..297.
uint32_t long_bonus(uint32_t d) { return (d >= 0x2000) + (d >= 0x40000); }

int length_slot(uint32_t v) {  // v 0..255
    int i = 27;
    while (kLenBase[i] > v) i--;
    return i;
}
int distance_slot(uint32_t v) {  // v = distance - 1, 0..0xFFFFF
    int i = 47;
    while (kDistBase[i] > v) i--;
    return i;
}
int short_slot(uint32_t v) {  // v = distance - 1, 0..255
    int i = 7;
    while (kShortBase[i] > v) i--;
    return i;
}

void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
uint32_t crc_of(const std::string& s, size_t from = 0) {
    uLong c = crc32(0L, Z_NULL, 0);
    if (s.size() > from) c = crc32(c, reinterpret_cast<const Bytef*>(s.data() + from), static_cast<uInt>(s.size() - from));
    return static_cast<uint32_t>(c);
}
// A block header with its CRC (low 16 bits of the CRC-32 from offset 2).
void seal_header(std::string& h) { put16(h, 0, crc_of(h, 2) & 0xFFFF); }

}  // namespace

// ---- Bits -------------------------------------------------------------------------

void BitWriter::put(uint32_t value, int bits) {
    if (bits < 0 || bits > 32) fail("bit field width out of range");
    for (int i = bits - 1; i >= 0; i--) {
        acc_ = (acc_ << 1) | ((value >> i) & 1);
        if (++used_ == 8) {
            out_.push_back(static_cast<char>(acc_));
            acc_ = 0;
            used_ = 0;
        }
    }
    bits_ += static_cast<size_t>(bits);
}

std::string BitWriter::bytes(size_t pad_bytes) const {
    std::string s = out_;
    if (used_) s.push_back(static_cast<char>(acc_ << (8 - used_)));
    s.append(pad_bytes, '\0');
    return s;
}

// ---- Huffman codes ------------------------------------------------------------

std::vector<uint8_t> code_lengths(const std::vector<uint64_t>& freq, int max_bits) {
    size_t n = freq.size();
    if (n < 2 || max_bits < 1 || max_bits > 15) fail("bad code length request");
    std::vector<uint8_t> len(n, 0);
    std::vector<int> used;
    for (size_t i = 0; i < n; i++)
        if (freq[i]) used.push_back(static_cast<int>(i));
    if (used.size() < 2) {
        // One or no symbol: pair it with unused ones so the code is complete.
        for (int s = 0; used.size() < 2; s++)
            if (std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
        len[used[0]] = len[used[1]] = 1;
        return len;
    }
    size_t m = used.size();
    if ((size_t(1) << max_bits) < m) fail("too many symbols for the length limit");

    // Package-merge: a node is a leaf (a < 0, b = symbol) or a package of
    // two nodes of the level below. The first 2m-2 nodes of the last level
    // give each symbol its length: the number of times its leaf is used.
    struct Node {
        uint64_t w;
        int a, b;
    };
    std::stable_sort(used.begin(), used.end(), [&](int x, int y) { return freq[x] < freq[y]; });
    std::vector<Node> nodes;
    for (int s : used) nodes.push_back({freq[s], -1, s});
    std::vector<int> cur(m);
    for (size_t i = 0; i < m; i++) cur[i] = static_cast<int>(i);
    for (int level = 1; level < max_bits; level++) {
        std::vector<int> packages;
        for (size_t j = 0; j + 1 < cur.size(); j += 2) {
            nodes.push_back({nodes[cur[j]].w + nodes[cur[j + 1]].w, cur[j], cur[j + 1]});
            packages.push_back(static_cast<int>(nodes.size() - 1));
        }
        std::vector<int> merged;
        size_t i = 0, j = 0;
        while (i < m || j < packages.size()) {
            if (j == packages.size() || (i < m && nodes[i].w <= nodes[packages[j]].w))
                merged.push_back(static_cast<int>(i++));
            else
                merged.push_back(packages[j++]);
        }
        cur.swap(merged);
    }
    std::vector<int> stack(cur.begin(), cur.begin() + static_cast<long>(2 * m - 2));
    while (!stack.empty()) {
        int id = stack.back();
        stack.pop_back();
        if (nodes[id].a < 0) {
            len[nodes[id].b]++;
        } else {
            stack.push_back(nodes[id].a);
            stack.push_back(nodes[id].b);
        }
    }
    return len;
}

std::vector<uint16_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) count[l & 15]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l < 16; l++) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] & 15) codes[s] = static_cast<uint16_t>(next[lengths[s] & 15]++);
    return codes;
}

namespace {

// A table ready for writing symbols.
struct Coder {
    std::vector<uint8_t> len;
    std::vector<uint16_t> bits;
    void set(const uint8_t* l, size_t n) {
        len.assign(l, l + n);
        bits = canonical_codes(len);
    }
    void write(BitWriter& out, int sym) const {
        if (sym < 0 || static_cast<size_t>(sym) >= len.size() || len[sym] == 0) fail("symbol without a code");
        out.put(bits[sym], len[sym]);
    }
};

}  // namespace

void write_tables(BitWriter& out, bool audio, int channels, bool keep_previous, const std::vector<uint8_t>& lengths,
                  const std::vector<uint8_t>& previous, bool use_runs, TableStats* stats) {
    if (audio && (channels < 1 || channels > 4)) fail("audio channel count must be 1..4");
    size_t count = audio ? static_cast<size_t>(kAudioSymbols * channels) : static_cast<size_t>(kLzLengths);
    if (lengths.size() != count) fail("wrong number of code lengths for the table header");
    out.put(audio ? 1 : 0, 1);
    out.put(keep_previous ? 1 : 0, 1);
    if (audio) out.put(static_cast<uint32_t>(channels - 1), 2);

    struct Item {
        int sym;
        uint32_t extra;
        int bits;
    };
    std::vector<Item> seq;
    for (size_t i = 0; i < count;) {
        uint8_t l = lengths[i] & 15;
        if (use_runs) {
            size_t run = 0;
            if (l == 0) {
                while (i + run < count && (lengths[i + run] & 15) == 0) run++;
                if (run >= 11) {
                    size_t k = std::min<size_t>(run, 138);
                    seq.push_back({18, static_cast<uint32_t>(k - 11), 7});
                    i += k;
                    continue;
                }
                if (run >= 3) {
                    size_t k = std::min<size_t>(run, 10);
                    seq.push_back({17, static_cast<uint32_t>(k - 3), 3});
                    i += k;
                    continue;
                }
            } else if (i > 0 && l == (lengths[i - 1] & 15)) {
                while (i + run < count && (lengths[i + run] & 15) == l) run++;
                if (run >= 3) {
                    size_t k = std::min<size_t>(run, 6);
                    seq.push_back({16, static_cast<uint32_t>(k - 3), 2});
                    i += k;
                    continue;
                }
            }
        }
        uint8_t p = keep_previous && i < previous.size() ? previous[i] & 15 : 0;
        seq.push_back({(l - p) & 15, 0, 0});
        i++;
    }
    std::vector<uint64_t> freq(19, 0);
    for (const Item& it : seq) freq[it.sym]++;
    Coder bl;
    std::vector<uint8_t> bl_len = code_lengths(freq, 15);
    bl.set(bl_len.data(), bl_len.size());
    for (uint8_t l : bl_len) out.put(l, 4);
    for (const Item& it : seq) {
        bl.write(out, it.sym);
        if (it.bits) out.put(it.extra, it.bits);
    }
    if (stats) {
        stats->reads++;
        stats->keep_previous += keep_previous;
        stats->audio += audio;
        for (const Item& it : seq) stats->length_symbols[it.sym]++;
    }
}

// ---- Audio predictor ---------------------------------------------------------------

uint8_t AudioModel::prediction(int c) const {
    const Channel& v = ch[c];
    int32_t h1 = v.last_change, h2 = v.last_change - v.h[0], h3 = v.h[1], h4 = v.h[2];
    int32_t p = 8 * v.last_value + v.w[0] * h1 + v.w[1] * h2 + v.w[2] * h3 + v.w[3] * h4 + v.w[4] * shared_change;
    return static_cast<uint8_t>((p >> 3) & 0xFF);
}

uint8_t AudioModel::step(int c, uint8_t s) {
    Channel& v = ch[c];
    v.count++;
    v.h[3] = v.h[2];
    v.h[2] = v.h[1];
    v.h[1] = v.last_change - v.h[0];
    v.h[0] = v.last_change;
    int32_t p = 8 * v.last_value + v.w[0] * v.h[0] + v.w[1] * v.h[1] + v.w[2] * v.h[2] + v.w[3] * v.h[3] +
                v.w[4] * shared_change;
    int32_t value = ((p >> 3) & 0xFF) - s;
    int32_t e = 8 * static_cast<int8_t>(s);
    const int32_t sides[5] = {v.h[0], v.h[1], v.h[2], v.h[3], shared_change};
    v.err[0] += static_cast<uint32_t>(std::abs(e));
    for (int k = 0; k < 5; k++) {
        v.err[1 + 2 * k] += static_cast<uint32_t>(std::abs(e - sides[k]));
        v.err[2 + 2 * k] += static_cast<uint32_t>(std::abs(e + sides[k]));
    }
    v.last_change = shared_change = static_cast<int8_t>(static_cast<uint8_t>((value - v.last_value) & 0xFF));
    v.last_value = value;
    if (v.count % 32 == 0) {
        int best = 0;
        for (int k = 1; k < 11; k++)
            if (v.err[k] < v.err[best]) best = k;
        for (uint32_t& x : v.err) x = 0;
        if (best > 0) {
            int32_t& w = v.w[(best - 1) / 2];
            if (best % 2 == 1) {
                if (w >= -16) w--;
            } else {
                if (w < 16) w++;
            }
        }
    }
    return static_cast<uint8_t>(value & 0xFF);
}

// ---- Member helpers ------------------------------------------------------------

Token lit(uint8_t byte) {
    Token t;
    t.byte = byte;
    return t;
}
Token match(uint32_t length, uint32_t distance, Code code) {
    Token t;
    t.type = Token::Match;
    t.length = length;
    t.distance = distance;
    t.code = code;
    return t;
}
Token repeat() { return match(0, 0, Code::Repeat); }
Token recent(int step, uint32_t length) {
    if (step < 1 || step > 4) fail("recent step must be 1..4");
    Token t = match(length, 0, Code::Recent);
    t.recent = step;
    return t;
}

Member stored(const std::string& name, const std::string& data) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = Method::Stored;
    return m;
}
Member lz(const std::string& name, const std::string& data) {
    Member m;
    m.name = name;
    m.data = data;
    return m;
}
Member audio(const std::string& name, const std::string& data, int channels) {
    Member m = lz(name, data);
    m.method = Method::Audio;
    m.channels = channels;
    return m;
}
Member raw(const std::string& name, const std::string& packed, const std::string& data, uint8_t method_byte) {
    Member m = lz(name, data);
    m.method = Method::Raw;
    m.packed = packed;
    m.method_byte = method_byte;
    return m;
}

void Archive::add(const Member& m) {
    Item it;
    it.member = m;
    items_.push_back(std::move(it));
}
void Archive::add(const Block& b) {
    Item it;
    it.is_block = true;
    it.block = b;
    items_.push_back(std::move(it));
}

// ---- The compressor -------------------------------------------------------------

namespace {

// The compressor works in two passes. The first runs the decoder's state
// forward over the wanted bytes and records what the packed data must say
// as events: table headers (with the mode they switch to), symbols with
// their extra bits, and member ends. Symbol choice depends only on that
// state, never on the tables, so the second pass can build every table
// from the frequencies of the symbols decoded under it and write the bits.
enum EventType : uint8_t { kTables, kSymbol, kMemberEnd };

struct Event {
    EventType type;
    uint8_t table;    // symbol: audio channel (0 in LZ mode)
    uint8_t a_bits;   // extra bits right after the symbol
    uint8_t b_bits;   // extra bits after the sub-symbol
    uint16_t sym;
    int16_t sub;      // LZ: distance (270..297) or repeat-length (257..260) symbol, or -1
    uint32_t a, b;    // extra bit values; tables: index into the table list; end: member index
};

struct TableRead {
    bool audio = false;
    int channels = 1;
    int keep = -1;
    bool use_runs = true;
    bool reset = false;  // the member starts afresh here
    std::vector<uint8_t> lengths;
};

class Compressor {
public:
    explicit Compressor(Stats& stats) : stats_(stats) {}

    std::vector<Event> events;
    std::vector<TableRead> tables;

    // Starts a fresh decoder state: zero window, no recent distances.
    void reset() {
        hist_.clear();
        ring_[0] = ring_[1] = ring_[2] = ring_[3] = 0;
        counter_ = last_dist_ = last_len_ = 0;
        audio_ = AudioModel();
        channel_ = 0;
        audio_mode_ = false;
        channels_ = 1;
        head_.assign(1 << 16, -1);
        prev_.assign(kPrevSize, -1);
        pair_.assign(1 << 16, -1);
        indexed_ = 0;
        have_tables_ = false;
    }
    size_t produced() const { return hist_.size(); }
    const std::string& history() const { return hist_; }
    bool have_tables() const { return have_tables_; }
    bool audio_mode() const { return audio_mode_; }
    int channels() const { return channels_; }

    // A table header; `triggered` writes the new-table symbol first.
    void tables_for(const Piece& p, bool triggered, bool reset_here) {
        if (triggered) {
            if (!have_tables_) fail("no tables to switch from");
            if (audio_mode_) {
                push_symbol(static_cast<uint8_t>(channel_), 256);
                stats_.audio_switches++;
            } else {
                push_symbol(0, 269);
                stats_.lz_symbols[269]++;
            }
        }
        if (p.audio && (p.channels < 1 || p.channels > 4)) fail("audio channel count must be 1..4");
        TableRead t;
        t.audio = p.audio;
        t.channels = p.audio ? p.channels : 1;
        t.keep = p.keep_previous;
        t.use_runs = p.use_runs;
        t.reset = reset_here;
        tables.push_back(t);
        Event e{};
        e.type = kTables;
        e.a = static_cast<uint32_t>(tables.size() - 1);
        events.push_back(e);
        audio_mode_ = p.audio;
        if (p.audio) {
            channels_ = p.channels;
            if (channel_ >= channels_) channel_ = 0;
        }
        have_tables_ = true;
    }

    void member_end(size_t index) {
        Event e{};
        e.type = kMemberEnd;
        e.a = static_cast<uint32_t>(index);
        events.push_back(e);
    }

    // Codes the bytes of an audio piece (tables already set to its mode).
    void code_audio(const Piece& p, uint32_t tables_every) {
        size_t since = 0;
        for (unsigned char w : p.data) {
            if (tables_every && since >= tables_every) {
                tables_for(p, true, false);
                since = 0;
            }
            uint8_t s = static_cast<uint8_t>(audio_.prediction(channel_) - w);
            if (audio_.step(channel_, s) != w) fail("audio predictor out of step");
            push_symbol(static_cast<uint8_t>(channel_), s);
            stats_.audio_bytes++;
            channel_ = (channel_ + 1) % channels_;
            hist_.push_back(static_cast<char>(w));
            since++;
        }
    }

    // Codes hand-chosen tokens.
    void code_tokens(const std::vector<Token>& tokens) {
        for (const Token& t : tokens) {
            if (t.type == Token::Literal) {
                push_literal(t.byte);
                hist_.push_back(static_cast<char>(t.byte));
                continue;
            }
            uint32_t len = t.length, dist = t.distance;
            if (t.code == Code::Repeat) {
                len = last_len_;
                dist = last_dist_;
            } else if (t.code == Code::Recent && t.recent) {
                dist = ring_[(counter_ - t.recent) & 3];
            }
            Code code = t.code;
            if (code == Code::Auto) code = cheapest(len, dist);
            int step = code == Code::Recent ? (t.recent ? t.recent : ring_step(dist)) : 0;
            push_match(code, len, dist, step);
            // The decoder copies byte by byte from the window, which holds
            // zeros before the first byte of a fresh state.
            uint32_t back = ((dist - 1) & (kWindow - 1)) + 1;
            for (uint32_t i = 0; i < len; i++) {
                long from = static_cast<long>(hist_.size()) - static_cast<long>(back);
                hist_.push_back(from < 0 ? '\0' : hist_[static_cast<size_t>(from)]);
            }
        }
    }

    // Codes the bytes of an LZ piece with the greedy matcher.
    void code_lz(const std::string& data, const MatchOptions& opt, const Piece& p) {
        size_t pos = hist_.size();
        hist_ += data;
        size_t end = hist_.size();
        size_t since = 0;
        while (pos < end) {
            if (opt.tables_every && since >= opt.tables_every) {
                tables_for(p, true, false);
                since = 0;
            }
            index_upto(pos);
            Choice c = choose(pos, end, opt);
            if (c.len == 0) {
                push_literal(static_cast<uint8_t>(hist_[pos]));
                pos++;
                since++;
            } else {
                push_match(c.code, c.len, c.dist, c.step);
                pos += c.len;
                since += c.len;
            }
        }
    }

private:
    static const size_t kPrevSize = size_t(1) << 21;  // > the largest distance

    struct Choice {
        Code code = Code::Auto;
        uint32_t len = 0, dist = 0;
        int step = 0;
        long gain = 0;
    };

    Stats& stats_;
    std::string hist_;
    uint32_t ring_[4] = {0, 0, 0, 0};
    uint32_t counter_ = 0, last_dist_ = 0, last_len_ = 0;
    AudioModel audio_;
    int channel_ = 0;
    bool audio_mode_ = false;
    int channels_ = 1;
    bool have_tables_ = false;
    std::vector<int32_t> head_, prev_, pair_;
    size_t indexed_ = 0;

    void push_symbol(uint8_t table, uint16_t sym, uint32_t a = 0, int a_bits = 0, int sub = -1, uint32_t b = 0,
                     int b_bits = 0) {
        Event e{};
        e.type = kSymbol;
        e.table = table;
        e.sym = sym;
        e.a = a;
        e.a_bits = static_cast<uint8_t>(a_bits);
        e.sub = static_cast<int16_t>(sub);
        e.b = b;
        e.b_bits = static_cast<uint8_t>(b_bits);
        events.push_back(e);
    }

    void push_literal(uint8_t byte) {
        if (!have_tables_ || audio_mode_) fail("literal outside LZ mode");
        push_symbol(0, byte);
        stats_.lz_symbols[byte]++;
    }

    int ring_step(uint32_t dist) const {
        for (int k = 1; k <= 4; k++)
            if (ring_[(counter_ - k) & 3] == dist) return k;
        return 0;
    }

    bool can_code(Code code, uint32_t len, uint32_t dist) const {
        switch (code) {
        case Code::Repeat: return len == last_len_ && dist == last_dist_;
        case Code::Recent: return ring_step(dist) && len >= 2 + recent_bonus(dist) && len <= 257 + recent_bonus(dist);
        case Code::Short: return len == 2 && dist >= 1 && dist <= 256;
        case Code::Long:
            return dist >= 1 && dist <= kWindow && len >= 3 + long_bonus(dist) && len <= 258 + long_bonus(dist);
        default: return false;
        }
    }

    Code cheapest(uint32_t len, uint32_t dist) const {
        for (Code c : {Code::Repeat, Code::Recent, Code::Short, Code::Long})
            if (can_code(c, len, dist)) return c;
        fail("match of length " + std::to_string(len) + " at distance " + std::to_string(dist) + " cannot be coded");
    }

    // One match symbol with its extra bits; also moves the match state on.
    void push_match(Code code, uint32_t len, uint32_t dist, int step) {
        if (!have_tables_ || audio_mode_) fail("match outside LZ mode");
        switch (code) {
        case Code::Repeat:
            if (len != last_len_ || dist != last_dist_) fail("symbol 256 repeats the last match only");
            push_symbol(0, 256);
            stats_.lz_symbols[256]++;
            break;
        case Code::Recent: {
            if (step < 1 || step > 4 || ring_[(counter_ - step) & 3] != dist) fail("distance not in the recent ring");
            uint32_t bonus = recent_bonus(dist);
            if (len < 2 + bonus || len > 257 + bonus) fail("length out of range for symbols 257..260");
            uint32_t v = len - 2 - bonus;
            int r = length_slot(v);
            push_symbol(0, static_cast<uint16_t>(256 + step), 0, 0, r, v - kLenBase[r], kLenBits[r]);
            stats_.lz_symbols[256 + step]++;
            break;
        }
        case Code::Short: {
            if (len != 2 || dist < 1 || dist > 256) fail("symbols 261..268 code length 2 and distance 1..256");
            int i = short_slot(dist - 1);
            push_symbol(0, static_cast<uint16_t>(261 + i), dist - 1 - kShortBase[i], kShortBits[i]);
            stats_.lz_symbols[261 + i]++;
            break;
        }
        case Code::Long: {
            uint32_t bonus = long_bonus(dist);
            if (dist < 1 || dist > kWindow) fail("distance out of range");
            if (len < 3 + bonus || len > 258 + bonus) fail("length out of range for symbols 270..297");
            uint32_t v = len - 3 - bonus;
            int i = length_slot(v);
            int d = distance_slot(dist - 1);
            push_symbol(0, static_cast<uint16_t>(270 + i), v - kLenBase[i], kLenBits[i], d, dist - 1 - kDistBase[d],
                        kDistBits[d]);
            stats_.lz_symbols[270 + i]++;
            break;
        }
        default: fail("no symbol chosen for a match");
        }
        for (int k = 0; k < 3; k++)
            if (dist >= (k == 0 ? 0x101u : k == 1 ? 0x2000u : 0x40000u)) stats_.distance_at_least[k]++;
        ring_[counter_ & 3] = dist;
        counter_++;
        last_dist_ = dist;
        last_len_ = len;
    }

    static uint32_t hash3(const unsigned char* p) {
        uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (v * 2654435761u) >> 16;
    }

    void index_upto(size_t pos) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(hist_.data());
        while (indexed_ < pos && indexed_ + 2 < hist_.size()) {
            uint32_t k = hash3(h + indexed_);
            prev_[indexed_ & (kPrevSize - 1)] = head_[k];
            head_[k] = static_cast<int32_t>(indexed_);
            pair_[(h[indexed_] << 8) | h[indexed_ + 1]] = static_cast<int32_t>(indexed_);
            indexed_++;
        }
    }

    uint32_t match_length(size_t pos, uint32_t dist, uint32_t limit) const {
        uint32_t n = 0;
        while (n < limit && hist_[pos + n] == hist_[pos - dist + n]) n++;
        return n;
    }

    static int extra_cost(Code code, uint32_t len, uint32_t dist) {
        switch (code) {
        case Code::Repeat: return 5;
        case Code::Recent: return 11 + kLenBits[length_slot(len - 2 - recent_bonus(dist))];
        case Code::Short: return 8 + kShortBits[short_slot(dist - 1)];
        default: return 14 + kLenBits[length_slot(len - 3 - long_bonus(dist))] + kDistBits[distance_slot(dist - 1)];
        }
    }

    void consider(Choice& best, Code code, uint32_t len, uint32_t dist, int step) const {
        long gain = 9L * len - extra_cost(code, len, dist);
        if (gain > best.gain) best = Choice{code, len, dist, step, gain};
    }

    // The greedy choice at pos: the match that saves most bits, or none.
    Choice choose(size_t pos, size_t end, const MatchOptions& opt) const {
        Choice best;
        uint32_t rem = static_cast<uint32_t>(std::min<size_t>(end - pos, 300));
        if (opt.use_repeat && last_len_ >= 2 && last_dist_ >= 1 && last_dist_ <= pos && last_len_ <= rem &&
            match_length(pos, last_dist_, last_len_) == last_len_)
            consider(best, Code::Repeat, last_len_, last_dist_, 0);
        if (opt.use_recent) {
            for (int k = 1; k <= 4; k++) {
                uint32_t d = ring_[(counter_ - k) & 3];
                if (d < 1 || d > pos || d > opt.max_distance) continue;
                uint32_t bonus = recent_bonus(d);
                uint32_t len = match_length(pos, d, std::min(rem, 257 + bonus));
                if (len >= 2 + bonus) consider(best, Code::Recent, len, d, k);
            }
        }
        if (opt.use_long && rem >= 3) {
            const unsigned char* h = reinterpret_cast<const unsigned char*>(hist_.data());
            int32_t cand = head_[hash3(h + pos)];
            for (int steps = 0; cand >= 0 && steps < opt.chain; steps++) {
                uint32_t d = static_cast<uint32_t>(pos - static_cast<size_t>(cand));
                if (d > opt.max_distance) break;
                uint32_t bonus = long_bonus(d);
                uint32_t len = match_length(pos, d, std::min(rem, 258 + bonus));
                if (len >= 3 + bonus) consider(best, Code::Long, len, d, 0);
                cand = prev_[static_cast<size_t>(cand) & (kPrevSize - 1)];
            }
        }
        if (opt.use_short && rem >= 2) {
            const unsigned char* h = reinterpret_cast<const unsigned char*>(hist_.data());
            int32_t cand = pair_[(h[pos] << 8) | h[pos + 1]];
            if (cand >= 0) {
                uint32_t d = static_cast<uint32_t>(pos - static_cast<size_t>(cand));
                if (d >= 1 && d <= 256 && d <= opt.max_distance) consider(best, Code::Short, 2, d, 0);
            }
        }
        return best;
    }
};

// Fills in every table's code lengths from the symbols decoded under it.
void build_tables(std::vector<Event>& events, std::vector<TableRead>& tables) {
    std::vector<std::vector<uint64_t>> freq(tables.size());
    for (size_t t = 0; t < tables.size(); t++)
        freq[t].assign(tables[t].audio ? kAudioSymbols * tables[t].channels : kLzLengths, 0);
    long cur = -1;
    for (const Event& e : events) {
        if (e.type == kTables) {
            cur = e.a;
        } else if (e.type == kSymbol) {
            std::vector<uint64_t>& f = freq[static_cast<size_t>(cur)];
            if (tables[cur].audio) {
                f[e.table * kAudioSymbols + e.sym]++;
            } else {
                f[e.sym]++;
                if (e.sub >= 0) f[(e.sym < 261 ? kMainSymbols + kDistSymbols : kMainSymbols) + e.sub]++;
            }
        }
    }
    for (size_t t = 0; t < tables.size(); t++) {
        std::vector<uint8_t>& out = tables[t].lengths;
        const std::vector<uint64_t>& f = freq[t];
        auto part = [&](size_t from, size_t n) {
            std::vector<uint8_t> l = code_lengths(std::vector<uint64_t>(f.begin() + from, f.begin() + from + n), 15);
            out.insert(out.end(), l.begin(), l.end());
        };
        if (tables[t].audio) {
            for (int c = 0; c < tables[t].channels; c++) part(static_cast<size_t>(c * kAudioSymbols), kAudioSymbols);
        } else {
            part(0, kMainSymbols);
            part(kMainSymbols, kDistSymbols);
            part(kMainSymbols + kDistSymbols, kRepSymbols);
        }
    }
}

// Writes the events as bits; returns the packed data of each member.
std::vector<std::string> write_events(const std::vector<Event>& events, const std::vector<TableRead>& tables,
                                      const std::vector<int>& padding, std::vector<size_t>& bits, Stats& stats) {
    std::vector<std::string> packed(padding.size());
    bits.assign(padding.size(), 0);
    std::vector<uint8_t> previous(kMaxLengths, 0);
    size_t known = kMaxLengths;  // previous lengths the decoder surely holds
    bool fresh = true;           // no table read since the last reset
    BitWriter out;
    const TableRead* cur = nullptr;
    Coder main, dist, rep, chan[4];
    for (const Event& e : events) {
        if (e.type == kTables) {
            const TableRead& t = tables[e.a];
            if (t.reset) {
                std::fill(previous.begin(), previous.end(), 0);
                known = kMaxLengths;
                fresh = true;
            }
            size_t count = t.lengths.size();
            bool keep = t.keep < 0 ? (!fresh && count <= known) : t.keep != 0;
            if (keep && count > known) fail("keep-previous over lengths the decoder may not hold");
            write_tables(out, t.audio, t.channels, keep, t.lengths, previous, t.use_runs, &stats.tables);
            std::copy(t.lengths.begin(), t.lengths.end(), previous.begin());
            known = count;
            fresh = false;
            cur = &t;
            const uint8_t* l = t.lengths.data();
            if (t.audio) {
                for (int c = 0; c < t.channels; c++) chan[c].set(l + c * kAudioSymbols, kAudioSymbols);
            } else {
                main.set(l, kMainSymbols);
                dist.set(l + kMainSymbols, kDistSymbols);
                rep.set(l + kMainSymbols + kDistSymbols, kRepSymbols);
            }
        } else if (e.type == kSymbol) {
            if (cur->audio) {
                chan[e.table].write(out, e.sym);
                continue;
            }
            main.write(out, e.sym);
            if (e.a_bits) out.put(e.a, e.a_bits);
            if (e.sub >= 0) (e.sym < 261 ? rep : dist).write(out, e.sub);
            if (e.b_bits) out.put(e.b, e.b_bits);
        } else {
            packed[e.a] = out.bytes(static_cast<size_t>(padding[e.a]));
            bits[e.a] = out.bit_count();
            out = BitWriter();
        }
    }
    return packed;
}

}  // namespace

// ---- The archive ------------------------------------------------------------------

Built Archive::build() const {
    Built built;
    Compressor comp(built.stats);
    comp.reset();

    std::vector<int> padding(items_.size(), 0);
    std::vector<std::string> data(items_.size());
    std::vector<uint16_t> flags(items_.size(), 0);
    bool run = false;           // a compressed member ran and the model is valid
    long trailing_end = -1;     // event index of the member end that owes trailing tables

    // Resolves owed trailing tables: the first piece of the member that
    // continues, or else tables of the current mode.
    auto settle_trailing = [&](const Piece* next) {
        if (trailing_end < 0) return;
        std::vector<Event> tail(comp.events.begin() + trailing_end, comp.events.end());
        comp.events.resize(static_cast<size_t>(trailing_end));
        Piece same;
        same.audio = comp.audio_mode();
        same.channels = comp.channels();
        comp.tables_for(next ? *next : same, true, false);
        comp.events.insert(comp.events.end(), tail.begin(), tail.end());
        trailing_end = -1;
    };

    for (size_t i = 0; i < items_.size(); i++) {
        if (items_[i].is_block) continue;
        const Member& m = items_[i].member;
        if (m.padding < 0) fail("negative padding");
        padding[i] = m.padding;
        if (m.method == Method::Stored) {
            data[i] = m.data;
            if ((m.solid_flag < 0 && solid && run) || m.solid_flag > 0) flags[i] |= kFlagSolid;
            continue;
        }
        if (m.method == Method::Raw) {
            data[i] = m.data;
            if (m.solid_flag > 0) flags[i] |= kFlagSolid;
            settle_trailing(nullptr);
            run = false;
            continue;
        }
        std::vector<Piece> pieces = m.pieces;
        if (pieces.empty()) {
            Piece p;
            p.audio = m.method == Method::Audio;
            p.channels = m.channels;
            p.data = m.data;
            pieces.push_back(p);
        }
        bool cont = m.solid_flag < 0 ? (solid && run) : m.solid_flag != 0;
        if (cont && !run) fail("member '" + m.name + "' continues no compressed member");
        if (cont) flags[i] |= kFlagSolid;
        if (!cont) {
            settle_trailing(nullptr);
            comp.reset();
        }
        size_t start = comp.produced();
        bool empty = m.pieces.empty() && m.data.empty();
        if (!cont) {
            comp.tables_for(pieces[0], false, true);
        } else if (trailing_end >= 0) {
            settle_trailing(&pieces[0]);
        } else if (m.tables_at_start && !empty) {
            comp.tables_for(pieces[0], true, false);
        } else if (!empty && (comp.audio_mode() != pieces[0].audio ||
                              (pieces[0].audio && comp.channels() != pieces[0].channels))) {
            fail("member '" + m.name + "' keeps tables of another mode");
        }
        for (size_t k = 0; k < pieces.size(); k++) {
            const Piece& p = pieces[k];
            if (k > 0) comp.tables_for(p, true, false);
            if (p.audio) {
                if (!p.tokens.empty()) fail("tokens are for LZ pieces");
                comp.code_audio(p, m.match.tables_every);
            } else if (!p.tokens.empty()) {
                comp.code_tokens(p.tokens);
            } else {
                comp.code_lz(p.data, m.match, p);
            }
        }
        data[i] = comp.history().substr(start);
        if (m.trailing_tables) trailing_end = static_cast<long>(comp.events.size());
        comp.member_end(i);
        run = true;
    }
    settle_trailing(nullptr);

    build_tables(comp.events, comp.tables);
    std::vector<size_t> bits;
    std::vector<std::string> packed = write_events(comp.events, comp.tables, padding, bits, built.stats);

    // The archive: marker, main header, then the blocks in order.
    std::string& out = built.bytes;
    out = marker;
    std::string mh(13, '\0');
    mh[2] = static_cast<char>(kTypeMain);
    put16(mh, 3, main_flags | (solid ? kMainSolid : 0));
    mh += main_extra;
    put16(mh, 5, main_header_size >= 0 ? static_cast<uint32_t>(main_header_size) : static_cast<uint32_t>(mh.size()));
    seal_header(mh);
    out += mh;

    for (size_t i = 0; i < items_.size(); i++) {
        if (items_[i].is_block) {
            const Block& b = items_[i].block;
            bool has_data = !b.data.empty();
            std::string h(has_data ? 11 : 7, '\0');
            h[2] = static_cast<char>(b.type);
            put16(h, 3, b.flags | (has_data ? kFlagDataFollows : 0));
            if (has_data) put32(h, 7, static_cast<uint32_t>(b.data.size()));
            h += b.body;
            put16(h, 5, b.header_size >= 0 ? static_cast<uint32_t>(b.header_size) : static_cast<uint32_t>(h.size()));
            seal_header(h);
            out += h;
            out += b.data;
            continue;
        }
        const Member& m = items_[i].member;
        BuiltMember bm;
        bm.name = m.name;
        bm.data = data[i];
        bm.packed = m.method == Method::Stored ? m.data : m.method == Method::Raw ? m.packed : packed[i];
        bm.bits = bits[i];
        bm.crc = m.crc >= 0 ? static_cast<uint32_t>(m.crc) : crc_of(bm.data);
        bm.flags = static_cast<uint16_t>(kFlagDataFollows | m.extra_flags | flags[i] | (m.encrypted ? kFlagEncrypted : 0));
        bm.header_offset = out.size();
        if (m.name.size() > 0xFFFF) fail("name too long");

        std::string h(kFileHeaderSize, '\0');
        h[2] = static_cast<char>(kTypeFile);
        put16(h, 3, bm.flags);
        put32(h, 7, m.packed_size >= 0 ? static_cast<uint32_t>(m.packed_size) : static_cast<uint32_t>(bm.packed.size()));
        put32(h, 11,
              m.unpacked_size >= 0 ? static_cast<uint32_t>(m.unpacked_size) : static_cast<uint32_t>(bm.data.size()));
        h[15] = static_cast<char>(m.host);
        put32(h, 16, bm.crc);
        put32(h, 20, m.time);
        h[24] = static_cast<char>(m.unpack_version);
        h[25] = static_cast<char>(m.method_byte >= 0 ? m.method_byte : m.method == Method::Stored ? '0' : '3');
        put16(h, 26, static_cast<uint32_t>(m.name.size()));
        put32(h, 28, m.attributes);
        h += m.name;
        h += m.header_extra;
        put16(h, 5, m.header_size >= 0 ? static_cast<uint32_t>(m.header_size) : static_cast<uint32_t>(h.size()));
        seal_header(h);
        out += h;
        out += bm.packed;
        built.members.push_back(std::move(bm));
    }

    if (end_block) {
        std::string h(7, '\0');
        h[2] = static_cast<char>(kTypeEnd);
        put16(h, 3, 0x4000);
        put16(h, 5, 7);
        seal_header(h);
        out += h;
    }
    return built;
}

}  // namespace rarw
