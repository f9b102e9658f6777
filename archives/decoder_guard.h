// A look at an archive's headers before a library decodes it: what its
// decoder will ask for (an LZMA dictionary, a PPMd model), and counts that
// could never fit the header holding them. Reads only headers, each field at
// its explicit offset and checked against the bytes held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct DecoderNeeds {
    uint64_t memory = 0;       // the largest dictionary or model found; 0 when none is known
    bool implausible = false;  // a count beyond what the header can hold
    std::string why;           // for implausible
};

// The needs of the file read from its start: an xz stream (a .tar.xz) by its
// first block header, a 7z archive (seven_zip) by the coders of its header's
// folders. Anything else, or headers this look cannot follow, needs nothing
// known.
DecoderNeeds decoder_needs(FILE* file, bool seven_zip);
// The same over bytes in memory (for the fuzz target and the tests).
DecoderNeeds decoder_needs(const unsigned char* bytes, size_t size, bool seven_zip);
