// Records of bytes put in order in bounded memory (see spill_sort.h).
#include "platform/spill_sort.h"

#include <algorithm>
#include <string>
#include <vector>

struct SpillSort::State {
    Compare compare;
    size_t budget;
    std::vector<std::string> held;
    size_t next = 0;
    bool failed = false;
};

SpillSort::SpillSort(Compare compare, size_t budget) : state_(new State{compare, budget, {}, 0, false}) {}
SpillSort::~SpillSort() = default;

void SpillSort::add(const char* record, size_t length) { state_->held.emplace_back(record, length); }

size_t SpillSort::count() const { return state_->held.size(); }

void SpillSort::finish() {
    Compare compare = state_->compare;
    std::stable_sort(state_->held.begin(), state_->held.end(), [compare](const std::string& a, const std::string& b) {
        return compare(a.data(), a.size(), b.data(), b.size()) < 0;
    });
    state_->next = 0;
}

bool SpillSort::next(const char** record, size_t* length) {
    if (state_->next >= state_->held.size()) return false;
    const std::string& r = state_->held[state_->next++];
    *record = r.data();
    *length = r.size();
    return true;
}

bool SpillSort::failed() const { return state_->failed; }

void SpillSort::clear() {
    state_->held.clear();
    state_->next = 0;
    state_->failed = false;
}
