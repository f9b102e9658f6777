// The missing, have and duplicates reports, and the state file beside them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue/state_file.h"
#include "catalogue/collection_state.h"
#include "config/reports.h"
#include "naming/filing_fixture.h"
#include "support/harness.h"

using Reports = FilingTest;

static std::string n(int i) { return catalogue_name(i); }
static std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}
static const std::string HEADER = std::string("TIDY") + std::string("\0\0\0\x1d", 4);
static std::string missing_header(int missing, int of, const std::string& tail = "Images (0.999.4 BETA)") {
    return "You are missing " + std::to_string(missing) + " of " + std::to_string(of) +
           " known Commodore 64 PSID Music " + tail;
}
static std::string have_header(int have, const std::string& tail = "Images (0.999.4 BETA)") {
    return "You have " + std::to_string(have) + " of " + std::to_string(CatalogueSize) +
           " known Commodore 64 PSID Music " + tail + "\n\n";
}
static std::set<int> held() {
    std::set<int> out;
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i]) out.insert(i);
    return out;
}

TEST_F(Reports, NothingHeldWritesOnlyTheMissingList) {
    write_file(prog + "/TidyPSID.db", "old state");
    capture();
    write_missing_report();
    write_have_reports();
    std::string want = missing_header(CatalogueSize, CatalogueSize) + "\n\n";
    EXPECT_EQ(captured(), want);
    std::string list = " " + want;
    for (int i = 0; i < CatalogueSize; i++) list += n(i) + "\n";
    EXPECT_EQ(get("PSIDMiss.txt"), list);
    EXPECT_FALSE(exists("PSIDHave.txt"));
    EXPECT_FALSE(exists("PSIDDupesG.txt"));
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"), "old state");
}

TEST_F(Reports, HeldAndDuplicateEntries) {
    ASSERT_GE(CatalogueSize, 10);
    HaveCounts[1] = 1;                     // remembered only
    HaveCounts[3] = 2, RunCounts[3] = 1;   // remembered and found again
    HaveCounts[5] = 2, RunCounts[5] = 2;   // found twice in this run
    HaveCounts[7] = 200, RunCounts[7] = 200;  // far past a byte's range
    capture();
    write_missing_report();
    write_have_reports();
    std::string out = captured();

    const int missing = CatalogueSize - 4;
    std::string have = have_header(4);
    EXPECT_EQ(out, missing_header(missing, CatalogueSize) + "\n\n" + have +
                       "Multiple copies of the following were found (this session):\n" + n(5) + " [2 copies]\n" + n(7) +
                       " [200 copies]\n" + "3 duplicates in total were found (previous + this session)\n");
    EXPECT_EQ(get("PSIDHave.txt"), " " + have + n(1) + "\n" + n(3) + "\n" + n(5) + "\n" + n(7) + "\n");
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"),
              state_bytes({CatalogueCrcs[1], CatalogueCrcs[3], CatalogueCrcs[5], CatalogueCrcs[7]}));
    EXPECT_FALSE(std::filesystem::exists(prog + "/TidyPSID.db.new"));
    EXPECT_EQ(get("PSIDDupesG.txt"), n(3) + " [2 copies]\n" + n(5) + " [2 copies]\n" + n(7) + " [200 copies]\n");
    const std::string run_lines = n(5) + " [2 copies]\n" + n(7) + " [200 copies]\n";
    EXPECT_EQ(get("PSIDDupesL.txt"), run_lines);
    EXPECT_EQ(split_lines(get("PSIDMiss.txt")).size(), static_cast<size_t>(missing + 2));

    // PSIDDupesL grows run after run; the others are replaced.
    capture();
    write_have_reports();
    captured();
    EXPECT_EQ(get("PSIDDupesL.txt"), run_lines + run_lines);
    EXPECT_EQ(split_lines(get("PSIDDupesG.txt")).size(), 3u);

    // What was written is what the next run reads back, from either record.
    init_catalogue();
    capture();
    load_collection_state();
    captured();
    EXPECT_EQ(held(), std::set<int>({1, 3, 5, 7}));
    Options.nodb = 1;
    capture();
    load_collection_state();
    captured();
    EXPECT_EQ(held(), std::set<int>({1, 3, 5, 7}));
}

TEST_F(Reports, ExcludedEntriesAndOldFormat) {
    ASSERT_GE(CatalogueSize, 10);
    set_rule(0, n(2), "X\\", "", 0);  // not counted
    set_rule(1, n(4), "Y\\", "", 0);  // not counted, but held: listed as held
    set_rule(2, "*", "Z\\");
    HaveCounts[4] = 1;
    HaveCounts[6] = 1;
    capture();
    write_missing_report();
    std::string out = captured();
    const int missing = CatalogueSize - 3;
    EXPECT_EQ(out, missing_header(missing, CatalogueSize - 1) + "\n\n");
    std::string list = get("PSIDMiss.txt");
    EXPECT_EQ(list.find("\n" + n(2) + "\n"), std::string::npos);
    EXPECT_EQ(list.find("\n" + n(4) + "\n"), std::string::npos);
    EXPECT_NE(list.find("\n" + n(3) + "\n"), std::string::npos);

    Options.oldformat = 1;
    capture();
    write_missing_report();
    write_have_reports();
    out = captured();
    EXPECT_EQ(out, missing_header(missing, CatalogueSize - 1, "0.999.4 BETA (Images) (1 excluded)") + "\n\n" +
                       have_header(2, "0.999.4 BETA (Images)"));
    EXPECT_EQ(get("PSIDMiss.txt").substr(0, 1), " ");
}

