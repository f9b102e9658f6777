// Faults around the filing run: folders that cannot be written, damaged or
// foreign state files, have-lists out of order.
//
// The read-only cases run the program as an unprivileged user when the tests
// run as root (root writes into read-only folders all the same).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;


// Opens the run's folders to the unprivileged user; `work_mode` and
// `prog_mode` then decide what it may write. The program folder is the
// user's own (a folder other users can write is never a portable copy's).
// Returns the per-user folder, where the lists of an unwritable start folder
// go.
static std::string open_up(TidyRun& run, mode_t work_mode, mode_t prog_mode) {
    chmod(run.root.c_str(), 0755);
    for (auto& e : fs::recursive_directory_iterator(run.work_dir))
        chmod(e.path().c_str(), e.is_directory() ? work_mode : 0644);
    chmod(run.work_dir.c_str(), work_mode);
    if (geteuid() == 0 && chown(run.prog_dir.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    chmod(run.prog_dir.c_str(), prog_mode);
    return run.state_dir();
}

TEST(FilingFaults, ReadOnlyCollectionLosesNothingAndListsGoToTheFallback) {
    if (windows_program()) GTEST_SKIP() << "needs an unprivileged user, which the Windows program under wine cannot be";
    ASSERT_GE(CatalogueSize, 4);
    for (const char* mode : {"rename", "inplace", "move"}) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        run.write("b.sid", tune(1, 2));
        run.write("c.sid", tune(1, 3));
        auto before = run.files();
        SpawnOptions opt;
        opt.as_nobody = true;
        std::string fallback = open_up(run, 0555, 0755);
        RunResult r = spawn_tidy(run, {mode}, opt);
        // Nothing could be filed: said with the reason, and the run failed.
        EXPECT_EQ(r.status, 1) << mode << r.err;
        EXPECT_EQ(run.files(), before) << mode;
        EXPECT_FALSE(has(r.out, "already exists")) << mode << r.out;
        EXPECT_TRUE(has(r.err, "permission denied")) << mode << r.err;
        EXPECT_TRUE(has(r.err, "Using default log: ")) << mode;
        // Every tune found is held, though none could be moved.
        EXPECT_EQ(read_file(fallback + "/PSIDHave.txt").substr(0, 12), " You have 2 ") << mode;
        // Found twice, neither moved: listed where each stays, no duplicate.
        EXPECT_EQ(read_file(fallback + "/PSIDDupesL.txt"),
                  "0 duplicates of 1 tune (this session)\n\n" + n(1) + " [2 copies]\n  b.sid\n  c.sid\n")
            << mode;
        EXPECT_EQ(run.read_prog("TidyPSID.db"), db_file({catalogue_crc(0), catalogue_crc(1)})) << mode;
    }
}

TEST(FilingFaults, ReadOnlyPortableCopyReadsTheStateBesideItAndMergesBothOnceWritable) {
    if (windows_program()) GTEST_SKIP() << "needs an unprivileged user, which the Windows program under wine cannot be";
    // A portable copy whose folder became read-only: the state beside it is
    // read, the new state goes to the per-user folder, and the run says so.
    ASSERT_GE(CatalogueSize, 4);
    TidyRun run;
    const std::string old = DB_HEADER + be32(catalogue_crc(2));
    run.write_prog("TidyPSID.db", old);
    run.write("a.sid", tune(0, 1));
    SpawnOptions opt;
    opt.as_nobody = true;
    std::string state = open_up(run, 0777, 0555);
    RunResult r = spawn_tidy(run, {"rename"}, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, run.prog_dir + "/ cannot be written: TidyPSID.db is saved in " + state + "/\n")) << r.out;
    EXPECT_EQ(run.read_prog("TidyPSID.db"), old);
    EXPECT_EQ(read_file(state + "/TidyPSID.db"), db_file({catalogue_crc(0), catalogue_crc(2)}));
    EXPECT_EQ(run.read("PSIDHave.txt").substr(0, 12), " You have 2 ");
    EXPECT_EQ(run.read("PSIDRen/" + target_of(0, {})), tune(0, 1));

    // Writable again: both are read, nothing saved meanwhile is forgotten.
    chmod(run.prog_dir.c_str(), 0755);
    run.write("b.sid", tune(1, 2));
    chmod((run.work_dir + "/b.sid").c_str(), 0666);
    RunResult again = spawn_tidy(run, {"rename"}, opt);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.out, "Also read " + state + "/TidyPSID.db: merged\n")) << again.out;
    EXPECT_FALSE(has(again.out, "cannot be written")) << again.out;
    EXPECT_EQ(run.read_prog("TidyPSID.db"),
              db_file({catalogue_crc(0), catalogue_crc(1), catalogue_crc(2)}));
    EXPECT_EQ(run.read("PSIDHave.txt").substr(0, 12), " You have 3 ");
}

