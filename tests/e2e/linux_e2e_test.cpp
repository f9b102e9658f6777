// The program as a Linux user meets it: exit statuses, --help and
// --version, words that name files or folders, export output, per-user folders, an
// installed copy, names for case-insensitive file systems.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

TEST(LinuxE2e, ExitStatusesForScripts) {
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"scan"}, 0},          {{"rename"}, 0},         {{"version"}, 0},
        {{}, 2},                {{"nonsense"}, 2},       {{"scan", "list"}, 2},
        {{"move", "inplace"}, 2}, {{"-x"}, 2},           {{"--renam"}, 2},
        {{"--rename"}, 0},
    };
    for (const auto& c : cases) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        RunResult r = run.run(c.words);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status) << (c.words.empty() ? "(none)" : c.words[0]) << r.out;
    }
}

TEST(LinuxE2e, HelpAndVersionWordsAnswerAtOnceOnStandardOutput) {
    for (const char* word : {"--help", "-h", "--version", "-V"}) {
        TidyRun run;
        RunSetup setup;
        setup.input = "";  // a pause would wait: stdin stays open
        setup.timeout_s = 20;
        RunResult r = run.run({word, "rename"}, setup);
        EXPECT_FALSE(r.timed_out) << word;
        bool help = word[1] == 'h' || word[2] == 'h';
        EXPECT_EQ(r.status, help ? 0 : 2) << word;  // --version with a mode is a conflict
        if (!help) continue;
        EXPECT_EQ(r.out.find("TidyPSID: "), 0u) << word;
        EXPECT_NE(r.out.find("\nUsage: TidyPSID MODE [OPTION...]"), std::string::npos) << word;
        EXPECT_EQ(r.out.find("Hit ENTER"), std::string::npos) << word;
        EXPECT_EQ(r.err, "") << word;
        EXPECT_TRUE(run.files().empty()) << word;
    }
    // --version is the version alone; the word version keeps the banner.
    for (const char* word : {"--version", "-V"}) {
        TidyRun run;
        RunResult r = run.run({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.out, "TidyPSID 0.999.4 BETA\n") << word;
    }
    TidyRun run;
    RunResult r = run.run({"VERSION"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(split_lines(r.out).size(), 2u);
    EXPECT_NE(r.out.find(" V 0.999.4 BETA\n"), std::string::npos);
}

// The version has one source, CMakeLists.txt; the man page's title line
// must name the version the program gives.
TEST(LinuxE2e, TheManPageNamesTheProgramsVersion) {
    TidyRun run;
    RunResult r = run.run({"--version"});
    ASSERT_EQ(r.status, 0);
    std::ifstream page(std::string(TIDY_SOURCE_DIR) + "/doc/TidyPSID.1");
    std::string title;
    ASSERT_TRUE(std::getline(page, title));
    EXPECT_NE(title.find("\"" + r.out.substr(0, r.out.size() - 1) + "\""), std::string::npos) << title;
}

// The usage text speaks of tunes, names the configuration as it is spelled,
// gives the exit statuses and every word the program knows.
TEST(LinuxE2e, HelpGivesEveryWordAndTheExitStatuses) {
    TidyRun run;
    RunResult r = run.run({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* word : {"rename", "move", "inplace", "moveit", "undo", "scan", "scand", "scannew", "scannewd",
                             "list", "listd", "audit", "audit1", "audit5", "audit+", "makecat", "mess_crcs",
                             "messcrc_raw", "version", "--version", "dirs", "preview", "-n", "--dry-run", "changes",
                             "changes-", "changesnew", "changesnew-", "quiet", "-q", "logmsgs", "deep", "sepX",
                             "nosep", "force63", "forcexbox", "nodb", "oldformat", "builtin", "config NAME", "--help"}) {
        const std::string w = word;
        bool found = false;
        for (size_t at = r.out.find(w); at != std::string::npos && !found; at = r.out.find(w, at + 1)) {
            auto edge = [](char c) { return !isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '+'; };
            found = (at == 0 || edge(r.out[at - 1])) && (at + w.size() == r.out.size() || edge(r.out[at + w.size()]));
        }
        EXPECT_TRUE(found) << word;
    }
    EXPECT_NE(r.out.find("Exit status: 0 done, 1 could not do its job, 2 usage error.\n"), std::string::npos);
    EXPECT_NE(r.out.find("TidyInfo.cfg"), std::string::npos);
    EXPECT_EQ(r.out.find("Tidyinfo.cfg"), std::string::npos);
    EXPECT_EQ(r.out.find("ROM"), std::string::npos);
    EXPECT_NE(r.out.find("moveit      Gather every tune"), std::string::npos);
}

TEST(LinuxE2e, AWordThatIsNoFolderOrCouldBeEitherIsRefusedBeforeAnythingIsTouched) {
    struct Case {
        std::vector<std::string> words;
        std::string says;
    } cases[] = {
        {{"a.sid"}, "'a.sid' is not a folder: TidyPSID works on a folder"},
        {{"dangling"}, "'dangling' is not a folder"},
        {{"scan", "Modland/m.sid"}, "'Modland/m.sid' is not a folder"},
        {{"rename"}, "'rename' is a word of TidyPSID and a folder here: write '--rename' for the word or "
                     "'./rename' for the folder"},
        {{"List"}, "'List' is a word of TidyPSID and a folder here: write '--list' for the word"},
        {{"Modland", "rename"}, "'rename' is a word of TidyPSID and a folder here"},
        {{"Modland", "./rename"}, "'./rename' is a second folder: TidyPSID works on one folder a run ('Modland' "
                                  "first)"},
    };
    for (const Case& c : cases) {
        TidyRun run;
        run.write("Modland/m.sid", tune(1, 2));
        run.write("a.sid", tune(0, 1));
        run.write("rename/r.sid", tune(2, 3));
        run.write("List/l.sid", tune(3, 4));
        symlink("nowhere", (run.work_dir + "/dangling").c_str());
        auto before = run.files();
        RunResult r = run.run(c.words);
        const std::string name = c.words.back();
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << name << r.err;
        EXPECT_EQ(run.files(), before) << name;
        EXPECT_FALSE(run.prog_exists("TidyPSID.db")) << name;
    }
    // Either way of saying which is meant works; a file named like a word
    // is no folder, so the word is the word; the name after "config" is a
    // section name.
    TidyRun run;
    run.write("rename/r.sid", tune(2, 3));
    run.write("scan", "a file of that name");
    run.write("a.sid", tune(0, 1));
    run.write("Modland/m.sid", tune(1, 2));
    EXPECT_EQ(run.run({"--rename", "preview"}).status, 0);
    EXPECT_EQ(run.run({"./rename"}).status, 0);
    EXPECT_TRUE(run.exists("rename/PSIDHave.txt"));
    EXPECT_EQ(run.run({"scan"}).status, 0);
    EXPECT_TRUE(run.exists("PSIDScan.txt"));
    EXPECT_EQ(run.run({"config", "Modland", "scan"}).status, 0);
    EXPECT_FALSE(run.exists("Modland/PSIDScan.txt"));
}

TEST(LinuxE2e, AFolderThatCannotBeEnteredFailsTheRun) {
    if (geteuid() == 0) GTEST_SKIP() << "root enters every folder";
    TidyRun run;
    run.write("Shut/a.sid", tune(0, 1));
    chmod((run.work_dir + "/Shut").c_str(), 0);
    RunResult r = run.run({"Shut"});
    chmod((run.work_dir + "/Shut").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot enter the folder 'Shut', so nothing was done"), std::string::npos) << r.err;
}

TEST(LinuxE2e, ExportWritesTheListAloneOnStandardOutput) {
    TidyRun run;
    RunResult r = run.run({"mess_crcs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("# This MESS CRC file"), 0u) << r.out.substr(0, 300);
    EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
    EXPECT_NE(r.err.find("Cannot open " + run.prog_dir + "/TidyInfo.cfg, Using Default Settings\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(split_lines(r.out).size(), static_cast<size_t>(CatalogueSize) + 5);
}

TEST(LinuxE2e, PathsAreShownAsTheSystemWritesThem) {
    TidyRun run;
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:All\\Tunes\n");
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(0, 2));
    RunResult r = run.run({"rename", "dirs"});
    EXPECT_EQ(r.status, 0);
    for (const std::string& line : std::vector<std::string>{"Scanning ./*.sid\n", "Creating All/Tunes/",
                                    "File PSIDRen/All/Tunes/" + target_of(0, {}) + " already exists",
                                    "Unable to open " + run.prog_dir + "/TidyPSID.db\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find('\\'), std::string::npos) << r.out;
}

// The per-user folders: XDG variables when set, else below HOME.
TEST(LinuxE2e, APlantedListInASharedFolderIsNeverRead) {
    // No state file, no have-list in the start folder, which cannot be
    // written: the fallback is the user's own folder, never the shared temp
    // folder where anyone may leave a list.
    TidyRun run;
    std::string shared = run.root + "/shared-tmp";
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    write_file(shared + "/PSIDHave.txt", " You have 1 of ...\n\n" + n(3) + "\n");
    run.write("a.sid", tune(0, 1));
    if (!lock_folder(run.work_dir)) GTEST_SKIP() << "cannot make a folder read-only here";
    RunSetup setup;
    setup.tmpdir = shared;
    setup.env["XDG_STATE_HOME"] = run.root + "/xdg-state";
    RunResult r = run.run({"list"}, setup);
    unlock_folder(run.work_dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string own = run.root + "/xdg-state/TidyPSID";
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
    EXPECT_NE(r.err.find("Using default log: " + own + "/PSIDHave.txt\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("You have 1 of "), std::string::npos) << r.out;
    EXPECT_EQ(read_file(own + "/PSIDHave.txt").substr(0, 12), " You have 1 ");
    EXPECT_EQ(read_file(shared + "/PSIDHave.txt"), " You have 1 of ...\n\n" + n(3) + "\n");
}

TEST(LinuxE2e, AListAnotherCollectionLeftInTheFallbackFolderIsNotAdopted) {
    // A fresh copy (no state file) in a folder of one tune: the per-user
    // folder holds a list of three, written for another start folder, or
    // by an older program that named none.
    ASSERT_GE(CatalogueSize, 5);
    const std::string names = n(2) + "\n" + n(3) + "\n" + n(4) + "\n";
    struct {
        const char* what;
        std::string header;
    } cases[] = {
        {"another folder's", " You have 3 of ...\n Start folder: /elsewhere/C64Music\n\n"},
        {"naming no folder", " You have 3 of ...\n\n"},
    };
    for (bool installed : {false, true}) {
        for (const auto& c : cases) {
            std::string what = std::string(c.what) + (installed ? ", installed" : ", portable");
            TidyRun run;
            records_folder(run, installed);
            write_file(run.state_dir() + "/PSIDHave.txt", c.header + names);
            run.write("a.sid", tune(0, 1));
            RunResult r = run.run({"list"});
            EXPECT_EQ(r.status, 0) << what << r.out;
            EXPECT_NE(r.out.find("You have 1 of "), std::string::npos) << what << r.out;
            // Said, on either stream.
            EXPECT_NE((r.out + r.err).find(run.state_dir() + "/PSIDHave.txt "), std::string::npos) << what << r.out;
            EXPECT_EQ(run.read("PSIDHave.txt").substr(0, 12), " You have 1 ") << what;
            EXPECT_EQ(read_file(run.state_dir() + "/PSIDHave.txt"), c.header + names) << what;
        }
    }
    // The list a start folder that cannot be written left there is its
    // own: the next run in that folder reads it back.
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(1, 2));
    if (!lock_folder(run.work_dir)) GTEST_SKIP() << "cannot make a folder read-only here";
    RunResult first = run.run({"list", "nodb"});
    unlock_folder(run.work_dir);
    fs::remove(run.work_dir + "/b.sid");
    ASSERT_TRUE(lock_folder(run.work_dir));
    RunResult again = run.run({"list", "nodb"});
    unlock_folder(run.work_dir);
    EXPECT_NE(first.out.find("You have 2 of "), std::string::npos) << first.out;
    EXPECT_NE(again.err.find("Using default log: " + run.state_dir() + "/PSIDHave.txt\n"), std::string::npos)
        << again.err;
    EXPECT_NE(again.out.find("You have 2 of "), std::string::npos) << again.out;
}

TEST(LinuxE2e, AProgramInAFolderItCannotWriteKeepsItsFilesInThePerUserFolders) {
    // Run as an unprivileged user from a program folder of root's: an
    // installed program. State below XDG_STATE_HOME (else HOME), the
    // configuration from XDG_CONFIG_HOME (else HOME/.config); a state file
    // and configuration beside the program are not looked at.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a program folder the user cannot write";
    struct Case {
        const char* what;
        bool xdg;
    } cases[] = {{"HOME", false}, {"XDG", true}};
    for (const auto& c : cases) {
        TidyRun run;
        run.write_prog("TidyPSID.db", DB_HEADER + be32(catalogue_crc(2)));
        run.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.nothing\n");
        run.write("a.sid", tune(0, 1));
        chmod(run.root.c_str(), 0755);
        chmod(run.work_dir.c_str(), 0777);
        chmod((run.work_dir + "/a.sid").c_str(), 0666);
        std::string state = run.state_dir(), config = run.home_dir + "/.config/TidyPSID";
        RunSetup setup;
        setup.as_nobody = true;
        if (c.xdg) {
            for (const char* d : {"/xdg-state", "/xdg-config/TidyPSID"}) fs::create_directories(run.root + d);
            chown((run.root + "/xdg-state").c_str(), 65534, 65534);
            setup.env["XDG_STATE_HOME"] = run.root + "/xdg-state";
            setup.env["XDG_CONFIG_HOME"] = run.root + "/xdg-config";
            state = run.root + "/xdg-state/TidyPSID";
            config = run.root + "/xdg-config/TidyPSID";
        }
        fs::create_directories(config);
        write_file(config + "/TidyInfo.cfg", "[PSID]\n*:Mine\n");
        RunResult r = run.run({"rename", "dirs"}, setup);
        EXPECT_EQ(r.status, 0) << c.what << r.out;
        EXPECT_NE(r.out.find("Using " + config + "/TidyInfo.cfg\n"), std::string::npos) << c.what << r.out;
        EXPECT_NE(r.out.find("Unable to open " + state + "/TidyPSID.db\n"), std::string::npos) << c.what;
        EXPECT_EQ(run.read("PSIDRen/Mine/" + target_of(0, {})), tune(0, 1)) << c.what;
        EXPECT_EQ(read_file(state + "/TidyPSID.db"), db_file({catalogue_crc(0)})) << c.what;
        EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all) << c.what;
        EXPECT_EQ(run.read_prog("TidyPSID.db"), DB_HEADER + be32(catalogue_crc(2))) << c.what;

        // The next run remembers, and says where from.
        RunResult again = run.run({"list"}, setup);
        EXPECT_NE(again.out.find("Found TidyPSID.db"), std::string::npos) << c.what << again.out;
        EXPECT_NE(again.out.find("You have 1 of "), std::string::npos) << c.what;
    }
}

// Installs the program with cmake into a fresh prefix; empty when that
// cannot be done here.
std::string install_into(const std::string& prefix) {
    std::string cmd = "cmake --install '" + std::string(TIDY_BINARY_DIR) + "' --prefix '" + prefix + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return prefix + "/bin/TidyPSID";
}

TEST(LinuxE2e, AnInstalledProgramFindsItsConfigurationAndKeepsStateOutOfItsFolder) {
    // Also as root: an installation is never a portable copy, so a root run
    // never writes into the installed program's folder.
    TidyRun run;
    std::string prefix = run.root + "/prefix";
    std::string program = install_into(prefix);
    if (program.empty()) GTEST_SKIP() << "cmake --install did not work here";
    EXPECT_TRUE(fs::exists(prefix + "/etc/TidyPSID/TidyInfo.cfg"));
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/TidyPSID.1"));
    // The harness runs the copy beside prog/: put the installed one there.
    fs::remove(run.prog_dir + "/TidyPSID");
    fs::remove(run.prog_dir);
    fs::create_directory_symlink(prefix + "/bin", run.prog_dir);
    run.write("a.sid", tune(0, 1));
    RunResult r = run.run({"rename", "dirs"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string config = fs::canonical(prefix + "/etc/TidyPSID/TidyInfo.cfg").string();
    EXPECT_NE(r.out.find("Using " + config + "\n"), std::string::npos) << r.out;
    // The example configuration sorts by first letter.
    std::string name = target_of(0, {});
    std::string letter(1, static_cast<char>(toupper(static_cast<unsigned char>(name[0]))));
    if (!isalpha(static_cast<unsigned char>(name[0]))) letter = isdigit(static_cast<unsigned char>(name[0])) ? "0-9" : "Other";
    EXPECT_EQ(run.read("PSIDRen/" + letter + "/" + name), tune(0, 1)) << r.out;
    EXPECT_TRUE(fs::exists(run.state_dir() + "/TidyPSID.db"));
    EXPECT_FALSE(fs::exists(prefix + "/bin/TidyPSID.db"));
    // The program's folder holds the two programs and nothing a run wrote.
    std::set<std::string> installed;
    for (const auto& e : fs::directory_iterator(prefix + "/bin")) installed.insert(e.path().filename().string());
    EXPECT_EQ(installed, (std::set<std::string>{"TidyPSID", "tidyarc"}));
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/tidyarc.1"));
    // The installed lister runs: without words it gives its usage, status 2.
    int usage = std::system(("'" + prefix + "/bin/tidyarc' >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2) << usage;
}

// Two catalogue entries whose names under the option differ only in letter
// case; {-1, -1} when the catalogue has none.
std::pair<int, int> case_only_pair(const char* word) {
    std::map<std::string, int> seen;
    for (int i = 0; i < CatalogueSize; i++) {
        std::string name = target_of(i, {word});
        std::string folded = name;
        for (char& ch : folded) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        auto [it, fresh] = seen.emplace(folded, i);
        if (!fresh && target_of(it->second, {word}) != name) return {it->second, i};
    }
    return {-1, -1};
}

TEST(LinuxE2e, NamesForCaseInsensitiveFileSystemsCollideWithoutRegardToCase) {
    for (const char* word : {"force63", "forcexbox"}) {
        auto [first, second] = case_only_pair(word);
        if (first < 0) {
            std::printf("no two names differ only in case under %s\n", word);  // force63, as it happens
            continue;
        }
        TidyRun run;
        run.write("a.sid", tune(first, 1));
        run.write("b.sid", tune(second, 2));
        RunResult r = run.run({"rename", word});
        EXPECT_EQ(r.status, 0) << word;
        auto files = run.files();
        int in_ren = 0, in_dupes = 0;
        for (const auto& [path, bytes] : files) {
            in_ren += path.rfind("PSIDRen/", 0) == 0;
            in_dupes += path.rfind("PSIDDupes/", 0) == 0;
        }
        EXPECT_EQ(in_ren, 1) << word;
        EXPECT_EQ(in_dupes, 1) << word;
        EXPECT_EQ(files["PSIDRen/" + target_of(first, {word})], tune(first, 1)) << word;
    }
}

}  // namespace

// The system calls of a list run grow with the folder it lists alone: what
// it holds is recorded in blocks (it moves nothing that a kill could lose),
// and the places of its tunes recorded elsewhere are not looked for on the
// disk; a tune held there too still counts two copies.
TEST(LinuxE2e, AListRunsSystemCallsGrowWithItsFolderAlone) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to count the system calls";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers make system calls of their own";
    constexpr int Tunes = 300;
    TidyRun run;
    for (int i = 0; i < Tunes; i++) {
        const std::string tune = forge_tune(catalogue_crc(i), 400);
        run.write("x/" + std::to_string(i) + ".sid", tune);
        run.write("y/" + std::to_string(i) + ".sid", tune);
    }
    const std::string trace = run.root + "/trace";
    auto traced_listd = [&](const char* folder, std::map<std::string, int>* calls) {
        RunSetup setup;
        setup.cwd = folder;
        setup.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=write,newfstatat"};
        RunResult r = run.run({"listd"}, setup);
        calls->clear();
        for (const std::string& line : split_lines(read_file(trace))) {
            const size_t open = line.find('('), start = line.find_first_not_of("0123456789 ");
            if (open != std::string::npos && start < open) (*calls)[line.substr(start, open - start)]++;
        }
        return r;
    };
    std::map<std::string, int> none, alone, remembered, ignored;
    // The lists of what is held and missed are written alike, in blocks.
    run.write("z/empty.txt", "");
    ASSERT_EQ(traced_listd("z", &none).status, 0);
    ASSERT_EQ(traced_listd("y", &alone).status, 0);
    EXPECT_LT(alone["write"], none["write"] + Tunes / 10);
    EXPECT_LT(alone["newfstatat"], Tunes);  // a tune's file is sized by its read, never looked at
    ASSERT_EQ(traced_listd("x", &ignored).status, 0);
    RunResult r = traced_listd("y", &remembered);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(remembered["newfstatat"], alone["newfstatat"] + Tunes / 10);
    const std::string dupes = run.read("y/PSIDDupesG.txt");
    EXPECT_EQ(dupes.rfind(std::to_string(Tunes) + " tunes are held in more than one copy", 0), 0u) << dupes.substr(0, 200);
}
