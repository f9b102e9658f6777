// The image buffer's growth rule: grown to the size asked for plus a fixed
// slack, never shrunk while the walk lasts.
#include "run/tune_buffer.h"

#include <cstdlib>

#include "run/messages.h"

bool TuneBuffer::ensure(uint32_t size, bool keep_bytes) {
    if (heap_block && size <= requested_size) return true;
    const size_t bytes = static_cast<size_t>(size) + IMAGE_BUFFER_SLACK;
    void* block;
    if (keep_bytes) {
        block = realloc(heap_block, bytes);
        if (!block) return false;  // the old block and its bytes stay
    } else {
        release();
        block = malloc(bytes);
        if (!block) {
            // Nothing is held: the next request, of any size, tries again.
            report_problem("Oops. No memory! Trying to shutdown\n");
            return false;
        }
    }
    heap_block = static_cast<unsigned char*>(block);
    requested_size = size;
    return true;
}

void TuneBuffer::release() {
    free(heap_block);
    heap_block = nullptr;
    requested_size = 0;
}
