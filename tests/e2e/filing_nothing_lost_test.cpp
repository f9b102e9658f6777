// Nothing is ever lost: every mode and option word over one tree full of
// collisions, copies, names held by other tunes, parked leftovers and files
// that are no tunes. After each run (and a second one over its result) every
// file that was there is there exactly once, with its bytes unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;

// The tree, with every file's bytes distinct.
static void make_tree(TidyRun& run) {
    const int c = CatalogueSize;
    auto e = [c](int k) { return k % c; };
    int id = 0;
    char name[64];
    for (int i = 0; i < 48; i++) {
        switch (i % 8) {
        case 0:
            snprintf(name, sizeof name, "t%02d.sid", i);
            run.write(name, tune(e(i), ++id));
            break;
        case 1:  // a copy of the tune of the file before
            snprintf(name, sizeof name, "T%02d.SID", i);
            run.write(name, tune(e(i - 1), ++id));
            break;
        case 2:  // holds the name of the tune of the next such file
            run.write(target_of(e(i + 8), {}), tune(e(i), ++id));
            break;
        case 3:  // already under its own name
            run.write(target_of(e(i), {}), tune(e(i), ++id));
            break;
        case 4:
            snprintf(name, sizeof name, "unknown%02d.sid", i);
            run.write(name, tune(-i, ++id));
            break;
        case 5:
            snprintf(name, sizeof name, "text%02d.sid", i);
            run.write(name, not_a_tune(++id));
            break;
        case 6:  // left parked by an earlier run
            run.write("{Tidy}" + target_of(e(i), {}), tune(e(i), ++id));
            break;
        case 7:
            snprintf(name, sizeof name, "sub/s%02d.sid", i);
            run.write(name, tune(e(i), ++id));
            snprintf(name, sizeof name, "sub/deep/d%02d.sid", i);
            run.write(name, tune(e(i - 7), ++id));
            break;
        }
    }
    // What earlier runs left in the rename and duplicates folders.
    run.write("PSIDRen/" + target_of(e(0), {}), tune(e(0), ++id));
    run.write("PSIDDupes/" + std::string(catalogue_name(e(0))) + ".sid", tune(e(0), ++id));
    run.write("PSIDDupes/" + std::string(catalogue_name(e(0))) + ".si0", tune(e(0), ++id));
    run.write("notes.txt", "not a candidate");
    run.write("tiny.sid", "tiny");
}

// The files of the start folder, and those the collect mode moved beside
// the program, as one map.
static std::map<std::string, std::string> all_files(const TidyRun& run) {
    auto files = run.files();
    std::error_code ec;
    if (fs::is_directory(run.prog_dir + "/temp"))
        for (auto& f : fs::directory_iterator(run.prog_dir + "/temp"))
            files["../prog/temp/" + f.path().filename().string()] = read_file(f.path().string());
    return files;
}

TEST(NothingLost, EveryModeAndOption) {
    ASSERT_GE(CatalogueSize, 2);
    const std::vector<std::vector<std::string>> runs = {
        {"rename"},           {"move"},           {"inplace"},          {"list"},
        {"listd"},            {"rename", "dirs"}, {"rename", "changes"}, {"rename", "changes-"},
        {"rename", "changesnew"}, {"rename", "changesnew-"}, {"rename", "sep_"}, {"rename", "nosep"},
        {"rename", "force63"}, {"rename", "forcexbox"}, {"rename", "nodb"}, {"rename", "oldformat"},
        {"inplace", "changes", "sep_"}, {"inplace", "forcexbox", "nodb"}, {"rename", "dirs", "force63", "quiet"},
        {"move", "changes"}, {"moveit"}, {"scand"},
    };
    for (const auto& args : runs) {
        std::string label;
        for (const auto& a : args) label += a + " ";
        TidyRun run;
        make_tree(run);
        run.write_prog("TidyInfo.cfg", "[PSID]\n*abcdefghijklmno:A to O\\Deep;prg\n*p:P\\\n*:Rest\\Of\\It\\;;N\n");
        if (args[0] == "moveit") fs::create_directories(run.prog_dir + "/temp");
        auto before = all_files(run);
        for (int pass = 1; pass <= 2; pass++) {
            RunResult r = run.run(args);
            ASSERT_EQ(r.status, 0) << label << r.err;
            auto after = all_files(run);
            expect_nothing_lost(before, after, label + "run " + std::to_string(pass));
            if (args[0] == "inplace") {
                // Known tunes never stay parked; the one unknown-free tree has none.
                EXPECT_EQ(count_paths(after, "{Tidy}"), 0) << label;
            }
        }
    }
}
