// The folder tree of the sorting rules under PSIDRen.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "naming/filing_fixture.h"
#include "naming/sort_folders.h"

using SortFolders = FilingTest;

// The line part of a folder, as the system writes its paths ("/").
static std::string shown(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    char buf[300];
    snprintf(buf, sizeof buf, "Creating %-25s  ", folder.c_str());
    return buf;
}

TEST_F(SortFolders, CreateFolder) {
    std::filesystem::create_directories(dir + "/D");
    EXPECT_TRUE(create_folder("D"));
    EXPECT_TRUE(create_folder("New"));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/New"));
    capture();
    EXPECT_FALSE(create_folder("missing\\deeper"));
    EXPECT_EQ(captured(), "Error creating dir: 'missing/deeper': " + std::string(strerror(ENOENT)) + "\n");
}

TEST_F(SortFolders, NoRulesMakesOnlyRenFolder) {
    capture();
    EXPECT_EQ(make_sort_folders(), 1);
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/PSIDRen"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/PSIDRen"));
}

TEST_F(SortFolders, EveryLevelMadeAndTwoFoldersShownPerLine) {
    set_rule(0, "a", "A\\B\\");
    set_rule(1, "b", "A\\C\\");
    set_rule(2, "c", "A\\B\\");  // repeated: neither shown nor made again
    set_rule(4, "d", "D\\E\\F\\");  // behind a free record
    set_rule(5, "e", "\\");  // an empty folder part: PSIDRen itself
    capture();
    EXPECT_EQ(make_sort_folders(), 1);
    EXPECT_EQ(captured(), shown("A\\B\\") + shown("A\\C\\") + "\n" + shown("D\\E\\F\\") + shown("\\") + "\n");
    for (const char* d : {"A", "A/B", "A/C", "D", "D/E", "D/E/F"})
        EXPECT_TRUE(std::filesystem::is_directory(dir + "/PSIDRen/" + d)) << d;

    // A second call finds them all there: no error, shown all the same.
    set_rule(5, "e", "G\\");
    capture();
    EXPECT_EQ(make_sort_folders(), 1);
    EXPECT_EQ(captured(), shown("A\\B\\") + shown("A\\C\\") + "\n" + shown("D\\E\\F\\") + shown("G\\") + "\n");
}

TEST_F(SortFolders, OddCountEndsTheHalfLineAndQuietShowsNothing) {
    set_rule(0, "a", "X\\");
    set_rule(1, "b", "Y\\");
    set_rule(2, "c", "Z\\");
    capture();
    make_sort_folders();
    EXPECT_EQ(captured(), shown("X\\") + shown("Y\\") + "\n" + shown("Z\\") + "\n");

    Options.quiet = 1;
    set_rule(3, "d", "Q\\R\\");
    capture();
    EXPECT_EQ(make_sort_folders(), 1);
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/PSIDRen/Q/R"));
}

TEST_F(SortFolders, FirstFailureStopsTheWork) {
    put("PSIDRen/A", "a file where a folder should be");
    set_rule(0, "a", "A\\B\\");
    set_rule(1, "b", "C\\");
    capture();
    EXPECT_EQ(make_sort_folders(), 0);
    std::string out = captured();
    EXPECT_NE(out.find("Cannot use 'PSIDRen/A': it is not a folder, nothing is moved into it\n"), std::string::npos);
    EXPECT_FALSE(exists("PSIDRen/C"));
    EXPECT_EQ(get("PSIDRen/A"), "a file where a folder should be");
}

TEST_F(SortFolders, ManyLongAndRepeatedFoldersStayInBounds) {
    // 999 rules, each folder 191 characters (the longest made), all alike
    // but for the last level: every level is made once, nothing overruns.
    std::string base(150, 'L');
    for (int i = 0; i < MAX_SORT_RULES; i++) {
        char tail[64];
        snprintf(tail, sizeof tail, "\\%039d\\", i % 7);
        set_rule(i, "p" + std::to_string(i), base + tail);
    }
    set_rule(500, "long", std::string(100, 'Z') + "\\" + std::string(100, 'Z') + "\\");
    Options.quiet = 1;
    EXPECT_EQ(make_sort_folders(), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/PSIDRen/" + base),
                            std::filesystem::directory_iterator()),
              7);
    EXPECT_FALSE(exists("PSIDRen/" + std::string(100, 'Z')));
}
