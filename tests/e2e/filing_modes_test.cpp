// Every filing mode and option word through the real program, over small
// trees of forged tunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/filing_support.h"
#include "platform/platform.h"

using namespace filing;


class FilingModes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CatalogueSize, 12); }
};

TEST_F(FilingModes, RenameFilesKnownTunesAndLeavesTheRest) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("B.SID", tune(1, 2));
    run.write("copy1.sid", tune(0, 3));
    run.write("copy2.sid", tune(0, 4));
    run.write("unknown.sid", tune(-1, 5));
    run.write("text.sid", not_a_tune(6));
    run.write("small.sid", tune(2, 7).substr(0, 150));
    run.write("readme.txt", "not a candidate");
    run.write("sub/c.sid", tune(2, 8));
    auto before = run.files();

    RunResult r = run.run({"rename"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = run.files();
    expect_nothing_lost(before, after, "rename");

    const std::string t0 = target_of(0, {}), t1 = target_of(1, {});
    EXPECT_EQ(after["PSIDRen/" + t0], before["a.sid"]);
    EXPECT_EQ(after["PSIDRen/" + t1], before["B.SID"]);  // the extension lower-cased
    EXPECT_EQ(after["PSIDDupes/" + n(0) + ".sid"], before["copy1.sid"]);
    EXPECT_EQ(after["PSIDDupes/" + n(0) + ".si0"], before["copy2.sid"]);
    for (const char* stays : {"unknown.sid", "text.sid", "small.sid", "readme.txt", "sub/c.sid"})
        EXPECT_EQ(after[stays], before[stays]) << stays;
    EXPECT_TRUE(has(r.out, "File " + run.shown("PSIDRen/" + t0) + " already exists (Original: copy1.sid), the copy went to " +
                               run.shown("PSIDDupes/" + n(0) + ".sid") + "\n")) << r.out;

    EXPECT_EQ(run.read("PSIDHave.txt"),
              " You have 2 of " + std::to_string(CatalogueSize) +
                  " known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n" + n(0) + "\n" + n(1) + "\n");
    EXPECT_EQ(split_lines(run.read("PSIDMiss.txt")).size(), static_cast<size_t>(CatalogueSize - 2 + 2));
    EXPECT_EQ(run.read_prog("TidyPSID.db"), db_file({catalogue_crc(0), catalogue_crc(1)}));
    // Every copy by its path, the held one first; the summary counts the
    // duplicates the list names.
    const std::string copies = n(0) + " [3 copies]\n  PSIDRen/" + t0 + "\n  PSIDDupes/" + n(0) + ".sid\n  PSIDDupes/" +
                               n(0) + ".si0\n";
    EXPECT_EQ(run.read("PSIDDupesL.txt"), "2 duplicates of 1 tune (this session)\n\n" + run.shown(copies));
    EXPECT_EQ(run.read("PSIDDupesG.txt"),
              "1 tune is held in more than one copy (previous + this session)\n\n" + run.shown(copies));
    EXPECT_TRUE(has(r.out, "1 tune is held in more than one copy (previous + this session)\n"));
    EXPECT_TRUE(has(r.out, " 2 duplicates, ")) << r.out;
}

TEST_F(FilingModes, SecondRunRemembersTheFirstThroughStateFileAndHaveList) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(5, 2));
    ASSERT_EQ(run.run({"rename"}).status, 0);
    // Saved after the have-list: a have-list newer than the state file is
    // one a run could not save the state file after, never its own.
    namespace fs = std::filesystem;
    EXPECT_GE(fs::last_write_time(run.prog_dir + "/TidyPSID.db"), fs::last_write_time(run.work_dir + "/PSIDHave.txt"));

    // The state file carries 0 and 5 into the next run.
    run.write("c.sid", tune(3, 3));
    RunResult r = run.run({"rename"});
    EXPECT_TRUE(has(r.out, "Found TidyPSID.db, Ignoring PSIDHave\n"));
    EXPECT_TRUE(has(r.out, "You have 3 of "));
    EXPECT_EQ(run.read_prog("TidyPSID.db"),
              db_file({catalogue_crc(0), catalogue_crc(3), catalogue_crc(5)}));

    // nodb: the have-list carries the collection, the state file stays.
    run.write("d.sid", tune(8, 4));
    r = run.run({"rename", "nodb"});
    EXPECT_TRUE(has(r.out, "NODB specified, ignoring TidyPSID.db\n"));
    EXPECT_TRUE(has(r.out, "NODB specified, TidyPSID.db was not updated\n"));
    EXPECT_EQ(run.read("PSIDHave.txt").substr(0, 10), " You have ");
    EXPECT_EQ(split_lines(run.read("PSIDHave.txt")).size(), 6u);
    EXPECT_EQ(run.read_prog("TidyPSID.db"),
              db_file({catalogue_crc(0), catalogue_crc(3), catalogue_crc(5)}));

    // A tune found again that was remembered goes to the duplicates: the
    // copy held from before, where the first run filed it, comes first.
    run.write("again.sid", tune(3, 5));
    r = run.run({"rename"});
    const std::string copies = n(3) + " [2 copies]\n  PSIDRen/" + target_of(3, {}) + "\n  PSIDDupes/" + n(3) + ".sid\n";
    EXPECT_EQ(run.read("PSIDDupesG.txt"),
              "1 tune is held in more than one copy (previous + this session)\n\n" + run.shown(copies));
    EXPECT_EQ(run.read("PSIDDupesL.txt"), "1 duplicate of 1 tune (this session)\n\n" + run.shown(copies));
    EXPECT_TRUE(has(r.out, " 1 duplicates, ")) << r.out;
    EXPECT_EQ(run.read("PSIDDupes/" + n(3) + ".sid"), tune(3, 5));
}

