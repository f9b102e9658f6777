// The walk's primitives: the compact listing, entering and leaving folders
// by descriptor, and files judged by their open descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

class FolderWalk : public InTempFolder {};

TEST_F(FolderWalk, ListingGivesEveryKindSortedWithoutCase) {
    write_file(dir + "/b.sid", "12345");
    write_file(dir + "/A.sid", "1");
    write_file(dir + "/a.sid", "2");
    write_file(dir + "/.hidden", "");
    write_file(dir + "/c/inner.sid", "");
    std::filesystem::create_directory_symlink(dir + "/c", dir + "/link");
    ASSERT_EQ(mkfifo((dir + "/pipe.sid").c_str(), 0600), 0);
    // Names long enough to fill several blocks of the listing.
    for (int i = 0; i < 300; i++) write_file(dir + "/z" + std::string(200, 'x') + std::to_string(i), "");

    FolderListing listing;
    ASSERT_TRUE(list_folder_kinds(".", listing));
    ASSERT_EQ(listing.size(), 307u);
    struct Want { const char* name; FolderListing::Kind kind; bool hidden; } want[] = {
        {".hidden", FolderListing::File, true}, {"A.sid", FolderListing::File, false},
        {"a.sid", FolderListing::File, false},  {"b.sid", FolderListing::File, false},
        {"c", FolderListing::Folder, false},    {"link", FolderListing::Link, false},
        {"pipe.sid", FolderListing::Special, false},
    };
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
        EXPECT_STREQ(listing.name(i), want[i].name);
        EXPECT_EQ(listing.kind(i), want[i].kind) << want[i].name;
        EXPECT_EQ(listing.hidden(i), want[i].hidden) << want[i].name;
    }
    for (size_t i = 7; i + 1 < listing.size(); i++) EXPECT_LT(strcasecmp(listing.name(i), listing.name(i + 1)), 0);
    EXPECT_FALSE(list_folder_kinds("nothere", listing));
}

TEST_F(FolderWalk, EnteredNeverThroughALinkAndLeftOnlyToTheFolderLeft) {
    write_file(dir + "/A/B/t.sid", "x");
    write_file(dir + "/C/keep", "");
    std::filesystem::create_directory_symlink(dir + "/A", dir + "/L");
    FolderReturn back;
    EXPECT_FALSE(enter_folder("L", &back));
    EXPECT_FALSE(enter_folder("nothere", &back));
    EXPECT_EQ(get_current_folder(), program_path(dir));

    FolderReturn to_top, to_a;
    FolderListing listing;
    ASSERT_TRUE(enter_folder("A", &to_top));
    ASSERT_TRUE(enter_folder("B", &to_a, &listing));
    EXPECT_EQ(get_current_folder(), program_path(dir + "/A/B"));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_STREQ(listing.name(0), "t.sid");
    EXPECT_TRUE(leave_folder(to_a));
    EXPECT_EQ(get_current_folder(), program_path(dir + "/A"));

    // Moved away while it was walked: its ".." is no longer the folder left.
    ASSERT_TRUE(enter_folder("B", &to_a));
    ASSERT_EQ(rename((dir + "/A/B").c_str(), (dir + "/C/B").c_str()), 0);
    EXPECT_FALSE(leave_folder(to_a));
    // The folder it is in now is told as it is, not as the walk expected.
    EXPECT_EQ(get_current_folder(), program_path(dir + "/C"));
}

TEST_F(FolderWalk, FilesAreJudgedByTheOpenDescriptor) {
    write_file(dir + "/t.sid", std::string(1000, 't'));
    std::filesystem::create_symlink(dir + "/t.sid", dir + "/link.sid");
    ASSERT_EQ(mkfifo((dir + "/pipe.sid").c_str(), 0600), 0);
    mkdir((dir + "/folder.sid").c_str(), 0755);

    OpenedFile file;
    ASSERT_TRUE(open_read_file("t.sid", &file));
    EXPECT_EQ(file.size, 1000u);
    unsigned char buf[2000];
    EXPECT_EQ(read_opened_file(file, buf, 600), 600);
    EXPECT_EQ(read_opened_file(file, buf, sizeof buf), 400);
    close_read_file(file);

    // Never through a link, never waiting on a pipe, never a folder.
    struct Case { const char* name; FsError error; } cases[] = {
        {"link.sid", FsError::Link}, {"pipe.sid", FsError::NotRegular}, {"folder.sid", FsError::NotRegular},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(open_read_file(c.name, &file)) << c.name;
        EXPECT_EQ(last_fs_error(), c.error) << c.name;
    }
}

}  // namespace
