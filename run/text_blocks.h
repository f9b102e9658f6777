// Texts kept for as long as their owner, in a few large blocks instead of
// an allocation each: records of tens of thousands of names or paths then
// cost little more than their bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class TextBlocks {
public:
    explicit TextBlocks(size_t block_size) : block_size_(block_size) {}

    // Room for size bytes in one piece, kept until clear(); a text longer
    // than a block gets a block of its own.
    char* take(size_t size) {
        if (blocks_.empty() || room_ - used_ < size) {
            room_ = std::max(block_size_, size);
            blocks_.emplace_back(new char[room_]);
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        used_ += size;
        return at;
    }
    void clear() {
        blocks_.clear();
        used_ = room_ = 0;
    }

private:
    size_t block_size_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0, room_ = 0;
};
