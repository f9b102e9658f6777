// Filing that knows versions: one tune in three versions (the newest
// release's file, an outdated header, an old rip) in one folder, filed in
// every filing mode and undone byte for byte. The current version holds
// the tune's name; each older one a name that says which it is.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/collection_walk.h"
#include "actions/header_update.h"
#include "actions/history_fixture.h"
#include "actions/tune_action.h"
#include "naming/filing_fixture.h"
#include "naming/filing_run.h"
#include "naming/undo.h"
#include "run/file_names.h"
#include "support/archive_fixtures.h"

namespace {

constexpr int Entry = 7;

struct FilingVersions : FilingTest {
    std::string now, header, rip, header_again;
    std::unique_ptr<TestHistory> history;
    std::string name;  // the tune's canonical name

    void SetUp() override {
        FilingTest::SetUp();
        // The release file and its outdated header share the catalogue's
        // CRC; the rip is of a CRC no catalogue entry has.
        now = forged_tune(catalogue_crc(Entry), "Composer", 1);
        header = forged_tune(catalogue_crc(Entry), "Composr", 1);
        rip = forged_tune(unknown_crc(1), "Composer", 2);
        history.reset();
        history = std::make_unique<TestHistory>(
            std::vector<int>{43, 60, 74},
            std::vector<HistoryRecord>{replaced(history_record(header, {{0, "M/t.sid"}, {1, "M/t.sid"}}), now, 61, 61),
                                       replaced(history_record(rip, {{0, "M/t_old.sid"}}), now, 44, 60, "new rip"),
                                       history_record(now, {{2, "M/t.sid"}})});
        name = catalogue_name(Entry);
    }
    void TearDown() override {
        history.reset();
        FilingTest::TearDown();
    }