TEST_F(Reports, NodbLeavesStateFileAlone) {
    write_file(prog + "/TidyPSID.db", HEADER + be32(CatalogueCrcs[0]));
    Options.nodb = 1;
    HaveCounts[2] = 1;
    capture();
    write_have_reports();
    EXPECT_EQ(captured(), have_header(1) + "NODB specified, TidyPSID.db was not updated\n");
    EXPECT_EQ(get("PSIDHave.txt"), " " + have_header(1) + n(2) + "\n");
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"), HEADER + be32(CatalogueCrcs[0]));
}

TEST_F(Reports, StateFileThatCannotBeWrittenKeepsTheOldOneAndSaysSo) {
    const std::string old = HEADER + be32(CatalogueCrcs[0]);
    write_file(prog + "/TidyPSID.db", old);
    HaveCounts[2] = 1;
    // A program folder that cannot be written keeps no state: the per-user
    // folder, where it then goes, cannot be written either.
    std::filesystem::create_directories(fb);
    if (lock_folder(prog) && lock_folder(fb)) {
        capture();
        write_have_reports();
        std::string out = captured();
        unlock_folder(prog);
        unlock_folder(fb);
        EXPECT_EQ(read_file(prog + "/TidyPSID.db"), old);
        EXPECT_NE(out.find("Could not write TidyPSID.db: "), std::string::npos) << out;
        EXPECT_EQ(RunFailed, 1);
        EXPECT_EQ(get("PSIDHave.txt"), " " + have_header(1) + n(2) + "\n");
        RunFailed = 0;
    }

    // A folder in place of the state file: the new one cannot be put there,
    // and no file of the run's own is left behind.
    std::filesystem::remove(prog + "/TidyPSID.db");
    std::filesystem::create_directories(prog + "/TidyPSID.db");
    capture();
    write_have_reports();
    std::string out = captured();
    EXPECT_NE(out.find("Could not write TidyPSID.db: not a regular file"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(prog + "/TidyPSID.db"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prog), std::filesystem::directory_iterator()), 1);
}

TEST_F(Reports, ListsThatCannotBeOpenedAreNamedAndTheStateIsSavedAllTheSame) {
    write_file(prog + "/TidyPSID.db", "old");
    for (const char* name : {"PSIDHave.txt", "PSIDMiss.txt"}) {
        std::filesystem::create_directories(dir + "/" + name);
        std::filesystem::create_directories(fb + "/" + name);
    }
    HaveCounts[1] = 2, RunCounts[1] = 2;
    capture();
    write_missing_report();
    write_have_reports();
    std::string out = captured();
    for (const char* name : {"PSIDHave.txt", "PSIDMiss.txt"}) {
        EXPECT_NE(out.find(dir + "/" + name + " is not a regular file, passed over\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Could not write ") + name + ": not a regular file\n"), std::string::npos);
    }
    EXPECT_NE(out.find(missing_header(CatalogueSize - 1, CatalogueSize) + "\n\n"), std::string::npos);
    EXPECT_EQ(out.find("You have"), std::string::npos);
    // What was found is remembered, though no list could say it.
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"), state_bytes({CatalogueCrcs[1]}));
    EXPECT_FALSE(exists("PSIDDupesG.txt"));
    EXPECT_FALSE(exists("PSIDDupesL.txt"));
    EXPECT_EQ(RunFailed, 1);
}

TEST_F(Reports, FallbackFolderTakesTheListsOfAnUnwritableStartFolder) {
    std::filesystem::create_directories(dir + "/PSIDHave.txt");
    std::filesystem::create_directories(dir + "/PSIDDupesL.txt");
    HaveCounts[1] = 2, RunCounts[1] = 2;
    capture();
    write_have_reports();
    std::string out = captured();
    EXPECT_NE(out.find("Using default log: " + fb + "/PSIDHave.txt\n"), std::string::npos) << out;
    // A list away from its folder names the folder it belongs to.
    std::string header = have_header(1);
    header.pop_back();
    EXPECT_EQ(read_file(fb + "/PSIDHave.txt"), " " + header + " Start folder: " + dir + "\n\n" + n(1) + "\n");
    EXPECT_EQ(read_file(fb + "/PSIDDupesL.txt"), n(1) + " [2 copies]\n");
    // The header line of this run's copies is printed once.
    EXPECT_EQ(out.find("Multiple copies"), out.rfind("Multiple copies"));
}
