// Records of bytes put in order in bounded memory.
//
// Records are held in memory up to a budget. When the budget is full they
// are put in order and written to a scratch file (open_scratch_file) as
// one run, and memory is used again; reading merges the runs with what is
// still held. A scratch file that cannot be made or written is not an
// error: the records stay in memory instead, and only the budget is
// exceeded. Equal records all come out; the caller drops repeats.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

class SpillSort {
public:
    // Negative, 0 or positive as record a comes before, with or after b.
    using Compare = int (*)(const char* a, size_t a_length, const char* b, size_t b_length);
    static constexpr size_t DefaultBudget = size_t(1) << 20;

    explicit SpillSort(Compare compare, size_t budget = DefaultBudget);
    ~SpillSort();
    SpillSort(const SpillSort&) = delete;
    SpillSort& operator=(const SpillSort&) = delete;

    void add(const char* record, size_t length);
    size_t count() const;
    // Writes the records still held to the scratch file as well and lets
    // their memory go, so that reading holds only a buffer for each run (for
    // records read over a long time, while other work needs the memory).
    // Records that cannot be written stay held. Called before finish().
    void spill_all();
    // Ends adding and starts reading at the first record; called again, it
    // reads the records once more from the first.
    void finish();
    // The next record in order: valid until the next call. False after the
    // last one, or when a scratch file could not be read back (failed()).
    bool next(const char** record, size_t* length);
    // True when records written to a scratch file could not be read back:
    // what next() gave is then not all there was.
    bool failed() const;
    // Forgets every record (adding starts again).
    void clear();

private:
    struct State;
    std::unique_ptr<State> state_;
};
