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
    Stopped,  // the sink refused the bytes handed to it (streamed)
};

// Decodes one reduced stream of this compression factor (1-4: the method
// less 1), taken from source, into exactly size bytes at dest.
ReduceResult reduce_decode(ReduceSource source, void* context, unsigned factor, unsigned char* dest, size_t size);

// Where a streamed decode hands its output, piece by piece as it comes:
// false stops the decoding.
using ReduceSink = bool (*)(void* context, const unsigned char* bytes, size_t count);
// As reduce_decode, the size bytes handed to sink as they come instead of
// held whole: a window of 4 KiB in a buffer of 64 KiB. A stream found
// damaged may have been handed on in part.
ReduceResult reduce_stream(ReduceSource source, void* context, unsigned factor, ReduceSink sink, void* sink_context,
                           size_t size);
