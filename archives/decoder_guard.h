// A look at an archive's headers before a library decodes it: what its
// decoder will ask for (an LZMA dictionary, a PPMd model), and counts that
// could never fit the header holding them. Reads only headers, each field at
// its explicit offset and checked against the bytes held; a 7z header that
// is itself packed is unpacked first, within fixed bounds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct DecoderNeeds {
    uint64_t memory = 0;       // the largest dictionary or model found; 0 when none is known
    bool implausible = false;  // a count beyond what the header can hold, or a header that cannot be unpacked
    bool unreadable = false;   // a packed 7z header this look cannot unpack, so cannot vouch for
    std::string why;           // for implausible and unreadable
};

// The largest 7z header (packed or unpacked) looked at.
constexpr uint64_t SEVEN_ZIP_LONGEST_HEADER = uint64_t{16} << 20;

// The name of a 7z coder by its ID (the ID's bytes, highest first, as one
// number: 0x21 LZMA2, 0x040109 Deflate64, 0x03030501 ARM ...); "" for an ID
// no 7z writer is known to use.
const char* seven_zip_coder_name(uint64_t id);

// The needs of the file read from its start: an xz stream (a .tar.xz) by its
// first block header, a 7z archive (seven_zip) by the coders of its header's
// folders. A 7z header packed by LZMA, LZMA2 or nothing is unpacked when its
// own coder needs at most most_memory (otherwise that need is the answer)
// and its folders looked at in turn; a header packed any other way is
// unreadable, an encrypted one left to the library. Anything else, or headers
// this look cannot follow, needs nothing known.
DecoderNeeds decoder_needs(FILE* file, bool seven_zip, uint64_t most_memory);
// The same over the whole file in memory (for the fuzz target and the tests).
DecoderNeeds decoder_needs(const unsigned char* bytes, size_t size, bool seven_zip, uint64_t most_memory);
