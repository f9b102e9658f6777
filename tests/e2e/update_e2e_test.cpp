// The update mode of the real program over tunes forged under real headers
// of the built-in history: a file of a known tune whose data is not the
// release's is left untouched and named, an old rip is named with the
// file HVSC replaced it by, and neither run changes a byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "catalogue/file_digest.h"
#include "catalogue/release_history.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

// A file under this header image whose tune CRC is crc: filler bytes, then
// the four that give the CRC.
std::string under_header(const std::string& header, uint32_t crc, size_t size, uint32_t seed) {
    std::string bytes = header;
    uint32_t x = seed * 2654435761u + 1;
    while (bytes.size() < size - 4) {
        x = x * 1103515245u + 12345u;
        bytes += static_cast<char>(x >> 24);
    }
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    uLong prefix = crc32(crc32(0L, Z_NULL, 0), p + 8, 14);
    prefix = crc32(prefix, p + header.size(), static_cast<uInt>(bytes.size() - header.size()));
    uint32_t patch = crc_patch(static_cast<uint32_t>(prefix), crc);
    for (int k = 0; k < 4; k++) bytes += static_cast<char>(patch >> (8 * k));
    return bytes;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(UpdateE2e, FilesItCannotMakeExactAreNamedAndOldRipsListedWithTheirReplacement) {
    const ReleaseHistory history;
    const int newest = history.release_count() - 1;
    ASSERT_GE(newest, 1);
    // An earlier version of a tune the newest release holds under the same
    // CRC, and an old rip whose CRC the newest release has not.
    HistoryFile outdated, rip;
    for (uint32_t i = 0; i < history.file_count() && (outdated.size == 0 || rip.size == 0); i++) {
        if (history.file(i).fate != 'R') continue;
        HistoryFile f = history.file(i);
        if (f.header.size() != 125 || f.size < 400) continue;
        bool crc_in_newest = false;
        for (uint32_t same : history.find_crc(f.crc)) crc_in_newest = crc_in_newest || history.file(same).in_release(newest);
        if (crc_in_newest && outdated.size == 0) outdated = f;
        if (!crc_in_newest && rip.size == 0 && !f.reason.empty()) rip = f;
    }
    ASSERT_GT(outdated.size, 0u);
    ASSERT_GT(rip.size, 0u);

    TidyRun run;
    const std::string a = under_header(outdated.header, outdated.crc, outdated.size, 1);
    const std::string b = under_header(rip.header, rip.crc, rip.size, 2);
    ASSERT_EQ(tune_crc_of(a), outdated.crc);
    ASSERT_EQ(tune_crc_of(b), rip.crc);
    run.write("sub/a.sid", a);
    run.write("b.sid", b);
    const auto before = run.files();

    const HistoryVerdict v = history.classify(rip.crc, file_digest(reinterpret_cast<const unsigned char*>(b.data()), b.size()), newest);
    ASSERT_EQ(static_cast<int>(v.status), static_cast<int>(HistoryStatus::OldRip));
    const std::string release = "HVSC " + std::to_string(history.release_number(newest));
    const std::string replacement = history.file(static_cast<uint32_t>(v.current)).path_in(newest);

    for (const char* preview : {"preview", ""}) {
        SCOPED_TRACE(preview);
        RunResult r = run.run(*preview ? std::vector<std::string>{"update", preview} : std::vector<std::string>{"update"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, "Left \"" + run.shown("sub/a.sid") + "\" untouched: " + release + "'s header over it does not give " + release +
                                   "'s file")) << r.err;
        EXPECT_TRUE(has(r.out, "Old rip \"b.sid\": replaced in ")) << r.out;
        EXPECT_TRUE(has(r.out, "by \"" + replacement + "\" of " + release + ": " + rip.reason + "\n")) << r.out;
        EXPECT_TRUE(has(r.out, "Update against " + release + ": 0 current, 1 outdated headers (0 ")) << r.out;
        EXPECT_TRUE(has(r.out, "1 left untouched, 0 inside archives, 0 failed), 1 old rips, 0 withdrawn\n")) << r.out;
        EXPECT_TRUE(run.files() == before);  // no byte changed, no journal: nothing was rewritten
    }
    // preview goes with update and no mode that changes nothing.
    RunResult r = run.run({"scan", "preview"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "'preview' goes with rename, move, inplace, dirs, moveit or update")) << r.err;
}

// With a catalogue of no release the history knows there is no release to
// bring a file to: update says so and stops before the walk, exit 1 (the
// words are right; the catalogue in use is what stops it).
TEST(UpdateE2e, ACatalogueOfNoKnownReleaseStopsUpdateBeforeItTouchesAnything) {
    TidyRun run;
    TuneSpec forged;
    forged.crc = unknown_crc(4);
    forged.size = 300;
    run.write("tree/MUSICIANS/A/one.sid", forge_tune(forged));
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    run.write("sub/a.sid", forge_tune(forged));
    const auto before = run.files();
    for (const char* preview : {"preview", ""}) {
        SCOPED_TRACE(preview);
        RunResult r = run.run(*preview ? std::vector<std::string>{"update", preview} : std::vector<std::string>{"update"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(has(r.err, "Cannot update: the catalogue in use is of no HVSC release the history knows")) << r.err;
        EXPECT_FALSE(has(r.out, "Update against")) << r.out;
        EXPECT_TRUE(run.files() == before);
    }
}

}  // namespace
