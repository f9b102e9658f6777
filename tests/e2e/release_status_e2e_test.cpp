// Every tune against the catalogue's release, seen from outside: real files
// of HVSC 43 that are, against the built-in HVSC 74, the release's own
// file, an outdated header, an old rip and withdrawn, with a forged tune
// none of these. The summary counts each status, the outdated ones are held
// (never missing), PSIDOld.txt says what each is and what to do, and a deep
// scan tells what the header says against what the release says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/tune_status.h"
#include "scan/tune_crc.h"
#include "support/archive_fixtures.h"
#include "support/corpus.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Found {
    std::string path, bytes;
    HistoryVerdict verdict;
};

// The first file of the corpus (in path order) of each status against the
// built-in catalogue's release.
std::map<HistoryStatus, Found> one_of_each(const std::string& dir) {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".sid") paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    std::map<HistoryStatus, Found> found;
    for (const std::string& p : paths) {
        std::string bytes = read_file(p);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        uint32_t size = static_cast<uint32_t>(bytes.size());
        HistoryVerdict v = tune_status(b, size, tune_crc(b, size));
        if (v.status == HistoryStatus::Unknown || found.count(v.status)) continue;
        found[v.status] = Found{p, bytes, v};
        if (found.size() == 4) break;
    }
    return found;
}

}  // namespace

TEST(ReleaseStatus, EachStatusIsCountedListedAndHeld) {
    SKIP_WITHOUT_CORPUS(dir);
    use_catalogue(nullptr);
    std::map<HistoryStatus, Found> found = one_of_each(dir);
    ASSERT_EQ(found.size(), 4u) << "the corpus lacks a status";
    const Found& outdated = found[HistoryStatus::OutdatedHeader];
    const Found& old_rip = found[HistoryStatus::OldRip];
    const Found& withdrawn = found[HistoryStatus::Withdrawn];
    const ReleaseHistory& h = release_history();
    const int position = catalogue_release_position();

    TidyRun run;
    run.write("current.sid", found[HistoryStatus::Current].bytes);
    run.write("outdated.sid", outdated.bytes);
    run.write("Sub/oldrip.sid", old_rip.bytes);
    run.write("withdrawn.sid", withdrawn.bytes);
    run.write("forged.sid", forge_tune(unknown_crc(3), 700));
    RunResult r = run.run({"listd"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Summary: 5 files looked at, 3 tunes identified, 0 filed, 0 duplicates, 1 unknown, 0 left "
                           "in place, 0 errors, 1 current, 1 outdated headers, 1 old rips, 1 withdrawn\n"))
        << r.out;

    // The outdated header and the old rip count as held: their tunes (the
    // old rip's as it is now) are in the have list, not the missing list.
    int outdated_entry = find_entry_by_crc_from(h.crc_of(static_cast<uint32_t>(outdated.verdict.current)), 0);
    int rip_entry = find_entry_by_crc_from(h.crc_of(static_cast<uint32_t>(old_rip.verdict.current)), 0);
    ASSERT_GE(outdated_entry, 0);
    ASSERT_GE(rip_entry, 0);
    std::string have = run.read("PSIDHave.txt"), miss = run.read("PSIDMiss.txt");
    for (int e : {outdated_entry, rip_entry}) {
        std::string line = std::string("\n") + catalogue_name(e) + "\n";
        EXPECT_TRUE(has(have, line)) << catalogue_name(e);
        EXPECT_FALSE(has(miss, line)) << catalogue_name(e);
    }
    EXPECT_EQ(split_lines(have).size(), 2u + 3u);

    // PSIDOld.txt: each outdated file by its path, what it is, what it has
    // become and what to do; the current and the forged tune are not in it.
    std::string old = run.read("PSIDOld.txt");
    EXPECT_EQ(old.rfind(" 3 files are older versions of tunes of HVSC release 74: 1 outdated header, 1 old rip, "
                        "1 withdrawn (",
                        0),
              0u)
        << old;
    EXPECT_FALSE(has(old, "current.sid") || has(old, "forged.sid")) << old;
    std::string rip_now = h.file(static_cast<uint32_t>(old_rip.verdict.current)).path_in(position);
    std::string outdated_now = h.file(static_cast<uint32_t>(outdated.verdict.current)).path_in(position);
    EXPECT_TRUE(has(old, "\noutdated.sid\n  is:     " + std::string(catalogue_name(outdated_entry)) +
                             ", outdated header (")) << old;
    EXPECT_TRUE(has(old, "  now:    " + outdated_now + " in HVSC release 74 (CRC ")) << old;
    EXPECT_TRUE(has(old, "  to do:  update (")) << old;
    EXPECT_TRUE(has(old, "\n" + run.shown("Sub/oldrip.sid") + "\n  is:     " + catalogue_name(rip_entry) +
                             ", old rip, replaced in update ")) << old;
    EXPECT_TRUE(has(old, "  to do:  fetch " + rip_now + " of HVSC release 74 in its place\n")) << old;
    EXPECT_TRUE(has(old, "\nwithdrawn.sid\n  is:     withdrawn in update ")) << old;

    // Against release 43, their own release, every one of them is current.
    RunResult r43 = run.run({"release43", "listd"});
    ASSERT_EQ(r43.status, 0) << r43.err;
    EXPECT_TRUE(has(r43.out, ", 0 errors, 4 current, 0 outdated headers, 0 old rips, 0 withdrawn\n")) << r43.out;
    EXPECT_EQ(run.read("PSIDOld.txt").rfind(" No file is an older version of a tune of HVSC release 43 (", 0), 0u);

    // A deep scan says, after the line of each, what the header says
    // against what the release's header says.
    RunResult deep = run.run({"scand", "deep"});
    ASSERT_EQ(deep.status, 0) << deep.err;
    std::string log = run.read("PSIDScan.txt");
    std::string own_line = "\"" + crc_text(tune_crc_of(outdated.bytes)) + " outdated\", // outdated header (";
    EXPECT_TRUE(has(log, own_line)) << log;
    EXPECT_TRUE(has(log, " withdrawn\", // withdrawn in update ")) << log;
    EXPECT_TRUE(has(log, run.shown("Sub/oldrip") + "\", // old rip, replaced in update ")) << log;
    EXPECT_TRUE(has(log, " current\",\n")) << log;
    EXPECT_TRUE(has(log, " (release 74: ")) << log;

    // Filed by rename (this folder only), each is named where it is now:
    // the outdated one in PSIDRen, the withdrawn one where it was.
    RunResult filed = run.run({"rename"});
    ASSERT_EQ(filed.status, 0) << filed.err;
    old = run.read("PSIDOld.txt");
    EXPECT_EQ(old.rfind(" 2 files are older versions", 0), 0u) << old;
    int named = 0;
    for (const auto& f : run.files()) {
        if (f.second != outdated.bytes && f.second != withdrawn.bytes) continue;
        EXPECT_TRUE(has(old, "\n" + run.shown(f.first) + "\n  is:     ")) << f.first << "\n" << old;
        EXPECT_EQ(f.first.rfind("PSIDRen/", 0) == 0, f.second == outdated.bytes) << f.first;
        named++;
    }
    EXPECT_EQ(named, 2);
}

