// The pieces of the audit reports that work on one or two names.
#include "config/audits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    std::string name, title, note, author, year, publisher, hvsc, tags;
    bool impossible = false;
};

TEST(SplitNameFields, Table) {
    const std::vector<SplitCase> cases = {
        // The usual shapes.
        {"Title (Composer (Handle)) (1987 Publisher)", "Title", "", "(Composer (Handle))", "(1987)", "(Publisher)", "", ""},
        {"Title (Composer) (1987 Publisher) (HVSC)", "Title", "", "(Composer)", "(1987)", "(Publisher)", "(HVSC)", ""},
        {"Title (Note) (Composer) (1990 Publisher)", "Title", "(Note)", "(Composer)", "(1990)", "(Publisher)", "", ""},
        {"Title (Composer) (Publisher)", "Title", "", "(Composer)", "", "(Publisher)", "", ""},
        {"Title (Composer) (19?\?)", "Title", "", "(Composer)", "(19?\?)", "", "", ""},
        {"Title (Composer) (1987 Publisher) [a2]", "Title", "", "(Composer)", "(1987)", "(Publisher)", "", "[a2]"},
        // More made-up names.
        {"Title", "Title", "", "", "", "", "", ""},
        {"Title [a] [R]", "Title", "", "", "", "", "", "[a] [R]"},
        {"[Tag] Title", "", "", "", "", "", "", "[Tag] Title"},
        {"Title (Composer)", "Title", "", "(Composer)", "", "", "", ""},
        {"Title (Composer) (2004 Group)", "Title", "", "(Composer)", "(2004)", "(Group)", "", ""},
        {"Title (Composer) (1st Publisher)", "Title", "", "(Composer)", "", "(1st Publisher)", "", ""},
        {"Title (A) (B) (C)", "Title", "", "(A)", "", "(B) (C)", "", ""},
        {"Unknown Tune (Note)", "Unknown Tune", "(Note)", "", "", "", "", ""},
        {"Unknown Tune (Composer) (1987 P)", "Unknown Tune", "", "(Composer)", "(1987)", "(P)", "", ""},
        {"Title (Note) (Composer (Handle)) (1988 P)", "Title", "(Note)", "(Composer (Handle))", "(1988)", "(P)", "", ""},
        {"Title (A (B) C) (1987 P)", "Title", "", "(A (B) C)", "(1987)", "(P)", "", ""},
        {"Title (Comp) (2)", "Title", "", "(Comp)", "(2)", "", "", ""},  // a short publisher is read safely
        // No ")" in front of the publisher although two groups open there.
        {"Title (A (B (1987 P)", "Title", "(A", "(B", "(1987)", "(P)", "", "", true},
        // "))" with fewer than two "(" in front: the search stops at the start.
        {"Title (Comp)) (1987 P)", "Title", "", "(Comp))", "(1987)", "(P)", "", ""},
        {"(Comp)) (1987 P)", "", "", "(Comp))", "(1987)", "(P)", "", ""},
        {"Title)) (1987 P)", "Title))", "", "", "(1987)", "(P)", "", ""},
        {")) (P)", "))", "", "", "", "(P)", "", ""},
        {"((x))", "", "", "((x))", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        NameFields f = split_name_fields(c.name);
        EXPECT_EQ(f.title, c.title);
        EXPECT_EQ(f.note, c.note);
        EXPECT_EQ(f.author, c.author);
        EXPECT_EQ(f.year, c.year);
        EXPECT_EQ(f.publisher, c.publisher);
        EXPECT_EQ(f.hvsc, c.hvsc);
        EXPECT_EQ(f.tags, c.tags);
        EXPECT_EQ(f.impossible, c.impossible);
    }
}

struct NeighbourCase {
    const char* name;
    const char* next;
    std::string report;
};

TEST(CheckNeighbours, Table) {
    const std::vector<NeighbourCase> cases = {
        {"Game (A) (1987 B)", "Other (C) (1988 D)", ""},
        {"Game [a]", "Game [a2]", ""},
        {"Game [a]", "Game (X) [a9]", ""},
        {"Game [a]", "Game [R]", ""},
        {"Game [a]", "GAME", ""},
        {"Game [a]", "Game [a1]", "[[Game]]\n[[Game [a1]]]\n"},
        {"Game [a]", "Other", "[[Game]]\n[[Other]]\n"},
        {"Game [a]", "Games", "[[Game]]\n[[Games]]\n"},
        {"Title (A)", "title (B)", "---Title (A)\n"},
        {"Title (A)", "TITLE", "---Title (A)\n"},
        {"Title (A)", "Title (B)", ""},
        {"Title (A)", "Titles", ""},
        {"Title (A)", "Tit", ""},
        // Both checks on one name.
        {"Game (A) [a]", "game (B)", "[[Game (A)]]\n[[game (B)]]\n---Game (A) [a]\n"},
    };
    for (const NeighbourCase& c : cases) EXPECT_EQ(check_neighbours(c.name, c.next), c.report) << c.name << " / " << c.next;
}

struct GroupCase {
    const char* name;
    char open, close;
    std::string shown;
    long count;
    bool unmatched;
};

TEST(ScanGroups, Table) {
    const std::vector<GroupCase> cases = {
        {"Plain", '(', ')', "", 0, false},
        {"T (A) (1987 B)", '(', ')', "(A)\n(1987 B)\n", 4, false},
        {"T (A (B))", '(', ')', "(A (B))\n", 4, false},
        {"T (A (B)", '(', ')', "(A (B)", 3, true},
        {"T ) x (y)", '(', ')', " x ", 3, true},  // printed while the depth is -1
        {"T [a] (b) [c", '[', ']', "[a]\n[c", 3, true},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroupScan g = scan_groups(c.name, c.open, c.close, true);
        EXPECT_EQ(g.shown, c.shown);
        EXPECT_EQ(g.count, c.count);
        EXPECT_EQ(g.unmatched, c.unmatched);
        GroupScan quiet = scan_groups(c.name, c.open, c.close, false);
        EXPECT_EQ(quiet.shown, "");
        EXPECT_EQ(quiet.count, c.count);
        EXPECT_EQ(quiet.unmatched, c.unmatched);
    }
}

}  // namespace
