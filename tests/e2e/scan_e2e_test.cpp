// The scan modes end to end: the real program over trees of forged tunes,
// bad input of every kind, and the tune corpus.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "run/file_names.h"
#include "scan/identify.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"
#include "support/catalogue_choice.h"
#include "support/corpus.h"
#include "support/forge.h"
#include "support/harness.h"

namespace fs = std::filesystem;

static std::string line_for(uint32_t crc, const std::string& bare) { return "\"" + crc_text(crc) + " " + bare + "\","; }
// A line as the run's program writes it: its path with that system's separator.
static std::string shown_line(const TidyRun& run, const std::string& line) { return run.shown(line); }

// The scan log lines echoed on the console (they are the lines that begin
// with a double quote).
static std::vector<std::string> echoed_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& l : split_lines(out))
        if (!l.empty() && l[0] == '"') lines.push_back(l);
    return lines;
}

// Every entry below a folder with what identifies its state: the kind, the
// size, the permission bits, and the bytes of files up to 1 MiB. Links are
// not followed.
static std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        std::string path = it->path().string();
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string state = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode) && st.st_size <= (1 << 20) && (st.st_mode & 0400)) state += ":" + read_file(path);
        if (S_ISLNK(st.st_mode)) state += ":" + fs::read_symlink(it->path(), ec).string();
        out[path.substr(root.size() + 1)] = state;  // not fs::relative: it follows links
    }
    return out;
}

// The tree shared by the scan-word tests. Listing order (names compared
// without regard to case): .Hidden k1.sid notes.txt Skip Skip2 Sub u1.sid,
// and in Sub: Inner k2.sid u2.sid.
struct ScanTree {
    uint32_t k1 = catalogue_crc(0), k2 = catalogue_crc(1);
    uint32_t u1 = unknown_crc(1), u2 = unknown_crc(2), u3 = unknown_crc(3);

    void build(TidyRun& run) const {
        run.write("k1.sid", forge_tune(k1, 700));
        run.write("u1.sid", forge_tune(u1, 800));
        run.write("notes.txt", "not a tune\n");
        run.write(".Hidden/h.sid", forge_tune(unknown_crc(9), 400));
        run.write("Sub/k2.sid", forge_tune(k2, 900, 2));
        run.write("Sub/u2.sid", forge_tune(u2, 1000));
        run.write("Sub/Inner/u3.sid", forge_tune(u3, 1100));
        run.write("Skip/_noscan.Tidy", "");
        run.write("Skip/s.sid", forge_tune(unknown_crc(5), 400));
        run.write("Skip/Deeper/d.sid", forge_tune(unknown_crc(6), 400));
        run.write("Skip2/_noscan.TidyPSID", "");
        run.write("Skip2/s2.sid", forge_tune(unknown_crc(7), 400));
    }
};

