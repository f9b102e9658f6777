// A writer of RAR archives of unpack version 2.0, for test fixtures.
//
// It makes stored members and compressed members in both coding modes of
// that version: LZ (literals and matches under Huffman tables) and audio
// (per-channel predicted differences). The compressor keeps a model of the
// decoder's whole state (window, recent distances, last match, previous
// code lengths, audio predictors, current channel) so that every symbol it
// writes decodes to the bytes asked for, also across the members of a
// solid archive.
//
//   rarw::Archive a;
//   a.solid = true;
//   a.add(rarw::lz("one.sid", bytes1));
//   a.add(rarw::audio("two.sid", bytes2, 2));
//   rarw::Built b = a.build();        // b.bytes: the archive file
//
// Misuse (a match that cannot be coded, a member that continues nothing,
// ...) throws std::invalid_argument.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rarw {

// ---- Bit-level pieces, for hand-made packed streams ------------------------

// Bits in the order the decoder reads them: most significant bit first.
class BitWriter {
public:
    // The low `bits` bits of value (bits 0..32), highest first.
    void put(uint32_t value, int bits);
    size_t bit_count() const { return bits_; }
    // The bytes so far, the last one filled up with zero bits, followed by
    // `pad_bytes` zero bytes.
    std::string bytes(size_t pad_bytes = 0) const;

private:
    std::string out_;
    uint32_t acc_ = 0;
    int used_ = 0;  // bits waiting in acc_
    size_t bits_ = 0;
};

// Code lengths (0 = unused, 1..max_bits) for these symbol frequencies: an
// optimal prefix code of limited length (package-merge). The code is always
// complete: when fewer than two symbols occur, one or two unused symbols are
// given length 1 beside them.
std::vector<uint8_t> code_lengths(const std::vector<uint64_t>& freq, int max_bits = 15);

// Canonical codes for code lengths: ordered by length, then by symbol
// (right-aligned values; unused symbols get 0).
std::vector<uint16_t> canonical_codes(const std::vector<uint8_t>& lengths);

// Counts of what table headers used.
struct TableStats {
    uint64_t reads = 0;          // table headers written
    uint64_t keep_previous = 0;  // of them with the keep-previous bit
    uint64_t audio = 0;          // of them in audio mode
    std::array<uint64_t, 19> length_symbols{};  // bit-length-table symbols 0..18
};

// Writes one table header as the decoder reads it: the two flag bits
// (audio 0x8000, keep-previous 0x4000), in audio mode the channel count,
// the 19 bit-length-table lengths, then the `lengths` (374 in LZ mode,
// 257 per channel in audio mode) coded as differences modulo 16 against
// `previous` (all zero when keep_previous is false), with symbols 16 (repeat
// the length before), 17 and 18 (runs of zeros) where `use_runs` allows.
void write_tables(BitWriter& out, bool audio, int channels, bool keep_previous,
                  const std::vector<uint8_t>& lengths, const std::vector<uint8_t>& previous,
                  bool use_runs = true, TableStats* stats = nullptr);

// ---- The audio predictor ------------------------------------------------------

// The four per-channel predictors of audio mode and their shared change.
struct AudioModel {
    struct Channel {
        int32_t w[5] = {0, 0, 0, 0, 0};  // weights W1..W5
        int32_t h[4] = {0, 0, 0, 0};     // history H1..H4
        int32_t last_change = 0;
        uint32_t err[11] = {};
        uint32_t count = 0;
        int32_t last_value = 0;
    };
    Channel ch[4];
    int32_t shared_change = 0;

    // The byte the predictor expects next on channel c (no state change).
    uint8_t prediction(int c) const;
    // One decoding step: the output byte for difference symbol s.
    uint8_t step(int c, uint8_t s);
};

// ---- Members ------------------------------------------------------------------

enum class Method { Stored, Lz, Audio, Raw };

// Which symbol range codes a match.
enum class Code {
    Auto,    // the cheapest legal one
    Repeat,  // 256: last length and last distance (length/distance ignored)
    Recent,  // 257..260: a distance of the recent ring
    Short,   // 261..268: length 2, distance 1..256
    Long,    // 270..297: length and distance tables
};

// One hand-chosen instruction of an LZ stretch. A match may reach before
// the first byte of a fresh state: it then copies the zeroed window.
struct Token {
    enum Type : uint8_t { Literal, Match };
    Type type = Literal;
    uint8_t byte = 0;
    uint32_t length = 0;    // the length the decoder ends up with
    uint32_t distance = 0;  // 1..0x100000 (0 only through Repeat/Recent)
    Code code = Code::Auto;
    int recent = 0;         // Recent: ring step 1..4 (0: found from distance)
};
Token lit(uint8_t byte);
Token match(uint32_t length, uint32_t distance, Code code = Code::Auto);
Token repeat();                    // symbol 256
Token recent(int step, uint32_t length);  // symbol 256 + step, that ring distance