TEST(FilingFaults, UnwritableStateFolderKeepsTheOldStateFileAndTheNextRunReadsTheNewerHaveList) {
    if (windows_program()) GTEST_SKIP() << "needs an unprivileged user and a per-user state folder, which the Windows program does not use";
    ASSERT_GE(CatalogueSize, 4);
    TidyRun run;
    const std::string old = DB_HEADER + be32(catalogue_crc(2));
    // An installed program whose per-user folder the user has made read-only.
    std::string state = run.state_dir();
    write_file(state + "/TidyPSID.db", old);
    // Older than anything this run writes.
    struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (state + "/TidyPSID.db").c_str(), past, 0);
    chmod(state.c_str(), 0500);
    run.write("a.sid", tune(0, 1));
    SpawnOptions opt;
    opt.as_nobody = true;
    open_up(run, 0777, 0555);
    RunResult r = spawn_tidy(run, {"rename"}, opt);
    // The state could not be saved: said so, and the run failed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Could not write TidyPSID.db: permission denied")) << r.err;
    EXPECT_EQ(read_file(state + "/TidyPSID.db"), old);
    EXPECT_EQ(fs::directory_iterator(state)->path().filename(), "TidyPSID.db");
    // The have-list still tells the whole story of this run.
    const std::string have = " You have 2 of " + std::to_string(CatalogueSize) +
                             " known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n" + n(0) + "\n" + n(2) + "\n";
    EXPECT_EQ(run.read("PSIDHave.txt"), have);
    EXPECT_EQ(run.read("PSIDRen/" + target_of(0, {})), tune(0, 1));

    // The next run prefers the newer have-list to the stale state file.
    RunResult again = spawn_tidy(run, {"list"}, opt);
    EXPECT_TRUE(has(again.out, "PSIDHave.txt is newer than TidyPSID.db, reading both\n")) << again.out;
    EXPECT_EQ(run.read("PSIDHave.txt"), have);
}