TEST(ScanModes, EachWordWithAndWithoutDeep) {
    ScanTree t;
    struct Case { const char* word; bool deep; std::vector<std::string> want; } cases[] = {
        {"scan", false, {line_for(t.k1, "k1"), line_for(t.u1, "u1")}},
        {"scan", true, {line_for(t.k1, "k1"), line_for(t.u1, "u1")}},
        {"scannew", false, {line_for(t.u1, "u1")}},
        {"scannew", true, {line_for(t.k1, "k1"), line_for(t.u1, "u1")}},
        {"scand", false, {line_for(t.k1, "k1"), line_for(t.u3, "Sub/Inner/u3"), line_for(t.k2, "Sub/k2"), line_for(t.u2, "Sub/u2"), line_for(t.u1, "u1")}},
        {"scand", true, {line_for(t.k1, "k1"), line_for(t.u3, "Sub/Inner/u3"), line_for(t.k2, "Sub/k2"), line_for(t.u2, "Sub/u2"), line_for(t.u1, "u1")}},
        {"scannewd", false, {line_for(t.u3, "Sub/Inner/u3"), line_for(t.u2, "Sub/u2"), line_for(t.u1, "u1")}},
        {"scannewd", true, {line_for(t.k1, "k1"), line_for(t.u3, "Sub/Inner/u3"), line_for(t.k2, "Sub/k2"), line_for(t.u2, "Sub/u2"), line_for(t.u1, "u1")}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.deep ? " deep" : ""));
        TidyRun run;
        // Each line names its tune by its path from the start folder.
        for (std::string& line : c.want) line = shown_line(run, line);
        t.build(run);
        auto before = snapshot(run.work_dir);
        std::vector<std::string> args = {c.word};
        if (c.deep) args.push_back("deep");
        RunResult r = run.run(args);
        EXPECT_EQ(r.status, 0);
        // deep tells after each forged known tune's line what it is against
        // the release (the same tune CRC under another header).
        auto noted = [&](std::vector<std::string> lines) {
            for (std::string& l : lines) {
                size_t note = l.find(", // outdated header (title, author, released");
                const bool known = l.find("k1\",") != std::string::npos || l.find("k2\",") != std::string::npos;
                EXPECT_EQ(note != std::string::npos, c.deep && known) << l;
                if (note != std::string::npos) l.resize(note + 1);
            }
            return lines;
        };
        EXPECT_EQ(noted(split_lines(run.read("PSIDScan.txt"))), c.want);
        EXPECT_EQ(noted(echoed_lines(r.out)), c.want);

        // Nothing but the scan log is new; nothing else changed.
        auto after = snapshot(run.work_dir);
        after.erase("PSIDScan.txt");
        EXPECT_EQ(after, before);

        bool dirs = std::string(c.word).back() == 'd';
        auto scanning = [&](const std::string& folder) { return "Scanning " + run.shown(folder + "/*.sid") + "\n"; };
        auto skipping = [&](const char* folder) { return "Skipping " + run.shown(folder) + " (noscan file found)\n"; };
        std::string walk = scanning(".");
        // The files after a sub-folder come under their own folder's heading
        // again: k2 after Inner, u1 after Sub.
        if (dirs)
            walk += scanning("./Skip") + skipping("./Skip") + scanning("./Skip2") + skipping("./Skip2") +
                    scanning("./Sub") + scanning("./Sub/Inner") + scanning("./Sub") + scanning(".");
        // The walk's own lines, in order, without the tune lines between them.
        std::string seen;
        for (const auto& l : split_lines(r.out))
            if (l.rfind("Scanning ", 0) == 0 || l.rfind("Skipping ", 0) == 0) seen += l + "\n";
        EXPECT_EQ(seen, walk);
        EXPECT_EQ(r.out.find("Hidden"), std::string::npos);
        EXPECT_EQ(r.out.find("Deeper"), std::string::npos);
    }
}

TEST(ScanModes, ScanLogGrowsFromRunToRun) {
    TidyRun run;
    run.write("a.sid", forge_tune(unknown_crc(11), 500));
    run.run({"scan"});
    run.run({"scan", "quiet"});
    std::string line = line_for(unknown_crc(11), "a");
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")), (std::vector<std::string>{line, line}));
}

