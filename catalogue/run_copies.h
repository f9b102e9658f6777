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

// Notes a copy of the entry.
void note_run_copy(int entry, const std::string& path, CopyRole role);
// The entry's copies, held ones first, else in the order they were met.
std::vector<RunCopy> run_copies(int entry);
// True when one of the entry's copies is a duplicate.
bool run_has_duplicate_copy(int entry);
// The copies of this run that are duplicates, over all entries.
long run_duplicate_copies();
// Forgets every copy (start of a run).
void clear_run_copies();
