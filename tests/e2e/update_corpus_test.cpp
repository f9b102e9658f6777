// HVSC 43 brought up to date against the built-in history's newest release
// (74): every outdated header is rewritten to that release's file, byte for
// byte, nothing else changes, and undo gives back the tree as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "catalogue/file_digest.h"
#include "catalogue/release_history.h"
#include "e2e/filing_support.h"
#include "support/corpus.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

// The corpus tree as the run's start folder.
void copy_tree(const std::string& c64music, TidyRun& run) {
    for (auto& e : fs::recursive_directory_iterator(c64music)) {
        if (!e.is_regular_file()) continue;
        const fs::path dest = fs::path(run.work_dir) / fs::relative(e.path(), c64music);
        fs::create_directories(dest.parent_path());
        // A link is enough: a rewrite puts a new file in place of the name.
        if (link(e.path().c_str(), dest.c_str()) != 0) fs::copy_file(e.path(), dest);
    }
}

bool in_release(const ReleaseHistory& history, int position, const std::string& bytes) {
    const int64_t file = history.find_digest(file_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    return file >= 0 && history.file(static_cast<uint32_t>(file)).in_release(position);
}

}  // namespace

TEST(UpdateCorpus, EveryOutdatedHeaderBecomesTheReleaseFileAndUndoRestoresEveryByte) {
    SKIP_WITHOUT_CORPUS(c64music);
    const ReleaseHistory history;
    const int newest = history.release_count() - 1;
    if (newest < 0 || history.release_number(newest) != 74) GTEST_SKIP() << "needs the history up to release 74";

    TidyRun run;
    copy_tree(c64music, run);
    const auto before = run.fingerprints();

    // HVSC's own tree has a folder "update": the word is written "--update".
    RunResult r = run.run({"--update", "quiet"}, "", 600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Update against HVSC 74: 13963 current, 10251 outdated headers (10251 rewritten, 0 left "
                         "untouched, 0 inside archives, 0 failed), 5457 old rips, 1072 withdrawn"),
              std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);

    // Each file that changed is now a file of release 74, byte for byte.
    const auto after = run.fingerprints();
    long changed = 0;
    for (const auto& f : before) {
        ASSERT_TRUE(after.count(f.first)) << f.first;
        if (after.at(f.first) == f.second) continue;
        changed++;
        EXPECT_TRUE(in_release(history, newest, run.read(f.first))) << f.first;
    }
    EXPECT_EQ(changed, 10251);
    for (const auto& f : after) EXPECT_TRUE(before.count(f.first) || is_output_file(f.first)) << f.first;

    r = run.run({"undo", "quiet"}, "", 600);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto undone = run.fingerprints();
    for (const auto& f : before) EXPECT_EQ(undone.count(f.first) ? undone.at(f.first) : "", f.second) << f.first;
    for (const auto& f : undone) EXPECT_TRUE(before.count(f.first) || is_output_file(f.first)) << f.first;
}

// Killed part way, the run leaves every file old or the release's, and
// undo takes back what it did, leaving nothing of its own.
TEST(UpdateCorpus, AKilledRunLeavesEachFileOldOrNewAndIsUndone) {
    SKIP_WITHOUT_CORPUS(c64music);
    const ReleaseHistory history;
    const int newest = history.release_count() - 1;
    if (newest < 0 || history.release_number(newest) != 74) GTEST_SKIP() << "needs the history up to release 74";

    TidyRun run;
    copy_tree(c64music, run);
    const auto before = run.fingerprints();
    RunSetup setup;
    setup.timeout_s = 600;
    setup.kill_after_bytes = 200000;
    RunResult r = run.run({"--update"}, setup);
    ASSERT_EQ(r.status, -1) << "not killed: " << r.err;

    long changed = 0;
    for (const auto& f : run.fingerprints()) {
        if (!before.count(f.first)) {
            EXPECT_TRUE(is_output_file(f.first) || (f.first.size() > 4 && f.first.compare(f.first.size() - 4, 4, ".new") == 0))
                << f.first;
            continue;
        }
        if (f.second == before.at(f.first)) continue;
        changed++;
        EXPECT_TRUE(in_release(history, newest, run.read(f.first))) << f.first;
    }
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, 10251);

    r = run.run({"undo", "quiet"}, "", 600);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto undone = run.fingerprints();
    for (const auto& f : before) EXPECT_EQ(undone.count(f.first) ? undone.at(f.first) : "", f.second) << f.first;
    for (const auto& f : undone) EXPECT_TRUE(before.count(f.first) || is_output_file(f.first)) << f.first;
}
