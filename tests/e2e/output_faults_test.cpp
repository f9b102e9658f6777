// What the program writes about the tunes, and what it writes through, when
// the world is hostile: links and pipes under the names it uses, a full
// disk, a file size limit, a read-only file system, kills, and a second run
// at the same time. Nothing outside the collection is touched, nothing
// hangs, no list is left cut short, and every failure is said.
//
// The mount cases need a tmpfs the test can mount (as root); they skip with
// a message elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/filing_support.h"
#include "support/archive_fixtures.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The number a list's header gives ("You have N of ..."), and its names.
int header_count(const std::string& list) {
    size_t at = list.find(" of ");
    size_t from = list.rfind(' ', at - 1);
    return at == std::string::npos ? -1 : std::stoi(list.substr(from + 1, at - from - 1));
}
int name_lines(const std::string& list) {
    auto lines = split_lines(list);
    return lines.size() < 2 ? 0 : static_cast<int>(lines.size()) - 2;
}

// The entries the state file holds; -1 entries for anything but whole
// records of known CRCs after the right header.
std::set<int> state_entries(const std::string& db) {
    std::set<int> out;
    StateBytes read = parse_state_bytes(db);
    if (!read.fault.empty()) return {-1};
    for (uint32_t crc : read.crcs) {
        int found = -1;
        for (int i = 0; i < CatalogueSize && found < 0; i++)
            if (catalogue_crc(i) == crc) found = i;
        out.insert(found);
    }
    return out;
}

