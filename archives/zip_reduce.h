// The reduce decoder: ZIP methods 2 to 5 (PKZIP 1.x, compression factors 1
// to 4), follower sets and a run of matches. Used by the ZIP reader only.
#pragma once

#include <cstddef>

// Where the decoder takes its compressed bytes: each call hands over the
// next piece in *piece (valid until the next call) and returns its size, 0
// once the data has ended.
using ReduceSource = size_t (*)(void* context, const unsigned char** piece);

enum class ReduceResult {
    Ok,       // exactly size bytes came out, from bits within the data
    Corrupt,  // a follower set or match the format cannot hold, more than
              // size bytes, or the data ended first
    NoMemory,
};

// Decodes one reduced stream of this compression factor (1-4: the method
// less 1), taken from source, into exactly size bytes at dest.
ReduceResult reduce_decode(ReduceSource source, void* context, unsigned factor, unsigned char* dest, size_t size);
