// The copies of each tune a run found (see run_copies.h).
#include "catalogue/run_copies.h"

#include <algorithm>

void RunCopies::note(int entry, const std::string& path, CopyRole role) {
    if (role == CopyRole::Duplicate) duplicates_++;
    if (entry < 0) return;  // no tune of the catalogue
    if (static_cast<size_t>(entry) >= copies_.size()) copies_.resize(static_cast<size_t>(entry) + 1);
    copies_[static_cast<size_t>(entry)].push_back({path, role});
}

std::vector<RunCopy> RunCopies::of(int entry) const {
    if (entry < 0 || static_cast<size_t>(entry) >= copies_.size()) return {};
    std::vector<RunCopy> out = copies_[static_cast<size_t>(entry)];
    std::stable_partition(out.begin(), out.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return out;
}

bool RunCopies::has_duplicate(int entry) const {
    if (entry < 0 || static_cast<size_t>(entry) >= copies_.size()) return false;
    for (const RunCopy& c : copies_[static_cast<size_t>(entry)])
        if (c.role == CopyRole::Duplicate) return true;
    return false;
}
