// Target names: Joliet and FATX shortening, separators, tag groups.
#include <gtest/gtest.h>

#include <string>

#include "naming/target_name.h"
#include "run/run_options.h"
#include "run/text_case.h"

static std::string rep(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}
static std::string chars(int n, char c) { return std::string(static_cast<size_t>(n), c); }

struct NameCase {
    const char* what;
    std::string options;  // "63", "xbox", "sep_", "nosep", combined with blanks
    std::string stem;
    std::string want;
};

TEST(TargetName, BuildTargetNameCases) {
    const std::string digits50 = rep("0123456789", 5);
    const NameCase cases[] = {
        {"no options: unchanged", "", "A Tune (Someone) [a1][R]", "A Tune (Someone) [a1][R]"},
        {"force63, exactly 60: unchanged, blanks kept", "63", chars(29, 'a') + " " + chars(30, 'b'),
         chars(29, 'a') + " " + chars(30, 'b')},
        {"force63, 60 with sep_: only the separator applies", "63 sep_", chars(29, 'a') + " " + chars(30, 'b'),
         chars(29, 'a') + "_" + chars(30, 'b')},
        {"force63, 61 with one blank: 21 + .. + 36", "63", chars(30, 'a') + " " + chars(30, 'b'),
         chars(21, 'a') + ".." + chars(6, 'a') + chars(30, 'b')},
        {"force63, 61 with one blank and tag groups: merged to 56", "63",
         chars(25, 'a') + " [x][y][z]" + chars(26, 'b'), chars(25, 'a') + "[xyz]" + chars(26, 'b')},
        {"force63, 70 with 15 blanks: 55 left, no ..", "63", rep("abc ", 15) + chars(10, 'd'),
         rep("abc", 15) + chars(10, 'd')},
        {"force63 and sep_ on 80: no blank, no separator", "63 sep_", rep("abc ", 20),
         rep("abc", 7) + ".." + rep("abc", 12)},
        {"forcexbox, short with forbidden characters: deleted, blanks kept", "xbox", "A,B+C;D=E F (1987)",
         "ABCDE F (1987)"},
        {"forcexbox, short, then the separator", "xbox sep_", "A, B", "A_B"},
        {"forcexbox, 50 without blanks: first 25 and last 13 joined", "xbox", digits50,
         digits50.substr(0, 25) + digits50.substr(37)},
        {"forcexbox, 45 with blanks and tags: merged, then cut", "xbox", chars(20, 'a') + " [1][2] " + chars(17, 'b'),
         chars(20, 'a') + "[12]" + chars(14, 'b')},
        {"forcexbox, 40 with blanks: blanks removed, fits", "xbox", rep("abcd ", 8), rep("abcd", 8)},
        {"forcexbox, exactly 38 after deletion: blanks kept", "xbox", chars(18, 'a') + " , " + chars(18, 'b'),
         chars(18, 'a') + "  " + chars(18, 'b')},
        {"sep_", "sep_", "A Tune (Some One)", "A_Tune_(Some_One)"},
        {"nosep", "nosep", "A Tune (Some One)", "ATune(SomeOne)"},
    };
    for (const auto& c : cases) {
        Options = RunOptions();
        if (c.options.find("63") != std::string::npos) Options.force63 = 1;
        if (c.options.find("xbox") != std::string::npos) Options.forcexbox = 1;
        if (c.options.find("sep_") != std::string::npos) {
            Options.replace_spaces = 1;
            Options.separator = '_';
        }
        if (c.options.find("nosep") != std::string::npos) Options.replace_spaces = Options.nosep = 1;
        std::string stem = c.stem;
        std::string& result = build_target_name(stem);
        EXPECT_EQ(&result, &stem) << c.what;
        EXPECT_EQ(stem, c.want) << c.what;
        if (Options.force63 && c.stem.size() > 60) {
            EXPECT_LE(stem.size(), 59u) << c.what;
        }
        if (Options.forcexbox) {
            EXPECT_LE(stem.size(), 38u) << c.what;
        }
    }
    Options = RunOptions();
}

TEST(TargetName, MergeTagGroupsAndLowerCase) {
    const std::pair<std::string, std::string> merges[] = {
        {"[a][b][c]", "[abc]"}, {"no tags", "no tags"}, {"x [a1] [R]", "x [a1] [R]"}, {"]][[", ""}, {"", ""}};
    for (const auto& m : merges) {
        std::string t = m.first;
        merge_tag_groups(t);
        EXPECT_EQ(t, m.second) << m.first;
    }
    EXPECT_EQ(lower_case_copy(".SID"), ".sid");
    EXPECT_EQ(lower_case_copy("\xC4Zz9_"), "\xC4zz9_");
}

TEST(TargetName, FolderNames) {
    const char* first = rename_folder_name();
    EXPECT_STREQ(first, "PSIDRen");
    EXPECT_EQ(rename_folder_name(), first);  // one buffer, rewritten by each call
    EXPECT_STREQ(dupes_folder_name(), "PSIDDupes");
}

// A name longer than a file system takes is cut to 255 bytes in the Joliet
// rule's way: head, "..", tail, the extension kept, no character cut.
TEST(TargetName, NamesBeyondTheSystemsLimitAreShortened) {
    const std::string e = "\xc3\xa9";  // two bytes
    struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"255 bytes", std::string(251, 'a') + ".sid"},
        {"256 bytes", "_" + std::string(251, 'a') + ".sid"},
        {"a long extension is no extension", std::string(240, 'a') + "." + std::string(40, 'x')},
        {"two-byte characters", [&] { std::string t; for (int i = 0; i < 150; i++) t += e; return t + ".sid"; }()},
        {"no extension", std::string(300, 'b')},
    };
    for (const auto& c : cases) {
        std::string fit = fit_name_length(c.name);
        EXPECT_LE(fit.size(), MAX_NAME_BYTES) << c.what;
        if (c.name.size() <= MAX_NAME_BYTES) {
            EXPECT_EQ(fit, c.name) << c.what;
            continue;
        }
        EXPECT_GE(fit.size(), MAX_NAME_BYTES - 1) << c.what;
        EXPECT_EQ(fit.substr(0, 20), c.name.substr(0, 20)) << c.what;
        EXPECT_EQ(fit.substr(fit.size() - 20), c.name.substr(c.name.size() - 20)) << c.what;
        EXPECT_NE(fit.find(".."), std::string::npos) << c.what;
        // Whole UTF-8 characters only: every lead byte has its followers.
        for (size_t i = 0; i < fit.size(); i++) {
            if (static_cast<unsigned char>(fit[i]) == 0xc3) {
                EXPECT_EQ(static_cast<unsigned char>(fit[i + 1]), 0xa9u) << c.what;
            }
        }
        EXPECT_NE(static_cast<unsigned char>(fit[fit.find("..") + 2]), 0xa9u) << c.what;
    }
}
