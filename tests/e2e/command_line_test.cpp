// The command line as collectors use it: which stream says what (quiet
// included), exit statuses, rule folders that would lead out of PSIDRen,
// names holding "\" on Linux, a complete standard output, standard
// output that cannot be written, and a folder named as a word (as a folder
// dropped on the program names it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A sorting rule's pattern that takes the tune of one entry: a piece of its
// name that is neither a comment's "#" nor holds the rule's ":".
std::string pattern_of(int entry) {
    std::string name = catalogue_name(entry);
    std::string piece = name.substr(1, 8);
    EXPECT_EQ(piece.find(':'), std::string::npos) << name;
    return piece;
}

// Each failure, under quiet: said on standard error with its exit status,
// and nothing on standard output.
TEST(FolderWord, AFolderGivenAsAWordIsTheStartFolder) {
    // Words as a folder dropped on the program brings them, and with mode
    // words; the run works in the folder named and nowhere else.
    struct Case {
        std::vector<std::string> words;
        bool listed;  // no mode word: a listing with sub-folders
    } cases[] = {
        {{"ABS"}, true},
        {{"ABS/"}, true},     // with a separator at the end
        {{"ABS\""}, true},   // the quote a last "\\" before the closing quote keeps
        {{"quiet", "ABS"}, true},
        {{"ABS", "scand"}, false},
        {{"--scand", "ABS"}, false},
        {{"../Tunes", "scand"}, false},
    };
    for (const Case& c : cases) {
        TidyRun run;
        run.write("Tunes/a.sid", tune(0, 1));
        run.write("Tunes/Deep/b.sid", tune(1, 2));
        run.write("Other/c.sid", tune(2, 3));
        const std::string folder = run.shown(run.work_dir + "/Tunes");
        std::vector<std::string> words;
        std::string what;
        for (std::string w : c.words) {
            what += w + " ";
            if (w.compare(0, 3, "ABS") == 0) w = folder + (w.size() > 3 && w[3] == '/' ? std::string(run.windows ? "\\" : "/") : w.substr(3));
            words.push_back(w);
        }
        RunResult r = run.run(words, "", 120, "Other");
        ASSERT_EQ(r.status, 0) << what << r.err;
        if (c.listed) {
            EXPECT_EQ(run.read("Tunes/PSIDHave.txt").find(" You have 2 of"), 0u) << what;
            const bool quiet = c.words[0] == "quiet";
            EXPECT_EQ(has(r.out, "Listed the tunes of " + folder + " and its sub-folders; nothing was moved"), !quiet)
                << what << r.out;
        } else {
            EXPECT_TRUE(run.exists("Tunes/PSIDScan.txt")) << what;
            EXPECT_FALSE(run.exists("Tunes/PSIDHave.txt")) << what;
            EXPECT_FALSE(has(r.out, "Listed the tunes")) << what;
        }
        EXPECT_TRUE(run.exists("Tunes/a.sid") && run.exists("Tunes/Deep/b.sid")) << what;
        for (const auto& [rel, bytes] : run.files())
            EXPECT_TRUE(rel.rfind("Tunes/", 0) == 0 || rel == "Other/c.sid") << what << ": " << rel;
    }
    // A file is no folder to work on.
    TidyRun run;
    run.write("Tunes/a.sid", tune(0, 1));
    RunResult r = run.run({run.shown(run.work_dir + "/Tunes/a.sid")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "is not a folder: TidyPSID works on a folder")) << r.err;
    EXPECT_FALSE(run.exists("Tunes/PSIDHave.txt"));
}

TEST(CommandLine, QuietNeverHidesAFailure) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int status;
        std::string said;
    } cases[] = {
        {"unknown word", {"quiet", "bogus"}, 2, "Option 'bogus' is unknown\n"},
        {"no mode", {"quiet"}, 2, "No mode chosen"},
        {"conflict", {"quiet", "scan", "list"}, 2, "'scan' and 'list' cannot be used together\n"},
        {"damaged archive", {"quiet", "scan"}, 0, "bad.zip is not a ZIP file\n"},
        {"rule leading out", {"quiet", "rename", "dirs"}, 0, "Rule \"x*:../out\" leads out of PSIDRen"},
        {"list that cannot be written", {"quiet", "list"}, 1, "Could not write "},
    };
    // No per-user folder to fall back on.
    RunSetup no_home;
    no_home.env["HOME"] = "/dev/null";
    for (const auto& c : cases) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        run.write("bad.zip", "not a zip at all");
        run.write_prog("TidyInfo.cfg", "[PSID]\nx*:../out\n");
        if (std::string(c.what) == "list that cannot be written") {
            if (windows_program()) continue;  // a folder in the way of a list: POSIX only here
            run.mkdir("PSIDMiss.txt");
        }
        RunResult r = run.run(c.words, no_home);
        EXPECT_EQ(r.status, c.status) << c.what << r.err;
        EXPECT_TRUE(has(r.err, c.said)) << c.what << ": " << r.err;
        // Under quiet only a walk's closing line of counts is information.
        const bool summary_only = r.out.rfind("Summary: ", 0) == 0 && std::count(r.out.begin(), r.out.end(), '\n') == 1;
        EXPECT_TRUE(r.out.empty() || summary_only) << c.what << r.out;
    }
}

