// The queue of files opened ahead: a ring of slots, in listing order.
#include "scan/files_ahead.h"

#include <cstring>

void FilesAhead::open(const char* name, uint64_t read_limit) {
    if (count_ == Depth) return;
    Slot& slot = slots_[(first_ + count_) % Depth];
    if (!open_read_file_ahead(name, read_limit, &slot.file)) return;
    slot.name.assign(name);
    count_++;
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

void FilesAhead::clear() {
    for (; count_ > 0; count_--) {
        close_read_file(slots_[first_].file);
        first_ = (first_ + 1) % Depth;
    }
    first_ = 0;
}