    void walk() {
        TuneBuffer buffer;
        buffer.ensure(0x1FFFF);
        TuneAction action(buffer);
        walk_collection(buffer, action);
        if (filing_run().second_pass_wanted) {
            set_current_folder(start_folder);
            filing_run().second_pass = 1;
            walk_collection(buffer, action);
            filing_run().second_pass = 0;
        }
        buffer.release();
        set_current_folder(start_folder);
        close_journal();
    }
};

TEST_F(FilingVersions, EachVersionKeepsANameOfItsOwnInEveryModeAndUndoRestoresAll) {
    struct Case {
        const char* words;
        Mode mode;
        bool dirs;
        // Where the current version, the outdated header and the old rip go
        // (NAME: the tune's name); a second copy of the outdated one goes to
        // the duplicates folder under its version's name.
        std::string now, header, rip, header_again;
    } cases[] = {
        {"rename", Mode::Rename, false, "PSIDRen/NAME.sid", "PSIDRen/NAME (HVSC 60).sid", "PSIDRen/NAME (HVSC 43 rip).sid",
         "PSIDDupes/NAME (HVSC 60).sid"},
        {"rename dirs", Mode::Rename, true, "PSIDRen/Sorted/NAME.sid", "PSIDRen/Sorted/NAME (HVSC 60).sid",
         "PSIDRen/Sorted/NAME (HVSC 43 rip).sid", "PSIDDupes/NAME (HVSC 60).sid"},
        {"inplace", Mode::Inplace, false, "NAME.sid", "NAME (HVSC 60).sid", "NAME (HVSC 43 rip).sid",
         "PSIDDupes/NAME (HVSC 60).sid"},
        // move keeps every name.
        {"move", Mode::Move, false, "PSIDRen/b.sid", "PSIDRen/NAME.sid", "PSIDRen/c.sid", "PSIDRen/d.sid"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        if (!first) TearDown(), SetUp();  // a fresh start folder for each mode
        first = false;
        // The outdated header holds the tune's name to begin with: it never
        // keeps it from the current version.
        put(name + ".sid", header);
        put("b.sid", now);
        put("c.sid", rip);
        put("d.sid", header);
        const auto before = files();
        Options.mode = c.mode;
        Options.dirs = c.dirs;
        if (c.dirs) set_rule(0, "*", "Sorted\\");
        capture();
        walk();
        std::string out = captured();
        auto at = [&](std::string path) {
            size_t n = path.find("NAME");
            if (n != std::string::npos) path.replace(n, 4, name);
            return path;
        };
        const auto after = files();
        auto holds = [&](const std::string& path, const std::string& bytes) {
            return after.count(at(path)) && after.at(at(path)) == bytes;
        };
        EXPECT_TRUE(holds(c.now, now)) << out;
        EXPECT_TRUE(holds(c.header, header)) << out;
        EXPECT_TRUE(holds(c.rip, rip)) << out;
        EXPECT_TRUE(holds(c.header_again, header)) << out;
        EXPECT_EQ(after.size(), before.size()) << out;

        EXPECT_TRUE(undo_last_run(nullptr));
        EXPECT_TRUE(files() == before);
    }
}

}  // namespace

namespace {

// Taken out of an archive of several tunes (unpack), each version is filed
// as a plain file of it would be.
TEST_F(FilingVersions, TunesTakenOutOfAnArchiveAreFiledByTheirVersions) {
    put("pack.zip", build_zip({{"one.sid", header}, {"two.sid", now}}));
    const auto before = files();
    Options.mode = Mode::Rename;
    Options.unpack = 1;
    capture();
    walk();
    std::string out = captured();
    const auto after = files();
    auto holds = [&](const std::string& path, const std::string& bytes) {
        return after.count(path) && after.at(path) == bytes;
    };
    EXPECT_TRUE(holds("PSIDRen/" + name + ".sid", now)) << out;
    EXPECT_TRUE(holds("PSIDRen/" + name + " (HVSC 60).sid", header)) << out;
    EXPECT_TRUE(undo_last_run(nullptr));
    EXPECT_TRUE(files() == before);
}

}  // namespace

namespace {

// A mark names the history's very file: other data under the outdated
// header and the same tune CRC is no file of HVSC, and is filed as a plain
// copy of the tune, not under the mark of a version it is not.
TEST_F(FilingVersions, AMarkIsGivenOnlyToTheHistorysOwnBytes) {
    // One data byte changed, the last four set again for the same tune CRC
    // (bytes 8 to 22 and the data after the byte at the offset).
    std::string lookalike = header.substr(0, header.size() - 4);
    lookalike[300] ^= 0x5A;
    const auto* p = reinterpret_cast<const Bytef*>(lookalike.data());
    uLong prefix = crc32(crc32(0L, Z_NULL, 0), p + 8, 14);
    prefix = crc32(prefix, p + 125, static_cast<uInt>(lookalike.size() - 125));
    const uint32_t patch = crc_patch(static_cast<uint32_t>(prefix), catalogue_crc(Entry));
    for (int k = 0; k < 4; k++) lookalike += static_cast<char>(patch >> (8 * k));
    ASSERT_EQ(tune_crc_of(lookalike), catalogue_crc(Entry));
    ASSERT_EQ(lookalike.substr(0, 125), header.substr(0, 125));
    ASSERT_NE(lookalike, header);
    put("a.sid", now);
    put("b.sid", lookalike);
    Options.mode = Mode::Rename;
    capture();
    walk();
    std::string out = captured();
    const auto after = files();
    EXPECT_EQ(after.count("PSIDRen/" + name + " (HVSC 60).sid"), 0u) << out;
    EXPECT_TRUE(after.count("PSIDRen/" + name + ".sid") && after.at("PSIDRen/" + name + ".sid") == now) << out;
    EXPECT_TRUE(after.count("PSIDDupes/" + name + ".sid") && after.at("PSIDDupes/" + name + ".sid") == lookalike)
        << out;
}

}  // namespace

namespace {

// The same three versions brought up to date: the outdated header becomes
// the release's file, the current one and the rip stay as they are, and
// undo lays the old bytes back.
TEST_F(FilingVersions, UpdateRewritesOnlyTheOutdatedHeaderAndUndoRestoresIt) {
    put("a.sid", now);
    put("b.sid", header);
    put("c.sid", rip);
    const auto before = files();
    reset_update_counts();
    Options.mode = Mode::Update;
    capture();
    walk();
    std::string out = captured();
    const auto after = files();
    EXPECT_EQ(after.at("a.sid"), now) << out;
    EXPECT_EQ(after.at("b.sid"), now) << out;
    EXPECT_EQ(after.at("c.sid"), rip) << out;
    EXPECT_EQ(update_counts().rewritten, 1) << out;
    EXPECT_EQ(update_counts().old_rips, 1) << out;
    EXPECT_TRUE(undo_last_run(nullptr));
    auto restored = files();
    restored.erase("PSIDJournal.tsv");
    EXPECT_TRUE(restored == before);
}

}  // namespace
