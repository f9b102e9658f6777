// Configuration, state and catalogue are read only from places no other
// user can change: not the file itself, its folder or a folder on the way
// writable by others (a sticky folder such as /tmp, where each entry is its
// owner's alone, aside), nor one that belongs to another user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

const std::string Remembered = DB_HEADER + be32(catalogue_crc(2));

// A portable copy with a configuration that files every tune under "Mine"
// and a state file that remembers entry 2; one tune to file.
void portable_copy_with_records(TidyRun& run) {
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:Mine\n");
    run.write_prog("TidyPSID.db", Remembered);
    run.write("a.sid", tune(0, 1));
}

std::string not_read(const std::string& path, const std::string& level) {
    return path + " is not read: other users can change " + level + "\n";
}

TEST(RecordTrust, RecordsBesideAPortableCopyAreReadOnlyWhenNoOtherUserCanChangeThem) {
    if (windows_program()) GTEST_SKIP() << "file modes are POSIX's";
    struct Case {
        const char* what;
        std::function<void(TidyRun&)> open_up;
        bool config_read, state_read;
        std::function<std::vector<std::string>(TidyRun&)> said;
        int status;
    } cases[] = {
        {"nothing open", [](TidyRun&) {}, true, true, [](TidyRun&) { return std::vector<std::string>{}; }, 0},
        {"a sticky folder on the way", [](TidyRun& run) { chmod(run.root.c_str(), 01777); }, true, true,
         [](TidyRun&) { return std::vector<std::string>{}; }, 0},
        {"the configuration writable by all",
         [](TidyRun& run) { chmod((run.prog_dir + "/TidyInfo.cfg").c_str(), 0666); }, false, true,
         [](TidyRun& run) {
             std::string cfg = run.prog_dir + "/TidyInfo.cfg";
             return std::vector<std::string>{not_read(cfg, cfg)};
         },
         0},
        {"the configuration writable by its group",
         [](TidyRun& run) {
             std::string cfg = run.prog_dir + "/TidyInfo.cfg";
             chmod(cfg.c_str(), 0664);
             // A group of more than the user alone (root's own group is its own).
             if (chown(cfg.c_str(), 0, 65534) != 0) chmod(cfg.c_str(), 0666);
         },
         false, true,
         [](TidyRun& run) {
             std::string cfg = run.prog_dir + "/TidyInfo.cfg";
             return std::vector<std::string>{not_read(cfg, cfg)};
         },
         0},
        // Not read, and not replaced: it may be the collector's own.
        {"the state file writable by all", [](TidyRun& run) { chmod((run.prog_dir + "/TidyPSID.db").c_str(), 0666); },
         true, false,
         [](TidyRun& run) {
             std::string db = run.prog_dir + "/TidyPSID.db";
             return std::vector<std::string>{not_read(db, db),
                                             "Could not write " + db + ": other users can change it, it is kept as it is\n"};
         },
         1},
        // Anyone could have put the program's folder there, with its records:
        // the folder is not read, nor touched.
        {"a folder on the way writable by all", [](TidyRun& run) { chmod(run.root.c_str(), 0777); }, false, false,
         [](TidyRun& run) {
             return std::vector<std::string>{not_read(run.prog_dir + "/TidyInfo.cfg", run.root),
                                             not_read(run.prog_dir + "/", run.root)};
         },
         1},
    };
    for (const Case& c : cases) {
        TidyRun run;
        portable_copy_with_records(run);
        c.open_up(run);
        RunResult r = run.run({"rename", "dirs"});
        chmod(run.root.c_str(), 0700);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        std::string name = target_of(0, {});
        EXPECT_EQ(run.exists("PSIDRen/Mine/" + name), c.config_read) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("Found TidyPSID.db") != std::string::npos, c.state_read) << c.what << "\n" << r.out;
        for (const std::string& line : c.said(run)) EXPECT_NE(r.err.find(line), std::string::npos) << c.what << "\n" << line << r.err;
        if (c.said(run).empty()) {
            EXPECT_EQ(r.err.find("is not read"), std::string::npos) << c.what << "\n" << r.err;
        }
        if (!c.state_read) {
            EXPECT_EQ(run.read_prog("TidyPSID.db"), Remembered) << c.what;
        }
    }
}

TEST(RecordTrust, ACatalogueFileOthersCanWriteIsNotRead) {
    if (windows_program()) GTEST_SKIP() << "file modes are POSIX's";
    TidyRun run;
    run.write_prog("TidyPSID.cat", "TidyPSID catalogue 1, 1 entries, built 2020-01-01 00:00 from /planted\n");
    chmod((run.prog_dir + "/TidyPSID.cat").c_str(), 0666);
    run.write("a.sid", tune(0, 1));
    RunResult r = run.run({"scan"});
    std::string cat = run.prog_dir + "/TidyPSID.cat";
    EXPECT_NE(r.err.find(not_read(cat, cat)), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Catalogue file"), std::string::npos) << r.out;  // never opened
    EXPECT_NE(r.out.find("Summary: 1 files looked at, 1 tunes identified"), std::string::npos) << r.out;
}

TEST(RecordTrust, PerUserFoldersThatOthersCanWriteAreNotRead) {
    // A program in a folder every user can write is no portable copy: its
    // configuration and state are the per-user ones, which count only where
    // no other user can change them.
    if (windows_program()) GTEST_SKIP() << "file modes are POSIX's";
    for (bool shared : {false, true}) {
        TidyRun run;
        std::string config = run.root + "/xdg-config", state = run.root + "/xdg-state";
        write_file(config + "/TidyPSID/TidyInfo.cfg", "[PSID]\n*:Mine\n");
        write_file(state + "/TidyPSID/TidyPSID.db", Remembered);
        chmod((state + "/TidyPSID").c_str(), 0700);
        chmod(run.prog_dir.c_str(), 0777);
        if (shared) {
            chmod(config.c_str(), 0777);
            chmod(state.c_str(), 0777);
        }
        run.write("a.sid", tune(0, 1));
        RunSetup setup;
        setup.env["XDG_CONFIG_HOME"] = config;
        setup.env["XDG_STATE_HOME"] = state;
        RunResult r = run.run({"rename", "dirs"}, setup);
        std::string what = shared ? "shared" : "own";
        EXPECT_EQ(run.exists("PSIDRen/Mine/" + target_of(0, {})), !shared) << what << r.out;
        EXPECT_EQ(r.out.find("Found TidyPSID.db") != std::string::npos, !shared) << what << r.out;
        if (!shared) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("Using " + config + "/TidyPSID/TidyInfo.cfg\n"), std::string::npos) << r.out;
            continue;
        }
        // Nowhere of the user's own to keep the state: the run says so and fails.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(not_read(config + "/TidyPSID/TidyInfo.cfg", config)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(not_read(state + "/TidyPSID", state)), std::string::npos) << r.err;
        EXPECT_EQ(read_file(state + "/TidyPSID/TidyPSID.db"), Remembered);
        EXPECT_FALSE(run.prog_exists("TidyPSID.db"));
    }
}

}  // namespace
