// The numbered names of a run's targets, held compactly.
#include "naming/numbered_targets.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t Free = UINT32_MAX;
// Paths are kept in blocks of this size.
constexpr size_t PathBlock = size_t(64) << 10;

uint64_t hash_of(const char* text, size_t length) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < length; i++) h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return h ^ (h >> 29);
}
}  // namespace

// The slot that holds the path, or the free slot where it would go.
size_t NumberedTargets::slot_of(const char* path, size_t length) const {
    size_t mask = slots_.size() - 1;
    for (size_t at = hash_of(path, length) & mask;; at = (at + 1) & mask) {
        uint32_t i = slots_[at];
        if (i == Free) return at;
        const Target& t = targets_[i];
        if (t.length == length && memcmp(t.path, path, length) == 0) return at;
    }
}

void NumberedTargets::grow() {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), Free);
    for (size_t i = 0; i < targets_.size(); i++)
        slots_[slot_of(targets_[i].path, targets_[i].length)] = static_cast<uint32_t>(i);
}

NumberedTargets::State* NumberedTargets::find(const std::string& path) {
    if (slots_.empty()) return nullptr;
    uint32_t i = slots_[slot_of(path.data(), path.size())];
    return i == Free ? nullptr : &targets_[i].state;
}

NumberedTargets::State& NumberedTargets::at(const std::string& path) {
    if (State* known = find(path)) return *known;
    // At most half the slots are taken.
    if ((targets_.size() + 1) * 2 > slots_.size()) grow();
    if (room_ - used_ < path.size()) {
        room_ = std::max(PathBlock, path.size());
        blocks_.emplace_back(new char[room_]);
        used_ = 0;
    }
    char* text = blocks_.back().get() + used_;
    memcpy(text, path.data(), path.size());
    used_ += path.size();
    Target target{text, static_cast<uint32_t>(path.size()), State()};
    if (path.size() >= 2) {
        target.state.tail[0] = path[path.size() - 2];
        target.state.tail[1] = path[path.size() - 1];
    }
    slots_[slot_of(path.data(), path.size())] = static_cast<uint32_t>(targets_.size());
    targets_.push_back(target);
    return targets_.back().state;
}

void NumberedTargets::clear() {
    targets_.clear();
    slots_.clear();
    blocks_.clear();
    used_ = room_ = 0;
}