// Options of the greedy matcher that turns bytes into LZ symbols.
struct MatchOptions {
    uint32_t max_distance = 0xFFFFF;
    bool use_repeat = true, use_recent = true, use_short = true, use_long = true;
    int chain = 48;             // hash chain steps tried per position
    uint32_t tables_every = 0;  // new tables after about this many bytes (0: never)
};

// A stretch of a member coded under one set of tables; every piece begins
// with a table header (at a member's start, or after symbol 269 in LZ mode
// / 256 in audio mode). A table is built from the symbols decoded under it,
// which may run on into the next members of a solid run.
struct Piece {
    bool audio = false;
    int channels = 1;            // audio: 1..4
    std::string data;            // bytes to code (LZ: matched; audio: predicted)
    std::vector<Token> tokens;   // LZ: when not empty, coded instead of data
    int keep_previous = -1;      // the table header's bit: -1 automatic, 0, 1
    bool use_runs = true;        // code lengths with symbols 16..18
};

struct Member {
    std::string name;     // stored bytes of the name: any bytes, any length
    std::string data;     // the unpacked bytes (Raw: what they decode to)
    Method method = Method::Lz;
    int channels = 1;                 // Audio
    std::vector<Piece> pieces;        // Lz/Audio: when not empty, the member is these
    MatchOptions match;               // for data of LZ pieces
    std::string packed;               // Raw: the packed data as it goes in the archive

    // Placement of tables in a solid run. An empty member that continues
    // a run writes no tables (only its padding) unless it is given one
    // empty piece; the decoder then reads those tables at its end.
    bool tables_at_start = true;      // a continuing member begins with its own tables
                                      // (false: it goes on with the tables in force)
    bool trailing_tables = false;     // end with the next member's tables
    int padding = 2;                  // zero bytes after the last symbol

    // File header.
    uint8_t unpack_version = 20;
    int method_byte = -1;             // -1: '0' stored, '3' compressed
    bool encrypted = false;           // flag 0x0004 (the data stays plain)
    int solid_flag = -1;              // flag 0x0010: -1 when it continues the previous member
    uint16_t extra_flags = 0x0080;    // dictionary size bits (1 MiB) and any others
    uint8_t host = 2;
    uint32_t time = 0x3A2B5C60;
    uint32_t attributes = 0x20;
    std::string header_extra;         // bytes after the name, inside the header
    int64_t header_size = -1;         // overrides of the written fields
    int64_t packed_size = -1;
    int64_t unpacked_size = -1;
    int64_t crc = -1;
};

Member stored(const std::string& name, const std::string& data);
Member lz(const std::string& name, const std::string& data);
Member audio(const std::string& name, const std::string& data, int channels);
// A member whose packed data is given as is; `data` is what it should give.
Member raw(const std::string& name, const std::string& packed, const std::string& data,
           uint8_t method_byte = '3');

// Any other block, e.g. a sub-block (type 0x77) between members.
struct Block {
    uint8_t type = 0x77;
    uint16_t flags = 0;     // 0x8000 is added when data is not empty
    std::string body;       // header bytes after the common 7 (and the data size)
    std::string data;       // data after the header
    int64_t header_size = -1;
};

// ---- Results --------------------------------------------------------------------

struct BuiltMember {
    std::string name;
    std::string data;    // unpacked bytes
    std::string packed;  // packed data as written
    size_t bits = 0;     // compressed: bits up to the end of the last symbol or table
    uint16_t flags = 0;
    uint32_t crc = 0;
    size_t header_offset = 0;  // where the file header starts in the archive
};

struct Stats {
    std::array<uint64_t, 298> lz_symbols{};  // main-table symbols written
    uint64_t audio_bytes = 0;                // audio difference symbols written
    uint64_t audio_switches = 0;             // symbol 256 in audio mode
    uint64_t distance_at_least[3] = {};      // matches with distance >= 0x101, 0x2000, 0x40000
    TableStats tables;
};

struct Built {
    std::string bytes;
    std::vector<BuiltMember> members;  // in archive order, blocks left out
    Stats stats;
};

class Archive {
public:
    bool solid = false;                 // main header flag 0x0008
    std::string marker = std::string("Rar!\x1A\x07\x00", 7);
    uint16_t main_flags = 0;            // other main header flags
    std::string main_extra;             // bytes after the 13-byte main header
    int64_t main_header_size = -1;      // override
    bool end_block = false;             // close with an end-of-archive block (0x7B)

    void add(const Member& m);
    void add(const Block& b);
    Built build() const;

private:
    struct Item {
        bool is_block = false;
        Member member;
        Block block;
    };
    std::vector<Item> items_;
};

}  // namespace rarw
