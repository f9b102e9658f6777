// The one growable buffer that holds the file or member being identified.
// The walk of a run owns one and hands it to the readers that fill it; a
// Tune refers to its bytes.
#pragma once

#include <cstdint>

constexpr uint32_t IMAGE_BUFFER_SLACK = 65536;

// The block is always requested_size + IMAGE_BUFFER_SLACK bytes.
class TuneBuffer {
public:
    TuneBuffer() = default;
    TuneBuffer(const TuneBuffer&) = delete;
    TuneBuffer& operator=(const TuneBuffer&) = delete;
    ~TuneBuffer() { release(); }

    // Makes the buffer hold at least size bytes; true when it does.
    // keep_bytes false: the contents need not survive; when no memory is to
    // be had this is reported and the buffer is left empty (heap_block null).
    // keep_bytes true: the bytes held so far are kept; when no memory is to
    // be had the block stays as it was, unreported.
    bool ensure(uint32_t size, bool keep_bytes = false);
    void release();

    unsigned char* heap_block = nullptr;
    uint32_t requested_size = 0;
};
