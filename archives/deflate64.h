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
};

// Decodes one Deflate64 stream, taken from source, into exactly size bytes
// at dest. Bytes after the stream's last block are left unread.
Deflate64Result deflate64_decode(Deflate64Source source, void* context, unsigned char* dest, size_t size);
