// The places file: where tunes were found, read whole or not at all past a
// fault, and the copies a tune found again makes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "catalogue/collection_places.h"
#include "naming/filing_fixture.h"
#include "platform/spill_sort.h"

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

// A places file read from the disk: one in order is read again at each
// pass rather than sorted once more, one out of order or damaged is sorted;
// either way the places come out as the same file read from bytes.
TEST_F(CollectionPlaces, PlacesFilesInOrderOrNotComeOutTheSame) {
    const std::string ordered = MAGIC + record(1, "/a/x.sid") + record(1, "/b/y.sid") + record(2, "/a/z.sid");
    struct {
        const char* what;
        std::string bytes;
        bool whole, kept_open;
    } cases[] = {
        {"in order", ordered, true, true},
        {"in order, a place repeated", ordered + record(2, "/a/z.sid"), true, true},
        {"out of order", MAGIC + record(2, "/a/z.sid") + record(1, "/b/y.sid") + record(1, "/a/x.sid"), true, false},
        {"cut short", ordered + record(3, "/c").substr(0, 9), false, false},
    };
    put("places", "");
    for (const auto& c : cases) {
        // This run's place, merged in.
        clear_places();
        EXPECT_EQ(add_places_bytes(c.bytes), c.whole) << c.what;
        note_found_copy(0, "found.sid");
        const std::string want = places_bytes();
        put("places", c.bytes);
        clear_places();
        FILE* file = fopen((dir + "/places").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        bool kept_open = false;
        EXPECT_EQ(add_places_from(file, true, nullptr, &kept_open), c.whole) << c.what;
        EXPECT_EQ(kept_open, c.kept_open) << c.what;
        if (!kept_open) fclose(file);
        note_found_copy(0, "found.sid");
        EXPECT_EQ(places_bytes(), want) << c.what;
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
        // The list run looks at the folder it lists alone.
        {"list: held in a file elsewhere, as recorded", true, "/elsewhere/gone.sid", 1, 2},
        {"list: no place known", true, "", 1, 1},
        {"rename: found again in its file", false, here, 1, 1},
        {"rename: its file moved on by a filing run", false, gone, 1, 2},
        {"rename: no place known", false, "", 1, 2},
        {"remembered, not found", true, here, 0, 1},
    };
    for (const auto& c : cases) {
        init_catalogue();
        clear_places();
        Options.mode = c.list ? Mode::List : Mode::None;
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
    Options.mode = Mode::None;
}

// Thousands of places, known from two files and found in this run, with
// repeats on both sides, put in order in a budget far smaller than they
// are: the file and the copies come out as a plain reference over sets
// gives them.
TEST_F(CollectionPlaces, PlacesPastTheSortersBudgetComeOutAsAPlainReference) {
    constexpr int Tunes = 40;
    ASSERT_GE(CatalogueSize, Tunes);
    const std::string here = display_path(join_path(get_current_folder(), std::string()));
    // Names on the disk here: "on<k>.sid"; "off<k>.sid" are gone from it.
    for (int k = 0; k < 50; k++) put("on" + std::to_string(k) + ".sid", "x");
    const std::string padding(60, 'p');  // long paths: many more bytes than the budget
    uint32_t seed = 12345;
    auto next = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    auto some_name = [&] {
        uint32_t k = next(50);
        return std::string(next(2) ? "on" : "off") + std::to_string(k) + ".sid";
    };
    for (bool list : {true, false}) {
        const char* what = list ? "list" : "rename";
        set_places_budget(16 << 10);
        init_catalogue();
        Options.mode = list ? Mode::List : Mode::None;
        std::set<std::pair<uint32_t, std::string>> known, found;
        std::string files[2] = {MAGIC, MAGIC};
        // Tunes by their number modulo 3: 0 known anywhere (elsewhere,
        // never on the disk, or here, where the run may find them again),
        // 1 known only in files gone from the disk, 2 with no place known;
        // tune 1 only in the one file the run finds it in again.
        auto add_known = [&](int e, const std::string& path) {
            files[next(2)] += record(CatalogueCrcs[e], path);
            known.insert({CatalogueCrcs[e], path});
        };
        for (int k = 0; k < 3000; k++) {
            int e = static_cast<int>(next(Tunes));
            if (e == 1 || e % 3 == 2) continue;
            if (e % 3 == 1)
                add_known(e, here + "off" + std::to_string(next(50)) + ".sid");
            else
                add_known(e, next(3) == 0 ? "/elsewhere/" + padding + std::to_string(next(400)) : here + some_name());
        }
        add_known(1, here + "on7.sid");
        for (const std::string& file : files) ASSERT_TRUE(add_places_bytes(file)) << what;
        for (int e = 0; e < Tunes; e++) HaveCounts[e] = e % 4 != 3;  // remembered, but for every fourth
        note_remembered_places();
        for (int k = 0; k < 2000; k++) {
            int e = static_cast<int>(next(Tunes - 5));  // the last five never found
            std::string name = "on" + std::to_string(e == 1 ? 7 : next(50)) + ".sid";
            note_found_copy(e, name.c_str());
            found.insert({CatalogueCrcs[e], here + name});
            HaveCounts[e]++;
            RunCounts[e]++;
        }

        std::string want = MAGIC;
        std::set<std::pair<uint32_t, std::string>> all = known;
        all.insert(found.begin(), found.end());
        auto tune_found = [&](uint32_t crc) {
            auto at = found.lower_bound({crc, std::string()});
            return at != found.end() && at->first == crc;
        };
        // A list run looks on the disk below its folder alone.
        auto gone = [&](const std::string& path) {
            return path.compare(0, here.size(), here) == 0 && !name_exists(path);
        };
        for (const auto& place : all) {
            bool known_only = !found.count(place);
            if (list && known_only && tune_found(place.first) && gone(place.second)) continue;
            want += record(place.first, place.second);
        }
        EXPECT_EQ(places_bytes(), want) << what;
        for (int e = 0; e < Tunes; e++) {
            long copies = HaveCounts[e];
            uint32_t crc = CatalogueCrcs[e];
            if (e % 4 != 3 && RunCounts[e] > 0) {
                bool any_known = false, elsewhere = false;
                for (const auto& place : known) {
                    if (place.first != crc) continue;
                    any_known = true;
                    if (!found.count(place) && (!list || !gone(place.second))) elsewhere = true;
                }
                copies = RunCounts[e] + ((any_known ? elsewhere : !list) ? 1 : 0);
            }
            EXPECT_EQ(held_copies(e), copies) << what << " entry " << e;
        }
    }
    set_places_budget(SpillSort::DefaultBudget);
    Options.mode = Mode::None;
}
