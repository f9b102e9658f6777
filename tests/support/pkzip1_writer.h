// Writers for the PKZIP 1.x methods, for tests: no program on these machines
// writes them. Each one is plain and slow, written from the format alone,
// with switches that make a decoder meet its rare cases.
#pragma once

#include <cstdint>
#include <string>

// Shrink (ZIP method 1): LZW, codes of 9 to 13 bits, partial clears.
struct ShrinkOptions {
    // A partial clear after every this many codes (0: only when the table is full).
    unsigned clear_every = 0;
};
// What a shrunk stream made its decoder do.
struct ShrinkStats {
    unsigned widest = 9;        // code width reached
    unsigned clears = 0;        // partial clears
    unsigned own_slot = 0;      // codes naming the slot they fill (the string, then its first byte again)
    unsigned table_full = 0;    // codes read while every slot was taken
};
std::string shrink(const std::string& data, ShrinkOptions options = {}, ShrinkStats* stats = nullptr);

// Reduce (ZIP methods 2-5, factor 1-4): follower sets over DLE-coded
// matches. With followers, each byte's set holds its commonest followers,
// up to a size that varies from byte to byte (so every index width is
// used); without, every set is empty.
struct ReduceOptions {
    unsigned factor = 1;
    bool followers = true;
    bool zeros_before = false;  // matches may reach before the first byte, into zeros
};
std::string reduce(const std::string& data, ReduceOptions options);

// Implode (ZIP method 6): a 4 or 8 KiB window, two or three Shannon-Fano
// trees of fixed, uneven code lengths (the values' lengths shuffled, so
// that the code order is not the value order).
struct ImplodeWriterOptions {
    bool large_window = false;
    bool literal_tree = false;
    bool zeros_before = false;  // matches may reach before the first byte, into zeros
};
std::string implode(const std::string& data, ImplodeWriterOptions options);
// The general purpose flags of an imploded member written with these options.
uint16_t implode_flags(ImplodeWriterOptions options);
