// report_message and open_output_file: consoles, the message log, folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/console_capture.h"
#include "support/harness.h"

namespace {

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        root = make_temp_folder("messages");
        std::filesystem::create_directories(root + "/start");
        std::filesystem::create_directories(root + "/prog");
        start_folder = program_path(root + "/start");
        program_folder = program_path(root + "/prog") + PathSeparator;
        // The per-user folder, the fallback: root/state/TidyPSID.
        had_state = getenv("XDG_STATE_HOME") != nullptr;
        if (had_state) old_state = getenv("XDG_STATE_HOME");
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        fb = root + "/state/TidyPSID";
    }
    void TearDown() override {
        close_message_log();
        if (had_state) setenv("XDG_STATE_HOME", old_state.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        reset_run_state();
        remove_tree(root);
    }
    std::string root, old_state, fb;
    bool had_state = false;
};

TEST_F(MessagesTest, QuietAndLogmsgsTogether) {
    Options.quiet = 1;
    Options.logmsgs = 1;
    testing::internal::CaptureStdout();
    report_message("one %d\n", 1);
    report_message("two\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    close_message_log();
    EXPECT_EQ(read_file(root + "/start/PSIDMsgs.txt"), "one 1\ntwo\n");
}

// Information goes to standard output, which quiet silences; failures and
// warnings to standard error, always; both to the message log. Whatever was
// said before a failure comes before it, also when both streams go to one
// file.
TEST_F(MessagesTest, FailuresGoToStandardErrorQuietOrNot) {
    for (int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        Options.quiet = quiet;
        Options.logmsgs = 1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        report_message("info\n");
        report_problem("Could not write %s: %s\n", "PSIDHave.txt", "no space left on device");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), quiet ? "" : "info\n");
        EXPECT_EQ(err, "Could not write PSIDHave.txt: no space left on device\n");
        close_message_log();
        EXPECT_EQ(read_file(root + "/start/PSIDMsgs.txt"),
                  "info\nCould not write PSIDHave.txt: no space left on device\n");
        remove((root + "/start/PSIDMsgs.txt").c_str());
    }
    Options.quiet = 0;
    Options.logmsgs = 0;
    ConsoleCapture console;
    console.start();
    report_message("Scanning ./*.sid\n");
    report_problem("Cannot open %s\n", "x.sid");
    report_message("\"12345678 y\",\n");
    EXPECT_EQ(console.take(), "Scanning ./*.sid\nCannot open x.sid\n\"12345678 y\",\n");
}

TEST_F(MessagesTest, LongMessageIsWrittenWhole) {
    std::string a(400, 'a'), b(400, 'b');
    Options.logmsgs = 1;
    testing::internal::CaptureStdout();
    report_message("File %s already exists (Original: %s)\n", a.c_str(), b.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    std::string want = "File " + a + " already exists (Original: " + b + ")\n";
    EXPECT_EQ(out, want);
    close_message_log();
    EXPECT_EQ(read_file(root + "/start/PSIDMsgs.txt"), want);
}

TEST_F(MessagesTest, NamesFoldersAndExtensions) {
    struct Case { const char* name; std::string where; } cases[] = {
        {"PSIDHave", root + "/start/PSIDHave.txt"},
        {"notes.txt", root + "/start/notes.txt"},
        {"a.txt.b", root + "/start/a.txt.b"},
        {"PSIDJournal.tsv", root + "/start/PSIDJournal.tsv"},
        // The records are opened in their own folder by their own module:
        // no name sends a file elsewhere.
        {"TidyPSID.db", root + "/start/TidyPSID.db.txt"},
    };
    for (const auto& c : cases) {
        FILE* f = open_output_file(c.name, "w");
        ASSERT_NE(f, nullptr) << c.name;
        fputs("x", f);
        fclose(f);
        EXPECT_TRUE(std::filesystem::exists(c.where)) << c.name;
    }
}

TEST_F(MessagesTest, RootStartFolderGetsNoSecondBackslash) {
    start_folder = program_path(root + "/start") + PathSeparator;
    FILE* f = open_output_file("PSIDMiss", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(std::filesystem::exists(root + "/start/PSIDMiss.txt"));
}

TEST_F(MessagesTest, UnwritableStartFolderFallsBackWithNotice) {
    start_folder = program_path(root + "/gone");  // cannot be written: it does not exist
    ConsoleCapture console;
    console.start();
    FILE* f = open_output_file("PSIDMiss", "w");
    std::string out = console.take();
    console.stop();
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(out, "Using default log: " + fb + "/PSIDMiss.txt\n");
    EXPECT_TRUE(std::filesystem::exists(fb + "/PSIDMiss.txt"));
    // Made for the user alone.
    EXPECT_EQ(std::filesystem::status(fb).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(MessagesTest, AFallbackFolderOtherUsersCanWriteIsNeverUsed) {
    // A list planted there by anyone is neither read nor written over.
    start_folder = program_path(root + "/gone");
    std::filesystem::create_directories(fb);
    chmod(fb.c_str(), 0777);
    write_file(fb + "/PSIDHave.txt", " You have 1 of ...\n\nplanted\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_output_file("PSIDHave", "r"), nullptr);
    EXPECT_EQ(open_output_file("PSIDHave", "w"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(fb + "/PSIDHave.txt"), " You have 1 of ...\n\nplanted\n");
}

TEST_F(MessagesTest, NoFolderAtAllGivesNothingAndNoMessage) {
    start_folder = program_path(root + "/gone");
    write_file(root + "/file", "");
    setenv("XDG_STATE_HOME", (root + "/file/state").c_str(), 1);  // cannot be made
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_output_file("PSIDMiss", "w"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MessagesTest, FallbackRefusesALinkPlantedInItsFolder) {
    start_folder = program_path(root + "/gone");
    write_file(root + "/victim", "keep");
    std::filesystem::create_directories(fb);
    chmod(fb.c_str(), 0700);
    std::filesystem::create_symlink(root + "/victim", fb + "/PSIDMiss.txt");
    testing::internal::CaptureStdout();
    FILE* f = open_output_file("PSIDMiss", "w");
    testing::internal::GetCapturedStdout();
    if (f) fclose(f);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(read_file(root + "/victim"), "keep");
}

TEST_F(MessagesTest, NoticeWhileOpeningTheLogIsNotLoggedInto) {
    // The message log itself falls back: its notice reaches the console only.
    start_folder = program_path(root + "/gone");
    Options.logmsgs = 1;
    ConsoleCapture console;
    console.start();
    report_message("hello\n");
    std::string out = console.take();
    console.stop();
    close_message_log();
    EXPECT_EQ(out, "Using default log: " + fb + "/PSIDMsgs.txt\nhello\n");
    EXPECT_EQ(read_file(fb + "/PSIDMsgs.txt"), "hello\n");
}

}  // namespace
