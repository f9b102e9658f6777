// The compact folder listing shared by both systems' walks.
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace {
// The first block of a listing is small (most folders hold a few dozen
// names, and a deep tree holds one listing a level); each further one is
// twice the last, up to this size.
constexpr size_t FirstBlock = 64;
constexpr size_t LargestBlock = size_t(256) << 10;
}  // namespace

void FolderListing::clear() {
    blocks_.clear();
    index_.clear();
    used_ = room_ = 0;
}

void FolderListing::add(const char* name, size_t length, Kind kind, bool hidden) {
    // Each name is stored as a byte of kind and flags, the name, and a NUL.
    size_t need = length + 2;
    if (room_ - used_ < need) {
        size_t next = blocks_.empty() ? FirstBlock : std::min(room_ * 2, LargestBlock);
        room_ = std::max(next, need);
        blocks_.emplace_back(new char[room_]);
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    at[0] = static_cast<char>(kind | (hidden ? HiddenBit : 0));
    memcpy(at + 1, name, length);
    at[length + 1] = '\0';
    used_ += need;
    index_.push_back(at + 1);
}

void FolderListing::sort(int (*compare)(const char* a, const char* b)) {
    std::sort(index_.begin(), index_.end(), [compare](const char* a, const char* b) {
        int c = compare(a, b);
        return c != 0 ? c < 0 : strcmp(a, b) < 0;
    });
}
