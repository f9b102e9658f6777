// Moves through the folders held for a run: a folder swapped for a link
// after it was held is not used, a relative folder is the current folder's
// own, and the table stays small whatever the number of folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "naming/filing_fixture.h"
#include "naming/held_folders.h"

namespace fs = std::filesystem;
using HeldFolders = FilingTest;

static std::string p(const std::string& path) { return program_path(path); }

#ifndef _WIN32
#include <unistd.h>

// Held, then renamed aside and replaced by a link to a folder outside: a
// move into it, a folder made in it and a move out of it all fail and
// touch nothing outside; the folder put back is used again.
TEST_F(HeldFolders, AFolderSwappedForALinkIsNotUsed) {
    write_file(dir + "/a.sid", "a");
    write_file(dir + "/b.sid", "b");
    fs::create_directories(dir + "/Ren/In");
    fs::create_directories(dir + "/outside/In");
    write_file(dir + "/outside/In/x.sid", "x");
    std::string reason;
    ASSERT_EQ(move_through_folders("a.sid", p("Ren/In/a.sid"), &reason), FsError::None) << reason;

    fs::rename(dir + "/Ren", dir + "/Ren.aside");
    fs::create_directory_symlink(dir + "/outside", dir + "/Ren");
    const std::pair<const char*, std::string> refused[] = {
        {"move in", "b.sid -> Ren/In/b.sid"}, {"make", "Ren/In/New"}, {"move out", "Ren/In/x.sid -> x.sid"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        reason.clear();
        FsError e;
        if (c.second.find(" -> ") == std::string::npos) {
            e = make_folder_through(p(c.second), &reason);
        } else {
            size_t at = c.second.find(" -> ");
            e = move_through_folders(p(c.second.substr(0, at)), p(c.second.substr(at + 4)), &reason);
        }
        EXPECT_NE(e, FsError::None);
        EXPECT_NE(reason.find("Ren"), std::string::npos) << reason;
    }
    EXPECT_TRUE(fs::exists(dir + "/b.sid"));
    EXPECT_FALSE(fs::exists(dir + "/x.sid"));
    EXPECT_FALSE(fs::exists(dir + "/outside/In/b.sid"));
    EXPECT_FALSE(fs::exists(dir + "/outside/In/New"));
    EXPECT_EQ(kind_through_folders(p("Ren/In/x.sid")), 0);

    // Folders first held after the swap are refused as links.
    forget_held_folders();
    EXPECT_EQ(move_through_folders("b.sid", p("Ren/In/b.sid"), &reason), FsError::Link);
    EXPECT_EQ(reason, "the folder Ren is a symbolic link");

    fs::remove(dir + "/Ren");
    fs::rename(dir + "/Ren.aside", dir + "/Ren");
    EXPECT_EQ(move_through_folders("b.sid", p("Ren/In/b.sid"), &reason), FsError::None) << reason;
    EXPECT_EQ(read_file(dir + "/Ren/In/b.sid"), "b");
    EXPECT_EQ(read_file(dir + "/Ren/In/a.sid"), "a");
}
#endif

// The same relative folder in another current folder is that folder's own.
TEST_F(HeldFolders, ARelativeFolderFollowsTheCurrentFolder) {
    for (const char* sub : {"one", "two"}) {
        fs::create_directories(dir + "/" + sub + "/Ren");
        write_file(dir + "/" + sub + "/t.sid", sub);
    }
    std::string reason;
    for (const char* sub : {"one", "two"}) {
        ASSERT_TRUE(set_current_folder(p(dir + "/" + sub)));
        EXPECT_EQ(move_through_folders("t.sid", p("Ren/t.sid"), &reason), FsError::None) << reason;
        EXPECT_EQ(read_file(dir + "/" + sub + "/Ren/t.sid"), sub);
    }
}

// More folders than the table holds, each filed into twice: every file
// lands, and the folders held stay few.
TEST_F(HeldFolders, ManyFoldersInBoundedHandles) {
    const int folders = 300;
    std::string reason;
    ASSERT_EQ(make_folder_through("Ren", &reason), FsError::None) << reason;
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < folders; i++) {
            const std::string name = "f" + std::to_string(i) + "_" + std::to_string(round) + ".sid";
            write_file(dir + "/" + name, name);
            if (round == 0) {
                ASSERT_EQ(make_folder_through(p("Ren/L" + std::to_string(i)), &reason), FsError::None) << reason;
            }
            ASSERT_EQ(move_through_folders(name, p("Ren/L" + std::to_string(i) + "/" + name), &reason), FsError::None)
                << name << ": " << reason;
        }
    }
    for (int i = 0; i < folders; i++)
        EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/Ren/L" + std::to_string(i)), fs::directory_iterator()), 2);
#ifndef _WIN32
    // Descriptors of this process: the held folders among them.
    EXPECT_LT(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()), 100);
#endif
}
