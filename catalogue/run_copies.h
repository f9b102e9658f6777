// The copies of each tune this run found, and where each is now: the lists
// of duplicates name every copy, the held one first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What became of a copy.
enum class CopyRole {
    Held,       // at its place (filed, found there, or the first a list run met)
    Duplicate,  // sent to the duplicates folder (in a list run: a copy beyond the first)
    Other,      // left where it was
};

struct RunCopy {
    std::string path;  // from the start folder, as the journal writes it
    CopyRole role;
};

// The copies of one run, kept by its filing (naming/filing_run.h) and read
// by the duplicates lists.
//
// A run may find hundreds of thousands of copies, so their places are not
// held in memory but in a spill sort (see run_copies.cpp); held in memory:
// for each entry met, whether one of its copies is a duplicate.
class RunCopies {
public:
    RunCopies();
    ~RunCopies();
    RunCopies(RunCopies&&) noexcept;
    RunCopies& operator=(RunCopies&&) noexcept;

    // Notes a copy of the entry.
    void note(int entry, const std::string& path, CopyRole role);
    // The entry's copies, held ones first, else in the order they were met.
    // Cheapest asked of the entries in rising order.
    std::vector<RunCopy> of(int entry) const;
    // True when one of the entry's copies is a duplicate.
    bool has_duplicate(int entry) const;
    // The copies of this run that are duplicates, over all entries.
    long duplicates() const { return duplicates_; }

private:
    struct Records;
    std::unique_ptr<Records> records_;  // the places, and the reading under way
    std::vector<uint8_t> has_duplicate_;  // by entry, as far as the largest entry met
    long duplicates_ = 0;
};
