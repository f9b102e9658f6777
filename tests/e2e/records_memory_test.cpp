// What a record claims costs no memory: a state file, journal, places file
// or catalogue with 1 GiB of zeros after its good part is read in little
// more memory than the same run over the good part alone, and named as
// damaged. (The gigabyte is a hole in a sparse file: nothing is written.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/filing_support.h"

using namespace filing;

namespace {

TEST(RecordsMemory, AGigabyteAfterEachRecordCostsNoMemory) {
    if (windows_program()) GTEST_SKIP() << "wine's memory is not the program's";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    struct Case {
        const char* record;
        bool in_program_folder;            // else in the start folder
        std::vector<std::string> making;   // the run that writes it
        std::vector<std::string> reading;  // the run measured
    } cases[] = {
        {"TidyPSID.db", true, {"list"}, {"listd"}},
        {"TidyPSID.db.places", true, {"list"}, {"listd"}},
        {"TidyPSID.cat", true, {"makecat"}, {"listd"}},
        {"PSIDJournal.tsv", false, {"rename"}, {"undo"}},
    };
    constexpr long long GiB = 1LL << 30;
    for (const Case& c : cases) {
        long kib[2] = {0, 0};
        RunResult result[2];
        for (int grown = 0; grown < 2; grown++) {
            TidyRun run;
            for (int i = 0; i < 8; i++) run.write("t" + std::to_string(i) + ".sid", tune(i, i + 1));
            ASSERT_EQ(run.run(c.making).status, 0) << c.record;
            const std::string path = (c.in_program_folder ? run.prog_dir : run.work_dir) + "/" + c.record;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            if (grown) {
                ASSERT_EQ(truncate(path.c_str(), st.st_size + GiB), 0) << path;
            }
            kib[grown] = peak_kib_of_run(run, c.reading, {}, &result[grown]);
        }
        EXPECT_EQ(result[0].status, 0) << c.record << result[0].out;
        EXPECT_EQ(result[1].status, 1) << c.record << result[1].out;
        EXPECT_TRUE(has(result[1].out, "damaged") || has(result[1].out, "not used")) << c.record << result[1].out;
        ASSERT_GT(kib[0], 0);
        EXPECT_LT(kib[1] - kib[0], 16 * 1024) << c.record;
        std::printf("%s with 1 GiB appended: %ld KiB at peak, %ld KiB without\n", c.record, kib[1], kib[0]);
    }
}

TEST(RecordsMemory, AGigabyteAfterTheConfigurationCostsNoMemory) {
    if (windows_program()) GTEST_SKIP() << "wine's memory is not the program's";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    long kib[2] = {0, 0};
    for (int grown = 0; grown < 2; grown++) {
        TidyRun run;
        run.write("t.sid", tune(0, 1));
        run.write_prog("TidyInfo.cfg", "[PSID]\n*:Sorted\n");
        if (grown) {
            const std::string path = run.prog_dir + "/TidyInfo.cfg";
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            ASSERT_EQ(truncate(path.c_str(), st.st_size + (1LL << 30)), 0) << path;
        }
        RunResult r;
        kib[grown] = peak_kib_of_run(run, {"rename", "dirs"}, {}, &r);
        // The rule before the junk is read and used either way.
        EXPECT_TRUE(run.exists("PSIDRen/Sorted/" + target_of(0, {}))) << grown << r.out << r.err;
    }
    ASSERT_GT(kib[0], 0);
    EXPECT_LT(kib[1] - kib[0], 16 * 1024);
    std::printf("TidyInfo.cfg with 1 GiB appended: %ld KiB at peak, %ld KiB without\n", kib[1], kib[0]);
}

// Undo holds no line of the run it takes back: undoing 20,000 moves costs
// little more memory than undoing 2,000.
TEST(RecordsMemory, UndoOfAGreatRunHoldsNoLines) {
    if (windows_program()) GTEST_SKIP() << "wine's memory is not the program's";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    const int sizes[] = {2000, 20000};
    long kib[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        TidyRun run;
        for (int i = 0; i < sizes[k]; i++) run.write("t" + std::to_string(i) + ".sid", tune(i, i + 1));
        ASSERT_EQ(run.run({"rename"}).status, 0);
        RunResult r;
        kib[k] = peak_kib_of_run(run, {"undo"}, {}, &r);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "Run 1 undone: " + std::to_string(sizes[k]) + " file(s) put back")) << r.out;
        EXPECT_TRUE(run.exists("t0.sid") && run.exists("t" + std::to_string(sizes[k] - 1) + ".sid"));
    }
    ASSERT_GT(kib[0], 0);
    EXPECT_LT(kib[1], 16 * 1024);
    EXPECT_LT(kib[1] - kib[0], 2 * 1024);
    std::printf("undo of 2,000 moves: %ld KiB at peak, of 20,000: %ld KiB\n", kib[0], kib[1]);
}

}  // namespace
