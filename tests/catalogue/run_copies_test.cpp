// The copies of each tune a run found: read back from their spill sort as
// they were noted, held ones first, also past the sort's memory budget, when
// an earlier entry is asked for again, and when more are noted after a
// reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalogue/run_copies.h"

namespace {

using Model = std::map<int, std::vector<RunCopy>>;

std::vector<RunCopy> held_first(std::vector<RunCopy> copies) {
    std::stable_partition(copies.begin(), copies.end(), [](const RunCopy& c) { return c.role == CopyRole::Held; });
    return copies;
}

void expect_entry(const RunCopies& copies, const Model& model, int entry) {
    const auto it = model.find(entry);
    const std::vector<RunCopy> want = it == model.end() ? std::vector<RunCopy>() : held_first(it->second);
    const std::vector<RunCopy> got = copies.of(entry);
    ASSERT_EQ(got.size(), want.size()) << "entry " << entry;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].path, want[i].path) << "entry " << entry;
        EXPECT_EQ(got[i].role, want[i].role) << "entry " << entry;
    }
}

}  // namespace

// Far more copies than the sort holds in memory (about 2 MiB of paths),
// met in no order of their entries, every role among them.
TEST(RunCopiesOfARun, ManyCopiesReadBackAsNoted) {
    RunCopies copies;
    Model model;
    long duplicates = 0;
    const CopyRole roles[] = {CopyRole::Other, CopyRole::Duplicate, CopyRole::Held};
    for (int i = 0; i < 30000; i++) {
        const int entry = (i * 7919) % 4001;
        const CopyRole role = roles[(i / 3 + i % 5) % 3];
        const std::string path = "Some Folder/" + std::to_string(i) + " a tune with a longer name\n of its own.sid";
        copies.note(entry, path, role);
        model[entry].push_back({path, role});
        if (role == CopyRole::Duplicate) duplicates++;
    }
    copies.note(-1, "not in the catalogue.sid", CopyRole::Duplicate);  // counted, not kept
    EXPECT_EQ(copies.duplicates(), duplicates + 1);
    for (int entry = 0; entry <= 4001; entry += 1) expect_entry(copies, model, entry);
    // The last entry again, an earlier one, then a later one: the reading
    // starts anew.
    expect_entry(copies, model, 4001);
    expect_entry(copies, model, 4000);
    expect_entry(copies, model, 4000);
    expect_entry(copies, model, 17);
    expect_entry(copies, model, 3000);
    for (int entry : {0, 4000, 4001, 5000, -1}) {
        bool duplicate = false;
        if (model.count(entry))
            for (const RunCopy& c : model[entry]) duplicate = duplicate || c.role == CopyRole::Duplicate;
        EXPECT_EQ(copies.has_duplicate(entry), duplicate) << entry;
    }
    // Noted after a reading, found by the next.
    copies.note(17, "late/one.sid", CopyRole::Held);
    model[17].push_back({"late/one.sid", CopyRole::Held});
    expect_entry(copies, model, 17);
    expect_entry(copies, model, 18);
    // A new run's copies start empty.
    copies = RunCopies();
    EXPECT_TRUE(copies.of(17).empty());
    EXPECT_FALSE(copies.has_duplicate(17));
    EXPECT_EQ(copies.duplicates(), 0);
}
