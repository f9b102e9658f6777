// The Windows program and the program of this build, over the same tree in
// every mode, give the same console output and the same files, each in its
// system's forms (paths with "\\" and lists and logs with "\r\n" line ends on
// Windows, "/" and "\n" here), and a byte-identical state file; and each
// reads back what the other would have written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

// Known tunes under any names, a copy, an unknown tune, a file that is no
// tune, a sub-folder, a ZIP and a gzip file, a name outside every Western
// code page, and a sorting configuration.
void make_tree(TidyRun& run) {
    run.write("COMMANDO.SID", forge_tune(catalogue_crc(0), 1024, 1));
    run.write("monty.sid", forge_tune(catalogue_crc(1), 2048, 2));
    run.write("old/monty_copy.sid", forge_tune(catalogue_crc(1), 2048, 2));
    run.write("old/deeper/track01.sid", forge_tune(catalogue_crc(2), 1500, 3));
    run.write("mystery.sid", forge_tune(unknown_crc(1), 1024, 4));
    run.write("notes.sid", "not a tune at all");
    run.write("ninja.zip", build_zip({{"ninja.sid", forge_tune(catalogue_crc(3), 4000, 5)}}));
    run.write("wiz.sid.gz", gzip_bytes(forge_tune(catalogue_crc(4), 3000, 6)));
    run.write("\xce\xa3\xce\xb9\xce\xb4 \xe6\x97\xa5\xe6\x9c\xac.sid", forge_tune(catalogue_crc(5), 1024, 7));
    run.write(".hidden/skip.sid", forge_tune(catalogue_crc(6), 1024, 8));
    run.write_prog("TidyInfo.cfg", "[PSID]\r\nEXT=.sid\r\n*0123456789ABCDEFGHIJKLM:A-M\n*:N-Z\n");
}

// The Windows program's text as the Linux program shows it: paths with "/"
// (no name in these trees holds a "\\").
std::string as_linux_shows(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::map<std::string, std::string> as_linux_shows(std::map<std::string, std::string> files) {
    for (auto& f : files)
        if (f.first.size() > 4 && (f.first.compare(f.first.size() - 4, 4, ".txt") == 0 ||
                                   f.first.compare(f.first.size() - 4, 4, ".tsv") == 0))
            f.second = as_linux_shows(f.second);
    return files;
}

// The console output of a run with the run's own folder (which each
// program names where it looks for its state file) as "<run>". Started
// without a console of its own, as here, the Windows program prints the
// information text as the Linux one does: no line is left out.
std::string with_run_folder_as_placeholder(std::string text, const TidyRun& run) {
    const std::string folder = run.shown(run.root);
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 5))
        text.replace(at, folder.size(), "<run>");
    return text;
}

// The move journal stamps each line with the time of its change: two runs
// a second apart write different times, so the times are left out, and so
// is each line's own check, which covers the time and the paths as each
// system writes them.
std::map<std::string, std::string> without_journal_times(std::map<std::string, std::string> files) {
    auto journal = files.find("PSIDJournal.tsv");
    if (journal == files.end()) return files;
    std::string kept;
    for (const std::string& line : split_lines(journal->second)) {
        size_t first = line.find('\t'), second = first == std::string::npos ? first : line.find('\t', first + 1);
        std::string shown = second == std::string::npos ? line : line.substr(0, first + 1) + "<time>" + line.substr(second);
        // The ninth field of a line, the last.
        if (std::count(line.begin(), line.end(), '\t') == 8) shown = shown.substr(0, shown.rfind('\t') + 1) + "<check>";
        kept += shown + "\n";
    }
    journal->second = kept;
    return files;
}

// The same files with the same contents; a difference is shown by its
// first differing line (the lists run to tens of thousands of lines, too
// many to show whole).
void expect_same_files(const std::map<std::string, std::string>& here, const std::map<std::string, std::string>& win,
                       const std::string& what) {
    std::vector<std::string> here_names, win_names;
    for (const auto& f : here) here_names.push_back(f.first);
    for (const auto& f : win) win_names.push_back(f.first);
    EXPECT_EQ(here_names, win_names) << what;
    for (const auto& f : here) {
        auto other = win.find(f.first);
        if (other == win.end() || other->second == f.second) continue;
        std::vector<std::string> a = split_lines(f.second), b = split_lines(other->second);
        size_t line = 0;
        while (line < a.size() && line < b.size() && a[line] == b[line]) line++;
        ADD_FAILURE() << what << f.first << " differs at line " << line + 1 << ":\n  here:    "
                      << (line < a.size() ? a[line] : "(end)") << "\n  Windows: " << (line < b.size() ? b[line] : "(end)");
    }
}

