// The missing, have and duplicates reports, and the state file beside them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue/state_file.h"
#include "catalogue/collection_state.h"
#include "catalogue/run_copies.h"
#include "config/reports.h"
#include "naming/filing_fixture.h"
#include "support/harness.h"
#include "run/run_outcome.h"

struct Reports : FilingTest {
    RunCopies noted;  // the run's copies, for the duplicates lists
    FilingRecord record;
};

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
    write_have_reports(noted, record);
    std::string want = missing_header(CatalogueSize, CatalogueSize) + "\n\n";
    EXPECT_EQ(captured(), want);
    std::string list = " " + want;
    for (int i = 0; i < CatalogueSize; i++) list += n(i) + "\n";
    EXPECT_EQ(get("PSIDMiss.txt"), list);
    EXPECT_FALSE(exists("PSIDHave.txt"));
    EXPECT_FALSE(exists("PSIDDupesG.txt"));
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"), "old state");
}

// The duplicates lists name every copy, the held one first, and count as
// the summary counts: a duplicate is a copy sent to the duplicates folder.
TEST_F(Reports, HeldAndDuplicateEntries) {
    ASSERT_GE(CatalogueSize, 10);
    HaveCounts[1] = 1;                     // remembered only
    HaveCounts[3] = 2, RunCounts[3] = 1;   // remembered and found again: this copy a duplicate
    noted.note(3, "PSIDDupes/three.sid", CopyRole::Duplicate);
    HaveCounts[5] = 2, RunCounts[5] = 2;   // found twice in this run, the first held
    noted.note(5, "PSIDDupes/five.sid", CopyRole::Duplicate);
    noted.note(5, "PSIDRen/five.sid", CopyRole::Held);
    HaveCounts[7] = 200, RunCounts[7] = 200;  // far past a byte's range
    std::string copies7 = "  PSIDRen/seven.sid\n";
    noted.note(7, "PSIDRen/seven.sid", CopyRole::Held);
    for (int k = 1; k < 200; k++) {
        noted.note(7, "PSIDDupes/seven " + std::to_string(k) + "\n.sid", CopyRole::Duplicate);
        copies7 += "  PSIDDupes/seven " + std::to_string(k) + "%0A.sid\n";  // a line end in a name is escaped
    }
    capture();
    write_missing_report();
    write_have_reports(noted, record);
    std::string out = captured();

    const int missing = CatalogueSize - 4;
    std::string have = have_header(4);
    const std::string tunes = n(3) + " [2 copies]\n" + n(5) + " [2 copies]\n" + n(7) + " [200 copies]\n";
    EXPECT_EQ(out, missing_header(missing, CatalogueSize) + "\n\n" + have +
                       "Multiple copies of the following were found (this session), 201 duplicates:\n" + tunes +
                       "3 tunes are held in more than one copy (previous + this session)\n");
    EXPECT_EQ(get("PSIDHave.txt"), " " + have + n(1) + "\n" + n(3) + "\n" + n(5) + "\n" + n(7) + "\n");
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"),
              state_bytes({CatalogueCrcs[1], CatalogueCrcs[3], CatalogueCrcs[5], CatalogueCrcs[7]}));
    EXPECT_FALSE(std::filesystem::exists(prog + "/TidyPSID.db.new"));
    const std::string copies = n(3) + " [2 copies]\n  (1 held before, where is not recorded)\n  PSIDDupes/three.sid\n" +
                               n(5) + " [2 copies]\n  PSIDRen/five.sid\n  PSIDDupes/five.sid\n" + n(7) +
                               " [200 copies]\n" + copies7;
    EXPECT_EQ(get("PSIDDupesG.txt"), "3 tunes are held in more than one copy (previous + this session)\n\n" + copies);
    const std::string run_list = "201 duplicates of 3 tunes (this session)\n\n" + copies;
    EXPECT_EQ(get("PSIDDupesL.txt"), run_list);
    EXPECT_EQ(split_lines(get("PSIDMiss.txt")).size(), static_cast<size_t>(missing + 2));

    // Both lists are written whole again, never grown by the same lines.
    capture();
    write_have_reports(noted, record);
    captured();
    EXPECT_EQ(get("PSIDDupesL.txt"), run_list);
    EXPECT_EQ(get("PSIDDupesG.txt"), "3 tunes are held in more than one copy (previous + this session)\n\n" + copies);

    // A run without duplicates leaves no earlier run's list of copies to be
    // read as its own; the whole collection's it does not know, and keeps.
    noted = RunCopies();
    for (int i : {3, 5, 7}) HaveCounts[i] = 1, RunCounts[i] = 1;
    capture();
    write_have_reports(noted, record);
    captured();
    EXPECT_EQ(get("PSIDDupesL.txt"), "No duplicates were found (this session)\n");
    EXPECT_EQ(get("PSIDDupesG.txt"), "3 tunes are held in more than one copy (previous + this session)\n\n" + copies);
    for (int i : {3, 5, 7}) HaveCounts[i] = 2;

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
    // The entries left out are said on the line.
    EXPECT_EQ(out, missing_header(missing, CatalogueSize - 1) +
                       " (1 more not counted under the N flag of the sorting configuration)\n\n");
    std::string list = get("PSIDMiss.txt");
    EXPECT_EQ(list.find("\n" + n(2) + "\n"), std::string::npos);
    EXPECT_EQ(list.find("\n" + n(4) + "\n"), std::string::npos);
    EXPECT_NE(list.find("\n" + n(3) + "\n"), std::string::npos);

    Options.oldformat = 1;
    capture();
    write_missing_report();
    write_have_reports(noted, record);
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
    write_have_reports(noted, record);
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
        write_have_reports(noted, record);
        std::string out = captured();
        unlock_folder(prog);
        unlock_folder(fb);
        EXPECT_EQ(read_file(prog + "/TidyPSID.db"), old);
        EXPECT_NE(out.find("Could not write TidyPSID.db: "), std::string::npos) << out;
        EXPECT_TRUE(run_outcome().failed());
        EXPECT_EQ(get("PSIDHave.txt"), " " + have_header(1) + n(2) + "\n");
        reset_spare_outcome();
    }

    // A folder in place of the state file: the new one cannot be put there,
    // and no file of the run's own is left behind.
    std::filesystem::remove(prog + "/TidyPSID.db");
    std::filesystem::create_directories(prog + "/TidyPSID.db");
    capture();
    write_have_reports(noted, record);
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
    write_have_reports(noted, record);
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
    EXPECT_TRUE(run_outcome().failed());
}