static std::string flip(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST(FilingFaults, DamagedRecordsAreKeptAsideAndEveryTuneReadFromThemIsKept) {
    ASSERT_GE(CatalogueSize, 12);
    const std::string have_list = " You have 2 of ...\n\n" + n(3) + "\n" + n(6) + "\r\n";
    const std::string old_record_header = DB_HEADER;  // written again by each resumed run of old
    struct {
        const char* what;
        const char* file;
        std::string bytes;
        std::string fault;           // empty: read whole, nothing said
        std::vector<int> want_held;  // besides the tune found in the run (entry 0)
        std::string want_kept = "";  // CRCs the catalogue does not know, kept after the others
    } cases[] = {
        {"state: empty", "TidyPSID.db", "", "it is empty", {3, 6}},
        {"state: short", "TidyPSID.db", "TID", "its header is not a state file's", {3, 6}},
        {"state: a flipped byte in the header", "TidyPSID.db",
         std::string("TIDY\0\0\0\x1c", 8) + be32(catalogue_crc(5)) + be32(unknown_crc(4)),
         "its header is not a state file's", {3, 5, 6}},
        {"state: last record cut short", "TidyPSID.db", DB_HEADER + be32(catalogue_crc(7)) + std::string("\x12\x34", 2),
         "its last record is cut short", {3, 6, 7}},
        {"state: out of order and unknown", "TidyPSID.db",
         DB_HEADER + be32(catalogue_crc(7)) + be32(unknown_crc(9)) + be32(catalogue_crc(4)), "", {4, 7},
         be32(unknown_crc(9))},
        {"state: header only", "TidyPSID.db", DB_HEADER, "", {}},
        // Written with its checksum, as now: any changed byte is found, and
        // the values it holds that the catalogue does not know are not kept.
        {"state: a flipped byte in a record", "TidyPSID.db",
         flip(db_file({catalogue_crc(5), unknown_crc(4)}), 13),
         "its records do not match its checksum (bytes changed in it)", {3, 5, 6}},
        {"state: NULs in it", "TidyPSID.db",
         db_file({catalogue_crc(5)}).insert(12, std::string(200, '\0')),
         "its records do not match its checksum (bytes changed in it)", {3, 5, 6}},
        {"state: junk appended", "TidyPSID.db", db_file({catalogue_crc(5), unknown_crc(4)}) + "junk",
         "its records do not match its checksum (bytes changed in it)", {3, 5, 6}},
        {"filing record: headers of resumed runs", "TidyPSID.db.log",
         DB_HEADER + be32(catalogue_crc(8)) + old_record_header + be32(catalogue_crc(9)) + old_record_header,
         "it holds 2 more headers", {3, 6, 8, 9}},
        {"filing record: last record cut short", "TidyPSID.db.log", DB_HEADER + be32(catalogue_crc(10)) + "\x01",
         "its last record is cut short", {3, 6, 10}},
        {"filing record: no header", "TidyPSID.db.log", "garbage!" + be32(catalogue_crc(11)),
         "its header is not a state file's", {3, 6, 11}},
    };
    for (bool installed : {false, true}) {
        if (installed && windows_program()) continue;  // the Windows program keeps its state beside itself
        for (const auto& c : cases) {
            std::string what = std::string(c.what) + (installed ? ", installed" : ", portable");
            TidyRun run;
            std::string folder = records_folder(run, installed);
            write_file(folder + "/" + c.file, c.bytes);
            run.write("PSIDHave.txt", have_list);
            run.write("a.sid", tune(0, 1));
            // A run that saves no state first: what it read is kept all the same.
            RunResult scan = run.run({"scan"});
            EXPECT_EQ(scan.status, c.fault.empty() ? 0 : 1) << what;
            std::string path = folder + "/" + c.file;
            if (!c.fault.empty()) {
                EXPECT_TRUE(has(scan.out + scan.err, run.shown(path) + " is damaged (" + c.fault + "): kept as " +
                                                         run.shown(path) + ".damaged-1, "))
                    << what << scan.out;
                EXPECT_EQ(read_file(path + ".damaged-1"), c.bytes) << what;
            } else {
                EXPECT_FALSE(has(scan.out + scan.err, "damaged")) << what;
            }
            RunResult list = run.run({"list"});
            EXPECT_EQ(list.status, 0) << what;
            std::vector<uint32_t> want = {catalogue_crc(0)};
            std::vector<int> held = c.want_held;
            std::sort(held.begin(), held.end());
            for (int e : held) want.push_back(catalogue_crc(e));
            for (size_t at = 0; at + 4 <= c.want_kept.size(); at += 4)
                want.push_back(parse_state_bytes(DB_HEADER + c.want_kept.substr(at, 4)).crcs.at(0));
            EXPECT_EQ(read_file(folder + "/TidyPSID.db"), db_file(want)) << what;  // rewritten whole
            EXPECT_FALSE(fs::exists(folder + "/TidyPSID.db.log")) << what;
            // The damaged file is said once: the next run finds clean records.
            EXPECT_FALSE(has(list.out + list.err, "damaged")) << what;
        }
    }
}

// The places file: damaged, it is said and kept aside by every run, and
// what could be read of it still counts in a run that writes it again;
// whole and large, a run that does not write it reads it through in no
// more memory than an empty one needs, and leaves it as it is.
TEST(FilingFaults, PlacesFileDamagedOrLarge) {
    ASSERT_GE(CatalogueSize, 4);
    for (const char* mode : {"scand", "listd"}) {
        TidyRun run;
        run.write("x/t.sid", tune(3, 5));
        run.write("y/t.sid", tune(3, 6));
        ASSERT_EQ(run.run({"listd"}, "", 120, "x").status, 0) << mode;
        const std::string places = run.prog_dir + "/TidyPSID.db.places";
        const std::string whole = read_file(places);
        ASSERT_GT(whole.size(), 8u) << mode;
        const std::string cut = whole + std::string("\0\0\0\x01\0\0", 6);  // a record cut in its length
        write_file(places, cut);
        RunResult r = run.run({mode}, "", 120, "y");
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_TRUE(has(r.err, run.shown(places) + " is damaged (its last record is cut short): kept as " +
                                   run.shown(places) + ".damaged-1\n"))
            << mode << r.err;
        EXPECT_EQ(read_file(places + ".damaged-1"), cut) << mode;
        if (mode == std::string("scand")) {
            EXPECT_FALSE(std::filesystem::exists(places)) << mode;
        } else {
            // The copy held before, outside this start folder, by its full path.
            EXPECT_TRUE(has(run.read("y/PSIDDupesG.txt"),
                            n(3) + " [2 copies]\n  " + run.shown(run.work_dir + "/x/t.sid") + "\n  t.sid\n"))
                << run.read("y/PSIDDupesG.txt");
            // Both places of the tune, x's (read before the fault) first.
            std::string again = read_file(places);
            EXPECT_EQ(again.substr(0, whole.size()), whole);
            EXPECT_GT(again.size(), whole.size());
        }
    }

#ifndef _WIN32
    TidyRun run;
    if (run.windows) return;
    std::string big = "TIDYPLC1";
    const std::string padding(80, 'p');
    for (int k = 0; k < 200000; k++) {
        std::string path = "/elsewhere/" + padding + "/" + std::to_string(k) + ".sid";
        big += be32(catalogue_crc(k % 4)) + be32(static_cast<uint32_t>(path.size())) + path;
    }
    run.write_prog("TidyPSID.db.places", big);
    RunResult r;
    TidyRun empty;
    long baseline_kib = peak_kib_of_run(empty, {"scand"}, {}, &r);
    long peak_kib = peak_kib_of_run(run, {"scand"}, {}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "damaged")) << r.err;
    ASSERT_GT(baseline_kib, 0);
    EXPECT_LT(peak_kib - baseline_kib, 4 * 1024) << big.size() << " bytes of places";
    EXPECT_EQ(run.read_prog("TidyPSID.db.places"), big);
#endif
}

