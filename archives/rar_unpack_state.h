// The state of the RAR decoders (unpack versions 13 to 20, 15 and 29): the
// member being decoded, the window, the bit input, the match history, the
// code tables and the audio predictor of the version 20 decoder, the version
// 15 decoder's own lists and averages, and the version 29 decoder's state.
#pragma once

#include <cstdint>
#include <memory>

#include "archives/archive_status.h"
#include "archives/rar15_state.h"
#include "archives/rar_audio.h"

namespace rar29 {
struct State;
}
struct Rar29Release {
    void operator()(rar29::State* state) const;
};

constexpr uint32_t RAR_WINDOW_SIZE = 0x100000;  // 1 MiB, owned by the reader
constexpr uint32_t RAR_WINDOW_MASK = RAR_WINDOW_SIZE - 1;

constexpr uint32_t RAR_MAIN_SYMBOLS = 298;
constexpr uint32_t RAR_DIST_SYMBOLS = 48;
constexpr uint32_t RAR_REPEAT_SYMBOLS = 28;
constexpr uint32_t RAR_AUDIO_SYMBOLS = 257;
constexpr uint32_t RAR_BITLEN_SYMBOLS = 19;
constexpr uint32_t RAR_TABLE_LENGTHS = 4 * RAR_AUDIO_SYMBOLS;  // 1028
constexpr uint32_t RAR_LZ_LENGTHS = RAR_MAIN_SYMBOLS + RAR_DIST_SYMBOLS + RAR_REPEAT_SYMBOLS;  // 374

struct HuffmanTable {
    uint32_t symbol_count;
    uint32_t limit[16];   // end (exclusive) of the left-aligned 16-bit codes of <= L bits
    uint32_t start[16];   // first place of the codes of length L in symbols
    uint16_t symbols[RAR_MAIN_SYMBOLS];  // by code length, then by symbol
};

// Everything the decoder knows, carried from member to member in solid
// archives. Whoever makes it provides the window.
struct RarUnpackState {
    // The member to decode, filled in by the reader before each call.
    uint32_t unpacked_size = 0;
    bool continues = false;   // solid: carry on with the previous member's state
    bool deliver = false;     // the wanted member: its bytes go to output
    unsigned char* output = nullptr;
    uint32_t capacity = 0;    // room in output
    uint32_t delivered = 0;   // bytes put into output so far
    // When set, the wanted member's bytes are handed to sink as they are
    // made, in place of output (and capacity): false from it stops the
    // member as a full output does.
    bool (*sink)(void* context, const unsigned char* bytes, uint32_t n) = nullptr;
    void* sink_context = nullptr;
    // Reads up to n bytes of the member's packed data; returns the count,
    // fewer than n only when the data is used up.
    uint32_t (*read_packed)(void* context, unsigned char* dest, uint32_t n) = nullptr;
    void* context = nullptr;
    uint32_t dictionary_size = 0;   // version 29: the dictionary the file header declares
    uint32_t max_model_mb = 128;    // version 29: larger PPMd models are refused (the reader sets its own)

    // What the member produced (version 29): its bytes as far as its
    // unpacked size and their CRC-32.
    uint64_t produced = 0;
    uint32_t produced_crc = 0;
    // Set when a decoder refuses the member or cannot go on (version 29):
    // Unsupported, Corrupt or TooLarge with a text saying what; Ok otherwise.
    ArchiveStatus failure = ArchiveStatus::Ok;
    char failure_detail[96] = {};

    // Which decoders' own states were set up since the last member that
    // continued nothing (DECODER_*): a solid member continues only a state
    // its own decoder made.
    uint8_t started = 0;

    // Window: RAR_WINDOW_SIZE bytes.
    unsigned char* window = nullptr;
    uint32_t write_pos, flush_pos;

    // Bit input.
    static constexpr uint32_t INPUT_SIZE = 8192;
    unsigned char input[INPUT_SIZE + 8];  // padded: peeks never leave the buffer
    uint32_t byte_pos, bit_pos, fill;
    bool input_ended;                     // a read came back short

    // Matches.
    uint32_t recent[4], recent_count, last_distance, last_length;

    // Tables.
    uint8_t previous_lengths[RAR_TABLE_LENGTHS];
    bool audio;
    uint32_t channels, current_channel;
    HuffmanTable main_table, dist_table, repeat_table, bitlen_table;
    HuffmanTable audio_table[4];
    AudioState predictor;

    // The version 15 decoder's adaptive lists and averages.
    Rar15State v15;

    // The version 29 decoder's state, made by the first member of that version.
    std::unique_ptr<rar29::State, Rar29Release> v29;
};

constexpr uint8_t RAR_DECODER_20 = 1;
constexpr uint8_t RAR_DECODER_15 = 2;
constexpr uint8_t RAR_DECODER_29 = 4;
