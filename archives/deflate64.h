// The Deflate64 decoder: deflate with a 64 KiB window, as ZIP method 9.
// Used by the ZIP reader only.
#pragma once

#include <cstddef>

// Where the decoder takes its compressed bytes: each call hands over the
// next piece in *piece (valid until the next call) and returns its size, 0
// once the data has ended.
using Deflate64Source = size_t (*)(void* context, const unsigned char** piece);

enum class Deflate64Result {
    Ok,        // the last block ended after exactly size bytes
    Corrupt,   // a code, length or distance the stream cannot hold, more or
               // fewer bytes than size, or the data ended inside the stream
    NoMemory,
    Stopped,   // the sink refused the bytes handed to it (streamed)
};

// Decodes one Deflate64 stream, taken from source, into exactly size bytes
// at dest. Bytes after the stream's last block are left unread.
Deflate64Result deflate64_decode(Deflate64Source source, void* context, unsigned char* dest, size_t size);

// Where a streamed decode hands its output, piece by piece as it comes:
// false stops the decoding.
using Deflate64Sink = bool (*)(void* context, const unsigned char* bytes, size_t count);
// As deflate64_decode, the size bytes handed to sink as they come instead of
// held whole: a window and the longest write held (256 KiB). A stream found
// damaged may have been handed on in part.
Deflate64Result deflate64_stream(Deflate64Source source, void* context, Deflate64Sink sink, void* sink_context,
                                 size_t size);
