// The program as a newcomer meets it: usage, banner, conflicts, bad words.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "catalogue/catalogue.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

const char* kHint = "Run 'TidyPSID --help' for the words it knows\n";

// A known tune: what a loose word would have moved.
std::string tune_bytes_for_spine() { return forge_tune(catalogue_crc(0)); }

// No words: the usage text on standard error, as for every usage error; no
// catalogue, no information box, and on Linux no wait for ENTER.
TEST(Spine, NoWordsShowsTheUsageOnStandardError) {
    TidyRun run;
    RunResult r = run.run({}, "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("TidyPSID: "), 0u);  // the banner first
    EXPECT_NE(r.err.find("\nUsage: TidyPSID MODE [OPTION...]"), std::string::npos);
    EXPECT_NE(r.err.find("  Tidy_RAR.txt     log of RAR errors\n"), std::string::npos);
    if (!windows_program()) {
        EXPECT_EQ(r.err.find("Hit ENTER"), std::string::npos);
    }
    EXPECT_EQ(r.err.find("Stats:"), std::string::npos);
    EXPECT_EQ(r.err.find("TidyTools Info"), std::string::npos);  // no information box
    EXPECT_TRUE(run.files().empty());
}

TEST(Spine, EndOfInputNeverHolds) {
    TidyRun run;
    RunResult r = run.run({}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
}

TEST(Spine, VersionPrintsOnlyTheBanner) {
    TidyRun run;
    RunResult r = run.run({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("TidyPSID: "), 0u);
    EXPECT_NE(lines[0].find(" V 0.999.4 BETA"), std::string::npos);
}

// A usage error: its own line first, on standard error, then the hint; no
// usage text, no catalogue, nothing touched.
TEST(Spine, ConflictingWordsAreRefused) {
    // The two words named as typed, in the order given.
    const struct {
        std::vector<std::string> words;
        const char* said;
    } conflicts[] = {
        {{"scan", "list"}, "'scan' and 'list'"},
        {{"version", "scan"}, "'version' and 'scan'"},
        {{"move", "inplace"}, "'move' and 'inplace'"},
        {{"rename", "move"}, "'rename' and 'move'"},
        {{"dirs", "inplace"}, "'dirs' and 'inplace'"},
        {{"sep_", "nosep", "rename"}, "'sep_' and 'nosep'"},
        {{"list", "changes", "MoveIt"}, "'list' and 'MoveIt'"},
    };
    for (const auto& c : conflicts) {
        TidyRun run;
        run.write("keep.sid", "bytes");
        RunResult r = run.run(c.words, "\n");
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_EQ(r.out, "") << c.said;
        EXPECT_EQ(r.err, std::string(c.said) + " cannot be used together\n" + kHint) << c.said;
        EXPECT_EQ(run.files().size(), 1u) << c.said;
    }
}

TEST(Spine, BadWordsGetTheirMessageAndTouchNothing) {
    const std::string w1000(1000, 'w');
    const struct {
        std::vector<std::string> words;
        std::string said;  // after "Option "
    } bad[] = {
        {{"lists"}, "'lists' is unknown; did you mean 'list'?"},
        {{""}, "'' is unknown"},
        {{w1000}, "'" + w1000 + "' is unknown"},
        {{"\xC4\xE4\xFF"}, "'\xC4\xE4\xFF' is unknown"},
        // "config" without a name is the word that is not recognised.
        {{"rename", "config"}, "'config' is unknown"},
        {{"config", ""}, "'config' is unknown"},
        {{"-move"}, "'-move' is unknown; did you mean '--move'?"},
        {{"--List"}, "'--List' is unknown; did you mean '--list'?"},
        {{"-v"}, "'-v' is unknown; did you mean '-V'?"},
        {{"rename", "-quiet"}, "'-quiet' is unknown; did you mean '--quiet'?"},
        // Slips that would move or rename files, and loose forms of old.
        {{"modes"}, "'modes' is unknown; did you mean 'move'?"},
        {{"more"}, "'more' is unknown; did you mean 'move'?"},
        {{"mount"}, "'mount' is unknown"},
        {{"run"}, "'run' is unknown"},
        {{"rank"}, "'rank' is unknown"},
        {{"lost"}, "'lost' is unknown; did you mean 'list'?"},
        {{"quiet", "MOVES"}, "'MOVES' is unknown; did you mean 'move'?"},
        {{"rename", "dris"}, "'dris' is unknown; did you mean 'dirs'?"},
        {{"scxn"}, "'scxn' is unknown; did you mean 'scan'?"},
        {{"oldf", "scan"}, "'oldf' is unknown"},
    };
    for (const auto& c : bad) {
        // A Windows command line is UTF-16: bytes that are no text never reach the program.
        if (windows_program() && c.words[0] == "\xC4\xE4\xFF") continue;
        TidyRun run;
        run.write("keep.sid", tune_bytes_for_spine());
        auto before = run.files();
        RunResult r = run.run(c.words, "\n");
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_EQ(r.err, "Option " + c.said + "\n" + kHint) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(run.files(), before);
    }
}

TEST(Spine, ConvertPrintsItsLineThenTheUnknownMessage) {
    TidyRun run;
    RunResult r = run.run({"convert"}, "\n");
    EXPECT_EQ(r.err, std::string("Cannot convert this system to other formats\nOption 'convert' is unknown\n") + kHint);
}

TEST(Spine, ARunShowsTheInformationBoxWithoutWaiting) {
    TidyRun run;
    RunResult r = run.run({"scan"}, "", 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    // The box is a message box only for a Windows program in a console of
    // its own; here, as on every other system, its text is information: on
    // standard output, whole, right after the banner.
    EXPECT_EQ(r.err.find("[TidyTools Info]"), std::string::npos);
    auto lines = split_lines(r.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("TidyPSID: "), 0u);
    EXPECT_EQ(lines[2], "[TidyTools Info] TidyPSID (V0.999.4 BETA)");
    EXPECT_NE(r.out.find(windows_program() ? "Scanning .\\*.sid\n" : "Scanning ./*.sid\n"), std::string::npos);
    // quiet silences it with the rest of the information: the closing line
    // of counts is all that is left.
    r = run.run({"scan", "quiet"}, "", 30);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Summary: ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST(Spine, UnwritableStartFolderSendsListsToTheFallbackFolder) {
    TidyRun run;
    if (!lock_folder(run.work_dir)) GTEST_SKIP() << "cannot make a folder read-only here";
    RunResult r = run.run({"scan", "logmsgs"});
    unlock_folder(run.work_dir);
    EXPECT_EQ(r.status, 0);
    // The per-user folder, made for the user alone (on Windows
    // %LOCALAPPDATA%\TidyPSID, never the drive root).
    std::string fallback = run.state_dir();
    EXPECT_NE(r.err.find("Using default log: " + run.shown(fallback + "/PSIDMsgs.txt") + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(read_file(fallback + "/PSIDMsgs.txt").find(run.shown("Scanning ./*")), std::string::npos);
    if (!windows_program()) {
        EXPECT_EQ(std::filesystem::status(fallback).permissions(), std::filesystem::perms::owner_all);
    }
    EXPECT_TRUE(run.files().empty());
}

}  // namespace
