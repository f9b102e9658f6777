#include <gtest/gtest.h>

#include <string>

#include "naming/numbered_targets.h"

// Thousands of targets (the table grows many times over), paths that
// differ only in their ends, and paths of one character: each keeps its own
// state, and none is found before it was met.
TEST(NumberedTargets, EachTargetKeepsItsOwnStateAsTheTableGrows) {
    NumberedTargets targets;
    auto path = [](int i) { return "PSIDDupes/Tune " + std::to_string(i) + ".sid"; };
    EXPECT_EQ(targets.find(path(0)), nullptr);
    for (int i = 0; i < 5000; i++) {
        NumberedTargets::State& s = targets.at(path(i));
        EXPECT_EQ(std::string(s.tail, 2), "id") << i;  // its own name, taken
        EXPECT_FALSE(s.exhausted);
        if (i % 3 == 1) s.tail[1] = static_cast<char>('0' + i % 10);
        if (i % 7 == 0) s.exhausted = true;
    }
    targets.at("x");
    for (int i = 0; i < 5000; i++) {
        NumberedTargets::State* s = targets.find(path(i));
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->tail[1], i % 3 == 1 ? static_cast<char>('0' + i % 10) : 'd') << i;
        EXPECT_EQ(s->exhausted, i % 7 == 0) << i;
    }
    EXPECT_NE(targets.find("x"), nullptr);
    EXPECT_EQ(targets.find(path(5000)), nullptr);
    EXPECT_EQ(targets.find("PSIDDupes/Tune 1.si"), nullptr);

    targets.clear();
    EXPECT_EQ(targets.find(path(1)), nullptr);
    EXPECT_EQ(std::string(targets.at(path(1)).tail, 2), "id");
}

// The last name taken comes back whole, in the two-character forms and in
// the wider ones (leading zeros of a target's own number kept).
TEST(NumberedTargets, LastTakenRoundTripsEveryForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"D/x.sid", "D/x.sid"},  {"D/x.sid", "D/x.si7"},     {"D/x.sid", "D/x.s42"},  {"D/x.sid", "D/x.s100"},
        {"D/x.sid", "D/x.s12345"}, {"D/Tune 007", "D/Tune 008"}, {"D/Tune 99", "D/Tune 100"}};
    for (const auto& c : cases) {
        NumberedTargets targets;
        NumberedTargets::State& s = targets.at(c.first);
        EXPECT_EQ(NumberedTargets::last_taken(c.first, s), c.first);
        NumberedTargets::note_taken(s, c.second);
        EXPECT_EQ(NumberedTargets::last_taken(c.first, s), c.second);
    }
}