// A tmpfs mounted over a folder for the length of a test.
struct Tmpfs {
    std::string where;
    bool mounted = false;
    Tmpfs(const std::string& folder, const char* options) : where(folder) {
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
    }
    bool remount_read_only() {
        return mount("tmpfs", where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~Tmpfs() {
        if (mounted) umount2(where.c_str(), MNT_DETACH);
    }
};

// Fills the file system of a folder to the last byte.
void fill_up(const std::string& file) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string block(4096, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
}

// Twenty known tunes (entries 0 to 19), one of them twice.
const int TUNES = 20;
void twenty_tunes(TidyRun& run) {
    for (int i = 0; i < TUNES; i++) run.write("t" + std::to_string(i) + ".sid", tune(i, i));
    run.write("copy.sid", tune(3, 99));
}

}  // namespace

TEST(OutputFaults, LinksAndPipesUnderEveryNameArePassedOverAndNothingHangs) {
    if (windows_program()) GTEST_SKIP() << "links and pipes are Unix objects: wine shows a link as what it points to";
    ASSERT_GE(CatalogueSize, 4);
    struct Name {
        bool beside_program;
        std::string name;
        std::vector<std::string> words;
        bool named_in_output;  // the run says it passed it over
    };
    const std::vector<std::string> filing = {"rename", "changes", "logmsgs"};
    const std::vector<Name> names = {
        {false, "PSIDHave.txt", filing, true},    {false, "PSIDMiss.txt", filing, true},
        {false, "PSIDDupesG.txt", filing, true},  {false, "PSIDDupesL.txt", filing, true},
        {false, "PSIDLog.txt", filing, true},     {false, "PSIDMsgs.txt", filing, true},
        {false, "Tidy_ZIP.txt", filing, true},    {false, "PSIDScan.txt", {"scand"}, true},
        {false, "sub/_noscan.Tidy", {"scand"}, true},
        {false, "pipe.zip", filing, true},        {false, "pipe.gz", {"list"}, true},
        {false, "pipe.rar", {"scan"}, true},      {false, "pipe.sid", {"rename"}, true},
        {true, "TidyPSID.db", filing, true},      {true, "TidyPSID.db.log", filing, true},
        {true, "TidyInfo.cfg", filing, false},
    };
    for (const Name& n : names) {
        for (bool link : {true, false}) {
            std::string what = n.name + (link ? " as a link" : " as a pipe");
            TidyRun run;
            run.write("a.sid", tune(0, 1));
            run.write("b.sid", tune(0, 2));  // a copy: both duplicates lists
            run.write("bad.zip", "no archive at all");
            run.write("sub/c.sid", tune(1, 3));
            const std::string outside = run.root + "/outside.txt";
            write_file(outside, "keep");
            std::string path = (n.beside_program ? run.prog_dir : run.work_dir) + "/" + n.name;
            if (link)
                ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
            else
                ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            SpawnOptions opt;
            opt.timeout_s = 60;  // a hang guard, not a timing
            RunResult r = run.run(n.words, opt);
            EXPECT_FALSE(r.timed_out) << what;
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << r.err;
            EXPECT_EQ(read_file(outside), "keep") << what;
            if (link)
                EXPECT_EQ(fs::read_symlink(path), outside) << what;
            else
                EXPECT_TRUE(is_fifo(path)) << what;
            if (n.named_in_output) {
                std::string said = fs::path(n.name).filename().string() + " is " +
                                   (link ? "a symbolic link" : "not a regular file") + ", passed over\n";
                EXPECT_TRUE(has(r.err, said)) << what << "\n" << r.err;
            }
        }
    }
}

TEST(OutputFaults, FullDiskAndFileSizeLimitKeepTheOldListsWholeAndSaySo) {
    if (windows_program()) GTEST_SKIP() << "a file size limit ends wine itself";
    ASSERT_GE(CatalogueSize, TUNES);
    struct Case {
        const char* what;
        bool full_disk;  // else: a file size limit the missing list exceeds
        std::vector<std::string> words;
        const char* reason;
    } cases[] = {
        {"full disk", true, {"rename", "changes"}, "no space left on device"},
        {"full disk, nodb", true, {"rename", "nodb"}, "no space left on device"},
        {"file size limit", false, {"rename", "changes"}, "file size limit exceeded"},
    };
    for (const Case& c : cases) {
        TidyRun run;
        std::unique_ptr<Tmpfs> disk;
        if (c.full_disk) {
            disk = std::make_unique<Tmpfs>(run.work_dir, "size=8m");  // room for the lists of the whole catalogue once the filler goes
            if (!disk->mounted) {
                std::printf("[  SKIPPED ] %s: no tmpfs can be mounted here (mounting one needs root)\n", c.what);
                continue;
            }
        }
        twenty_tunes(run);
        run.write("PSIDHave.txt", " old have-list\n");
        run.write("PSIDMiss.txt", " old missing list\n");
        if (c.full_disk) fill_up(run.work_dir + "/filler");
        SpawnOptions opt;
        if (!c.full_disk) opt.file_size_limit = 64 * 1024;
        RunResult r = spawn_tidy(run, c.words, opt);

        // Never killed by the limit; the run says it failed, and why.
        EXPECT_EQ(r.status, 1) << c.what << r.err;
        EXPECT_TRUE(has(r.err, "Could not write ")) << c.what;
        EXPECT_TRUE(has(r.err, std::string("PSIDMiss.txt: ") + c.reason + ", the earlier file is kept")) << c.what
                                                                                                      << r.out;
        EXPECT_EQ(run.read("PSIDMiss.txt"), " old missing list\n") << c.what;
        std::string have = run.read("PSIDHave.txt");
        EXPECT_TRUE(have == " old have-list\n" || header_count(have) == name_lines(have)) << c.what;
        // A move is made only once its journal line is written: on a full
        // disk every tune stays where it was, and the run says why.
        if (c.full_disk) {
            EXPECT_EQ(count_paths(run.files(), "PSIDRen/"), 0) << c.what;
            EXPECT_TRUE(has(r.err, "Could not write PSIDJournal.tsv: no space left on device")) << c.what << r.err;
        } else {
            EXPECT_EQ(count_paths(run.files(), "PSIDRen/"), TUNES) << c.what;
        }
        for (const auto& f : run.files()) EXPECT_EQ(f.first.find(".new"), std::string::npos) << c.what << f.first;
        if (c.full_disk && std::find(c.words.begin(), c.words.end(), "nodb") != c.words.end()) {
            EXPECT_TRUE(has(r.err, "PSIDHave.txt: no space left on device")) << c.what;
            continue;
        }
        // The state beside the program holds every tune, and with room
        // again the next run lists them all.
        std::set<int> want;
        for (int i = 0; i < TUNES; i++) want.insert(i);
        EXPECT_EQ(state_entries(run.read_prog("TidyPSID.db")), want) << c.what;
        fs::remove(run.work_dir + "/filler");
        RunResult again = spawn_tidy(run, {"list"});
        EXPECT_EQ(again.status, 0) << c.what;
        EXPECT_EQ(header_count(run.read("PSIDHave.txt")), TUNES) << c.what;
        EXPECT_EQ(name_lines(run.read("PSIDMiss.txt")), CatalogueSize - TUNES) << c.what;
    }
}

TEST(OutputFaults, ReadOnlyFileSystemIsReportedAsSuch) {
    if (windows_program()) GTEST_SKIP() << "wine reports a read-only mount as access denied, not as a write-protected medium";
    ASSERT_GE(CatalogueSize, TUNES);
    for (const char* mode : {"inplace", "rename"}) {
        TidyRun run;
        Tmpfs disk(run.work_dir, "size=1m");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (mounting one needs root)";
        twenty_tunes(run);
        auto before = run.files();
        ASSERT_TRUE(disk.remount_read_only());
        RunResult r = spawn_tidy(run, {mode});
        EXPECT_EQ(run.files(), before) << mode;
        EXPECT_TRUE(has(r.err, "read-only file system")) << mode << r.err;
        EXPECT_FALSE(has(r.out, "already exists")) << mode;
        EXPECT_FALSE(has(r.out, "Error creating dir")) << mode;
        // Every tune is held all the same, and remembered.
        EXPECT_EQ(header_count(read_file(run.state_dir() + "/PSIDHave.txt")), TUNES) << mode;
        EXPECT_EQ(state_entries(run.read_prog("TidyPSID.db")).size(), static_cast<size_t>(TUNES)) << mode;
    }
}

TEST(OutputFaults, TunesFiledBeforeAKillAreRememberedByTheNextRun) {
    const int c = std::min(CatalogueSize - 1, 700);
    ASSERT_GE(c, 100);
    // Known tunes of c entries, each once and some twice, and some that are
    // no tunes: enough console output to stop the run at several points.
    auto make_tree = [&](TidyRun& run) {
        for (int i = 0; i < 1400; i++) {
            char name[32];
            snprintf(name, sizeof name, "f%05d.sid", i);
            run.write(name, i % 7 == 6 ? not_a_tune(i) : tune(i % c, i));
        }
    };
    std::set<int> all;
    for (int i = 0; i < 1400; i++)
        if (i % 7 != 6) all.insert(i % c);
    size_t total = 0;
    {
        TidyRun run;
        make_tree(run);
        total = spawn_tidy(run, {"rename", "changes"}).out.size();
    }
    ASSERT_GT(total, 150000u) << "too little output to stop the program part way";
    struct Stop {
        long at;
        std::vector<std::string> rerun;
    } stops[] = {
        {8192, {"rename"}},
        {static_cast<long>(total / 3), {"list"}},
        {static_cast<long>(total) - 100000, {"rename", "changes"}},
    };
    for (const Stop& s : stops) {
        std::string what = "killed after " + std::to_string(s.at) + " bytes, then " + s.rerun[0];
        TidyRun run;
        make_tree(run);
        // A state file from an earlier run, older than anything filed now.
        run.write_prog("TidyPSID.db", DB_HEADER + be32(catalogue_crc(c)));
        SpawnOptions stop;
        stop.kill_after_bytes = s.at;
        RunResult killed = spawn_tidy(run, {"rename", "changes"}, stop);
        ASSERT_EQ(killed.status, -1) << what << ": the program was not stopped part way";
        int filed = count_paths(run.files(), "PSIDRen/");
        ASSERT_GT(filed, 0) << what;

        // What a run killed while writing its lists would leave, and a file
        // of the user's that only looks like it.
        run.write("PSIDHave.txt.4321-0.new", "unfinished");
        run.write("PSIDMiss.txt.4321-1.new", "unfinished");
        run.write_prog("TidyPSID.db.4321-2.new", "unfinished");
        run.write("PSIDHave.txt.mine.new", "the user's");

        // The rerun walks only the start folder: what the killed run filed
        // into PSIDRen is known from its record alone.
        RunResult again = spawn_tidy(run, s.rerun);
        ASSERT_EQ(again.status, 0) << what;
        std::set<int> want = all;
        want.insert(c);
        std::string have = run.read("PSIDHave.txt");
        EXPECT_EQ(header_count(have), static_cast<int>(want.size())) << what;
        EXPECT_EQ(name_lines(have), static_cast<int>(want.size())) << what;
        EXPECT_EQ(state_entries(run.read_prog("TidyPSID.db")), want) << what;
        EXPECT_FALSE(run.prog_exists("TidyPSID.db.log")) << what << ": the record outlived the state file";
        EXPECT_FALSE(run.exists("PSIDHave.txt.4321-0.new")) << what;
        EXPECT_FALSE(run.exists("PSIDMiss.txt.4321-1.new")) << what;
        EXPECT_FALSE(run.prog_exists("TidyPSID.db.4321-2.new")) << what;
        EXPECT_EQ(run.read("PSIDHave.txt.mine.new"), "the user's") << what;
    }
}

TEST(OutputFaults, ResumedRunsKeepOneHeaderInTheRecordAndNoPhantomTunes) {
    // Three runs killed part way one after the other, each resuming the
    // record the last one left: one header, then the tunes, nothing else.
    const int c = std::min(CatalogueSize, 1200);
    ASSERT_GE(c, 600);
    TidyRun run;
    for (int i = 0; i < c; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%05d.sid", i);
        run.write(name, tune(i, i));
    }
    for (int k = 0; k < 3; k++) {
        SpawnOptions stop;
        stop.kill_after_bytes = 8192;
        RunResult killed = spawn_tidy(run, {"rename", "changes"}, stop);
        ASSERT_EQ(killed.status, -1) << "run " << k << " was not stopped part way";
    }
    std::string record = run.read_prog("TidyPSID.db.log");
    ASSERT_GT(record.size(), DB_HEADER.size());
    EXPECT_EQ(record.substr(0, 8), DB_HEADER);
    EXPECT_EQ(record.size() % 4, 0u);
    for (size_t at = 8; at + 8 <= record.size(); at += 4) EXPECT_NE(record.substr(at, 8), DB_HEADER) << "at " << at;
    // The records are as many as the tunes filed so far, and one more for
    // each kill that fell between a tune's record and its move.
    const size_t records = (record.size() - 8) / 4, filed = static_cast<size_t>(count_paths(run.files(), "PSIDRen/"));
    EXPECT_GE(records, filed);
    EXPECT_LE(records, filed + 3);

    RunResult again = spawn_tidy(run, {"list"});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_FALSE(has(again.out, "damaged")) << again.out;
    std::set<int> all;
    for (int i = 0; i < c; i++) all.insert(i);
    EXPECT_EQ(state_entries(run.read_prog("TidyPSID.db")), all);
    // No value of a header is kept as a tune the catalogue does not know.
    EXPECT_EQ(run.read_prog("TidyPSID.db").size(), 8 + 4 * static_cast<size_t>(c) + 4);  // and its checksum
}

TEST(OutputFaults, LeftoversOfKilledRunsAreRemovedWhereverTheyAre) {
    for (bool installed : {false, true}) {
        if (installed && windows_program()) continue;  // the Windows program keeps its state beside itself
        const char* what = installed ? "installed" : "portable";
        TidyRun run;
        std::string folder = records_folder(run, installed);
        run.write("a.sid", tune(0, 1));
        const char* gone_here[] = {"PSIDHave.txt.4321-0.new", "PSIDMiss.txt.4321-1.new", "PSIDDupesG.txt.9-9.new"};
        const char* gone_there[] = {"TidyPSID.db.4321-2.new", "TidyPSID.db.log.4321-3.new",
                                    "TidyPSID.db.places.4321-4.new", "PSIDHave.txt.4321-5.new"};
        for (const char* name : gone_here) run.write(name, "unfinished");
        for (const char* name : gone_there) write_file(folder + "/" + name, "unfinished");
        // Files of the user's that only look like leftovers.
        run.write("PSIDHave.txt.mine.new", "the user's");
        write_file(folder + "/TidyPSID.db.1-2.new.txt", "the user's");
        RunResult r = run.run({"scan"});
        ASSERT_EQ(r.status, 0) << what << r.out;
        for (const char* name : gone_here) EXPECT_FALSE(run.exists(name)) << what << " " << name;
        for (const char* name : gone_there) EXPECT_FALSE(fs::exists(folder + "/" + name)) << what << " " << name;
        EXPECT_EQ(run.read("PSIDHave.txt.mine.new"), "the user's") << what;
        EXPECT_EQ(read_file(folder + "/TidyPSID.db.1-2.new.txt"), "the user's") << what;
    }
}

TEST(OutputFaults, APortableCopyLeavesTheHomeFolderAlone) {
    if (windows_program()) GTEST_SKIP() << "the Windows program has no per-user folder of its own in the home folder";
    const std::vector<std::string> words[] = {{"scan"}, {"scand"}, {"list"}, {"listd"}, {"rename"},
                                              {"mess_crcs"}, {"audit"}, {"version"}};
    for (const auto& w : words) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        RunResult r = run.run(w);
        EXPECT_FALSE(r.timed_out) << w[0];
        EXPECT_FALSE(fs::exists(run.home_dir + "/.local")) << w[0] << r.out;
    }
}

