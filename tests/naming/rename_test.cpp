// Filing of identified tunes, driven directly in a temporary start folder.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <set>

#include "naming/filing_run.h"
#include "naming/held_folders.h"
#include "naming/filing_fixture.h"
#include "naming/rename.h"
#include "naming/target_name.h"
#include "naming/undo.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "support/forge.h"

static std::string crc_of(int entry) { return std::string(Catalogue[entry], 8); }
static std::string name_of(int entry) { return catalogue_name(entry); }

using RenameImage = FilingTest;

TEST_F(RenameImage, UnknownCrcTouchesNothing) {
    put("x.sid", "bytes");
    Options.mode = Mode::Rename;
    Options.changes = 1;
    EXPECT_EQ(rename_image(crc_text(unknown_crc(1)).c_str(), "x.sid"), 0);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_FALSE(exists("PSIDRen"));
    EXPECT_FALSE(filing_run().folders_prepared);
    for (int i = 0; i < CatalogueSize; i++) ASSERT_EQ(HaveCounts[i] + RunCounts[i], 0);
}

TEST_F(RenameImage, RenameFilesIntoRenFolderAndCollisionsIntoDupes) {
    const int e = 3;
    put("first.SID", "one");
    put("second.sid", "two");
    put("third.sid", "three");
    put("fourth.SID", "four");
    capture();
    EXPECT_EQ(rename_image(crc_of(e).c_str(), "first.SID"), 1);
    EXPECT_EQ(rename_image(crc_of(e).c_str(), "second.sid"), 1);
    EXPECT_EQ(rename_image(crc_of(e).c_str(), "third.sid"), 1);
    EXPECT_EQ(rename_image(crc_of(e).c_str(), "fourth.SID"), 1);
    std::string out = captured();

    // The extension is lower-cased in PSIDRen and kept as it was in PSIDDupes.
    EXPECT_EQ(get("PSIDRen/" + name_of(e) + ".sid"), "one");
    EXPECT_EQ(get("PSIDDupes/" + name_of(e) + ".sid"), "two");
    EXPECT_EQ(get("PSIDDupes/" + name_of(e) + ".si0"), "three");
    EXPECT_EQ(get("PSIDDupes/" + name_of(e) + ".SID"), "four");
    EXPECT_EQ(files().size(), 4u);
    // The line says where each copy went.
    EXPECT_NE(out.find("File PSIDRen/" + name_of(e) + ".sid already exists (Original: second.sid), the copy went to "
                       "PSIDDupes/" + name_of(e) + ".sid\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("(Original: third.sid), the copy went to PSIDDupes/" + name_of(e) + ".si0\n"), std::string::npos)
        << out;
    EXPECT_EQ(HaveCounts[e], 4);
    EXPECT_EQ(RunCounts[e], 4);
}

// A name taken when its folder was first read, or filled by this run, is
// told taken before anything is written; one taken later is found by the
// move itself, after its journal line, which is then followed by one saying
// the file was left. Either way nothing is replaced and undo puts all back.
TEST_F(RenameImage, ANameTakenSinceItsFolderWasReadIsFoundByTheMove) {
    const int before = 3, later = 4, filled = 5;
    put("PSIDRen/" + name_of(before) + ".sid", "there before");
    put("b.sid", "b");
    put("l.sid", "l");
    put("f1.sid", "f1");
    put("f2.sid", "f2");
    capture();
    EXPECT_EQ(rename_image(crc_of(before).c_str(), "b.sid"), 1);
    put("PSIDRen/" + name_of(later) + ".sid", "came later");
    EXPECT_EQ(rename_image(crc_of(later).c_str(), "l.sid"), 1);
    EXPECT_EQ(rename_image(crc_of(filled).c_str(), "f1.sid"), 1);
    EXPECT_EQ(rename_image(crc_of(filled).c_str(), "f2.sid"), 1);
    captured();
    close_journal();
    EXPECT_EQ(get("PSIDRen/" + name_of(before) + ".sid"), "there before");
    EXPECT_EQ(get("PSIDRen/" + name_of(later) + ".sid"), "came later");
    EXPECT_EQ(get("PSIDDupes/" + name_of(later) + ".sid"), "l");
    EXPECT_EQ(get("PSIDRen/" + name_of(filled) + ".sid"), "f1");
    EXPECT_EQ(get("PSIDDupes/" + name_of(filled) + ".sid"), "f2");

    std::map<std::string, std::vector<std::string>> said;  // what the journal says of each file
    for (const JournalLine& l : check_journal_bytes(get("PSIDJournal.tsv")).lines)
        if (l.what != JOURNAL_FOLDER) said[l.old_path].push_back(l.what + " " + l.new_path);
    const std::string ren = "PSIDRen" + std::string(1, PathSeparator), dupes = "PSIDDupes" + std::string(1, PathSeparator);
    EXPECT_EQ(said["b.sid"], std::vector<std::string>{"duplicate " + dupes + name_of(before) + ".sid"});
    EXPECT_EQ(said["l.sid"], (std::vector<std::string>{"filed " + ren + name_of(later) + ".sid",
                                                       "left in place: the name is taken " + ren + name_of(later) + ".sid",
                                                       "duplicate " + dupes + name_of(later) + ".sid"}));
    EXPECT_EQ(said["f2.sid"], std::vector<std::string>{"duplicate " + dupes + name_of(filled) + ".sid"});

    EXPECT_TRUE(undo_last_run(nullptr, nullptr));
    EXPECT_EQ(get("b.sid"), "b");
    EXPECT_EQ(get("l.sid"), "l");
    EXPECT_EQ(get("f1.sid"), "f1");
    EXPECT_EQ(get("f2.sid"), "f2");
    EXPECT_EQ(get("PSIDRen/" + name_of(later) + ".sid"), "came later");
}

TEST_F(RenameImage, MoveKeepsTheNameAndIgnoresDirs) {
    Options.mode = Mode::Move;
    Options.dirs = 1;
    set_rule(0, "*", "Sorted\\");
    put("My Tune.Sid", "a");
    ASSERT_EQ(rename_image(crc_of(0).c_str(), "My Tune.Sid"), 1);
    EXPECT_EQ(get("PSIDRen/My Tune.Sid"), "a");
    EXPECT_FALSE(exists("PSIDRen/Sorted"));
    // A copy of the same name goes to PSIDDupes under its own name.
    put("My Tune.Sid", "b");
    capture();
    rename_image(crc_of(0).c_str(), "My Tune.Sid");
    captured();
    EXPECT_EQ(get("PSIDDupes/My Tune.Sid"), "b");
}

TEST_F(RenameImage, ListModeCountsAndLogsButMovesNothing) {
    Options.mode = Mode::List;
    Options.changes = 1;
    put("a.sid", "a");
    capture();
    for (int k = 0; k < 130; k++) ASSERT_EQ(rename_image(crc_of(1).c_str(), "a.sid"), 1);
    std::string out = captured();
    EXPECT_EQ(files().size(), 2u);  // a.sid and PSIDLog.txt
    EXPECT_FALSE(exists("PSIDRen"));
    EXPECT_EQ(HaveCounts[1], 130);  // no wrap past 127
    EXPECT_EQ(RunCounts[1], 130);
    EXPECT_EQ(split_lines(get("PSIDLog.txt")).size(), 130u);
    EXPECT_NE(out.find("New: \"" + name_of(1) + "\"  Old: \"a\"\n"), std::string::npos);
}

TEST_F(RenameImage, DirsUseRuleFolderAndExtension) {
    Options.mode = Mode::Rename;
    Options.dirs = 1;
    Options.quiet = 1;
    set_rule(0, name_of(2), "Games\\Arcade\\", "prg");
    set_rule(1, "*", "Other\\");
    put("a.sid", "a");
    put("b.sid", "b");
    put("pack.zip", "zip");
    rename_image(crc_of(2).c_str(), "a.sid");
    rename_image(crc_of(5).c_str(), "b.sid");
    EXPECT_EQ(get("PSIDRen/Games/Arcade/" + name_of(2) + ".prg"), "a");
    EXPECT_EQ(get("PSIDRen/Other/" + name_of(5) + ".sid"), "b");
    // A tune out of an archive keeps the archive's extension, rule or not.
    put("c.sid", "c");
    rename_image(crc_of(2).c_str(), "pack.zip", ".zip");
    EXPECT_EQ(get("PSIDRen/Games/Arcade/" + name_of(2) + ".zip"), "zip");
}

TEST_F(RenameImage, TargetNameOptionsApplyAndNameWithoutDotGetsNoExtension) {
    Options.mode = Mode::Rename;
    Options.replace_spaces = Options.nosep = 1;
    put("NODOT", "x");
    rename_image(crc_of(4).c_str(), "NODOT");
    std::string stem = name_of(4);
    build_target_name(stem);
    EXPECT_EQ(get("PSIDRen/" + stem), "x");
    EXPECT_EQ(stem.find(' '), std::string::npos);
}

TEST_F(RenameImage, InplaceParksTakenTargetsForTheSecondWalk) {
    Options.mode = Mode::Inplace;
    const std::string target_a = name_of(6) + ".sid", target_b = name_of(7) + ".sid";
    // The file called target_a holds tune 7; x.sid holds tune 6.
    put(target_a, "holds 7");
    put("x.sid", "holds 6");

    ASSERT_EQ(rename_image(crc_of(6).c_str(), "x.sid"), 1);
    EXPECT_EQ(get("{Tidy}" + target_a), "holds 6");
    EXPECT_EQ(filing_run().second_pass_wanted, 1);
    ASSERT_EQ(rename_image(crc_of(7).c_str(), target_a.c_str()), 1);
    EXPECT_EQ(get(target_b), "holds 7");

    filing_run().second_pass = 1;
    ASSERT_EQ(rename_image(crc_of(6).c_str(), ("{Tidy}" + target_a).c_str()), 1);
    EXPECT_EQ(get(target_a), "holds 6");
    EXPECT_FALSE(exists("PSIDRen"));
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(HaveCounts[6], 1);  // not counted again in the second walk
    EXPECT_EQ(HaveCounts[7], 1);
}

TEST_F(RenameImage, InplaceCopyOfSameTuneEndsInDupes) {
    Options.mode = Mode::Inplace;
    const std::string target = name_of(8) + ".sid";
    put(target, "original");
    put("copy.sid", "copy");
    capture();
    rename_image(crc_of(8).c_str(), target.c_str());  // already named: stays, counted
    rename_image(crc_of(8).c_str(), "copy.sid");      // parked
    filing_run().second_pass = 1;
    rename_image(crc_of(8).c_str(), ("{Tidy}" + target).c_str());
    captured();
    EXPECT_EQ(get(target), "original");
    EXPECT_EQ(get("PSIDDupes/" + target), "copy");
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(HaveCounts[8], 2);
    EXPECT_EQ(RunCounts[8], 2);
}

TEST_F(RenameImage, InplaceParkingTakenGoesToDupes) {
    Options.mode = Mode::Inplace;
    const std::string target = name_of(9) + ".sid";
    put(target, "holder");
    put("{Tidy}" + target, "parked earlier");
    put("new.sid", "new");
    capture();
    rename_image(crc_of(9).c_str(), "new.sid");
    captured();
    EXPECT_EQ(get("PSIDDupes/" + target), "new");
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(RenameImage, FileOrLinkInTheWayOfAnOutputFolderIsRefusedOnce) {
    std::filesystem::create_directories(dir + "/elsewhere");
    const std::string elsewhere = dir + "/elsewhere";
    struct {
        const char* what;
        std::function<void()> stage;
        const char* refused;  // the folder named in the message
        const char* kind;
        bool dirs = false;
    } cases[] = {
        {"PSIDRen a file", [&] { put("PSIDRen", "a file, not a folder"); }, "PSIDRen", "not a folder"},
        {"PSIDRen a link", [&] { std::filesystem::create_directory_symlink(elsewhere, dir + "/PSIDRen"); }, "PSIDRen",
         "a symbolic link"},
        {"PSIDDupes a link",
         [&] {
             std::filesystem::create_directory_symlink(elsewhere, dir + "/PSIDDupes");
             put("PSIDRen/" + name_of(0) + ".sid", "taken");
         },
         "PSIDDupes", "a symbolic link"},
        {"sort folder level a link",
         [&] {
             std::filesystem::create_directories(dir + "/PSIDRen");
             std::filesystem::create_directory_symlink(elsewhere, dir + "/PSIDRen/A");
             set_rule(0, "*", "A\\B\\");
         },
         "PSIDRen/A", "a symbolic link", true},
    };
    for (auto& c : cases) {
        reset_run_state();
        start_folder = program_path(dir);
        program_folder = program_path(prog) + "\\";
        close_journal();
        forget_held_folders();
        filing_run() = FilingRun();
        Options.mode = Mode::Rename;
        Options.dirs = c.dirs;
        c.stage();
        put("a.sid", "a");
        put("b.sid", "b");
        capture();
        rename_image(crc_of(0).c_str(), "a.sid");
        rename_image(crc_of(0).c_str(), "b.sid");
        std::string out = captured();
        EXPECT_EQ(get("a.sid"), "a") << c.what;
        EXPECT_EQ(get("b.sid"), "b") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.what;
        const std::string message = std::string("Cannot use '") + c.refused + "': it is " + c.kind;
        EXPECT_EQ(out.find(message), out.rfind(message)) << c.what << ": said once\n" << out;
        EXPECT_NE(out.find(message), std::string::npos) << c.what << "\n" << out;
        EXPECT_TRUE(run_outcome().failed()) << c.what;
        EXPECT_EQ(HaveCounts[0], 2) << c.what;  // held all the same
        std::filesystem::remove_all(dir + "/PSIDRen");
        std::filesystem::remove_all(dir + "/PSIDDupes");
        reset_sort_config();
        init_catalogue();
    }
}

TEST_F(RenameImage, OverlongSortFolderIsNotMadeAndItsTunesStay) {
    Options.mode = Mode::Rename;
    Options.dirs = 1;
    const std::string f120(120, 'f');
    set_rule(0, name_of(0), f120 + "\\" + std::string(70, 'g') + "\\");  // 192 characters: refused
    set_rule(1, "*", f120 + "\\" + std::string(69, 'g') + "\\");         // 191: made
    put("a.sid", "a");
    put("b.sid", "b");
    capture();
    rename_image(crc_of(0).c_str(), "a.sid");
    rename_image(crc_of(1).c_str(), "b.sid");
    std::string out = captured();
    EXPECT_NE(out.find("Folder name too long, not created: '" + f120 + "/"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/PSIDRen/" + f120 + "/" + std::string(70, 'g')));
    EXPECT_EQ(get("a.sid"), "a");  // its folder is missing: the file stays, the run fails
    EXPECT_TRUE(run_outcome().failed());
    std::string stem = name_of(1);
    EXPECT_EQ(get("PSIDRen/" + f120 + "/" + std::string(69, 'g') + "/" + stem + ".sid"), "b");
    EXPECT_EQ(HaveCounts[0], 1);
    EXPECT_EQ(HaveCounts[1], 1);
}

// A name as long as the file system takes is filed as it is, wherever it
// goes (PSIDRen/ and a 255-byte name make 263 bytes).
TEST_F(RenameImage, NamesAsLongAsTheFileSystemTakesAreFiled) {
    Options.mode = Mode::Move;
    const std::string name = std::string(251, 'n') + ".sid";
    put(name, "n");
    capture();
    EXPECT_EQ(rename_image(crc_of(0).c_str(), name.c_str()), 1);
    EXPECT_EQ(captured().find("too long"), std::string::npos);
    EXPECT_EQ(get("PSIDRen/" + name), "n");
    EXPECT_EQ(HaveCounts[0], 1);
}

TEST_F(RenameImage, CollectModeMovesIntoProgramTempFolderOnly) {
    Options.mode = Mode::Collect;
    put("a.sid", "a");
    capture();
    EXPECT_EQ(rename_image(crc_text(unknown_crc(2)).c_str(), "a.sid"), 1);
    std::string out = captured();
    put("b.sid", "b");
    capture();
    rename_image(crc_text(unknown_crc(2)).c_str(), "b.sid");
    out += captured();
    // No temp folder: said once, nothing tried, the files stay.
    EXPECT_EQ(get("a.sid"), "a");
    EXPECT_EQ(get("b.sid"), "b");
    EXPECT_FALSE(std::filesystem::exists(prog + "/temp"));
    EXPECT_EQ(out, "Cannot move anything to " + prog + "/temp/: there is no such folder, nothing moved\n");
    EXPECT_TRUE(run_outcome().failed());

    std::filesystem::create_directories(prog + "/temp");
    filing_run().folders_prepared = false;  // a new run
    write_file(prog + "/temp/a.sid", "taken");
    write_file(prog + "/temp/_a.sid", "taken");
    capture();
    rename_image(crc_of(0).c_str(), "a.sid");
    out = captured();
    EXPECT_EQ(read_file(prog + "/temp/__a.sid"), "a");
    EXPECT_EQ(read_file(prog + "/temp/a.sid"), "taken");
    EXPECT_FALSE(exists("a.sid"));
    EXPECT_EQ(HaveCounts[0], 0);  // collecting counts nothing
    EXPECT_EQ(split_lines(out).size(), 3u);
}

TEST(NextNumberedName, GrowsWiderPastTheTwoDigitForms) {
    std::string name = program_path("PSIDDupes/x.sid");
    const size_t stem = name.size() - 2;
    std::vector<std::string> seen;
    for (int i = 0; i < 1002; i++) {
        ASSERT_TRUE(next_numbered_name(name)) << i;
        seen.push_back(name.substr(stem - 2));
    }
    const std::pair<size_t, std::string> at[] = {{0, ".si0"},    {9, ".si9"},     {10, ".s10"},
                                                 {99, ".s99"},   {100, ".s100"},  {999, ".s999"},
                                                 {1000, ".s1000"}, {1001, ".s1001"}};
    for (const auto& a : at) EXPECT_EQ(seen[a.first], a.second) << a.first;
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());  // never a name twice

    const std::pair<std::string, std::string> steps[] = {
        {"ab", "a0"},         {"a0", "a1"},     {"a9", "10"},        {"19", "20"},         {"x.s5", "x.s6"},
        {"x.5a", "x.50"},     {"x.50", "x.51"}, {"x.s99", "x.s100"}, {"x.s109", "x.s110"}, {"Tune 199", "Tune 200"},
        {"Tune 007", "Tune 008"}, {"99", "100"}};
    for (const auto& s : steps) {
        std::string n = s.first;
        ASSERT_TRUE(next_numbered_name(n)) << s.first;
        EXPECT_EQ(n, s.second) << s.first;
    }
}

TEST_F(RenameImage, MoveFileNumbered) {
    std::filesystem::create_directories(dir + "/D");
    put("D/t.sid", "0");
    put("D/t.si0", "1");
    put("a.sid", "a");
    EXPECT_EQ(move_file_numbered(program_path("D/t.sid"), "a.sid"), 1);
    EXPECT_EQ(get("D/t.si1"), "a");
    put("b.sid", "b");
    EXPECT_EQ(move_file_numbered(program_path("D/free.sid"), "b.sid"), 0);
    EXPECT_EQ(get("D/free.sid"), "b");
}

TEST_F(RenameImage, NumberedNamesGoOnFromTheLastOneTakenInTheRun) {
    // A name freed behind the search is not gone back to: each copy starts
    // where the one before it stopped, and a target whose names are all
    // taken is refused at once.
    std::filesystem::create_directories(dir + "/D");
    put("D/t.sid", "0");
    for (int k = 0; k < 3; k++) put("c" + std::to_string(k) + ".sid", std::to_string(k));
    EXPECT_EQ(move_file_numbered(program_path("D/t.sid"), "c0.sid"), 1);
    EXPECT_EQ(get("D/t.si0"), "0");
    std::filesystem::remove(dir + "/D/t.si0");
    EXPECT_EQ(move_file_numbered(program_path("D/t.sid"), "c1.sid"), 1);
    EXPECT_EQ(get("D/t.si1"), "1");
    EXPECT_FALSE(exists("D/t.si0"));

    // Past the two-digit forms the search goes on from the last one taken.
    std::filesystem::create_directories(dir + "/E");
    put("E/u.sid", "u");
    std::string name = "E/u.sid";
    for (int i = 0; i < 100; i++) {
        ASSERT_TRUE(next_numbered_name(name));
        put(name, "taken");
    }
    capture();
    EXPECT_EQ(move_file_numbered(program_path("E/u.sid"), "c2.sid"), 1);
    EXPECT_EQ(get("E/u.s100"), "2");
    put("c2b.sid", "2b");
    std::filesystem::remove(dir + "/E/u.s50");
    EXPECT_EQ(move_file_numbered(program_path("E/u.sid"), "c2b.sid"), 1);
    EXPECT_EQ(get("E/u.s101"), "2b");
    EXPECT_EQ(captured(), "");
}

TEST_F(RenameImage, HundredAndOneCopiesAllKept) {
    Options.mode = Mode::Rename;
    Options.quiet = 1;
    for (int k = 0; k < 103; k++) put("c" + std::to_string(k) + ".sid", "copy " + std::to_string(k));
    auto before = files();
    for (int k = 0; k < 103; k++) rename_image(crc_of(10).c_str(), ("c" + std::to_string(k) + ".sid").c_str());
    auto after = files();
    // 1 in PSIDRen + 102 in PSIDDupes (.sid, .si0 ... .s99, .s100); none stays.
    EXPECT_EQ(after.size(), before.size());
    std::multiset<std::string> a, b;
    for (auto& f : before) a.insert(f.second);
    for (auto& f : after) b.insert(f.second);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(exists("c102.sid"));
    EXPECT_TRUE(exists("PSIDDupes/" + name_of(10) + ".s99"));
    EXPECT_TRUE(exists("PSIDDupes/" + name_of(10) + ".s100"));
    EXPECT_EQ(HaveCounts[10], 103);
}

TEST_F(RenameImage, ChangesLogLines) {
    const std::string n = name_of(11);
    std::string under = n;
    for (char& c : under)
        if (c == ' ') c = '_';
    const std::string same = n + ".sid";
    struct {
        std::string option, file, want;
    } cases[] = {
        {"changes", "old.sid", "New: \"" + n + "\"  Old: \"old\"\n"},
        {"changes", same, "New: \"" + n + "\"  Old: \"" + n + "\"\n"},
        {"changesnew", same, ""},
        {"changesnew", "a.b.sid", "New: \"" + n + "\"  Old: \"a.b\"\n"},
        {"changes-", "old", "Old: \"old\"  New: \"" + n + "\"\n"},
        {"changes- sep_", "old.SID", "Old: \"old\"  New: \"" + under + "\"\n"},
        {"changesnew-", "x.sid", "Old: \"x\"  New: \"" + n + "\"\n"},
        {"", "x.sid", ""},
    };
    for (const auto& c : cases) {
        Options = RunOptions();
        Options.changes = !c.option.empty();
        Options.changes_all = c.option.find("new") == std::string::npos;
        Options.changes_reverse = c.option.find('-') != std::string::npos;
        if (c.option.find("sep_") != std::string::npos) {
            Options.replace_spaces = 1;
            Options.separator = '_';
        }
        std::filesystem::remove(dir + "/PSIDLog.txt");
        capture();
        log_change(c.file.c_str(), n.c_str());
        EXPECT_EQ(captured(), c.want) << c.option << " " << c.file;
        EXPECT_EQ(exists("PSIDLog.txt") ? get("PSIDLog.txt") : "", c.want) << c.option << " " << c.file;
    }
    // quiet: the log file only.
    Options = RunOptions();
    Options.changes = Options.quiet = 1;
    std::filesystem::remove(dir + "/PSIDLog.txt");
    capture();
    log_change("q.sid", n.c_str());
    log_change("r.sid", n.c_str());
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(split_lines(get("PSIDLog.txt")).size(), 2u);
}
