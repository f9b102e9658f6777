// The update mode over a folder of forged tunes, against a history of two
// releases made for it: what is rewritten, what is left and why, what the
// journal holds, and undo laying every old byte back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/collection_walk.h"
#include "actions/header_update.h"
#include "actions/tune_action.h"
#include "actions/history_fixture.h"
#include "naming/filing_fixture.h"
#include "naming/header_rewrite.h"
#include "naming/undo.h"
#include "support/forge.h"

namespace {

// Releases 60 and 74. "a" had its author fixed; "b" went from a version 1
// header (data at 118) to a version 2 one; "rip" was replaced by "fix";
// "gone" was withdrawn; "now" is the same in both.
struct Versions : FilingTest {
    std::string a_old = forged_tune(0x11111111, "Rob Hubard", 1), a_new = forged_tune(0x11111111, "Rob Hubbard", 1);
    std::string b_old = forged_tune(0x22222222, "Someone", 2, 0x76);
    std::string b_new = forged_tune(0x22222222, "Someone Else", 2).substr(0, 125) + b_old.substr(119);
    std::string rip = forged_tune(0x33333333, "Ripper", 3), fix = forged_tune(0x44444444, "Ripper", 4);
    std::string gone = forged_tune(0x55555555, "Gone", 5), now = forged_tune(0x66666666, "Kept", 6);
    std::unique_ptr<TestHistory> history;

    void SetUp() override {
        FilingTest::SetUp();
        ASSERT_EQ(tune_crc_of(b_new), tune_crc_of(b_old));
        HistoryRecord rg = history_record(gone, {{0, "M/gone.sid"}});
        rg.fate = 'D', rg.update_first = rg.update_last = 66, rg.reason = "not C64 music";
        history = std::make_unique<TestHistory>(
            std::vector<int>{60, 74},
            std::vector<HistoryRecord>{replaced(history_record(a_old, {{0, "M/a.sid"}}), a_new, 61, 61),
                                       history_record(a_new, {{1, "M/a.sid"}}),
                                       replaced(history_record(b_old, {{0, "M/b.sid"}}), b_new, 70, 70),
                                       history_record(b_new, {{1, "M/b.sid"}}),
                                       replaced(history_record(rip, {{0, "M/rip.sid"}}), fix, 62, 65, "a better rip"),
                                       history_record(fix, {{1, "M/rip_fixed.sid"}}), rg,
                                       history_record(now, {{0, "M/now.sid"}, {1, "M/now.sid"}})});
        reset_update_counts();
        Options.mode = Mode::Update;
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
        buffer.release();
        set_current_folder(start_folder);
        close_journal();
    }

