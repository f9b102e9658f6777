// The program as a newcomer meets it: usage, banner, conflicts, bad words.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "catalogue/catalogue.h"
#include "support/harness.h"

namespace {

const char* kConflict1 = "Cannot use more than one of 'scan', 'list' or 'rename'\n";
const char* kConflict2 = "and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n";

std::string stats_line() {
    return "\nStats: " + std::to_string(CatalogueSize) + " entries, 0 redumps, 0 hacks/trainers, 0 bad/overdumps\n";
}

TEST(Spine, NoWordsShowsUsageWaitsForEnterThenStats) {
    TidyRun run;
    RunResult r = run.run({}, "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("TidyPSID: "), 0u);  // banner on standard output
    EXPECT_NE(r.out.find(stats_line()), std::string::npos);
    EXPECT_EQ(r.err.find("Usage: TidyPSID\t[rename|move|scan[d]"), 0u);
    size_t pause = r.err.find("Hit ENTER to continue ");
    size_t files = r.err.find("Several output files are created");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_GT(files, pause);
    EXPECT_NE(r.err.find("TidyPSID.db  = database of scanned ROMs\n"), std::string::npos);
    EXPECT_NE(r.err.find("Tidy_RAR     = log of RAR errors\n"), std::string::npos);
    EXPECT_EQ(r.err.find("TidyTools Info"), std::string::npos);  // no information box
    EXPECT_TRUE(run.files().empty());
}

TEST(Spine, EnterPauseReturnsAtEndOfInput) {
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

TEST(Spine, ConflictingWordsAreRefused) {
    const std::vector<std::vector<std::string>> conflicts = {
        {"scan", "list"}, {"version", "scan"}, {"move", "inplace"}, {"dirs", "inplace"}, {"sep_", "nosep", "rename"}};
    for (const auto& words : conflicts) {
        TidyRun run;
        RunResult r = run.run(words, "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out.find("Stats:"), std::string::npos) << words[0];
        size_t tail = r.err.size() - strlen(kConflict1) - strlen(kConflict2);
        EXPECT_EQ(r.err.substr(tail), std::string(kConflict1) + kConflict2) << words[0];
        // The banner goes to standard error, or to standard output with version.
        const std::string& banner_stream = words[0] == "version" ? r.out : r.err;
        EXPECT_EQ(banner_stream.find("TidyPSID: "), 0u) << words[0];
        EXPECT_TRUE(run.files().empty());
    }
}

TEST(Spine, BadWordsGetTheirMessageAndTouchNothing) {
    const std::vector<std::vector<std::string>> bad = {
        {"lists"}, {""}, {std::string(1000, 'w')}, {"\xC4\xE4\xFF"}, {"rename", "config"}, {"config", ""},
        // A word beginning with "-" is never read by its letters.
        {"-move"}, {"--list"}, {"-v"}, {"rename", "--quiet"}};
    for (const auto& words : bad) {
        TidyRun run;
        run.write("keep.sid", "bytes");
        RunResult r = run.run(words, "\n");
        EXPECT_EQ(r.status, 2);
        // "config" without a name is the word that is not recognised.
        std::string last = words.size() == 2 && words[0] == "config" ? "config" : words.back();
        EXPECT_NE(r.out.find("\n\nOption '" + last + "' is unknown\n\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(stats_line()), std::string::npos);
        EXPECT_NE(r.err.find("Usage: "), std::string::npos);
        auto files = run.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files["keep.sid"], "bytes");
    }
}

TEST(Spine, ConvertPrintsItsLineThenTheUnknownMessage) {
    TidyRun run;
    RunResult r = run.run({"convert"}, "\n");
    EXPECT_EQ(r.out.find("Cannot convert this system to other formats\n\n\nOption 'convert' is unknown\n\n"), 0u);
}

TEST(Spine, ARunShowsTheInformationBoxWithoutWaiting) {
    TidyRun run;
    RunResult r = run.run({"scan"}, "", 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("[TidyTools Info] TidyPSID (V0.999.4 BETA)"), std::string::npos);
    EXPECT_NE(r.out.find("Scanning ./*.sid\n"), std::string::npos);
}

TEST(Spine, UnwritableStartFolderSendsListsToTheFallbackFolder) {
    TidyRun run;
    if (!lock_folder(run.work_dir)) GTEST_SKIP() << "cannot make a folder read-only here";
    RunResult r = run.run({"scan", "logmsgs"});
    unlock_folder(run.work_dir);
    EXPECT_EQ(r.status, 0);
    // The per-user folder, made for the user alone.
    std::string fallback = run.state_dir();
    EXPECT_NE(r.out.find("Using default log: " + fallback + "/PSIDMsgs.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(read_file(fallback + "/PSIDMsgs.txt").find("Scanning ./*"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(fallback).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(run.files().empty());
}

}  // namespace
