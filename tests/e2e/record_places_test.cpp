// Where the program keeps its records when it cannot write its own folder
// (a program unpacked or installed where the user cannot write): the state
// file and the catalogue in the per-user state folder, made when needed,
// the configuration looked for where the system keeps it. The same rules
// on both systems; the Windows program's per-user folders are
// %LOCALAPPDATA%\TidyPSID and %APPDATA%\TidyPSID.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/filing_support.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

TEST(RecordPlaces, AProgramFolderThatCannotBeWrittenKeepsItsRecordsInThePerUserFolders) {
    TidyRun run;
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:Beside\n");
    // The per-user configuration: the one a program that is not a copy of
    // the user's own reads first (on Linux a copy in a folder of the
    // user's own, writable or not, reads the one beside it alone).
    write_file(run.home_dir + "/.config/TidyPSID/TidyInfo.cfg", "[PSID]\n*:Mine\n");
    run.write("a.sid", tune(0, 1));
    run.write("tree/b.sid", tune(1, 2));
    if (!lock_folder(run.prog_dir)) GTEST_SKIP() << "cannot make a folder read-only here";
    RunResult first = run.run({"rename", "dirs"});
    RunResult again = run.run({"list"});
    RunResult built = run.run({"makecat"}, "", 120, "tree");
    unlock_folder(run.prog_dir);

    const std::string state = run.state_dir();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Unable to open " + run.shown(state + "/TidyPSID.db") + "\n"), std::string::npos)
        << first.out;
    EXPECT_EQ(first.err.find("Could not write"), std::string::npos) << first.err;
    // Said once, where the state is kept.
    const std::string kept = run.shown(run.prog_dir + "/") + " cannot be written: TidyPSID.db is saved in " +
                             run.shown(state + "/") + "\n";
    EXPECT_NE(first.out.find(kept), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find(kept), first.out.rfind(kept)) << first.out;
    if (windows_program()) {
        EXPECT_NE(first.out.find("Using " + run.shown(run.home_dir + "/.config/TidyPSID/TidyInfo.cfg") + "\n"),
                  std::string::npos)
            << first.out;
        EXPECT_TRUE(run.exists("PSIDRen/Mine/" + target_of(0, {}))) << first.out;
    } else {
        EXPECT_TRUE(run.exists("PSIDRen/Beside/" + target_of(0, {}))) << first.out;
    }
    EXPECT_EQ(read_file(state + "/TidyPSID.db"), db_file({catalogue_crc(0)}));

    // The next run remembers.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Found TidyPSID.db"), std::string::npos) << again.out;

    // The catalogue is built beside the state.
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_TRUE(fs::exists(state + "/TidyPSID.cat")) << built.out;
    EXPECT_FALSE(run.prog_exists("TidyPSID.db"));
    EXPECT_FALSE(run.prog_exists("TidyPSID.cat"));
}

}  // namespace
