// What a run knows of the numbered names of its targets: for each target
// path, the last of its names known to be taken (the target's own at first),
// or that all are taken. That name is the path with its last two characters
// changed or, once the counter is three digits or wider, the path's first
// characters followed by the counter. A run may file tens
// of thousands of targets: their paths lie in a few large blocks, found
// again through an open table, at about a hundred bytes a target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/text_blocks.h"

class NumberedTargets {
public:
    struct State {
        char tail[2] = {0, 0};  // the last two characters of the last name taken
        bool exhausted = false;  // every numbered name is taken
        uint8_t width = 0;       // digits of a counter three or more wide, else 0
        uint32_t kept = 0;       // characters of the path before that counter
        uint64_t counter = 0;    // its value
    };
    // The target's state, or nullptr when the run has not met it yet.
    State* find(const std::string& path);
    // The target's state, made (as its own name taken) when new.
    State& at(const std::string& path);
    void clear();

    // The last name taken of the target path.
    static std::string last_taken(const std::string& path, const State& state);
    // Notes name as the last one taken.
    static void note_taken(State& state, const std::string& name);

private:
    struct Target {
        const char* path;
        uint32_t length;
        State state;
    };
    size_t slot_of(const char* path, size_t length) const;
    void grow();

    std::vector<Target> targets_;
    std::vector<uint32_t> slots_;  // indices into targets_, Free where none
    TextBlocks paths_{size_t(64) << 10};
};
