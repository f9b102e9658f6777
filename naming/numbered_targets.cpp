// The numbered names of a run's targets, held compactly.
#include "naming/numbered_targets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t Free = UINT32_MAX;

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
    char* text = paths_.take(path.size());
    memcpy(text, path.data(), path.size());
    Target target{text, static_cast<uint32_t>(path.size()), State()};
    note_taken(target.state, path);
    slots_[slot_of(path.data(), path.size())] = static_cast<uint32_t>(targets_.size());
    targets_.push_back(target);
    return targets_.back().state;
}

void NumberedTargets::clear() {
    targets_.clear();
    slots_.clear();
    paths_.clear();
}

std::string NumberedTargets::last_taken(const std::string& path, const State& state) {
    if (state.width) {
        char digits[24];
        snprintf(digits, sizeof digits, "%0*llu", int(state.width), static_cast<unsigned long long>(state.counter));
        return path.substr(0, std::min<size_t>(state.kept, path.size())) + digits;
    }
    std::string name = path;
    if (name.size() >= 2) {
        name[name.size() - 2] = state.tail[0];
        name[name.size() - 1] = state.tail[1];
    }
    return name;
}

void NumberedTargets::note_taken(State& state, const std::string& name) {
    if (name.size() < 2) return;
    state.tail[0] = name[name.size() - 2];
    state.tail[1] = name[name.size() - 1];
    size_t run = 0;
    while (run < name.size() && run < 19 && isdigit(static_cast<unsigned char>(name[name.size() - 1 - run]))) run++;
    if (run >= 3 && run < 19) {
        state.width = static_cast<uint8_t>(run);
        state.kept = static_cast<uint32_t>(name.size() - run);
        state.counter = strtoull(name.c_str() + state.kept, nullptr, 10);
    } else {
        state.width = 0;
    }
}
