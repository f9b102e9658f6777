// The catalogue generator on small trees made here: selection, CRCs, the
// naming rules, alternate tags, shortening and order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/forge.h"
#include "support/harness.h"

namespace {

struct Generated {
    int status = -1;
    std::string data, out, err;
    std::map<uint32_t, std::string> names;  // CRC -> name
    std::vector<std::string> order;         // names in file order
};

class Tree {
public:
    Tree() : root(make_temp_folder("hvsc")), music(root + "/C64Music") {}
    ~Tree() { remove_tree(root); }

    void add(const std::string& rel, const std::string& bytes) { write_file(music + "/" + rel, bytes); }
    void tune(const std::string& rel, uint32_t crc, const std::string& title, const std::string& author = "A",
              const std::string& released = "1990 B") {
        TuneSpec spec;
        spec.crc = crc;
        spec.title = title;
        spec.author = author;
        spec.released = released;
        add(rel, forge_tune(spec));
    }

    Generated run(const std::string& options = "") const {
        Generated g;
        std::string cmd = std::string("'") + TIDY_BINARY_DIR + "/hvsc_catalogue' " + options + " '" + music + "' '" +
                          root + "/catalogue.txt' >'" + root + "/out' 2>'" + root + "/err'";
        int rc = std::system(cmd.c_str());
        g.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        g.data = read_file(root + "/catalogue.txt");
        g.out = read_file(root + "/out");
        g.err = read_file(root + "/err");
        for (const std::string& line : split_lines(g.data)) {
            g.names[static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16))] = line.substr(9);
            g.order.push_back(line.substr(9));
        }
        return g;
    }

    std::string root, music;
};

struct NameCase {
    const char* title;
    const char* author;
    const char* released;
    const char* file;
    const char* name;
};

}  // namespace

TEST(HvscCatalogue, NamesFollowTheRules) {
    static const NameCase cases[] = {
        {"Commando", "Rob Hubbard", "1985 Elite", "x.sid", "Commando (Rob Hubbard) (1985 Elite)"},
        {"Title", "Composer (Handle)", "1987 Publisher", "x.sid", "Title (Composer (Handle)) (1987 Publisher)"},
        // Unknown fields: the title from the file name, the others a word.
        {"<?>", "A", "1987 P", "Some_Tune_2.sid", "Some Tune 2 (A) (1987 P)"},
        {"T1", "<?>", "<?>", "x.sid", "T1 (Unknown) (Unknown)"},
        {"", "", "", "Empty_Fields.sid", "Empty Fields (Unknown) (Unknown)"},
        {"<?>", "A", "1990 B", "__.sid", "Untitled (A) (1990 B)"},
        {".......", "A", "1990 B", "7_dots.sid", "7 dots (A) (1990 B)"},
        // "<?>" inside a field.
        {"T2 <?>", "Dave Warhol <?>", "1988 <?>", "x.sid", "T2 (Dave Warhol) (1988)"},
        {"T3", "Rob Hubbard & <?>", "19?? <?>", "x.sid", "T3 (Rob Hubbard & Unknown) (19xx)"},
        {"T4", "A", "198? Soft", "x.sid", "T4 (A) (198x Soft)"},
        {"T5?", "A", "1991-9? Soft?", "x.sid", "T5 (A) (1991-9x Soft)"},
        // Latin-1, control characters.
        {"J\xe4ger Stra\xdf" "e", "J\xf6rg \xc6sop \xd8", "1990 Br\xf8" "derbund", "x.sid",
         "Jager Strasse (Jorg AEsop O) (1990 Broderbund)"},
        {"720\xb0 (USA)", "A\xa0\x01" "B", "1988 \xa9 Soft", "x.sid", "720deg (USA) (A B) (1988 (c) Soft)"},
        // Characters no file name may hold.
        {"AC/DC: Live", "A\\B|C", "1990 X*Y", "x.sid", "AC-DC - Live (A-B-C) (1990 X-Y)"},
        {"Real \"Good\"", "x <y> z", "1990 Soft:", "x.sid", "Real 'Good' (x y z) (1990 Soft)"},
        {"What?", "Who?Me", "1990 a:b", "x.sid", "What (Who Me) (1990 a-b)"},
        // Emoticons, brackets, braces, parentheses.
        {"Fun :)", "A ;-)", "1990 B :(", "x.sid", "Fun (A) (1990 B)"},
        {"Ode (to me :))", "A", "1990 B", "x.sid", "Ode (to me) (A) (1990 B)"},
        {"UNREAL ][", "Turrican ]I[", "[G]ee {x}", "x.sid", "UNREAL II (Turrican III) ((G)ee (x))"},
        {"Relief (likes me", "x) y", "1990 (?)", "x.sid", "Relief (likes me) (x y) (1990)"},
        {"...And  Then ", "  A  ", "1990 ( B )", "x.sid", "And Then (A) (1990 (B))"},
        // Texts the program reads as tags.
        {"Music (Hack)", "Parrot Hack", "1990 ZZZ_Soft", "x.sid", "Music (hack) (Parrot hack) (1990 ZZZ-Soft)"},
    };
    Tree tree;
    uint32_t crc = 0x10000000;
    int n = 0;
    for (const auto& c : cases) tree.tune("T/" + std::to_string(n++) + "/" + c.file, crc++, c.title, c.author, c.released);
    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    crc = 0x10000000;
    for (const auto& c : cases) EXPECT_EQ(g.names[crc++], c.name) << c.title << " / " << c.author << " / " << c.released;
}

