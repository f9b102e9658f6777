// The copies of each tune this run found, and where each is now: the lists
// of duplicates name every copy, the held one first.
#pragma once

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
class RunCopies {
public:
    // Notes a copy of the entry.
    void note(int entry, const std::string& path, CopyRole role);
    // The entry's copies, held ones first, else in the order they were met.
    std::vector<RunCopy> of(int entry) const;
    // True when one of the entry's copies is a duplicate.
    bool has_duplicate(int entry) const;
    // The copies of this run that are duplicates, over all entries.
    long duplicates() const { return duplicates_; }

private:
    // By entry, as far as the largest entry met: the reports ask of every
    // entry in order.
    std::vector<std::vector<RunCopy>> copies_;
    long duplicates_ = 0;
};
