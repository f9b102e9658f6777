// The built-in catalogue: its size, the rules every entry keeps, the lookup
// by CRC text and the statistics line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_index.h"
#include "catalogue/name_tags.h"
#include "run/run_options.h"
#include "support/catalogue_choice.h"
#include "support/forge.h"

static std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The built-in table is HVSC 74, every tune; release43 gives the catalogue
// of HVSC 43 the program carried before, without DEMOS/UNKNOWN.
TEST(Catalogue, HoldsTheTunesOfTheChosenRelease) {
    use_catalogue(nullptr);
    EXPECT_EQ(CatalogueSize, 53669);
    EXPECT_EQ(catalogue_release(), 74);
    use_release_catalogue_for_test(43);
    EXPECT_EQ(CatalogueSize, 30365);
    EXPECT_EQ(catalogue_release(), 43);
    EXPECT_FALSE(catalogue_is_loaded());
    use_release_catalogue_for_test(44);
    EXPECT_EQ(CatalogueSize, 31329);
    EXPECT_EQ(catalogue_release(), 44);
    use_catalogue(nullptr);
}

TEST(Catalogue, EveryEntryKeepsTheEntryAndNameRules) {
    static const char* const tags[] = {"[!]", "[h", "[t", "Hack)", "[b", "[o", "ZZZ_", "<", "{", "<?>"};
    std::set<std::string> crcs, names;
    std::string previous;
    for (int i = 0; i < CatalogueSize; i++) {
        SCOPED_TRACE(Catalogue[i]);
        std::string entry = Catalogue[i];
        ASSERT_GE(entry.size(), 11u);
        ASSERT_LE(entry.size(), 115u);
        for (int k = 0; k < 8; k++) EXPECT_TRUE(isdigit((unsigned char)entry[k]) || (entry[k] >= 'a' && entry[k] <= 'f'));
        EXPECT_EQ(entry[8], ' ');
        std::string name = catalogue_name(i);
        EXPECT_EQ(name, entry.substr(9));
        EXPECT_GE(name.size(), 2u);
        EXPECT_LE(name.size(), 106u);
        EXPECT_GT(name[0], ' ');
        for (char c : name) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "character " << int((unsigned char)c);
        // A valid file name on Linux, Windows and FAT.
        EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos);
        EXPECT_NE(name.front(), '.');
        EXPECT_NE(name.back(), '.');
        EXPECT_NE(name.back(), ' ');
        for (const char* tag : tags) EXPECT_EQ(name.find(tag), std::string::npos) << tag;
        EXPECT_TRUE(crcs.insert(entry.substr(0, 8)).second) << "CRC seen before";
        // Distinct even where letter case is ignored (such file systems).
        EXPECT_TRUE(names.insert(folded(name)).second) << "name seen before";
        // Sorted by name without regard to case.
        if (i > 0) {
            EXPECT_LT(folded(previous), folded(name));
        }
        previous = name;
    }
}

TEST(Catalogue, FindsEveryEntryByItsOwnCrcText) {
    init_catalogue();
    for (int i = 0; i < CatalogueSize; i++) {
        ASSERT_EQ(find_entry_by_crc_text(Catalogue[i]), i);
        ASSERT_EQ(CatalogueCrcs[i], catalogue_crc(i));
        ASSERT_EQ(HaveCounts[i], 0);
        ASSERT_EQ(RunCounts[i], 0);
    }
    EXPECT_EQ(find_entry_by_crc_text(crc_text(unknown_crc(1)).c_str()), -1);
}

TEST(Catalogue, CrcTextIsLowerCaseWithLeadingZeros) {
    int lettered = -1, small = -1;
    for (int i = 0; i < CatalogueSize && (lettered < 0 || small < 0); i++) {
        if (lettered < 0 && strpbrk(std::string(Catalogue[i], 8).c_str(), "abcdef")) lettered = i;
        if (small < 0 && Catalogue[i][0] == '0') small = i;
    }
    ASSERT_GE(lettered, 0);
    ASSERT_GE(small, 0);

    std::string upper(Catalogue[lettered], 8);
    for (char& c : upper) c = static_cast<char>(toupper((unsigned char)c));
    EXPECT_EQ(find_entry_by_crc_text(upper.c_str()), -1) << upper;

    char bare[16];
    snprintf(bare, sizeof bare, "%lx", static_cast<unsigned long>(catalogue_crc(small)));
    ASSERT_LT(strlen(bare), 8u);
    EXPECT_EQ(find_entry_by_crc_text(bare), -1) << bare;
    EXPECT_EQ(find_entry_by_crc_text((std::string(bare) + "        ").c_str()), -1) << bare;
    EXPECT_EQ(find_entry_by_crc_text(crc_text(catalogue_crc(small)).c_str()), small);
}

TEST(Catalogue, StatisticsLineCountsNoTagsAndNamesTheCatalogue) {
    Options.mode = Mode::None;
    testing::internal::CaptureStdout();
    print_catalogue_stats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nStats: 53669 entries, 0 redumps, 0 hacks/trainers, 0 bad/overdumps\n"
              "Catalogue: built in, 53669 entries, HVSC release 74\n");
    use_release_catalogue_for_test(43);
    testing::internal::CaptureStdout();
    print_catalogue_stats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nStats: 30365 entries, 0 redumps, 0 hacks/trainers, 0 bad/overdumps\n"
              "Catalogue: built in, 30365 entries, HVSC release 43\n");
    use_catalogue(nullptr);

    Options.mode = Mode::Export;
    testing::internal::CaptureStdout();
    print_catalogue_stats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Options.mode = Mode::None;
}

TEST(Catalogue, NameTagsAreTalliedOnceAName) {
    struct Case {
        const char* name;
        int redumps, hacks, bad, unclassed;
    } cases[] = {
        {"Plain (A) (1990 B)", 0, 0, 0, 0},
        {"Tune (A) (1990 B) [!]", 1, 0, 0, 0},
        {"Tune (A) (1990 B) [!x]", 0, 0, 0, 0},
        {"Tune (A) (1990 B) [h Group][t1]", 0, 1, 0, 0},
        {"Tune (A Hack) (1990 B)", 0, 1, 0, 0},
        {"Tune (A) (1990 B) [b1][o2]", 0, 0, 1, 0},
        {"ZZZ_Unknown (A) (1990 B) [h][!]", 1, 1, 0, 1},
        {"Hello (Zed) (1990 ZZZ)", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CatalogueTally tally;
        tally_catalogue_name(c.name, tally);
        EXPECT_EQ(tally.redumps, c.redumps) << c.name;
        EXPECT_EQ(tally.hacks, c.hacks) << c.name;
        EXPECT_EQ(tally.bad, c.bad) << c.name;
        EXPECT_EQ(tally.unclassed, c.unclassed) << c.name;
    }
    // The tally generated with the built-in table is the one a run would count.
    CatalogueTally counted;
    for (int i = 0; i < CatalogueSize; i++) tally_catalogue_name(catalogue_name(i), counted);
    EXPECT_EQ(counted.redumps, BuiltinCatalogueTally.redumps);
    EXPECT_EQ(counted.hacks, BuiltinCatalogueTally.hacks);
    EXPECT_EQ(counted.bad, BuiltinCatalogueTally.bad);
    EXPECT_EQ(counted.unclassed, BuiltinCatalogueTally.unclassed);
}
