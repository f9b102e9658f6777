// The no-replace move and the folder listing, on a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

class PlatformTest : public InTempFolder {};

TEST_F(PlatformTest, TakenNameFailsAndKeepsBothFiles) {
    write_file(dir + "/a.sid", "AAAA");
    write_file(dir + "/b.sid", "BBBB");
    EXPECT_EQ(move_file("a.sid", "b.sid"), FsError::AlreadyExists);
    EXPECT_EQ(read_file(dir + "/a.sid"), "AAAA");
    EXPECT_EQ(read_file(dir + "/b.sid"), "BBBB");
}

TEST_F(PlatformTest, MoveOntoItsOwnNameSucceeds) {
    write_file(dir + "/a.sid", "AAAA");
    EXPECT_EQ(move_file("a.sid", "a.sid"), FsError::None);
    EXPECT_EQ(move_file("a.sid", "./a.sid"), FsError::None);
    EXPECT_EQ(read_file(dir + "/a.sid"), "AAAA");
}

TEST_F(PlatformTest, SecondHardLinkIsATakenName) {
    write_file(dir + "/a.sid", "AAAA");
    ASSERT_EQ(link((dir + "/a.sid").c_str(), (dir + "/b.sid").c_str()), 0);
    EXPECT_EQ(move_file("a.sid", "b.sid"), FsError::AlreadyExists);
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.sid"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/b.sid"));
}

TEST_F(PlatformTest, FolderPathsAndNamesAsGiven) {
    // The name a tune is filed under is decided above this layer
    // (without_trailing_dots): a move takes the name it is given.
    write_file(dir + "/tune", "T");
    ASSERT_EQ(make_folder("Ren"), FsError::None);
    EXPECT_EQ(make_folder("Ren"), FsError::AlreadyExists);
    EXPECT_EQ(move_file("tune", "Ren/Name (Author)."), FsError::None);
    EXPECT_EQ(read_file(dir + "/Ren/Name (Author)."), "T");
    EXPECT_FALSE(std::filesystem::exists(dir + "/Ren/Name (Author)"));
}

TEST_F(PlatformTest, MissingSourceOrFolderIsOther) {
    EXPECT_EQ(move_file("nothere.sid", "x.sid"), FsError::Other);
    write_file(dir + "/a.sid", "A");
    EXPECT_EQ(move_file("a.sid", "nofolder/a.sid"), FsError::Other);
    EXPECT_EQ(read_file(dir + "/a.sid"), "A");
}

TEST_F(PlatformTest, MoveAcrossFileSystemsFailsAsOtherAndLosesNothing) {
    // /dev/shm is a separate file system on most Linux machines.
    struct stat here, shm;
    if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system to move to";
    std::string target = "/dev/shm/tidy-move-test-" + std::to_string(getpid());
    write_file(dir + "/a.sid", "AAAA");
    EXPECT_EQ(move_file("a.sid", program_path(target)), FsError::Other);
    EXPECT_EQ(read_file(dir + "/a.sid"), "AAAA");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(PlatformTest, ReadOnlyFolderIsAccessDenied) {
    write_file(dir + "/a.sid", "A");
    ASSERT_EQ(make_folder("ro"), FsError::None);
    if (!lock_folder(dir + "/ro")) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(move_file("a.sid", "ro/a.sid"), FsError::AccessDenied);
    EXPECT_EQ(make_folder("ro/sub"), FsError::AccessDenied);
    unlock_folder(dir + "/ro");
    EXPECT_EQ(read_file(dir + "/a.sid"), "A");
}

TEST_F(PlatformTest, ListingIsWholeSortedWithoutCaseAndFlagsHiddenAndFolders) {
    write_file(dir + "/b.sid", "12345");
    write_file(dir + "/A.sid", "1");
    write_file(dir + "/.hidden", "");
    write_file(dir + "/c/inner.sid", "");
    std::filesystem::create_directory_symlink(dir + "/c", dir + "/link");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(".", entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.sid", "b.sid", "c", "link"}));
    EXPECT_TRUE(entries[0].hidden);
    EXPECT_EQ(entries[2].size, 5u);
    EXPECT_TRUE(entries[3].is_folder);
    EXPECT_FALSE(entries[4].is_folder);  // a link to a folder is never entered
    EXPECT_FALSE(list_folder("nothere", entries));
}

TEST_F(PlatformTest, RenamedFileIsNotSeenTwiceDuringAWalk) {
    for (int i = 0; i < 50; i++) write_file(dir + "/t" + std::to_string(i) + ".sid", "x");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(".", entries));
    int seen = 0;
    for (const auto& e : entries) {
        seen++;
        move_file(e.name, "z" + e.name);  // sorts after every listed name
    }
    EXPECT_EQ(seen, 50);
}

// Paths are the system's own: a "\\" in a Linux name is an ordinary
// character, kept in every path and listing, and moved like any other name.
TEST(PlatformPaths, BackslashIsAnOrdinaryCharacterOfANameHere) {
    EXPECT_EQ(PathSeparator, '/');
    EXPECT_EQ(native_path("./back\\slash.sid"), "./back\\slash.sid");
    EXPECT_EQ(program_path("/tmp/dir\\x"), "/tmp/dir\\x");
    EXPECT_EQ(join_path("a", "b\\c"), "a/b\\c");
    EXPECT_EQ(join_path("a/", "b"), "a/b");
}

TEST_F(PlatformTest, NamesHoldingABackslashAreListedAndMovedAsTheyAre) {
    write_file(dir + "/back\\slash.sid", "B");
    write_file(dir + "/dir\\x/in.sid", "I");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(list_folder(".", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "back\\slash.sid");
    EXPECT_EQ(entries[1].name, "dir\\x");
    EXPECT_TRUE(entries[1].is_folder);
    EXPECT_EQ(move_file("back\\slash.sid", "dir\\x/moved\\name.sid"), FsError::None);
    EXPECT_EQ(read_file(dir + "/dir\\x/moved\\name.sid"), "B");
    ASSERT_TRUE(set_current_folder("dir\\x"));
    EXPECT_EQ(get_current_folder(), dir + "/dir\\x");
}

}  // namespace
