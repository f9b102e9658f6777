// An input handed to a decoder's source in pieces of one size (0: the
// whole rest at once), as the decoders' fuzz targets feed their streams.
#pragma once

#include <cstddef>
#include <cstdint>

struct Pieces {
    const uint8_t* data;
    size_t left;
    size_t piece;
};

inline size_t next_piece(void* context, const unsigned char** piece) {
    Pieces& p = *static_cast<Pieces*>(context);
    const size_t n = p.piece && p.piece < p.left ? p.piece : p.left;
    *piece = p.data;
    p.data += n;
    p.left -= n;
    return n;
}
