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
    Stopped,   // the sink refused the bytes handed to it (streamed)
};

// Decodes one shrunk stream, taken from source, into exactly size bytes at
// dest. Bytes after the code that fills the output are left unread.
ShrinkResult shrink_decode(ShrinkSource source, void* context, unsigned char* dest, size_t size);

// Where a streamed decode hands its output, piece by piece as it comes:
// false stops the decoding.
using ShrinkSink = bool (*)(void* context, const unsigned char* bytes, size_t count);
// As shrink_decode, the size bytes handed to sink as they come instead of
// held whole, through a buffer of 64 KiB. A stream found damaged may have
// been handed on in part.
ShrinkResult shrink_stream(ShrinkSource source, void* context, ShrinkSink sink, void* sink_context, size_t size);
