// A tune candidate that is a file of its own: opened, sized and read once.
#include "scan/plain_file.h"

#include <cstdint>

#include "config/sort_config.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_outcome.h"
#include "run/run_totals.h"
#include "scan/identify.h"

// A size beyond 32 bits is held as the largest 32-bit size, which the size
// gate refuses, rather than by its low bits.
static uint32_t held_size(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

// The size of a file that cannot be opened, as the folder knows it: a size
// the gate refuses is said as such whether or not the file can be read.
static bool refused_size_unopened(const char* name, TuneHandler& handler) {
    uint64_t size = 0;
    if (!file_size(name, &size) || (size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE)) return false;
    Tune tune;
    tune.path = name;
    tune.size = held_size(size);
    handler.take(tune);
    return true;
}

static void cannot_open(const char* name, TuneHandler& handler) {
    if (refused_size_unopened(name, handler)) return;
    report_problem("Cannot open %s\n", name);
    Totals.errors++;
    run_outcome().fail("a tune could not be opened");
}

void read_plain_file(const char* name, TuneBuffer& buffer, TuneHandler& handler, FilesAhead* ahead) {
    if (!has_extension(ExtensionList.c_str(), name)) return;
    // Kind and size are taken from the open file, never from a look at the
    // name before it: what is read is what was judged. A walk that opens
    // files ahead has them sized by their first read.
    OpenedFile file;
    if (ahead && ahead->take(name, &file)) {
        // opened ahead of its turn
    } else if (!(ahead ? open_read_file_unsized(name, &file) : open_read_file(name, &file))) {
        cannot_open(name, handler);
        return;
    }
    // Closed as soon as it is read, or with the next ones.
    auto done = [&] { ahead ? ahead->done(file) : close_read_file(file); };
    long got = 0;
    const bool read_first = !file.sized;
    if (read_first) {
        // Read whole with room for one byte more than a tune can have: the
        // read tells the size (and the buffer is never made larger for it).
        buffer.ensure(MAX_IMAGE_SIZE + 1);
        if (!buffer.heap_block) {  // no memory: this file is skipped
            done();
            return;
        }
        got = ahead->read_whole(file, buffer.heap_block, MAX_IMAGE_SIZE + 1);
        if (got == ReadNotRegular) {
            done();
            cannot_open(name, handler);
            return;
        }
    }
    Tune tune;
    tune.path = name;
    tune.size = held_size(file.size);
    // A size the gate refuses needs no reading: the refusal is given at
    // once and a huge file never makes the buffer huge.
    if (tune.size < MIN_IMAGE_SIZE || tune.size > MAX_IMAGE_SIZE) {
        done();
        handler.take(tune);
        return;
    }
    if (!read_first) {  // sized when opened: read now
        buffer.ensure(tune.size);
        if (!buffer.heap_block) {  // no memory: this file is skipped
            done();
            return;
        }
        // Only the bytes actually read are identified: a file that shrank
        // since it was opened is never judged by what an earlier file left
        // behind.
        got = ahead ? ahead->read_whole(file, buffer.heap_block, tune.size)
                    : read_opened_file(file, buffer.heap_block, tune.size);
    }
    done();
    if (got < 0) {
        report_problem("Cannot open %s\n", name);
        Totals.errors++;
        run_outcome().fail("a tune could not be opened");
        return;
    }
    tune.bytes = buffer.heap_block;
    tune.size = static_cast<uint32_t>(got);
    handler.take(tune);
}
