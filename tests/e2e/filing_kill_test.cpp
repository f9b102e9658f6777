// A run killed part way (SIGKILL) leaves every file whole under one of its
// names, and the next run finishes the job.
//
// The kill point needs no clock: the test reads only so much of the
// program's console output and then stops reading, so the program blocks on
// the full pipe somewhere in the middle of its walk; it is killed there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;

struct BigTree {
    std::map<std::string, int> entry_of;  // bytes -> catalogue entry, -1 for the rest
};

// A few thousand small files: known tunes (many under names that other
// tunes want), copies, unknown tunes and files that are no tunes.
static BigTree make_big_tree(TidyRun& run, int count) {
    BigTree tree;
    // Copies of tunes too, whatever the catalogue's size.
    const int c = std::min(CatalogueSize, 197);
    char name[32];
    for (int i = 0; i < count; i++) {
        int entry = -1;
        std::string bytes;
        std::string file;
        snprintf(name, sizeof name, "f%05d.sid", i);
        file = name;
        switch (i % 10) {
        case 7:
            bytes = tune(-(i + 1), i, 212 + i % 50);
            break;
        case 9:
            bytes = not_a_tune(i);
            break;
        default:
            entry = (i * 7) % c;
            bytes = tune(entry, i, 212 + i % 50);
            // Every third known tune sits under the name another one wants.
            if (i % 3 == 0) file = target_of((entry + 1) % c, {});
            break;
        }
        if (run.exists(file)) file = name;
        run.write(file, bytes);
        tree.entry_of[bytes] = entry;
    }
    return tree;
}

// After a finished run every known tune is filed: under its target name
// (in PSIDRen, or in place) or in the duplicates folder.
static void expect_all_filed(const BigTree& tree, const std::map<std::string, std::string>& files, bool inplace,
                             const std::string& what) {
    int wrong = 0;
    for (const auto& f : files) {
        auto it = tree.entry_of.find(f.second);
        if (it == tree.entry_of.end() || it->second < 0) continue;
        std::string target = (inplace ? "" : "PSIDRen/") + target_of(it->second, {});
        bool filed = f.first == target || f.first.rfind("PSIDDupes/", 0) == 0;
        if (!filed && wrong++ < 5) ADD_FAILURE() << what << ": " << f.first << " not filed";
    }
}

static void kill_and_finish(const std::vector<std::string>& args, bool inplace) {
    ASSERT_GE(CatalogueSize, 2);
    const int files = 1200;
    // A whole run first, for the length of its console output.
    size_t total = 0;
    {
        TidyRun run;
        make_big_tree(run, files);
        RunResult r = spawn_tidy(run, args);
        ASSERT_EQ(r.status, 0);
        total = r.out.size();
    }
    // The program runs on until about 64 KiB of pipe and its own buffer are
    // full: reading up to total - 100000 bytes stops it before its end.
    ASSERT_GT(total, 150000u) << "too little output to stop the program part way";
    for (long stop_at : {4096L, static_cast<long>(total) / 3, static_cast<long>(total) - 100000}) {
        std::string what = args[0] + " killed after " + std::to_string(stop_at) + " bytes";
        TidyRun run;
        BigTree tree = make_big_tree(run, files);
        auto before = run.files();
        SpawnOptions stop;
        stop.kill_after_bytes = stop_at;
        RunResult killed = spawn_tidy(run, args, stop);
        EXPECT_EQ(killed.status, -1) << what << ": the program was not stopped part way";
        expect_nothing_lost(before, run.files(), what);

        RunResult again = spawn_tidy(run, args);
        ASSERT_EQ(again.status, 0) << what;
        auto after = run.files();
        expect_nothing_lost(before, after, what + ", then run again");
        expect_all_filed(tree, after, inplace, what + ", then run again");
        if (inplace) {
            EXPECT_EQ(count_paths(after, "{Tidy}"), 0) << what;
        }
    }
}

TEST(KilledRun, RenameLeavesEveryFileWholeAndTheNextRunFinishes) {
    kill_and_finish({"rename", "changes"}, false);
}

TEST(KilledRun, InplaceLeavesEveryFileWholeAndTheNextRunFinishes) {
    kill_and_finish({"inplace", "changes"}, true);
}