// In an archive, an outdated tune is counted and named after its archive.
TEST(ReleaseStatus, AnOutdatedMemberIsNamedAfterItsArchive) {
    SKIP_WITHOUT_CORPUS(dir);
    use_catalogue(nullptr);
    std::map<HistoryStatus, Found> found = one_of_each(dir);
    ASSERT_TRUE(found.count(HistoryStatus::OutdatedHeader));
    TidyRun run;
    run.write("Packs/pack.zip", build_zip({{"outdated.sid", found[HistoryStatus::OutdatedHeader].bytes}}));
    RunResult r = run.run({"listd"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, ", 0 current, 1 outdated headers, 0 old rips, 0 withdrawn\n")) << r.out;
    std::string old = run.read("PSIDOld.txt");
    EXPECT_TRUE(has(old, "\n" + run.shown("Packs/pack.zip") + " (member outdated.sid)\n  is:     ")) << old;
}

// A collection remembered under the catalogue of HVSC 43 holds, under the
// built-in HVSC 74, the tunes its old rips have become.
TEST(ReleaseStatus, ARememberedOldRipIsHeldAsTheTuneItBecame) {
    SKIP_WITHOUT_CORPUS(dir);
    use_catalogue(nullptr);
    std::map<HistoryStatus, Found> found = one_of_each(dir);
    ASSERT_TRUE(found.count(HistoryStatus::OldRip));
    const Found& rip = found[HistoryStatus::OldRip];
    int now = find_entry_by_crc_from(release_history().crc_of(static_cast<uint32_t>(rip.verdict.current)), 0);
    ASSERT_GE(now, 0);
    TidyRun run;
    run.write("a/rip.sid", rip.bytes);
    ASSERT_EQ(run.run({"release43", "listd"}, "", 120, "a").status, 0);
    run.mkdir("b");
    RunResult r = run.run({"listd"}, "", 120, "b");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(run.read("b/PSIDHave.txt"), std::string("\n") + catalogue_name(now) + "\n"))
        << run.read("b/PSIDHave.txt");
    EXPECT_FALSE(has(run.read("b/PSIDMiss.txt"), std::string("\n") + catalogue_name(now) + "\n"));
}