TEST(HvscCatalogue, EqualNamesGetAlternateTagsInPathOrder) {
    Tree tree;
    tree.tune("B/x.sid", 0x20000001, "Same");
    tree.tune("A/y.sid", 0x20000002, "Same");
    tree.tune("a/z.sid", 0x20000003, "Same");
    tree.tune("A/case.sid", 0x20000004, "INTRO");
    tree.tune("B/case.sid", 0x20000005, "Intro");
    // Same CRC (the title is not part of it): one entry, from the first path.
    TuneSpec spec;
    spec.author = "A";
    spec.released = "1990 B";
    spec.crc = 0x20000006;
    spec.title = "First";
    tree.add("C/first.sid", forge_tune(spec));
    spec.title = "Second";
    tree.add("C/second.sid", forge_tune(spec));

    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.names[0x20000002], "Same (A) (1990 B)");
    EXPECT_EQ(g.names[0x20000001], "Same (A) (1990 B) [a1]");
    EXPECT_EQ(g.names[0x20000003], "Same (A) (1990 B) [a2]");
    EXPECT_EQ(g.names[0x20000004], "INTRO (A) (1990 B)");
    EXPECT_EQ(g.names[0x20000005], "Intro (A) (1990 B) [a1]");
    EXPECT_EQ(g.names[0x20000006], "First (A) (1990 B)");
    EXPECT_EQ(g.names.size(), 6u);
    EXPECT_NE(g.err.find("same CRC 20000006 as C/first.sid): C/second.sid"), std::string::npos) << g.err;

    std::vector<std::string> want = {"First (A) (1990 B)", "INTRO (A) (1990 B)", "Intro (A) (1990 B) [a1]",
                                     "Same (A) (1990 B)", "Same (A) (1990 B) [a1]", "Same (A) (1990 B) [a2]"};
    EXPECT_EQ(g.order, want);
}

// The walk meets names in listing order (letter case ignored, a folder's
// files before the names after it); what is said about the files read comes
// in path byte order all the same, as the entries are taken.
TEST(HvscCatalogue, NotesAboutFilesReadComeInPathOrder) {
    Tree tree;
    for (const char* path : {"b.txt", "B/x.txt", "a-b.txt", "a/z.txt", "A.txt"}) tree.add(path, "not a tune\n");
    tree.add("a/stub.sid", "PSID");
    tree.tune("a/t.sid", 0x60000001, "Later");
    tree.tune("A.sid", 0x60000001, "Earlier");
    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.names[0x60000001], "Earlier (A) (1990 B)");
    const std::string want =
        "left out (no PSID/RSID magic): A.txt\n"
        "left out (no PSID/RSID magic): B/x.txt\n"
        "left out (no PSID/RSID magic): a-b.txt\n"
        "Unrecognized image size in a/stub.sid\n"
        "left out (no PSID/RSID magic): a/z.txt\n"
        "left out (no PSID/RSID magic): b.txt\n"
        "skipped (same CRC 60000001 as A.sid): a/t.sid\n";
    EXPECT_NE(g.err.find(want), std::string::npos) << g.err;
}

TEST(HvscCatalogue, OrderIgnoresLetterCase) {
    Tree tree;
    tree.tune("1.sid", 0x30000001, "beta");
    tree.tune("2.sid", 0x30000002, "Alpha");
    tree.tune("3.sid", 0x30000003, "_under");
    tree.tune("4.sid", 0x30000004, "Zeta");
    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    std::vector<std::string> want = {"_under (A) (1990 B)", "Alpha (A) (1990 B)", "beta (A) (1990 B)",
                                     "Zeta (A) (1990 B)"};
    EXPECT_EQ(g.order, want);
    EXPECT_EQ(g.data, tree.run().data) << "not the same bytes twice";
}

