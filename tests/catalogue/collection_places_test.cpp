// The places file: where tunes were found, read whole or not at all past a
// fault, and the copies a tune found again makes.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/collection_places.h"
#include "naming/filing_fixture.h"

using CollectionPlaces = FilingTest;

static std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}
static std::string record(uint32_t crc, const std::string& path) {
    return be32(crc) + be32(static_cast<uint32_t>(path.size())) + path;
}
static const std::string MAGIC = "TIDYPLC1";

TEST_F(CollectionPlaces, FileCases) {
    const std::string good = MAGIC + record(1, "/a/x.sid") + record(1, "/b/y.sid") + record(2, "/a/z.sid");
    struct {
        const char* what;
        std::string bytes;
        bool whole;
        std::string back;  // what is written again
    } cases[] = {
        {"as written", good, true, good},
        {"no record", MAGIC, true, MAGIC},
        {"wrong magic", "TIDYPLC2" + record(1, "/a"), false, MAGIC},
        {"record cut in its path", MAGIC + record(1, "/a/x.sid") + record(2, "/b/y.sid").substr(0, 12), false,
         MAGIC + record(1, "/a/x.sid")},
        {"record cut in its length", MAGIC + record(1, "/a/x.sid") + be32(2) + "\x01", false,
         MAGIC + record(1, "/a/x.sid")},
        {"empty path", MAGIC + be32(1) + be32(0), false, MAGIC},
        {"length past any path", MAGIC + be32(1) + be32(0xffffffffu) + "/a", false, MAGIC},
        {"unsorted and repeated", MAGIC + record(2, "/a/z.sid") + record(1, "/b/y.sid") + record(1, "/a/x.sid") +
                                      record(2, "/a/z.sid"),
         true, good},
    };
    for (const auto& c : cases) {
        clear_places();
        EXPECT_EQ(add_places_bytes(c.bytes), c.whole) << c.what;
        EXPECT_EQ(places_bytes(), c.back) << c.what;
    }
}

TEST_F(CollectionPlaces, ATuneFoundAgainInItsFileIsOneCopy) {
    ASSERT_GE(CatalogueSize, 4);
    put("here.sid", "x");
    put("other.sid", "x");
    const std::string here = dir + "/here.sid", other = dir + "/other.sid", gone = dir + "/gone.sid";
    struct {
        const char* what;
        bool list;
        std::string known;  // the places file's path for the tune, empty for none
        int found;          // copies this run found, the first in here.sid
        long copies;
    } cases[] = {
        {"list: found again in its file", true, here, 1, 1},
        {"list: found again, and in a second file", true, here, 2, 2},
        {"list: held in another file still there", true, other, 1, 2},
        {"list: its file gone from the disk", true, gone, 1, 1},
        {"list: no place known", true, "", 1, 1},
        {"rename: found again in its file", false, here, 1, 1},
        {"rename: its file moved on by a filing run", false, gone, 1, 2},
        {"rename: no place known", false, "", 1, 2},
        {"remembered, not found", true, here, 0, 1},
    };
    for (const auto& c : cases) {
        init_catalogue();
        clear_places();
        Options.mode_list = c.list;
        if (!c.known.empty()) add_places_bytes(MAGIC + record(CatalogueCrcs[2], c.known));
        HaveCounts[2] = 1;
        note_remembered_places();
        for (int k = 0; k < c.found; k++) {
            note_found_copy(2, k == 0 ? "here.sid" : "second.sid");
            HaveCounts[2]++;
            RunCounts[2]++;
        }
        EXPECT_EQ(held_copies(2), c.copies) << c.what;
    }
    Options.mode_list = 0;
}