TEST(OutputFaults, ASecondRunStopsBeforeItTouchesAnything) {
    if (windows_program())
        GTEST_SKIP() << "the Windows program's lock is a named mutex, which a test on this side cannot hold "
                        "(two of its runs at once are tested below)";
    ASSERT_GE(CatalogueSize, TUNES);
    for (bool program_folder : {false, true}) {
        const char* what = program_folder ? "program folder" : "start folder";
        TidyRun run;
        twenty_tunes(run);
        run.write_prog("TidyPSID.db", DB_HEADER);
        auto before = run.files();
        // The lock a running program holds on the folder.
        std::string folder = program_folder ? run.prog_dir : run.work_dir;
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        RunResult r = spawn_tidy(run, {"rename", "changes", "logmsgs"});
        close(fd);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_TRUE(has(r.err, "Another TidyPSID run is working in " + folder + ", stopping\n")) << what << r.err;
        EXPECT_EQ(run.files(), before) << what;
        EXPECT_EQ(run.read_prog("TidyPSID.db"), DB_HEADER) << what;
    }
}

TEST(OutputFaults, TwoRunsAtOnceLeaveWholeListsAndARecordOfEverything) {
    const int c = std::min(CatalogueSize, 600);
    ASSERT_GE(c, 100);
    // One start folder for both runs, then two start folders sharing the
    // program folder.
    for (bool shared_program_only : {false, true}) {
        const char* what = shared_program_only ? "one program folder" : "one start folder";
        TidyRun run;
        std::vector<std::string> folders =
            shared_program_only ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"", ""};
        std::set<int> in_folder[2];
        for (int k = 0; k < 2; k++) {
            if (k == 1 && !shared_program_only) break;
            for (int i = 0; i < 1200; i++) {
                int entry = k * (c / 2) + i % (c / 2);
                std::string name = (folders[k].empty() ? "" : folders[k] + "/") + "f" + std::to_string(i) + ".sid";
                run.write(name, tune(entry, i + k * 10000));
                in_folder[k].insert(entry);
            }
        }
        if (!shared_program_only) in_folder[1] = in_folder[0];
        RunResult results[2];
        SpawnOptions in_folder_of[2];
        for (int k = 0; k < 2; k++) in_folder_of[k].cwd = folders[k];
        std::thread second([&] { results[1] = spawn_tidy(run, {"rename", "changes"}, in_folder_of[1]); });
        results[0] = spawn_tidy(run, {"rename", "changes"}, in_folder_of[0]);
        second.join();
        int stopped = 0;
        for (const RunResult& r : results) {
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << r.err;
            if (r.status == 1) {
                stopped++;
                EXPECT_TRUE(has(r.err, "Another TidyPSID run is working in ")) << what;
            }
        }
        EXPECT_LT(stopped, 2) << what;
        // The state file is one run's whole file, never a mix.
        std::set<int> state = state_entries(run.read_prog("TidyPSID.db"));
        EXPECT_EQ(state.count(-1), 0u) << what;

        // Run again, one after the other: each folder's record is all of it.
        for (int k = 0; k < 2; k++) {
            if (k == 1 && !shared_program_only) break;
            SpawnOptions o;
            o.cwd = folders[k];
            RunResult r = spawn_tidy(run, {"rename"}, o);
            EXPECT_EQ(r.status, 0) << what;
            std::string have = run.read((folders[k].empty() ? "" : folders[k] + "/") + "PSIDHave.txt");
            EXPECT_EQ(header_count(have), name_lines(have)) << what;
            std::set<int> held = state_entries(run.read_prog("TidyPSID.db"));
            for (int e : in_folder[k]) EXPECT_EQ(held.count(e), 1u) << what << ": entry " << e << " forgotten";
        }
    }
}