TEST(ScanModes, QuietKeepsTheConsoleClearButNotTheLog) {
    TidyRun run;
    run.write("a.sid", forge_tune(unknown_crc(12), 500));
    run.write("bad.sid", std::string(300, 'x'));
    RunResult r = run.run({"scan", "quiet", "logmsgs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("bad.sid"), std::string::npos);
    EXPECT_TRUE(echoed_lines(r.out).empty());
    std::string msgs = run.read("PSIDMsgs.txt");
    EXPECT_NE(msgs.find("NOT in Commodore 64 PSID Music Format --> bad.sid\n"), std::string::npos);
    EXPECT_NE(msgs.find(line_for(unknown_crc(12), "a") + "\n"), std::string::npos);
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")), std::vector<std::string>{line_for(unknown_crc(12), "a")});
}

TEST(ScanModes, ListModeWritesNoScanLog) {
    TidyRun run;
    run.write("a.sid", forge_tune(unknown_crc(13), 500));
    run.write("Sub/b.sid", forge_tune(catalogue_crc(2), 500));
    for (const char* word : {"list", "listd"}) {
        RunResult r = run.run({word});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(run.exists("PSIDScan.txt")) << word;
        EXPECT_TRUE(echoed_lines(r.out).empty()) << word;
    }
}

// --- bad input ----------------------------------------------------------------


// Against the Windows program the links are left out (wine shows a link as
// its target, so a link to "." would be an endless folder), and so are the
// names no Windows name can be (not UTF-8, or holding a '"'); its memory is
// wine's.
TEST(ScanBadInput, EachIsReportedOrPassedOverAndTheWalkGoesOn) {
    TidyRun run;
    const bool links = !run.windows;
    bool root = geteuid() == 0;
    run.write("empty.sid", "");
    run.write("s118.sid", std::string(118, 'P'));
    run.write("s212.sid", forge_tune(unknown_crc(20), 212));
    run.write("s66559.sid", forge_tune(unknown_crc(21), 66559));
    run.write("s66560.sid", forge_tune(unknown_crc(22), 66560));
    TuneSpec lower;
    lower.crc = unknown_crc(23);
    lower.magic = "psid";
    run.write("lower.sid", forge_tune(lower));
    TuneSpec rsid;
    rsid.crc = unknown_crc(24);
    rsid.magic = "RSID";
    rsid.offset_byte = 0x76;
    run.write("rsid118.sid", forge_tune(rsid));
    run.write("Unreadable.sid", forge_tune(unknown_crc(25), 400));
    run.write("Locked/l.sid", forge_tune(unknown_crc(26), 400));
    std::string odd = run.windows ? "a b [c] (d) 'e' {g} \xc3\xa9;&$x.sid" : "a b [c] (d) 'e' \"f\" {g} \xe9\xfc;&$x.sid";
    run.write(odd, forge_tune(catalogue_crc(4), 450));
    run.write(std::string("Odd [dir] ") + (run.windows ? "\xc3\xa4" : "\xe4") + "/t.sid", forge_tune(unknown_crc(27), 450));
    // Links: to the folder itself, to the parent, and two that point at
    // each other. None is a folder to the walk.
    run.mkdir("Links");
    if (links) {
        symlink(".", (run.work_dir + "/Links/self").c_str());
        symlink("..", (run.work_dir + "/Links/up.sid").c_str());
        symlink("l2.sid", (run.work_dir + "/Links/l1.sid").c_str());
        symlink("l1.sid", (run.work_dir + "/Links/l2.sid").c_str());
    }
    run.write("Links/real.sid", forge_tune(unknown_crc(28), 600));
    // A file past 4 GiB whose size has 300 in its low 32 bits (sparse).
    {
        FILE* f = fopen((run.work_dir + "/huge.sid").c_str(), "wb");
        ASSERT_TRUE(f);
        std::string tune = forge_tune(unknown_crc(29), 300);
        fwrite(tune.data(), 1, tune.size(), f);
        fclose(f);
        ASSERT_EQ(truncate((run.work_dir + "/huge.sid").c_str(), (1LL << 32) + 300), 0);
        // And one of 64 MiB, within 32 bits (sparse as well).
        FILE* g = fopen((run.work_dir + "/big.sid").c_str(), "wb");
        ASSERT_TRUE(g);
        fclose(g);
        ASSERT_EQ(truncate((run.work_dir + "/big.sid").c_str(), 64LL << 20), 0);
    }
    // A deep tree with a tune at its bottom.
    std::string deep;
    for (int i = 0; i < 30; i++) deep += std::string(90, static_cast<char>('a' + i % 26)) + "/";
    run.write(deep + "bottom.sid", forge_tune(unknown_crc(30), 500));
    run.write("zz_last.sid", forge_tune(unknown_crc(31), 500));
    if (!root) {
        chmod((run.work_dir + "/Unreadable.sid").c_str(), 0);
        chmod((run.work_dir + "/Locked").c_str(), 0);
    }
    auto before = snapshot(run.work_dir);

    RunResult r;
    TidyRun empty;
    long baseline_kib = peak_kib_of_run(empty, {"scand"}, {}, &r);
    long peak_kib = peak_kib_of_run(run, {"scand"}, {}, &r);
    EXPECT_EQ(r.status, root ? 0 : 1);  // a tune that cannot be opened fails the run
    // No file is ever loaded whole when its size is refused: the run needs
    // little more than one over an empty folder.
    ASSERT_GT(baseline_kib, 0);
    if (!run.windows) {
        EXPECT_LT(peak_kib - baseline_kib, 8 * 1024);
        if (!program_sanitized()) {  // the sanitizers' shadow memory is not the program's
            EXPECT_LT(peak_kib, 16 * 1024);
        }
    }
    std::printf("peak memory of the run: %ld KiB (empty folder: %ld KiB)\n", peak_kib, baseline_kib);

    std::vector<std::string> msgs = {
        "Unrecognized image size in empty.sid\n", "Unrecognized image size in s118.sid\n",
        "Unrecognized image size in s66560.sid\n", "Unrecognized image size in huge.sid\n",
        "Unrecognized image size in big.sid\n",
        "NOT in Commodore 64 PSID Music Format --> lower.sid\n",
        "NOT in Commodore 64 PSID Music Format --> rsid118.sid\n",
        "Scanning " + run.shown("./Locked/*.sid") + "\n",
    };
    if (links)
        for (const char* link : {"l1.sid", "l2.sid", "up.sid"}) msgs.push_back(std::string(link) + " is a symbolic link, passed over\n");
    for (const auto& msg : msgs) EXPECT_NE(r.out.find(msg), std::string::npos) << msg;
    if (!root) {
        EXPECT_NE(r.err.find("Cannot open Unreadable.sid\n"), std::string::npos);
    }

    std::vector<std::string> want = {
        shown_line(run, line_for(unknown_crc(27), std::string("Odd [dir] ") + (run.windows ? "\xc3\xa4" : "\xe4") + "/t")),
        line_for(catalogue_crc(4), odd.substr(0, odd.size() - 4)),
    };
    std::sort(want.begin(), want.end());
    std::vector<std::string> expected_all = {
        shown_line(run, line_for(unknown_crc(30), deep + "bottom")), shown_line(run, line_for(unknown_crc(28), "Links/real")),
        line_for(unknown_crc(20), "s212"),   line_for(unknown_crc(21), "s66559"),
        line_for(unknown_crc(31), "zz_last"),
    };
    if (root) {
        expected_all.push_back(line_for(unknown_crc(25), "Unreadable"));
        expected_all.push_back(shown_line(run, line_for(unknown_crc(26), "Locked/l")));
    }
    expected_all.insert(expected_all.end(), want.begin(), want.end());
    std::sort(expected_all.begin(), expected_all.end());
    std::vector<std::string> logged = split_lines(run.read("PSIDScan.txt"));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, expected_all);
    // The last file of the start folder was reached after all of the above.
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")).back(), line_for(unknown_crc(31), "zz_last"));

    auto after = snapshot(run.work_dir);
    after.erase("PSIDScan.txt");
    EXPECT_EQ(after, before);
}

// --- the sorting configuration's extension list --------------------------------
//
// These need the loader of TidyInfo.cfg; while it is absent (it then prints
// no notice for a missing file) they are skipped.

// A folder's listing is read whole before the walk takes a name of it, yet
// a folder of any size is listed in a few MiB: 40,000 names of 150 bytes
// (6 MB of names, and 40,000 places for the list run) cost a scan or a list
// run little more than an empty folder, and the tunes among them are found.
// A folder the walk cannot enter or list, or that is gone by the time the
// walk gets to it, is named and counted as an error; the walk goes on.
TEST(ScanBadInput, FoldersThatCannotBeWalkedAreNamedAndCounted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as an unprivileged user";
    TidyRun run;
    if (run.windows) GTEST_SKIP() << "needs an unprivileged user, which the Windows program under wine cannot be";
    run.write("a.sid", forge_tune(unknown_crc(40), 300));
    run.write("locked/b.sid", forge_tune(unknown_crc(41), 300));
    run.write("zgone/d.sid", forge_tune(unknown_crc(43), 300));
    chmod(run.root.c_str(), 0755);
    chmod(run.work_dir.c_str(), 0777);
    chmod((run.work_dir + "/a.sid").c_str(), 0644);
    chmod((run.work_dir + "/locked").c_str(), 0);
    RunSetup setup;
    setup.as_nobody = true;
    // The last folder vanishes between its listing and the walk's step into
    // it: its open fails as that of a folder removed meanwhile would.
    bool gone = access("/usr/bin/strace", X_OK) == 0 && !program_sanitized();
    if (gone) {
        const std::string trace = run.home_dir + "/trace";  // the unprivileged user's to write
        RunSetup traced = setup;
        traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=openat"};
        ASSERT_EQ(run.run({"scand"}, traced).status, 0);
        int n = 0, at = 0;
        for (const std::string& line : split_lines(read_file(trace))) {
            n++;
            if (line.find("\"zgone\"") != std::string::npos) at = n;
        }
        ASSERT_GT(at, 0);
        setup.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=openat", "-e",
                         "inject=openat:error=ENOENT:when=" + std::to_string(at)};
    }
    RunResult r = run.run({"scand"}, setup);
    chmod((run.work_dir + "/locked").c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Cannot enter " + run.shown("./locked") + ": the files in it are not looked at\n"),
              std::string::npos) << r.err;
    if (gone) {
        EXPECT_NE(r.err.find(run.shown("./zgone") + ": the files in it are not looked at\n"), std::string::npos) << r.err;
    }
    EXPECT_NE(r.out.find(", " + std::to_string(gone ? 2 : 1) + " errors, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(line_for(unknown_crc(40), "a")), std::string::npos) << r.out;
}

TEST(ScanBadInput, AFolderOfAnySizeIsListedInLittleMemory) {
    TidyRun run;
    if (run.windows) GTEST_SKIP() << "the peak memory is measured on Linux";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory is not the program's";
    const std::string padding(140, 'n');
    TidyRun few;  // the same tunes without the other names
    for (int i = 0; i < 40000; i++) {
        char number[16];
        snprintf(number, sizeof number, "%05d", i);
        // A tune every 1,000 names, the others not looked at.
        if (i % 1000 == 0) {
            run.write(padding + number + ".sid", forge_tune(catalogue_crc(i / 1000), 400));
            few.write(padding + number + ".sid", forge_tune(catalogue_crc(i / 1000), 400));
        } else {
            run.write(padding + number + ".txt", "");
        }
    }
    RunResult r;
    for (const char* mode : {"scand", "listd"}) {
        // What the mode costs over the tunes themselves (the lists of the
        // whole catalogue in listd) is the same whatever else the folder holds.
        long baseline_kib = peak_kib_of_run(few, {mode}, {}, &r);
        ASSERT_GT(baseline_kib, 0);
        long peak_kib = peak_kib_of_run(run, {mode}, {}, &r);
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_NE(r.out.find("40 files looked at, 40 tunes identified"), std::string::npos) << mode << r.out;
        EXPECT_LT(peak_kib - baseline_kib, 4 * 1024) << mode;
        // listd also reads the whole catalogue for its lists and the
        // history's records of the 40 tunes (each an outdated header).
        EXPECT_LT(peak_kib, (strcmp(mode, "listd") == 0 ? 20 : 16) * 1024) << mode;
        std::printf("%s: peak %ld KiB (the tunes alone: %ld KiB)\n", mode, peak_kib, baseline_kib);
    }
}

static bool config_loader_present() {
    TidyRun probe;
    return probe.run({"scan"}).out.find("Using Default Settings") != std::string::npos;
}

TEST(ScanExtensions, ConfiguredExtensionsChooseTheCandidates) {
    if (!config_loader_present()) GTEST_SKIP() << "the TidyInfo.cfg loader is not built in yet";
    TidyRun run;
    run.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.prg.MUS\n");
    run.write("a.sid", forge_tune(unknown_crc(40), 500));
    run.write("b.PRG", forge_tune(unknown_crc(41), 500));
    run.write("c.mus", forge_tune(unknown_crc(42), 500));
    RunResult r = run.run({"scand"});
    EXPECT_NE(r.out.find("Scanning " + run.shown("./*.prg.MUS") + "\n"), std::string::npos);
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")),
              (std::vector<std::string>{line_for(unknown_crc(41), "b"), line_for(unknown_crc(42), "c")}));
}

TEST(ScanExtensions, MultipartFilesAreJoinedInScanMode) {
    if (!config_loader_present()) GTEST_SKIP() << "the TidyInfo.cfg loader is not built in yet";
    TidyRun run;
    run.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.1\n");
    std::string first = forge_tune(unknown_crc(43), 2048);
    std::string second(1024, 'b'), third(512, 'h');
    third += std::string(2048, 'c');  // a copier header in front
    run.write("x.1", first);
    run.write("x.2", second);
    run.write("x.3", third);
    RunResult r = run.run({"scan", "quiet"});
    std::string joined = first + second + std::string(2048, 'c');
    EXPECT_EQ(run.read("x.smd"), joined);
    // The size lines reach the console even when quiet.
    EXPECT_NE(r.out.find("len: 1024\nlen: 2560\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Scanning Multipart"), std::string::npos);
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")), std::vector<std::string>{line_for(tune_crc_of(joined), "x")});
}

// --- the tune corpus -------------------------------------------------------------

// The corpus tunes as the walk finds them: plain .sid files below non-hidden
// folders, links not followed.
struct CorpusTune {
    std::string bare;  // path from the tree's top without its extension
    uint32_t crc;
};

static std::vector<CorpusTune> corpus_tunes(const std::string& dir, size_t* refused) {
    std::vector<CorpusTune> tunes;
    *refused = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        if (it->is_directory() && !it->is_symlink()) {
            if (name[0] == '.') it.disable_recursion_pending();
            continue;
        }
        if (!has_extension(".sid", name.c_str())) continue;
        std::string bytes = read_file(it->path().string());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < MIN_IMAGE_SIZE || bytes.size() > MAX_IMAGE_SIZE ||
            !has_tune_magic(b, static_cast<uint32_t>(bytes.size())) || !tune_size_accepted(b, bytes.size())) {
            ++*refused;
            continue;
        }
        std::string path = it->path().lexically_relative(dir).generic_string();
        tunes.push_back({path.substr(0, path.find_last_of('.')), tune_crc(b, static_cast<uint32_t>(bytes.size()))});
    }
    return tunes;
}