TEST_F(FilingModes, ATuneFoundAgainWhereItWasFoundIsOneCopy) {
    for (bool installed : {false, true}) {
        if (installed && windows_program()) continue;  // the Windows program keeps its state beside itself
        for (const char* mode : {"list", "listd", "scand"}) {
            std::string what = std::string(mode) + (installed ? ", installed" : ", portable");
            TidyRun run;
            records_folder(run, installed);
            run.write("a.sid", tune(0, 1));
            run.write("sub/b.sid", tune(1, 2));
            run.write("twice1.sid", tune(2, 3));
            run.write("sub/twice2.sid", tune(2, 4));
            bool deep = mode != std::string("list");
            for (int k = 0; k < 2; k++) {
                RunResult r = run.run({mode});
                ASSERT_EQ(r.status, 0) << what;
                // Only the tune held in two files is said, each run the same.
                EXPECT_EQ(has(r.out, n(0) + " [") || has(r.out, n(1) + " ["), false) << what << " run " << k << r.out;
                if (mode == std::string("scand")) continue;
                const std::string held = "1 tune is held in more than one copy (previous + this session)\n";
                EXPECT_EQ(run.read("PSIDDupesG.txt"),
                          deep ? held + "\n" + n(2) + " [2 copies]\n  " + run.shown("sub/twice2.sid") + "\n  twice1.sid\n"
                               : "")
                    << what << " run " << k;
                EXPECT_EQ(has(r.out, held), deep) << what << " run " << k << r.out;
            }
        }
    }
    // A file here and a copy recorded in another folder are two copies. A
    // list run looks on the disk below its own folder alone: a recorded
    // copy elsewhere counts until a run over its folder finds it gone.
    TidyRun run;
    run.write("x/t.sid", tune(3, 5));
    run.write("y/t.sid", tune(3, 6));
    ASSERT_EQ(run.run({"listd"}, "", 120, "x").status, 0);
    const std::string two_copies = "1 tune is held in more than one copy (previous + this session)\n\n" + n(3) +
                                   " [2 copies]\n  " + run.shown(run.work_dir + "/x/t.sid") + "\n  t.sid\n";
    for (int k = 0; k < 2; k++) {
        RunResult r = run.run({"listd"}, "", 120, "y");
        EXPECT_EQ(run.read("y/PSIDDupesG.txt"), two_copies) << "run " << k << r.out;
        EXPECT_FALSE(has(r.out, "Multiple copies")) << r.out;
    }
    std::filesystem::remove(run.work_dir + "/x/t.sid");
    RunResult r = run.run({"listd"}, "", 120, "y");
    EXPECT_EQ(run.read("y/PSIDDupesG.txt"), two_copies) << r.out;
    r = run.run({"listd"});
    EXPECT_FALSE(has(r.out, "duplicates in total")) << r.out;
    r = run.run({"listd"}, "", 120, "y");
    EXPECT_FALSE(has(r.out, "duplicates in total")) << r.out;
}

