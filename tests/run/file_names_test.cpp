// Extensions of file names; the name a tune is filed under.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/file_names.h"

TEST(HasExtension, Table) {
    struct Case { const char* list; const char* name; bool want; } cases[] = {
        {".sid", "TUNE.SID", true},    {".sid", "x.Sid", true},       {".sid", "x.sidx", false},
        {".sid", "sid", false},        {".sid", ".sid", true},        {".sid", "", false},
        {".sid", "x.zip.sid", true},   {".zip", "x.zip.sid", false},  {".zip", "x.sid.zip", true},
        {".zip", "X.ZIP", true},       {".gz", "a.tar.GZ", true},     {".gz", "a.tgz", false},
        {".1.078", "x.1", true},       {".1.078", "SFTUNEA.078", true}, {".1.078", "x.11", false},
        {".1.078", "x.078x", false},   {".1.078", "x.01", false},     {".sid.prg", "a.PRG", true},
        {".sid.", "anything", true},   {".sid.", "", true},           {".", "x", true},
        {".mus.str", "a.sid", false},  {".sid", "x.s\xc9" "d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_extension(c.list, c.name), c.want) << c.list << " / " << c.name;
}

TEST(FileExtension, Table) {
    struct Case { const char* name; const char* want; } cases[] = {
        {"tune.sid", ".sid"}, {"a.b.sid", ".sid"}, {"tune.", "."}, {"noext", "."},
        {".sid", "."},        {"", "."},           {"..x", ".x"},  {"a.B.SID", ".SID"},
    };
    for (const auto& c : cases) EXPECT_STREQ(file_extension(c.name), c.want) << c.name;
    // The extension is the name's own tail, never a copy.
    const char* name = "a.b.sid";
    EXPECT_EQ(file_extension(name), name + 3);
}

TEST(WithoutTrailingDots, OnlyTheLastLevelLosesItsDots) {
    const std::string sep(1, PathSeparator);
    struct Case { std::string path, want; } cases[] = {
        {"Ren" + sep + "Name (Author).", "Ren" + sep + "Name (Author)"},
        {"Ren" + sep + "Name...", "Ren" + sep + "Name"},
        {"Dir." + sep + "name", "Dir." + sep + "name"},  // a folder's dots are its own
        {"Ren" + sep + "...", "Ren" + sep + "..."},      // a name of dots only stays
        {"tune.sid", "tune.sid"},
        {"tune.", "tune"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_trailing_dots(c.path), c.want) << c.path;
}
