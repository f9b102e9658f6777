// The state of one run shared by every layer above: the image buffer, the
// run's folders, the pass and archive flags and the failure flag.
#pragma once

#include <cstdint>

#include "run/folders.h"

// The one growable buffer that holds the file or member being identified.
// The block is always requested_size + 65,536 bytes.
struct ImageBufferState {
    unsigned char* heap_block = nullptr;
    uint32_t requested_size = 0;
};
extern ImageBufferState ImageBuffer;
constexpr uint32_t IMAGE_BUFFER_SLACK = 65536;

// Makes ImageBuffer hold at least size bytes; true when it does.
// keep_bytes false: the contents need not survive; when no memory is to be
// had this is reported and the buffer is left empty (heap_block null).
// keep_bytes true: the bytes held so far are kept; when no memory is to be
// had the block stays as it was, unreported.
bool ensure_image_buffer(uint32_t size, bool keep_bytes = false);
void release_image_buffer();

// Set when the first walk found a name taken that a second walk may free.
extern int second_pass_wanted;
// 1 during that second walk.
extern int second_pass;

// 1 once anything finds that the run could not do its job (exit status 1).
extern int RunFailed;

// Everything above and the switches back to their start-of-run values, the
// folders emptied and the image buffer released.
void reset_run_state();