// Every "\n" of a Windows text file stands after a "\r".
bool crlf_only(const std::string& text) {
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
}

TEST(WindowsSameResults, EveryModeGivesTheSameOutputFilesAndStateFile) {
    if (!windows_program()) GTEST_SKIP() << "runs when the Windows program is under test (TIDY_PROGRAM)";
    const std::vector<std::vector<std::string>> modes = {
        {"scand"}, {"scannewd"}, {"listd"}, {"rename", "dirs", "changes"}, {"move", "inplace", "logmsgs"},
        {"rename", "deep", "changes-"}};
    for (const auto& words : modes) {
        std::string what;
        for (const auto& w : words) what += w + " ";
        TidyRun here(TidyRun::Program::ThisBuild), win;
        make_tree(here);
        make_tree(win);
        // Two runs: the second one reads the first one's state file and lists.
        for (int pass = 0; pass < 2; pass++) {
            RunResult a = here.run(words), b = win.run(words);
            ASSERT_EQ(a.status, b.status) << what << pass;
            EXPECT_EQ(with_run_folder_as_placeholder(a.out, here),
                      as_linux_shows(with_run_folder_as_placeholder(b.out, win)))
                << what << pass;
            expect_same_files(without_journal_times(here.files()), without_journal_times(as_linux_shows(win.files())),
                              what + std::to_string(pass) + " ");  // .txt files line by line
            EXPECT_EQ(here.read_prog("TidyPSID.db"), win.read_prog("TidyPSID.db")) << what << pass;
            for (const auto& f : win.files()) {
                if (f.first.size() < 4 || f.first.compare(f.first.size() - 4, 4, ".txt") != 0) continue;
                EXPECT_TRUE(crlf_only(read_file(win.work_dir + "/" + f.first))) << f.first << " " << what;
            }
        }
    }
}

TEST(WindowsSameResults, EachReadsTheOthersStateFileAndHaveList) {
    if (!windows_program()) GTEST_SKIP() << "runs when the Windows program is under test (TIDY_PROGRAM)";
    TidyRun here(TidyRun::Program::ThisBuild), win;
    make_tree(here);
    make_tree(win);
    ASSERT_EQ(here.run({"listd"}).status, 0);
    ASSERT_EQ(win.run({"listd"}).status, 0);
    // Swap what each wrote: the state file and the have-list.
    std::string here_db = here.read_prog("TidyPSID.db"), win_db = win.read_prog("TidyPSID.db");
    std::string here_have = read_file(here.work_dir + "/PSIDHave.txt"), win_have = read_file(win.work_dir + "/PSIDHave.txt");
    here.write_prog("TidyPSID.db", win_db);
    win.write_prog("TidyPSID.db", here_db);
    here.write("PSIDHave.txt", win_have);
    win.write("PSIDHave.txt", here_have);
    RunResult a = here.run({"list"}), b = win.run({"list"});
    EXPECT_EQ(with_run_folder_as_placeholder(a.out, here), as_linux_shows(with_run_folder_as_placeholder(b.out, win)));
    expect_same_files(here.files(), as_linux_shows(win.files()), "");
    EXPECT_EQ(here.read_prog("TidyPSID.db"), win.read_prog("TidyPSID.db"));
}


// What a terminal shows of the text wine drew there: its escape sequences
// ("ESC [ ... letter") and carriage returns left out.
std::string terminal_text(const std::string& drawn) {
    std::string out;
    for (size_t i = 0; i < drawn.size(); i++) {
        if (drawn[i] == '\x1b' && i + 1 < drawn.size() && drawn[i + 1] == '[') {
            i += 2;
            while (i < drawn.size() && !(drawn[i] >= '@' && drawn[i] <= '~')) i++;
            continue;
        }
        if (drawn[i] != '\r') out += drawn[i];
    }
    return out;
}

