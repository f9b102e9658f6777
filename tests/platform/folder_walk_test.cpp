// The walk's primitives: the compact listing, entering and leaving folders
// by descriptor, and files judged by their open descriptor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/spill_sort.h"
#include "support/harness.h"

namespace {

class FolderWalk : public InTempFolder {};

struct Listed {
    std::string name;
    FolderListing::Kind kind;
    bool hidden;
    bool operator==(const Listed& o) const { return name == o.name && kind == o.kind && hidden == o.hidden; }
};

std::vector<Listed> read_through(FolderListing& listing) {
    std::vector<Listed> got;
    while (listing.next()) got.push_back(Listed{listing.name(), listing.kind(), listing.hidden()});
    return got;
}

// A listing beyond its budget is put in order through scratch files: it
// must read exactly as one held whole, and again after a rewind.
TEST_F(FolderWalk, ListingGivesEveryKindSortedWithoutCaseHeldOrSpilled) {
    write_file(dir + "/b.sid", "12345");
    write_file(dir + "/A.sid", "1");
    write_file(dir + "/a.sid", "2");
    write_file(dir + "/.hidden", "");
    write_file(dir + "/c/inner.sid", "");
    std::filesystem::create_directory_symlink(dir + "/c", dir + "/link");
    ASSERT_EQ(mkfifo((dir + "/pipe.sid").c_str(), 0600), 0);
    // Names long enough to fill several blocks of the listing.
    for (int i = 0; i < 300; i++) write_file(dir + "/z" + std::string(200, 'x') + std::to_string(i), "");

    std::vector<Listed> held;
    for (size_t budget : {SpillSort::DefaultBudget, size_t(1000)}) {
        SCOPED_TRACE(budget);
        FolderListing::set_spill_budget(budget);
        FolderListing listing;
        bool listed = list_folder_kinds(".", listing);
        FolderListing::set_spill_budget(SpillSort::DefaultBudget);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listing.size(), 307u);
        std::vector<Listed> got = read_through(listing);
        EXPECT_FALSE(listing.failed());
        ASSERT_EQ(got.size(), 307u);
        std::vector<Listed> want = {
            {".hidden", FolderListing::File, true}, {"A.sid", FolderListing::File, false},
            {"a.sid", FolderListing::File, false},  {"b.sid", FolderListing::File, false},
            {"c", FolderListing::Folder, false},    {"link", FolderListing::Link, false},
            {"pipe.sid", FolderListing::Special, false},
        };
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << want[i].name;
        for (size_t i = 7; i + 1 < got.size(); i++) EXPECT_LT(strcasecmp(got[i].name.c_str(), got[i + 1].name.c_str()), 0);
        listing.rewind();
        EXPECT_EQ(read_through(listing), got);
        if (held.empty())
            held = got;
        else
            EXPECT_EQ(got, held);
    }
    FolderListing listing;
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
    ASSERT_TRUE(listing.next());
    EXPECT_STREQ(listing.name(), "t.sid");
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
    // Opened ahead under the same rules, and a failure left unsaid: the
    // error kind is that of the last failure before it.
    ASSERT_FALSE(open_read_file("link.sid", &file));
    for (const auto& c : cases) EXPECT_FALSE(open_read_file_ahead(c.name, &file)) << c.name;
    EXPECT_EQ(last_fs_error(), FsError::Link);
}

// A read that tells whether it waited for the disk reads what a plain read
// reads, from where the last read ended, also when the file shrank after
// it was opened, and has waited only for bytes the page cache lacked.
TEST_F(FolderWalk, ReadsNotingAWaitGiveTheBytesAPlainReadGives) {
    std::string bytes(20000, 'b');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7);
    write_file(dir + "/t.sid", bytes);
    OpenedFile file;
    ASSERT_TRUE(open_read_file_ahead("t.sid", &file));
    hint_read_ahead(file, file.size);
    std::vector<unsigned char> buf(30000);
    bool waited = true;
    ASSERT_EQ(read_opened_file_noting_wait(file, buf.data(), 100, &waited), 100);
    ASSERT_EQ(read_opened_file_noting_wait(file, buf.data() + 100, 30000 - 100, &waited), 19900);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 20000), bytes);
    EXPECT_EQ(read_opened_file_noting_wait(file, buf.data(), 10, &waited), 0);
    EXPECT_FALSE(waited);  // the end of the file is no wait
    close_read_file(file);

    ASSERT_TRUE(open_read_file_ahead("t.sid", &file));
    ASSERT_EQ(truncate((dir + "/t.sid").c_str(), 5000), 0);
    EXPECT_EQ(read_opened_file_noting_wait(file, buf.data(), 20000, &waited), 5000);
    close_read_file(file);

    // Dropped from the cache, its bytes are waited for, and read whole.
    ASSERT_TRUE(open_read_file("t.sid", &file));
    int fd = static_cast<int>(file.handle);
    ASSERT_EQ(fsync(fd), 0);
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    EXPECT_EQ(read_opened_file_noting_wait(file, buf.data(), 20000, &waited), 5000);
    EXPECT_TRUE(waited);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5000), bytes.substr(0, 5000));
    close_read_file(file);
}