// A copy of the corpus tree in the run's start folder: hard links when the
// file system allows, else a plain copy. The scan modes only read it.
static void place_corpus(const std::string& corpus, TidyRun& run) {
    fs::remove(run.work_dir);
    std::string cmd = "cp -al '" + corpus + "' '" + run.work_dir + "' 2>/dev/null || cp -r '" + corpus + "' '" +
                      run.work_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

static std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(ScanCorpus, ScannewdLogsExactlyTheTunesTheCatalogueLacks) {
    SKIP_WITHOUT_CORPUS(corpus);
    use_release_catalogue_for_test(43);  // the corpus's own release
    size_t refused = 0;
    std::vector<CorpusTune> tunes = corpus_tunes(corpus, &refused);
    std::vector<std::string> want;
    for (const auto& t : tunes)
        if (find_entry_by_crc_text(crc_text(t.crc).c_str()) < 0) want.push_back(line_for(t.crc, t.bare));
    std::sort(want.begin(), want.end());

    TidyRun run;
    place_corpus(corpus, run);
    RunResult r = run.run({"release43", "scannewd"}, "", 600);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sorted_lines(run.read("PSIDScan.txt")), want);
    std::printf("corpus: %zu tunes, %zu refused, %zu not in the catalogue\n", tunes.size(), refused, want.size());
}

TEST(ScanCorpus, ScandLogsEveryTuneOnce) {
    SKIP_WITHOUT_CORPUS(corpus);
    size_t refused = 0;
    std::vector<CorpusTune> tunes = corpus_tunes(corpus, &refused);
    std::vector<std::string> want;
    for (const auto& t : tunes) want.push_back(line_for(t.crc, t.bare));
    std::sort(want.begin(), want.end());

    TidyRun run;
    place_corpus(corpus, run);
    RunResult r = run.run({"scand"}, "", 600);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sorted_lines(run.read("PSIDScan.txt")), want);
    size_t size_refusals = 0;
    for (const auto& l : split_lines(r.out))
        if (l.rfind("Unrecognized image size in ", 0) == 0 || l.rfind("NOT in ", 0) == 0) size_refusals++;
    EXPECT_EQ(size_refusals, refused);
}
