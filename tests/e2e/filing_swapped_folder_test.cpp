// A folder the run files into, swapped for a link to a folder outside the
// collection while the run works, takes no tune there: each tune that would
// have gone through it stays where it was and is named, the run fails, and
// once the folder is back undo puts every moved tune back.
//
// The run is stopped part way without a clock: the test stops reading the
// program's console output, waits until the program is held writing to the
// full pipe, swaps the folder, and reads on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;

namespace {

struct SwapCase {
    const char* what;
    std::vector<std::string> args;
    const char* config;   // TidyInfo.cfg, or nullptr
    const char* swapped;  // the folder swapped for a link, from the start folder
};

// Pairs of copies, side by side in the walk's order: the first of each pair
// is filed under its name, the second goes to the duplicates folder, so
// that both kinds of move go on all through the run.
std::map<std::string, std::string> make_pairs(TidyRun& run, int pairs) {
    const int c = std::min(CatalogueSize, 1500);
    char name[32];
    for (int i = 0; i < pairs; i++) {
        for (char copy : {'a', 'b'}) {
            snprintf(name, sizeof name, "f%05d%c.sid", i, copy);
            run.write(name, tune(i % c, i * 2 + (copy - 'a'), 212 + i % 50));
        }
    }
    return run.files();
}

// The bare names that the program said it could not move.
std::set<std::string> refused_names(const std::string& err) {
    std::set<std::string> names;
    const std::string head = "Cannot move ";
    for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
        size_t start = at + head.size(), end = err.find(':', start);
        if (end != std::string::npos) names.insert(err.substr(start, end - start));
    }
    return names;
}

}  // namespace

TEST(SwappedFolder, NothingIsMovedThroughALinkSwappedInDuringTheRun) {
    if (windows_program()) GTEST_SKIP() << "links made under wine are shown as their targets: not staged";
    ASSERT_GE(CatalogueSize, 2);
    const SwapCase cases[] = {
        {"rename folder", {"rename", "changes"}, nullptr, "PSIDRen"},
        {"a folder of the rules", {"rename", "changes", "dirs"}, "[PSID]\n*:Sorted\\Deep\n", "PSIDRen/Sorted"},
        {"duplicates folder", {"rename", "changes"}, nullptr, "PSIDDupes"},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.what);
        TidyRun run;
        if (c.config) run.write_prog("TidyInfo.cfg", c.config);
        auto before = make_pairs(run, 1200);
        // Outside the collection, with the levels a followed link would reach.
        const std::string outside = run.root + "/outside";
        std::filesystem::create_directories(outside + "/Deep");
        const std::string swapped = run.work_dir + "/" + c.swapped, aside = swapped + ".aside";

        SpawnOptions stop;
        stop.stop_after_bytes = 40000;
        bool swapped_in = false;
        stop.while_stopped = [&] {
            swapped_in = rename(swapped.c_str(), aside.c_str()) == 0 && symlink(outside.c_str(), swapped.c_str()) == 0;
        };
        RunResult r = spawn_tidy(run, c.args, stop);
        ASSERT_TRUE(swapped_in) << "the run was not stopped part way with " << c.swapped << " there";

        std::vector<std::string> outside_files;
        for (const auto& f : std::filesystem::recursive_directory_iterator(outside))
            if (!f.is_directory()) outside_files.push_back(f.path().string());
        EXPECT_TRUE(outside_files.empty()) << outside_files.size() << " file(s) outside, first " << outside_files[0];
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);

        // Each tune refused is named and still under its own name; every
        // tune left in the start folder was refused.
        auto after = run.files();
        std::set<std::string> refused = refused_names(r.err);
        EXPECT_FALSE(refused.empty()) << r.err.substr(0, 2000);
        for (const std::string& name : refused) EXPECT_EQ(after.count(name), 1u) << name << " was named but moved";
        for (const auto& f : after) {
            if (f.first.find('/') == std::string::npos && !is_output_file(f.first)) {
                EXPECT_EQ(refused.count(f.first), 1u) << f.first << " was left without a word";
            }
        }

        // The folder put back, undo brings every tune back to its name.
        ASSERT_EQ(unlink(swapped.c_str()), 0);
        ASSERT_EQ(rename(aside.c_str(), swapped.c_str()), 0);
        expect_nothing_lost(before, run.files(), c.what);
        RunResult u = spawn_tidy(run, {"undo"});
        EXPECT_EQ(u.status, 0) << u.err.substr(0, 2000);
        auto undone = run.files();
        for (const auto& f : before) EXPECT_EQ(undone[f.first], f.second) << f.first << " not put back";
        for (const auto& f : undone)
            EXPECT_TRUE(before.count(f.first) || is_output_file(f.first)) << f.first << " left after undo";
    }
}