TEST(OutputFaults, MultiGigabyteZipArchivesCostLittle) {
    ASSERT_GE(CatalogueSize, 2);
    TidyRun run;
    // 6 GiB of nothing under an archive's name, and a real archive whose
    // directory lies 3 GiB behind its one tune. Both sparse.
    const std::string tune_bytes = tune(1, 1);
    std::string zip = build_zip({{"t.sid", tune_bytes}});
    const size_t end_record = zip.size() - 22;
    uint32_t dir_offset = 0;
    for (int k = 3; k >= 0; k--) dir_offset = dir_offset << 8 | static_cast<unsigned char>(zip[end_record + 16 + k]);
    const uint32_t moved_to = 3u << 30;
    std::string tail = zip.substr(dir_offset);
    for (int k = 0; k < 4; k++) tail[tail.size() - 22 + 16 + k] = static_cast<char>(moved_to >> (8 * k));
    {
        std::string path = run.work_dir + "/real.zip";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, zip.data(), dir_offset, 0), static_cast<ssize_t>(dir_offset));
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), moved_to), static_cast<ssize_t>(tail.size()));
        close(fd);
        fd = open((run.work_dir + "/big.zip").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(truncate((run.work_dir + "/big.zip").c_str(), 6LL << 30), 0);
    }
    for (const char* mode : {"list", "rename"}) {
        SpawnOptions opt;
        opt.timeout_s = 120;  // a hang guard, not a timing
        RunResult r = spawn_tidy(run, {mode}, opt);
        ASSERT_FALSE(r.timed_out) << mode;
        EXPECT_EQ(r.status, 0) << mode << r.out;
        EXPECT_TRUE(has(r.err, "Error in zipfile big.zip\n")) << mode;
        EXPECT_EQ(header_count(run.read("PSIDHave.txt")), 1) << mode;
        // The sanitizers' shadow memory and wine's own are not the program's.
        if (!program_sanitized() && !windows_program()) {
            EXPECT_LT(r.peak_kib, 16 * 1024) << mode;
        }
    }
    EXPECT_TRUE(run.exists("PSIDRen/" + target_of(1, {}, ".zip")));
}
