// The queue of files opened ahead: a ring of slots, in listing order.
#include "scan/files_ahead.h"

void FilesAhead::hint(Slot& slot) {
    slot.hinted = true;
    // A file not sized yet is asked for as far as a read can reach.
    if (!slot.file.sized)
        hint_read_ahead(slot.file, read_limit_ + 1);
    else if (slot.file.size <= read_limit_)
        hint_read_ahead(slot.file, slot.file.size);
}

void FilesAhead::open(const char* name) {
    if (count_ == Depth) return;
    Slot& slot = slots_[(first_ + count_) % Depth];
    if (!open_read_file_ahead(name, &slot.file, false)) return;
    slot.name.assign(name);
    slot.hinted = false;
    count_++;
    if (hints_left_ > 0) {
        hints_left_--;
        hint(slot);
    }
}

bool FilesAhead::take(const char* name, OpenedFile* file) {
    if (count_ == 0) return false;
    Slot& slot = slots_[first_];
    if (slot.name != name) return false;
    *file = slot.file;
    slot.file = OpenedFile();
    first_ = (first_ + 1) % Depth;
    count_--;
    return true;
}

long FilesAhead::read_whole(OpenedFile& file, unsigned char* buf, size_t room) {
    bool waited = false;
    long got = read_opened_whole(file, buf, room, &waited);
    // A read that does not wait can be refused now and then with the bytes
    // in memory: two in a row, or one while hinting, say the disk is cold.
    const bool cold = waited && (last_waited_ || hints_left_ > 0);
    last_waited_ = waited;
    if (cold) {
        // The files held are asked for now, the next ones as they are opened.
        for (size_t i = 0; i < count_; i++) {
            Slot& slot = slots_[(first_ + i) % Depth];
            if (!slot.hinted) hint(slot);
        }
        hints_left_ = HintsAfterWait;
    }
    return got;
}

void FilesAhead::done(OpenedFile& file) {
    if (!read_files_can_close_later()) {
        close_read_file(file);
        return;
    }
    done_[done_count_++] = file;
    file = OpenedFile();
    if (done_count_ == Depth) {
        close_read_files(done_, done_count_);
        done_count_ = 0;
    }
}

void FilesAhead::clear() {
    for (; count_ > 0; count_--) {
        close_read_file(slots_[first_].file);
        first_ = (first_ + 1) % Depth;
    }
    first_ = 0;
}
