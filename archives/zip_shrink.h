// The shrink decoder: ZIP method 1 (PKZIP 1.x), LZW with codes of 9 to 13
// bits and partial clearing. Used by the ZIP reader only.
#pragma once

#include <cstddef>

// Where the decoder takes its compressed bytes: each call hands over the
// next piece in *piece (valid until the next call) and returns its size, 0
// once the data has ended.
using ShrinkSource = size_t (*)(void* context, const unsigned char** piece);

enum class ShrinkResult {
    Ok,        // exactly size bytes came out, from codes within the data
    Corrupt,   // a code the table does not hold, a control code it does not
               // know, more than size bytes, or the data ended first
    NoMemory,
};

// Decodes one shrunk stream, taken from source, into exactly size bytes at
// dest. Bytes after the code that fills the output are left unread.
ShrinkResult shrink_decode(ShrinkSource source, void* context, unsigned char* dest, size_t size);