TEST_F(Reports, FallbackFolderTakesTheListsOfAnUnwritableStartFolder) {
    std::filesystem::create_directories(dir + "/PSIDHave.txt");
    std::filesystem::create_directories(dir + "/PSIDDupesL.txt");
    HaveCounts[1] = 2, RunCounts[1] = 2;
    noted.note(1, "PSIDRen/one.sid", CopyRole::Held);
    noted.note(1, "PSIDDupes/one.sid", CopyRole::Duplicate);
    capture();
    write_have_reports(noted, record);
    std::string out = captured();
    EXPECT_NE(out.find("Using default log: " + fb + "/PSIDHave.txt\n"), std::string::npos) << out;
    // A list away from its folder names the folder it belongs to.
    std::string header = have_header(1);
    header.pop_back();
    EXPECT_EQ(read_file(fb + "/PSIDHave.txt"), " " + header + " Start folder: " + dir + "\n\n" + n(1) + "\n");
    EXPECT_EQ(read_file(fb + "/PSIDDupesL.txt"), "1 duplicate of 1 tune (this session)\n\n" + n(1) +
                                                      " [2 copies]\n  PSIDRen/one.sid\n  PSIDDupes/one.sid\n");
    // The header line of this run's copies is printed once.
    EXPECT_EQ(out.find("Multiple copies"), out.rfind("Multiple copies"));
}
