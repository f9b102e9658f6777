// The files of the folder being walked opened ahead of their turn, so that
// the disk reads them while the files before them are handled.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// A queue of at most Depth files, each opened (under the rules of
// open_read_file: kind and size from the open file, no link followed, no
// pipe waited on) with a hint to read its first bytes. The files are taken
// back in the order they were opened; what was opened is what is read, as
// if it had been opened at its turn.
class FilesAhead {
public:
    // Files held open at most: the file descriptors, and the disk's queue.
    static constexpr size_t Depth = 16;

    FilesAhead() = default;
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;
    ~FilesAhead() { clear(); }

    // Opens name (of the current folder) ahead, its bytes asked for unless
    // it has more than read_limit, when there is room; a file that cannot
    // be opened is left for its turn, which says why.
    void open(const char* name, uint64_t read_limit);
    // The file opened ahead for name, when it is the first of the queue:
    // true, and the caller closes it. False when name was not opened ahead.
    bool take(const char* name, OpenedFile* file);
    // Closes every file still held (the folder is left).
    void clear();
    size_t held() const { return count_; }

private:
    struct Slot {
        std::string name;
        OpenedFile file;
    };
    Slot slots_[Depth];
    size_t first_ = 0, count_ = 0;
};
