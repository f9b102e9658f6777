// The copies of each tune this run found (see run_copies.h).
#include "catalogue/run_copies.h"

#include <algorithm>
#include <map>

namespace {
// Only the entries met are kept: a run may meet few of the catalogue's.
std::map<int, std::vector<RunCopy>> Copies;
long Duplicates = 0;
}  // namespace

void note_run_copy(int entry, const std::string& path, CopyRole role) {
    Copies[entry].push_back({path, role});
    if (role == CopyRole::Duplicate) Duplicates++;
}

std::vector<RunCopy> run_copies(int entry) {
    auto found = Copies.find(entry);
    if (found == Copies.end()) return {};
    std::vector<RunCopy> out = found->second;
    std::stable_partition(out.begin(), out.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return out;
}

long run_duplicate_copies() { return Duplicates; }

void clear_run_copies() {
    Copies.clear();
    Duplicates = 0;
}
