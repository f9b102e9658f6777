// The files of the folder being walked opened ahead of their turn, so that
// the disk reads them while the files before them are handled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// A queue of at most Depth files, each opened under the rules of
// open_read_file (no link followed, no pipe waited on; kind and size from
// the open file, told by its first read: open_read_file_unsized) and taken
// back in the order it was opened: what was opened is what is read, as if
// it had been opened at its turn.
//
// The disk is asked for a file ahead (one system call more) only while
// reads have lately had to wait for it: two reads in a row at their turn
// that wait (or one while hinting) give the files held, and the next
// HintsAfterWait files opened, a hint;
// while every file is found in memory, none is given, and a warm run costs
// what it cost before.
class FilesAhead {
public:
    // Files held open at most: the file descriptors, and the disk's queue.
    static constexpr size_t Depth = 16;
    static constexpr size_t HintsAfterWait = 4 * Depth;

    // Files of more than read_limit bytes are never read: never hinted.
    explicit FilesAhead(uint64_t read_limit) : read_limit_(read_limit) {}
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;
    ~FilesAhead() {
        clear();
        close_read_files(done_, done_count_);
    }

    // Opens name (of the current folder) ahead when there is room; a file
    // that cannot be opened is left for its turn, which says why.
    void open(const char* name);
    // The file opened ahead for name, when it is the first of the queue:
    // true, and the caller closes it. False when name was not opened ahead.
    bool take(const char* name, OpenedFile* file);
    // Reads a file whole at its turn (as read_opened_whole), noting whether
    // it had to wait for the disk.
    long read_whole(OpenedFile& file, unsigned char* buf, size_t room);
    // A file read and done with (opened ahead or not): closed, with the
    // next ones where the system allows (read_files_can_close_later), in
    // one go when Depth of them wait.
    void done(OpenedFile& file);
    // Closes every file still held (the folder is left); those done with
    // wait for the next ones.
    void clear();
    size_t held() const { return count_; }

private:
    struct Slot {
        std::string name;
        OpenedFile file;
        bool hinted = false;
    };
    void hint(Slot& slot);
    Slot slots_[Depth];
    size_t first_ = 0, count_ = 0;
    OpenedFile done_[Depth];
    size_t done_count_ = 0;
    size_t hints_left_ = 0;
    bool last_waited_ = false;
    uint64_t read_limit_;
};
