// The image buffer and the run's flags.
#include "run/run_state.h"

#include <cstdlib>

#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_totals.h"

ImageBufferState ImageBuffer;
int second_pass_wanted = 0;
int second_pass = 0;
int RunFailed = 0;

bool ensure_image_buffer(uint32_t size, bool keep_bytes) {
    if (ImageBuffer.heap_block && size <= ImageBuffer.requested_size) return true;
    const size_t bytes = static_cast<size_t>(size) + IMAGE_BUFFER_SLACK;
    void* block;
    if (keep_bytes) {
        block = realloc(ImageBuffer.heap_block, bytes);
        if (!block) return false;  // the old block and its bytes stay
    } else {
        release_image_buffer();
        block = malloc(bytes);
        if (!block) {
            // Nothing is held: the next request, of any size, tries again.
            report_problem("Oops. No memory! Trying to shutdown\n");
            return false;
        }
    }
    ImageBuffer.heap_block = static_cast<unsigned char*>(block);
    ImageBuffer.requested_size = size;
    return true;
}

void release_image_buffer() {
    free(ImageBuffer.heap_block);
    ImageBuffer.heap_block = nullptr;
    ImageBuffer.requested_size = 0;
}

void reset_run_state() {
    release_image_buffer();
    Options = RunOptions();
    start_folder.clear();
    program_folder.clear();
    second_pass_wanted = 0;
    second_pass = 0;
    RunFailed = 0;
    Totals = RunTotals();
}
