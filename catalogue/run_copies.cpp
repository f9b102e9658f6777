// The copies of each tune this run found (see run_copies.h).
#include "catalogue/run_copies.h"

#include <algorithm>

namespace {
// By entry, as far as the largest entry met: the reports ask of every
// entry in order.
std::vector<std::vector<RunCopy>> Copies;
long Duplicates = 0;
}  // namespace

void note_run_copy(int entry, const std::string& path, CopyRole role) {
    if (role == CopyRole::Duplicate) Duplicates++;
    if (entry < 0) return;  // no tune of the catalogue
    if (static_cast<size_t>(entry) >= Copies.size()) Copies.resize(static_cast<size_t>(entry) + 1);
    Copies[static_cast<size_t>(entry)].push_back({path, role});
}

std::vector<RunCopy> run_copies(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= Copies.size()) return {};
    std::vector<RunCopy> out = Copies[static_cast<size_t>(entry)];
    std::stable_partition(out.begin(), out.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return out;
}

bool run_has_duplicate_copy(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= Copies.size()) return false;
    for (const RunCopy& c : Copies[static_cast<size_t>(entry)])
        if (c.role == CopyRole::Duplicate) return true;
    return false;
}

long run_duplicate_copies() { return Duplicates; }

void clear_run_copies() {
    std::vector<std::vector<RunCopy>>().swap(Copies);
    Duplicates = 0;
}