    void put_collection() {
        put("a.sid", a_old);
        put("sub/b.sid", b_old);
        // The old header over other data of the same tune CRC: no release
        // file comes of it.
        put("sub/a_damaged.sid", forged_tune(0x11111111, "Rob Hubard", 9));
        put("rip.sid", rip);
        put("gone.sid", gone);
        put("now.sid", now);
        put("unknown.sid", forged_tune(0x77777777, "Nobody", 7));
    }
};

TEST_F(Versions, OutdatedHeadersAreRewrittenExactlyAndUndoLaysEveryByteBack) {
    put_collection();
    const auto before = files();
    capture();
    walk();
    std::string out = captured();

    EXPECT_EQ(get("a.sid"), a_new);
    EXPECT_EQ(get("sub/b.sid"), b_new);  // a header of another length
    for (const char* kept : {"sub/a_damaged.sid", "rip.sid", "gone.sid", "now.sid", "unknown.sid"})
        EXPECT_EQ(get(kept), before.at(kept)) << kept;
    const UpdateCounts& c = update_counts();
    EXPECT_EQ(c.outdated, 3);
    EXPECT_EQ(c.rewritten, 2);
    EXPECT_EQ(c.untouched, 1);
    EXPECT_EQ(c.current, 1);
    EXPECT_EQ(c.old_rips, 1);
    EXPECT_EQ(c.withdrawn, 1);
    for (const char* line : {"Updated \"a.sid\": header as in HVSC 74 (author)\n",
                             "Left \"sub/a_damaged.sid\" untouched: HVSC 74's header over it does not give HVSC 74's file",
                             "Old rip \"rip.sid\": replaced in one of the updates 62 to 65 by \"M/rip_fixed.sid\" of HVSC 74: "
                             "a better rip\n",
                             "Withdrawn \"gone.sid\": taken out of HVSC in update 66: not C64 music\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // Nothing of the run's own is left beside the tunes.
    EXPECT_EQ(files().size(), before.size());

    // One line a rewrite, written as the journal writes every line.
    JournalCheck journal = check_journal_bytes(read_file(dir + "/PSIDJournal.tsv"));
    EXPECT_EQ(journal.fault, "");
    ASSERT_EQ(journal.lines.size(), 2u);
    EXPECT_EQ(journal.lines[0].new_path, "a.sid");
    EXPECT_EQ(journal.lines[0].size, static_cast<int64_t>(a_new.size()));
    EXPECT_EQ(journal.lines[0].checksum, bytes_checksum(a_new));

    capture();
    bool took_back = false;
    EXPECT_TRUE(undo_last_run(nullptr, &took_back));
    out = captured();
    EXPECT_FALSE(took_back);  // no file moved: the lists are not written again
    EXPECT_NE(out.find("Run 1 undone: 2 file(s) put back"), std::string::npos) << out;
    for (const auto& f : before) EXPECT_EQ(get(f.first), f.second) << f.first;
}

TEST_F(Versions, APreviewChangesNothing) {
    put_collection();
    const auto before = files();
    Options.preview = 1;
    capture();
    walk();
    std::string out = captured();
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(exists("PSIDJournal.tsv"));
    EXPECT_NE(out.find("Would update \"a.sid\": header as in HVSC 74 (author)\n"), std::string::npos) << out;
    EXPECT_EQ(update_counts().rewritten, 2);
}

// A run stopped after its line and before the rename leaves the old file:
// undo finds it so and has nothing to do for it. A file changed since the
// run is neither the new one nor the old one: it is left, and said.
TEST_F(Versions, UndoTellsTheStatesARewriteMayBeFoundIn) {
    put("a.sid", a_old);
    put("sub/b.sid", b_old);
    walk();
    ASSERT_EQ(get("a.sid"), a_new);
    put("a.sid", a_old);  // as if the rename never came,
    put("a.sid.4242-0.new", a_new);  // its file left beside the tune
    std::string changed = b_new;
    changed[10] ^= 1;
    put("sub/b.sid", changed);
    capture();
    EXPECT_FALSE(undo_last_run(nullptr));
    std::string out = captured();
    EXPECT_EQ(get("a.sid"), a_old);
    EXPECT_FALSE(exists("a.sid.4242-0.new"));
    EXPECT_EQ(get("sub/b.sid"), changed);
    EXPECT_NE(out.find("Cannot lay the old header back on sub/b.sid: it is neither the file the run wrote nor the one it "
                       "replaced, left as it is"),
              std::string::npos)
        << out;
    // Put right, the run is undone at last.
    put("sub/b.sid", b_new);
    close_journal();
    EXPECT_TRUE(undo_last_run(nullptr));
    EXPECT_EQ(get("sub/b.sid"), b_old);
}

TEST_F(Versions, TheRewriteFieldsAreReadBackOnlyAsWritten) {
    HeaderRewrite r;
    r.old_size = 700;
    r.old_checksum = "0123abcd";
    r.new_header_size = 125;
    r.old_header = std::string("PSID\0\x02", 6) + "\xff";
    HeaderRewrite back;
    ASSERT_TRUE(parse_rewrite_what(rewrite_what(r), &back, nullptr));
    EXPECT_EQ(back.old_size, 700);
    EXPECT_EQ(back.old_checksum, r.old_checksum);
    EXPECT_EQ(back.new_header_size, 125u);
    EXPECT_EQ(back.old_header, r.old_header);
    const std::string head = JOURNAL_REWRITTEN;
    for (const std::string& bad : {head + "700 0123abcd 125", head + "700 0123abcd 125 abc", head + "x 0123abcd 125 00",
                                   head + "700 0123ABCD 125 00", head + "700 0123abcd 999 00", head + "700 0123abcd 125 zz",
                                   head + "0700 0123abcd 125 00"}) {
        std::string why;
        EXPECT_FALSE(parse_rewrite_what(bad, &back, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