// A file opened unsized is sized by its first read where the read can tell
// (a count off the page boundaries), and by the open file where it cannot;
// what is not a regular file refuses the read, and is told as such.
TEST_F(FolderWalk, FilesOpenedUnsizedAreSizedByTheirReadOrByTheOpenFile) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr size_t Room = 9000;
    std::string bytes(3 * page + 5, 'b');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 13 + (i >> 8));
    struct Case { size_t size; long got; } cases[] = {
        {0, 0}, {1, 1}, {700, 700}, {page, long(page)}, {2 * page, long(2 * page)},
        {Room - 1, long(Room - 1)}, {Room, long(Room)}, {3 * page + 5, long(Room)},
    };
    std::vector<unsigned char> buf(Room + 10);
    for (const auto& c : cases) {
        write_file(dir + "/t.sid", bytes.substr(0, c.size));
        OpenedFile file;
        ASSERT_TRUE(open_read_file_unsized("t.sid", &file));
        EXPECT_FALSE(file.sized);
        bool waited = true;
        ASSERT_EQ(read_opened_whole(file, buf.data(), Room, &waited), c.got) << c.size;
        EXPECT_TRUE(file.sized);
        EXPECT_EQ(file.size, c.size);  // the whole file's, also beyond the room
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + c.got), bytes.substr(0, size_t(c.got))) << c.size;
        close_read_file(file);
    }

    // Dropped from the cache: waited for, and read whole.
    write_file(dir + "/t.sid", bytes.substr(0, 5000));
    OpenedFile file;
    ASSERT_TRUE(open_read_file_unsized("t.sid", &file));
    int fd = static_cast<int>(file.handle);
    ASSERT_EQ(fsync(fd), 0);
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    bool waited = false;
    EXPECT_EQ(read_opened_whole(file, buf.data(), Room, &waited), 5000);
    EXPECT_TRUE(waited);
    EXPECT_EQ(file.size, 5000u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5000), bytes.substr(0, 5000));
    close_read_file(file);

    // A pipe and a folder open (no wait, no link followed) but refuse the
    // read: no regular file. A link is not opened at all.
    ASSERT_EQ(mkfifo((dir + "/pipe.sid").c_str(), 0600), 0);
    mkdir((dir + "/folder.sid").c_str(), 0755);
    std::filesystem::create_symlink(dir + "/t.sid", dir + "/link.sid");
    for (const char* name : {"pipe.sid", "folder.sid"}) {
        ASSERT_TRUE(open_read_file_unsized(name, &file)) << name;
        EXPECT_EQ(read_opened_whole(file, buf.data(), Room, &waited), ReadNotRegular) << name;
        EXPECT_EQ(last_fs_error(), FsError::NotRegular) << name;
        close_read_file(file);
    }
    EXPECT_FALSE(open_read_file_unsized("link.sid", &file));
    EXPECT_EQ(last_fs_error(), FsError::Link);
}

// Files done with and closed together are all closed, whatever their
// order, with runs of consecutive descriptors and gaps between them.
TEST_F(FolderWalk, FilesClosedTogetherAreAllClosed) {
    write_file(dir + "/t.sid", "t");
    std::vector<OpenedFile> files(12);
    for (auto& f : files) ASSERT_TRUE(open_read_file("t.sid", &f));
    int kept = dup(0);  // someone else's, between two of them
    std::vector<OpenedFile> more(3);
    for (auto& f : more) ASSERT_TRUE(open_read_file("t.sid", &f));
    std::vector<OpenedFile> all = {files[5], more[2], files[0], files[1], files[11], files[2], more[0], files[7], files[6], more[1]};
    std::vector<int> fds;
    for (const auto& f : all) fds.push_back(static_cast<int>(f.handle));
    close_read_files(all.data(), all.size());
    for (const auto& f : all) EXPECT_EQ(f.handle, -1);
    for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
    EXPECT_NE(fcntl(kept, F_GETFD), -1);  // not among them: left open
    for (size_t i : {3, 4, 8, 9, 10}) EXPECT_NE(fcntl(static_cast<int>(files[i].handle), F_GETFD), -1);
    for (size_t i : {3, 4, 8, 9, 10}) close_read_file(files[i]);
    close(kept);
}

}  // namespace