TEST(CommandLine, AnotherRunWorkingIsSaidUnderQuiet) {
    if (windows_program()) GTEST_SKIP() << "the Windows program's lock is a named mutex";
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    int fd = open(run.work_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    RunResult r = run.run({"rename", "quiet"});
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "Another TidyPSID run is working in ")) << r.err;
    EXPECT_TRUE(run.exists("a.sid"));
    // A refused run writes no list.
    EXPECT_FALSE(run.exists("PSIDHave.txt") || run.exists("PSIDMiss.txt"));
}

// A word that moves or renames files is never guessed: exit 2, nothing
// touched; its spelled-out form, in any case or after "--", works.
TEST(CommandLine, SlipsOfWordsThatWouldChangeFilesAreUnknown) {
    for (const char* word : {"modes", "more", "mount", "run", "rank", "lost", "Renamed", "inplac3"}) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        auto before = run.files();
        RunResult r = run.run({word});
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_EQ(r.err.find(std::string("Option '") + word + "' is unknown"), 0u) << word << r.err;
        EXPECT_EQ(run.files(), before) << word;
    }
    for (const char* word : {"MOVE", "--move"}) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        RunResult r = run.run({word});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(run.exists("PSIDRen/a.sid")) << word;
    }
}

// A rule whose folder leads out of PSIDRen is refused by name and takes no
// tune; "/" and "\" both separate levels, on every system.
TEST(CommandLine, RuleFoldersStayInsidePSIDRen) {
    TidyRun run;
    run.mkdir("inner");
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(1, 2));
    std::string a = pattern_of(0), b = pattern_of(1);
    std::string cfg = "[PSID]\n" + a + ":..\\..\\escape\n" + a + ":/abs\n" + a + ":Games/A\n" + b + ":Demos\\B\n";
    run.write_prog("TidyInfo.cfg", cfg);
    RunResult r = run.run({"rename", "dirs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Rule \"" + a + ":..\\..\\escape\" leads out of PSIDRen")) << r.err;
    EXPECT_TRUE(has(r.err, "Rule \"" + a + ":/abs\" leads out of PSIDRen")) << r.err;
    // The refused rules took nothing: the next rule filed the tune.
    EXPECT_TRUE(run.exists("PSIDRen/Games/A/" + target_of(0, {}))) << r.out;
    EXPECT_TRUE(run.exists("PSIDRen/Demos/B/" + target_of(1, {}))) << r.out;
    EXPECT_FALSE(fs::exists(run.root + "/escape"));
    EXPECT_FALSE(fs::exists(run.work_dir + "/../escape"));
    EXPECT_FALSE(fs::exists(run.work_dir + "/PSIDRen/abs") && !fs::is_empty(run.work_dir + "/PSIDRen/abs"));
}