TEST(FilingFaults, HaveListWithOverlongLinesAndNoLastLineEnd) {
    ASSERT_GE(CatalogueSize, 8);
    TidyRun run;
    run.write("PSIDHave.txt", " header\n\n" + std::string(500, 'x') + "\n" + n(2) + "\n" + n(1) + "\n" + n(5));
    RunResult r = run.run({"list", "nodb"});
    // n(1) lies before n(2) in the catalogue: the forward-only reader misses it.
    EXPECT_EQ(run.read("PSIDHave.txt"), " You have 2 of " + std::to_string(CatalogueSize) +
                                            " known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n" + n(2) + "\n" +
                                            n(5) + "\n");
    EXPECT_FALSE(run.prog_exists("TidyPSID.db"));
}

// A move refused for another reason than a taken name is said as what it is;
// the file stays where it was, never goes to the duplicates folder, and the
// run fails. Its journal says so too.
TEST(FilingFaults, RefusedMoveIsSaidWithItsReasonAndTheFileStays) {
    if (windows_program()) GTEST_SKIP() << "needs an unprivileged user and file flags, which the Windows program under wine cannot have";
    ASSERT_GE(CatalogueSize, 4);
    struct {
        const char* what;
        const char* reason;
        bool as_nobody;
    } cases[] = {
        {"read-only target folder", "permission denied", true},
        {"immutable file", "operation not permitted", false},
    };
    for (const auto& c : cases) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        run.mkdir("PSIDRen");
        SpawnOptions opt;
        bool immutable = false;
        if (c.as_nobody) {
            if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as an unprivileged user";
            open_up(run, 0777, 0755);
            chmod((run.work_dir + "/PSIDRen").c_str(), 0555);
            opt.as_nobody = true;
        } else {
            if (geteuid() != 0 || system(("chattr +i '" + run.work_dir + "/a.sid' 2>/dev/null").c_str()) != 0) {
                std::cout << "[ SKIPPED  ] " << c.what << ": the file system here takes no immutable flag\n";
                continue;
            }
            immutable = true;
        }
        auto before = run.files();
        RunResult r = spawn_tidy(run, {"rename"}, opt);
        if (immutable && system(("chattr -i '" + run.work_dir + "/a.sid'").c_str()) != 0) ADD_FAILURE() << "chattr -i";
        EXPECT_EQ(r.status, 1) << c.what << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, std::string("Cannot move a.sid: ") + c.reason + ", left in place\n"))
            << c.what << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "already exists")) << c.what;
        EXPECT_EQ(run.read("a.sid"), before["a.sid"]) << c.what;
        EXPECT_FALSE(run.exists("PSIDDupes")) << c.what;
        EXPECT_TRUE(has(run.read("PSIDJournal.tsv"), std::string("\tleft in place: ") + c.reason + "\t")) << c.what;
        // Held all the same.
        EXPECT_TRUE(has(run.read("PSIDHave.txt"), " You have 1 of ")) << c.what;
    }
}