TEST(HvscCatalogue, SelectsTunesByMagicAndExcludedPrefixes) {
    Tree tree;
    tree.tune("GAMES/g.sid", 0x40000001, "Game");
    tree.tune("DEMOS/UNKNOWN/u.sid", 0x40000002, "Unknown Demo");
    tree.tune("DEMOS/d.sid", 0x40000003, "Demo");
    tree.add("DOCUMENTS/readme.txt", "not a tune\n");
    TuneSpec small;  // the size of the smallest tunes of a real tree
    small.crc = 0x40000004;
    small.size = 160;
    small.title = "Small";
    small.author = "A";
    small.released = "1990 B";
    tree.add("DEMOS/small.sid", forge_tune(small));
    TuneSpec low;  // data offset 118
    low.crc = 0x40000005;
    low.offset_byte = 0x76;
    low.title = "Low";
    low.author = "A";
    low.released = "1990 B";
    tree.add("DEMOS/low.sid", forge_tune(low));
    TuneSpec refused = low;  // RSID with data offset 118: identification refuses it
    refused.crc = 0x40000006;
    refused.magic = "RSID";
    tree.add("DEMOS/refused.sid", forge_tune(refused));
    tree.add("DEMOS/stub.sid", "PSID");
    // Sizes identification refuses: below what the header asks, above the
    // largest tune.
    tree.add("DEMOS/tiny.sid", small_tune(small, 0, 126));
    tree.add("DEMOS/vast.sid", forge_tune(0x40000007, 66560));

    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.names.size(), 4u);
    EXPECT_EQ(g.names[0x40000004], "Small (A) (1990 B)");
    EXPECT_EQ(g.names[0x40000005], "Low (A) (1990 B)");
    EXPECT_EQ(g.names.count(0x40000002), 0u);
    EXPECT_NE(g.err.find("left out (no PSID/RSID magic): DOCUMENTS/readme.txt"), std::string::npos) << g.err;
    EXPECT_NE(g.err.find("refused by identification): DEMOS/refused.sid"), std::string::npos) << g.err;
    for (const char* refused : {"stub", "tiny", "vast"})
        EXPECT_NE(g.err.find(std::string("Unrecognized image size in DEMOS/") + refused + ".sid\n"), std::string::npos)
            << refused << "\n" << g.err;

    Generated games = tree.run("--exclude GAMES/ --exclude DEMOS/s");
    ASSERT_EQ(games.status, 0) << games.err;
    EXPECT_EQ(games.names.size(), 3u);
    EXPECT_EQ(games.names.count(0x40000001), 0u);
    EXPECT_EQ(games.names.count(0x40000004), 0u);
    EXPECT_EQ(games.names[0x40000002], "Unknown Demo (A) (1990 B)");

    EXPECT_EQ(tree.run("--no-exclude").names.size(), 5u);
}

TEST(HvscCatalogue, LongNamesAreShortenedAndStayDistinct) {
    const std::string sharp_s(32, '\xdf');  // 32 characters, 64 once spelled "ss"
    Tree tree;
    tree.tune("1.sid", 0x50000001, sharp_s, sharp_s, sharp_s);
    tree.tune("2.sid", 0x50000002, sharp_s, sharp_s, sharp_s);
    // A cut inside a group closes the group again.
    tree.tune("3.sid", 0x50000003, std::string(10, '\xdf') + " (" + std::string(19, '\xdf') + ")", sharp_s, sharp_s);
    Generated g = tree.run();
    ASSERT_EQ(g.status, 0) << g.err;
    std::string first = g.names[0x50000001], second = g.names[0x50000002], third = g.names[0x50000003];
    EXPECT_EQ(first.size(), 106u) << first;
    EXPECT_LE(second.size(), 106u) << second;
    EXPECT_LE(third.size(), 106u) << third;
    EXPECT_TRUE(std::regex_match(first, std::regex("s{20,} \\(s{20,}\\) \\(s{20,}\\)"))) << first;
    EXPECT_TRUE(std::regex_match(second, std::regex("s{20,} \\(s{20,}\\) \\(s{20,}\\) \\[a1\\]"))) << second;
    EXPECT_TRUE(std::regex_match(third, std::regex("s{20} \\(s{10,}\\) \\(s{20,}\\) \\(s{20,}\\)"))) << third;
}

TEST(HvscCatalogue, UsageAndFailures) {
    Tree tree;
    std::string help = tree.root + "/help";
    int rc = std::system((std::string("'") + TIDY_BINARY_DIR + "/hvsc_catalogue' --help >'" + help + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    std::string text = read_file(help);
    for (const char* part : {"Selection", "DEMOS/UNKNOWN/", "Path order", "Latin-1", "19xx", "[aN]", "106"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    rc = std::system((std::string("'") + TIDY_BINARY_DIR + "/hvsc_catalogue' --bogus a b 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    Generated missing = tree.run();  // no C64Music folder made
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot list"), std::string::npos) << missing.err;
}