// On Linux "\" is an ordinary character of a name: such tunes and folders
// are found, read, filed and listed under their own names in every mode.
TEST(CommandLine, NamesHoldingABackslashAreOrdinaryNames) {
    if (windows_program()) GTEST_SKIP() << "\"\\\" separates folders on Windows";
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> after;  // files that must exist afterwards
    } cases[] = {
        {{"scand"}, {"back\\slash.sid", "dir\\x/in\\side.sid"}},
        {{"listd"}, {"back\\slash.sid", "dir\\x/in\\side.sid"}},
        {{"rename"}, {"PSIDRen/" + target_of(0, {}), "dir\\x/in\\side.sid"}},
        {{"move"}, {"PSIDRen/back\\slash.sid", "dir\\x/in\\side.sid"}},
        {{"inplace"}, {target_of(0, {}), "dir\\x/in\\side.sid"}},
        {{"rename", "dirs"}, {"PSIDRen/A/B/" + target_of(0, {})}},
    };
    for (const auto& c : cases) {
        std::string what = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
        TidyRun run;
        run.write("back\\slash.sid", tune(0, 1));
        run.write("dir\\x/in\\side.sid", tune(1, 2));
        // A folder name written with "\" in TidyInfo.cfg is two levels.
        run.write_prog("TidyInfo.cfg", "[PSID]\n" + pattern_of(0) + ":A\\B\n");
        RunResult r = run.run(c.words);
        EXPECT_EQ(r.status, 0) << what << r.err;
        EXPECT_FALSE(has(r.err, "Cannot open")) << what << r.err;
        for (const auto& f : c.after) EXPECT_TRUE(run.exists(f)) << what << ": " << f;
        if (c.words[0] == "scand") {
            std::string log = run.read("PSIDScan.txt");
            EXPECT_TRUE(has(log, " back\\slash\",\n")) << log;
            EXPECT_TRUE(has(log, " dir\\x/in\\side\",\n")) << log;
            EXPECT_TRUE(has(r.out, "Scanning ./dir\\x/*.sid\n")) << r.out;
        }
        if (c.words[0] == "listd") {
            EXPECT_TRUE(has(run.read("PSIDHave.txt"), " You have 2 of ")) << what;
        }
    }
}

// The whole of standard output of a filing run, line for line: the banner,
// the information text right after it, and every line of the run in order.
// The same run gives the same output every time, also several at once.
TEST(CommandLine, StandardOutputOfARunLineForLine) {
    if (windows_program()) GTEST_SKIP() << "the Windows program's information box is a window";
    auto prepare = [](TidyRun& run) {
        run.write("a.sid", tune(0, 1));
        run.write("b.sid", tune(1, 2));
        run.write("c.sid", tune(-5, 3));
        run.write_prog("TidyInfo.cfg", "[PSID]\n*:All\n");
    };
    TidyRun first;
    prepare(first);
    RunResult r = first.run({"rename", "dirs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = split_lines(r.out);
    std::vector<std::string> want_start = {
        "TidyPSID: C64 PSID/RSID collection organiser, by the TidyTools authors V 0.999.4 BETA",
        "Keeps your tunes named, sorted and counted - no file is ever lost.",
        "[TidyTools Info] TidyPSID (V0.999.4 BETA)",
        "Sorts, names and counts your C64 tunes.",
        "Every file is kept: nothing is ever lost.",
    };
    ASSERT_GT(lines.size(), want_start.size());
    for (size_t i = 0; i < want_start.size(); i++) EXPECT_EQ(lines[i], want_start[i]) << i;
    // Every line is whole: the information text never lands in another.
    for (const auto& line : lines) EXPECT_FALSE(line.find("[TidyTools Info]") != std::string::npos && line.find("[TidyTools") != 0) << line;
    EXPECT_TRUE(has(r.out, "\nScanning ./*.sid\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Creating All/")) << r.out;
    EXPECT_TRUE(has(r.out, "You have 2 of ")) << r.out;

    std::vector<RunResult> again(4);
    std::vector<std::unique_ptr<TidyRun>> runs;
    for (int i = 0; i < 4; i++) {
        runs.push_back(std::make_unique<TidyRun>());
        prepare(*runs.back());
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) threads.emplace_back([&, i] { again[i] = runs[i]->run({"rename", "dirs"}); });
    for (auto& t : threads) t.join();
    auto same_paths = [&](std::string text, const TidyRun& run) {
        // The runs differ only in their folders' names.
        for (size_t at; (at = text.find(run.root)) != std::string::npos;) text.replace(at, run.root.size(), "ROOT");
        return text;
    };
    for (int i = 0; i < 4; i++) EXPECT_EQ(same_paths(again[i].out, *runs[i]), same_paths(r.out, first)) << i;
}

// Standard output that cannot be written (a full device) is a failure:
// said on standard error, exit 1, for the export, a list on standard
// output and --help alike.
TEST(CommandLine, StandardOutputThatCannotBeWrittenIsAFailure) {
    if (windows_program() || access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    for (const char* words : {"mess_crcs", "--help", "audit", "scan"}) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        std::string cmd = "cd '" + run.work_dir + "' && HOME='" + run.home_dir + "' '" + run.prog_dir +
                          "/TidyPSID' " + words + " >/dev/full 2>'" + run.root + "/err'";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << words;
        EXPECT_EQ(WEXITSTATUS(status), 1) << words;
        std::string err = read_file(run.root + "/err");
        EXPECT_TRUE(has(err, "Could not write to standard output: no space left on device\n")) << words << err;
    }
}

}  // namespace
