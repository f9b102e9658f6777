// The compact folder listing shared by both systems' walks.
#include "platform/platform.h"
#include "platform/spill_sort.h"

#include <algorithm>
#include <cstring>

namespace {
// The first block of a listing is small (most folders hold a few dozen
// names, and a deep tree holds one listing a level); each further one is
// twice the last, up to this size.
constexpr size_t FirstBlock = 64;
constexpr size_t LargestBlock = size_t(256) << 10;

size_t SpillBudget = SpillSort::DefaultBudget;

int compare_entries(const char* a, const char* b) {
    int c = compare_listed_names(a, b);
    return c != 0 ? c : strcmp(a, b);
}

// An entry put in order through a SpillSort is its byte of kind and flags,
// the name and its NUL, as it lies in a block.
int compare_records(const char* a, size_t, const char* b, size_t) { return compare_entries(a + 1, b + 1); }
}  // namespace

FolderListing::FolderListing() = default;
FolderListing::~FolderListing() = default;

void FolderListing::set_spill_budget(size_t bytes) { SpillBudget = bytes; }

void FolderListing::clear() {
    blocks_.clear();
    index_.clear();
    used_ = room_ = held_ = 0;
    count_ = next_ = 0;
    at_ = nullptr;
    spill_.reset();
    unreadable_ = false;
}

void FolderListing::add(const char* name, size_t length, Kind kind, bool hidden) {
    // Each name is stored as a byte of kind and flags, the name, and a NUL.
    size_t need = length + 2;
    count_++;
    if (!spill_ && held_ + index_.size() * sizeof(const char*) > SpillBudget) start_spilling();
    if (spill_) {
        char small[1024];
        std::unique_ptr<char[]> large(need > sizeof small ? new char[need] : nullptr);
        char* record = large ? large.get() : small;
        record[0] = static_cast<char>(kind | (hidden ? HiddenBit : 0));
        memcpy(record + 1, name, length);
        record[length + 1] = '\0';
        spill_->add(record, need);
        return;
    }
    if (room_ - used_ < need) {
        size_t next = blocks_.empty() ? FirstBlock : std::min(room_ * 2, LargestBlock);
        room_ = std::max(next, need);
        blocks_.push_back(Block{std::unique_ptr<char[]>(new char[room_]), room_});
        held_ += room_;
        used_ = 0;
    }
    char* at = blocks_.back().bytes.get() + used_;
    at[0] = static_cast<char>(kind | (hidden ? HiddenBit : 0));
    memcpy(at + 1, name, length);
    at[length + 1] = '\0';
    used_ += need;
    index_.push_back(at + 1);
}

// Hands the entries held so far to a SpillSort, in the order they were
// added, each block let go as soon as its entries are handed on.
void FolderListing::start_spilling() {
    spill_.reset(new SpillSort(compare_records, SpillBudget));
    size_t block = 0;
    for (const char* name : index_) {
        while (name < blocks_[block].bytes.get() || name >= blocks_[block].bytes.get() + blocks_[block].size)
            blocks_[block++].bytes.reset();
        spill_->add(name - 1, strlen(name) + 2);
    }
    std::vector<Block>().swap(blocks_);
    std::vector<const char*>().swap(index_);
    used_ = room_ = held_ = 0;
}

void FolderListing::sort() {
    if (spill_) {
        // A deep tree holds one listing a level: one read from scratch
        // files holds no more than a buffer for each of them.
        spill_->spill_all();
        spill_->finish();
        return;
    }
    std::sort(index_.begin(), index_.end(), [](const char* a, const char* b) { return compare_entries(a, b) < 0; });
    next_ = 0;
}

bool FolderListing::next_spilled() {
    const char* record;
    size_t length;
    if (!spill_->next(&record, &length)) return false;
    at_ = record + 1;
    return true;
}

void FolderListing::rewind() {
    if (spill_)
        spill_->finish();
    else
        next_ = 0;
}

bool FolderListing::failed() const { return unreadable_ || (spill_ && spill_->failed()); }