TEST_F(FilingModes, MoveKeepsNamesInsideRenFolder) {
    TidyRun run;
    run.write("My Tune.Sid", tune(0, 1));
    run.write("other.sid", tune(1, 2));
    run.write("PSIDRen/other.sid", "from an earlier run");
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:Sorted\n");
    auto before = run.files();
    RunResult r = run.run({"move", "dirs"});
    // move and dirs together is a mode of its own; dirs has no effect there.
    auto after = run.files();
    expect_nothing_lost(before, after, "move");
    EXPECT_EQ(after["PSIDRen/My Tune.Sid"], before["My Tune.Sid"]);
    EXPECT_EQ(after["PSIDDupes/other.sid"], before["other.sid"]);
    EXPECT_FALSE(std::filesystem::exists(run.work_dir + "/PSIDRen/Sorted"));
}

// A destination is refused only when it is longer than the system takes:
// "PSIDRen" and a 252-character name make 260 characters, one beyond what
// Windows takes and far below what POSIX does. The longest the Windows
// program takes is filed there.
TEST_F(FilingModes, DestinationsAreRefusedOnlyBeyondTheSystemsLimit) {
    const std::string name = std::string(248, 'n') + ".sid", fits = std::string(247, 'm') + ".sid";
    TidyRun run;
    run.write(name, tune(0, 1));
    run.write(fits, tune(1, 2));
    RunResult r = run.run({"move"});
    EXPECT_EQ(run.exists("PSIDRen/" + fits), true) << r.err;
    if (windows_program()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Path too long, " + name + " left in place: PSIDRen\\" + name + "\n"), std::string::npos)
            << r.err;
        EXPECT_TRUE(run.exists(name));
        EXPECT_NE(r.out.find("1 left in place"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(run.exists("PSIDRen/" + name)) << r.err;
    }
}

TEST_F(FilingModes, InplaceUntanglesNamesHeldByEachOther) {
    TidyRun run;
    auto t = [](int e) { return target_of(e, {}); };
    run.write(t(1), tune(0, 1));  // 0 and 1 swapped
    run.write(t(0), tune(1, 2));
    run.write(t(2), tune(2, 3));  // already right
    run.write("z.sid", tune(2, 4));  // a copy of it
    run.write(t(3), tune(4, 5));  // a ring of three
    run.write(t(4), tune(5, 6));
    run.write(t(5), tune(3, 7));
    run.write(t(6), tune(-6, 8));  // an unknown tune holds 6's name
    run.write("w.sid", tune(6, 9));
    run.write("sub/" + t(7), tune(8, 10));  // sub-folders are not walked
    auto before = run.files();

    RunResult r = run.run({"inplace"});
    ASSERT_EQ(r.status, 0);
    auto after = run.files();
    expect_nothing_lost(before, after, "inplace");
    EXPECT_EQ(count_paths(after, "{Tidy}"), 0);
    EXPECT_EQ(after[t(0)], before[t(1)]);
    EXPECT_EQ(after[t(1)], before[t(0)]);
    EXPECT_EQ(after[t(2)], before[t(2)]);
    EXPECT_EQ(after["PSIDDupes/" + n(2) + ".sid"], before["z.sid"]);
    EXPECT_EQ(after[t(3)], before[t(5)]);
    EXPECT_EQ(after[t(4)], before[t(3)]);
    EXPECT_EQ(after[t(5)], before[t(4)]);
    EXPECT_EQ(after[t(6)], before[t(6)]);
    EXPECT_EQ(after["PSIDDupes/" + n(6) + ".sid"], before["w.sid"]);
    EXPECT_FALSE(std::filesystem::exists(run.work_dir + "/PSIDRen"));
    // One "Scanning" line for both walks; every tune counted once.
    EXPECT_EQ(r.out.find("Scanning ./*"), r.out.rfind("Scanning ./*"));
    EXPECT_TRUE(has(run.read("PSIDHave.txt"), " You have 7 of "));
    // A copy sent to the duplicates because an unknown file holds its
    // name is a duplicate as the summary counts it, and listed so.
    EXPECT_EQ(run.read("PSIDDupesL.txt"),
              "2 duplicates of 2 tunes (this session)\n\n" +
                  run.shown(n(2) + " [2 copies]\n  " + t(2) + "\n  PSIDDupes/" + n(2) + ".sid\n" + n(6) +
                            " [1 copy]\n  PSIDDupes/" + n(6) + ".sid\n"));
    EXPECT_TRUE(has(r.out, " 2 duplicates, ")) << r.out;
}

// A parked tune is met again by the second walk: it is filed then, but it
// was identified (and looked at) once, in the first.
TEST_F(FilingModes, InplaceCountsAParkedTuneOnce) {
    TidyRun run;
    auto t = [](int e) { return target_of(e, {}); };
    run.write(t(1), tune(0, 1));  // swapped: whichever is met first is parked
    run.write(t(0), tune(1, 2));
    run.write("x.sid", tune(0, 3));  // a copy: parked too, a duplicate in the end
    auto before = run.files();

    RunResult r = run.run({"inplace"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = run.files();
    EXPECT_EQ(after[t(0)], before[t(1)]);
    EXPECT_EQ(after[t(1)], before[t(0)]);
    EXPECT_EQ(after["PSIDDupes/" + n(0) + ".sid"], before["x.sid"]);
    EXPECT_TRUE(has(r.out, "Summary: 3 files looked at, 3 tunes identified, 2 filed, 1 duplicates, 0 unknown, 0 left in place, 0 errors, "))
        << r.out;
}

// More copies of one tune than the two-digit numbered names hold: the
// names grow wider (.s100 ...), every copy is filed, none is parked or left
// behind, the summary counts them all, and undo takes them all back.
TEST_F(FilingModes, CopiesBeyondTheTwoDigitNamesAreAllFiledAndUndone) {
    for (const char* mode : {"rename", "inplace"}) {
        TidyRun run;
        for (int k = 0; k < 103; k++) run.write("c" + std::to_string(k) + ".sid", tune(0, 100 + k));
        auto before = run.files();

        RunResult r = run.run({mode});
        ASSERT_EQ(r.status, 0) << mode << r.err;
        auto after = run.files();
        expect_nothing_lost(before, after, mode);
        EXPECT_EQ(count_paths(after, "{Tidy}"), 0) << mode;
        EXPECT_EQ(count_paths(after, "PSIDDupes/"), 102) << mode;
        EXPECT_EQ(after.count("PSIDDupes/" + n(0) + ".s100"), 1u) << mode;
        EXPECT_FALSE(has(r.out + r.err, "Out of temp filenames!")) << mode;
        for (int k = 0; k < 103; k++) EXPECT_EQ(after.count("c" + std::to_string(k) + ".sid"), 0u) << mode << k;
        EXPECT_TRUE(has(r.out, " 1 filed, 102 duplicates, 0 unknown, 0 left in place, 0 errors, ")) << r.out;

        ASSERT_EQ(run.run({"undo"}).status, 0) << mode;
        auto undone = run.files();
        for (const auto& f : before) EXPECT_EQ(undone[f.first], f.second) << mode << f.first;
        EXPECT_EQ(count_paths(undone, "PSIDDupes/"), 0) << mode;
    }
}

// Every tune a filing run identified is filed, a duplicate or left in
// place, also when the folder it files into cannot be used (a file holds
// its name): the first tune met then is counted as the others are.
TEST_F(FilingModes, EveryTuneIsInOneCountWhenTheRenameFolderIsAFile) {
    TidyRun run;
    run.write("PSIDRen", "a file, not a folder");
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(1, 2));
    run.write("c.sid", tune(0, 3));
    auto before = run.files();

    RunResult r = run.run({"rename"});
    EXPECT_EQ(r.status, 1);
    auto after = run.files();
    for (const auto& f : before) EXPECT_TRUE(after[f.first] == f.second) << f.first;
    EXPECT_TRUE(has(r.err, "Cannot use 'PSIDRen': it is not a folder, nothing is moved into it\n")) << r.err;
    EXPECT_TRUE(has(r.out, " 3 tunes identified, 0 filed, 0 duplicates, 0 unknown, 3 left in place, ")) << r.out;
}

TEST_F(FilingModes, ListAndListdCountWithoutMoving) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(0, 2));
    run.write("sub/c.sid", tune(4, 3));
    run.write("sub/deeper/d.sid", tune(7, 4));
    auto before = run.files();

    RunResult r = run.run({"list", "changes"});
    auto after = run.files();
    expect_nothing_lost(before, after, "list");
    for (const auto& f : before) EXPECT_EQ(after[f.first], f.second) << f.first;
    EXPECT_FALSE(std::filesystem::exists(run.work_dir + "/PSIDRen"));
    EXPECT_TRUE(has(run.read("PSIDHave.txt"), "You have 1 of "));
    // A list run moves nothing: a copy beyond the first is its duplicate.
    EXPECT_EQ(run.read("PSIDDupesL.txt"), "1 duplicate of 1 tune (this session)\n\n" + n(0) + " [2 copies]\n  a.sid\n  b.sid\n");
    EXPECT_TRUE(has(r.out, " 1 duplicates, ")) << r.out;
    EXPECT_EQ(split_lines(run.read("PSIDLog.txt")).size(), 2u);

    r = run.run({"listd"});
    after = run.files();
    expect_nothing_lost(before, after, "listd");
    EXPECT_EQ(run.read("PSIDHave.txt"), " You have 3 of " + std::to_string(CatalogueSize) +
                                            " known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n" + n(0) + "\n" +
                                            n(4) + "\n" + n(7) + "\n");
    EXPECT_TRUE(has(r.out, "Scanning " + run.shown("./sub/*.sid") + "\n"));
}

// Entries whose names can stand as a rule pattern at the start of a line
// (not a comment or a section, no ":" or "*").
static std::vector<int> plain_entries(int count) {
    std::vector<int> out;
    for (int i = 0; i < CatalogueSize && static_cast<int>(out.size()) < count; i++) {
        std::string name = catalogue_name(i);
        if (isalnum(static_cast<unsigned char>(name[0])) && name.find_first_of(":*") == std::string::npos)
            out.push_back(i);
    }
    return out;
}

TEST_F(FilingModes, DirsSortsByTheConfiguration) {
    TidyRun run;
    std::vector<int> e = plain_entries(3);
    ASSERT_EQ(e.size(), 3u);
    run.write_prog("TidyInfo.cfg", "[PSID]\n" + n(e[0]) + ":Special\\One;prg\n" + n(e[1]) + ":Skipped;;N\n*:All\n");
    run.write("a.sid", tune(e[0], 1));
    run.write("b.sid", tune(e[2], 2));
    auto before = run.files();
    RunResult r = run.run({"rename", "dirs"});
    auto after = run.files();
    expect_nothing_lost(before, after, "dirs");
    EXPECT_EQ(after["PSIDRen/Special/One/" + target_of(e[0], {}, ".prg")], before["a.sid"]);
    EXPECT_EQ(after["PSIDRen/All/" + target_of(e[2], {})], before["b.sid"]);
    EXPECT_TRUE(std::filesystem::is_directory(run.work_dir + "/PSIDRen/Skipped"));
    char line[200];
    snprintf(line, sizeof line, "Creating %-25s  Creating %-25s  \n", run.shown("Special/One/").c_str(),
             run.shown("Skipped/").c_str());
    EXPECT_TRUE(has(r.out, line)) << r.out;
    // The rule marked N keeps entry 1 out of the missing list.
    std::string miss = run.read("PSIDMiss.txt");
    EXPECT_TRUE(has(miss, " You are missing " + std::to_string(CatalogueSize - 3) + " of " +
                              std::to_string(CatalogueSize - 1) + " known"));
    EXPECT_FALSE(has(miss, "\n" + n(e[1]) + "\n"));

    run.run({"list", "oldformat"});
    miss = run.read("PSIDMiss.txt");
    EXPECT_TRUE(has(miss, "known Commodore 64 PSID Music 0.999.4 BETA (Images) (1 excluded)\n"));
    EXPECT_TRUE(has(run.read("PSIDHave.txt"), "known Commodore 64 PSID Music 0.999.4 BETA (Images)\n"));
}

TEST_F(FilingModes, ChangesLogInEveryForm) {
    const std::string own = target_of(1, {});
    struct {
        std::string word;
        std::vector<std::string> lines;
        std::string mode = "rename";
    } cases[] = {
        {"changes", {"New: \"" + n(0) + "\"  Old: \"a\"", "New: \"" + n(1) + "\"  Old: \"" + n(1) + "\""}},
        // move gives no new name: where each file went, and nothing under changesnew.
        {"changes", {"Moved: \"a.sid\"  To: \"PSIDRen/a.sid\"",
                     "Moved: \"" + own + "\"  To: \"PSIDRen/" + own + "\""}, "move"},
        {"changesnew", {}, "move"},
        {"changes-", {"Old: \"a\"  New: \"" + n(0) + "\"", "Old: \"" + n(1) + "\"  New: \"" + n(1) + "\""}},
        {"changesnew", {"New: \"" + n(0) + "\"  Old: \"a\""}},
        {"changesnew-", {"Old: \"a\"  New: \"" + n(0) + "\""}},
    };
    for (const auto& c : cases) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        run.write(own, tune(1, 2));
        RunResult r = run.run({c.mode, c.word});
        // The lines follow the walk's order of the two files: compare as sets.
        auto logged = split_lines(run.read("PSIDLog.txt"));
        auto wanted = c.lines;
        for (auto& l : wanted)  // paths as the program shows them
            if (size_t at = l.find("PSIDRen/"); at != std::string::npos) l.replace(at, 8, run.shown("PSIDRen/"));
        std::sort(logged.begin(), logged.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(logged, wanted) << c.mode << " " << c.word;
        for (const auto& l : wanted) EXPECT_TRUE(has(r.out, l + "\n")) << c.mode << " " << c.word;
    }
    // With quiet nothing reaches the console, the log all the same.
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    RunResult r = run.run({"rename", "changes", "sep_", "quiet"});
    EXPECT_FALSE(has(r.out, "New:"));
    std::string under = n(0);
    for (char& ch : under)
        if (ch == ' ') ch = '_';
    EXPECT_EQ(run.read("PSIDLog.txt"), "New: \"" + under + "\"  Old: \"a\"\n");
}

TEST_F(FilingModes, NameOptionsShapeTheTargetName) {
    const std::vector<std::vector<std::string>> option_sets = {
        {"sep_"}, {"sep-"}, {"nosep"}, {"force63"}, {"forcexbox"}, {"force63", "sep_"}, {"forcexbox", "nosep"}};
    for (const auto& words : option_sets) {
        TidyRun run;
        run.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.sid.\n");  // a lone dot admits every name
        run.write("x.SID", tune(9, 1));
        run.write("NODOT", tune(10, 2));
        std::vector<std::string> args = {"rename"};
        args.insert(args.end(), words.begin(), words.end());
        RunResult r = run.run(args);
        auto after = run.files();
        std::string label = words[0] + (words.size() > 1 ? " " + words[1] : "");
        EXPECT_EQ(after["PSIDRen/" + target_of(9, words)], tune(9, 1)) << label;
        EXPECT_EQ(after["PSIDRen/" + target_of(10, words, "")], tune(10, 2)) << label;  // no dot: no extension
        EXPECT_EQ(after.size(), 6u) << label;  // the two tunes, PSIDHave, PSIDMiss, PSIDOld and the journal
    }
}

// An installed program collects into the per-user folder (made for it),
// never beside the program; undo puts the files back from there.
TEST_F(FilingModes, AnInstalledProgramCollectsIntoAPerUserFolder) {
    if (windows_program()) GTEST_SKIP() << "the Windows program keeps its state beside itself";
    TidyRun run;
    const std::string records = records_folder(run, true);
    run.write("a.sid", tune(0, 1));
    const auto before = run.files();
    RunResult r = run.run({"moveit"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(records + "/temp/a.sid"), before.at("a.sid"));
    EXPECT_FALSE(std::filesystem::exists(run.prog_dir + "/temp"));
    EXPECT_EQ((std::filesystem::status(records + "/temp").permissions() & std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    r = run.run({"undo"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(run.read("a.sid"), before.at("a.sid"));
}

TEST_F(FilingModes, CollectMovesOnlyIntoAnExistingTempFolderBesideTheProgram) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("sub/a.sid", tune(-3, 2));  // unknown tunes are collected too
    run.write("text.sid", not_a_tune(3));
    auto before = run.files();
    RunResult r = run.run({"moveit"});
    // No temp folder: said once, nothing moves, nothing is made, the run
    // fails. (The collect mode is a scan: it writes the scan log.)
    auto after = run.files();
    after.erase("PSIDScan.txt");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists(run.prog_dir + "/temp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Cannot move anything to " + run.shown(run.prog_dir + "/temp/") +
                               ": there is no such folder, nothing moved\n")) << r.err;
    EXPECT_FALSE(has(r.out, "Moving ["));
    EXPECT_FALSE(run.exists("PSIDHave.txt"));

    std::filesystem::create_directories(run.prog_dir + "/temp");
    r = run.run({"moveit"});
    EXPECT_EQ(read_file(run.prog_dir + "/temp/a.sid"), before["a.sid"]);
    EXPECT_EQ(read_file(run.prog_dir + "/temp/_a.sid"), before["sub/a.sid"]);
    EXPECT_EQ(r.status, 0);
    after = run.files();
    after.erase("PSIDScan.txt");
    after.erase("PSIDJournal.tsv");
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"text.sid", before["text.sid"]}}));
}