// Names outside ASCII (Latin-1, Cyrillic, Japanese), on standard output
// and on standard error, show as they are in a console window and come as
// UTF-8 bytes when the streams are redirected; in a console they are
// characters of the console, never the bytes of their UTF-8 one by one.
TEST(WindowsSameResults, NamesShowAsTheyAreInAConsoleAndRedirected) {
    if (!windows_program()) GTEST_SKIP() << "runs when the Windows program is under test (TIDY_PROGRAM)";
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/script for a console under wine";
    const std::vector<std::string> names = {"Caf\xc3\xa9", "\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0",
                                            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};
    TidyRun run;
    for (size_t i = 0; i < names.size(); i++) run.write(names[i] + ".sid", forge_tune(unknown_crc(10 + i), 1024, 1));
    // A line the configuration reader cannot use is named on standard error.
    run.write_prog("TidyInfo.cfg", "[PSID]\r\n" + names[1] + "\r\n");

    RunResult redirected = run.run({"scan"});
    RunSetup in_console;
    in_console.wrapper = {std::string(TIDY_SOURCE_DIR) + "/tests/windows/in_console.sh"};
    RunResult console = run.run({"scan"}, in_console);
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    ASSERT_EQ(console.status, 0) << console.out << console.err;
    const std::string shown = terminal_text(console.out);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(redirected.out.find(" " + name + "\","), std::string::npos) << redirected.out;
        EXPECT_NE(shown.find(" " + name + "\","), std::string::npos) << shown;
    }
    const std::string problem = "Cannot interpret \"" + names[1] + "\"";
    EXPECT_NE(redirected.err.find(problem), std::string::npos) << redirected.err;
    EXPECT_NE(shown.find(problem), std::string::npos) << shown;
    // Each UTF-8 byte of "é" taken as a character of its own: "Ã©".
    EXPECT_EQ(shown.find("Caf\xc3\x83\xc2\xa9"), std::string::npos) << shown;
}

// The collection without the lists, logs and journal the runs write.
std::map<std::string, std::string> tunes_only(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();) {
        const std::string& name = it->first;
        bool output = name.find('/') == std::string::npos && name.size() > 4 &&
                      (name.compare(name.size() - 4, 4, ".txt") == 0 || name.compare(name.size() - 4, 4, ".tsv") == 0);
        it = output ? files.erase(it) : std::next(it);
    }
    return files;
}

// A collection filed by one system and undone by the other, as on a disk
// both use: every file back under its old name, the folders made gone.
TEST(WindowsSameResults, EachUndoesTheOthersJournal) {
    if (!windows_program()) GTEST_SKIP() << "runs when the Windows program is under test (TIDY_PROGRAM)";
    for (bool filed_on_windows : {true, false}) {
        TidyRun here(TidyRun::Program::ThisBuild), win;
        TidyRun& filer = filed_on_windows ? win : here;
        TidyRun& undoer = filed_on_windows ? here : win;
        make_tree(filer);
        auto before = tunes_only(filer.files());
        // Two runs: one into the rule folders, one in place.
        RunResult f = filer.run({"rename", "dirs"});
        ASSERT_EQ(f.status, 0) << f.err;
        before["LATE.SID"] = forge_tune(catalogue_crc(7), 1200, 9);
        filer.write("LATE.SID", before["LATE.SID"]);
        f = filer.run({"inplace"});
        ASSERT_EQ(f.status, 0) << f.err;
        ASSERT_NE(tunes_only(filer.files()), before);
        // The filed tree, journal and all, now lies before the other program.
        std::filesystem::remove_all(undoer.work_dir);
        std::filesystem::copy(filer.work_dir, undoer.work_dir, std::filesystem::copy_options::recursive);
        for (int run = 0; run < 2; run++) {
            RunResult u = undoer.run({"undo"});
            EXPECT_EQ(u.status, 0) << filed_on_windows << run << u.out << u.err;
        }
        EXPECT_EQ(tunes_only(undoer.files()), before) << filed_on_windows;
        EXPECT_FALSE(undoer.exists("PSIDRen")) << filed_on_windows;
    }
}

}  // namespace
