// The implode decoder: ZIP method 6 (PKZIP 1.x), matches in a 4 or 8 KiB
// window coded by two or three Shannon-Fano trees. Used by the ZIP reader
// only.
#pragma once

#include <cstddef>

// Where the decoder takes its compressed bytes: each call hands over the
// next piece in *piece (valid until the next call) and returns its size, 0
// once the data has ended.
using ImplodeSource = size_t (*)(void* context, const unsigned char** piece);

enum class ImplodeResult {
    Ok,       // exactly size bytes came out, from bits within the data
    Corrupt,  // a tree the format cannot hold, a code no tree has, more
              // than size bytes, or the data ended first
    NoMemory,
    Stopped,  // the sink refused the bytes handed to it (streamed)
};

// The two choices a member's general purpose flags make: bit 1, the 8 KiB
// window; bit 2, a tree for the literals.
struct ImplodeOptions {
    bool large_window = false;
    bool literal_tree = false;
};

// Decodes one imploded stream, taken from source, into exactly size bytes
// at dest.
ImplodeResult implode_decode(ImplodeSource source, void* context, ImplodeOptions options, unsigned char* dest,
                             size_t size);

// Where a streamed decode hands its output, piece by piece as it comes:
// false stops the decoding.
using ImplodeSink = bool (*)(void* context, const unsigned char* bytes, size_t count);
// As implode_decode, the size bytes handed to sink as they come instead of
// held whole: a window of 8 KiB in a buffer of 64 KiB. A stream found
// damaged may have been handed on in part.
ImplodeResult implode_stream(ImplodeSource source, void* context, ImplodeOptions options, ImplodeSink sink,
                             void* sink_context, size_t size);
