// The Windows platform layer: names in UTF-8 whatever the code page, paths
// beyond 260 characters, no-replace moves, listings, text line ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/spill_sort.h"
#include "support/harness.h"

namespace {

class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override {
        dir = program_path(make_temp_folder("win32"));
        saved = get_current_folder();
        ASSERT_TRUE(set_current_folder(dir));
    }
    void TearDown() override {
        set_current_folder(saved);
        remove_tree(dir);
    }
    // Writes a file through the layer (relative to the current folder).
    static void put(const std::string& path, const std::string& bytes, const char* mode = "wb") {
        FILE* f = open_file(path, mode);
        ASSERT_NE(f, nullptr) << path;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::string get(const std::string& path) {
        unsigned char buf[256];
        long n = read_file_start(path, buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    static std::vector<std::string> names(const std::string& folder = ".") {
        std::vector<FolderEntry> entries;
        EXPECT_TRUE(list_folder(folder, entries));
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name + (e.is_folder ? "\\" : "") + (e.hidden ? " (hidden)" : ""));
        return out;
    }
    std::string dir, saved;
};

// Greek, Japanese and an emoji (a surrogate pair): none is in a Western
// ANSI code page.
const std::string Foreign = "\xce\xa3\xce\xb9\xce\xb4 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5";

TEST_F(Win32Platform, NamesOutsideTheCodePageSurviveEveryCall) {
    ASSERT_EQ(make_folder(Foreign), FsError::None);
    put(Foreign + "\\" + Foreign + ".sid", "tune");
    EXPECT_EQ(names(Foreign), std::vector<std::string>{Foreign + ".sid"});
    EXPECT_EQ(get(Foreign + "\\" + Foreign + ".sid"), "tune");
    EXPECT_EQ(move_file(Foreign + "\\" + Foreign + ".sid", Foreign + ".sid"), FsError::None);
    EXPECT_EQ(get(Foreign + ".sid"), "tune");
    uint64_t size = 0;
    EXPECT_TRUE(file_size(Foreign + ".sid", &size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(set_current_folder(Foreign));
    EXPECT_EQ(get_current_folder(), dir + "\\" + Foreign);
    // The name is also what the system itself holds.
    std::wstring wide = L"\\\\?\\" + std::wstring(dir.begin(), dir.end()) + L"\\\x03a3\x03b9\x03b4 \x65e5\x672c \xd83c\xdfb5.sid";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Platform, PathsBeyondTheOldLimitWork) {
    // Far past what the system's own current folder can hold, too.
    std::string level(60, 'x');
    std::string path = ".";
    for (int i = 0; i < 12; i++) {
        path += "\\" + level + std::to_string(i);
        ASSERT_EQ(make_folder(path), FsError::None) << path.size();
    }
    ASSERT_GT(dir.size() + path.size(), 700u);
    put(path + "\\deep.sid", "deep");
    EXPECT_EQ(get(path + "\\deep.sid"), "deep");
    ASSERT_TRUE(set_current_folder(path));
    EXPECT_EQ(get_current_folder(), dir + path.substr(1));
    EXPECT_EQ(names(), std::vector<std::string>{"deep.sid"});
    EXPECT_EQ(move_file("deep.sid", "..\\up.sid"), FsError::None);
    ASSERT_TRUE(set_current_folder(".."));
    EXPECT_EQ(get("up.sid"), "deep");
    FILE* f = open_file("list.txt", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
}

TEST_F(Win32Platform, MovesNeverReplace) {
    put("a.sid", "A");
    put("b.sid", "B");
    struct Case {
        const char* from;
        const char* to;
        FsError want;
        const char* left;  // the listing afterwards
    } cases[] = {
        {"a.sid", "b.sid", FsError::AlreadyExists, "a.sid b.sid"},
        {"a.sid", "B.SID", FsError::AlreadyExists, "a.sid b.sid"},  // another file, in another case
        {"a.sid", "a.sid", FsError::None, "a.sid b.sid"},            // onto its own name
        {"a.sid", ".\\a.sid", FsError::None, "a.sid b.sid"},
        {"a.sid", "A.Sid", FsError::None, "A.Sid b.sid"},            // a case-only respelling
        {"A.Sid", "c.sid", FsError::None, "b.sid c.sid"},
        {"missing.sid", "d.sid", FsError::Other, "b.sid c.sid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_file(c.from, c.to), c.want) << c.from << " -> " << c.to;
        std::string listing;
        for (const auto& n : names()) listing += (listing.empty() ? "" : " ") + n;
        EXPECT_EQ(listing, c.left) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(get("b.sid"), "B");
    EXPECT_EQ(get("c.sid"), "A");
}

TEST_F(Win32Platform, ASecondHardLinkIsATakenName) {
    put("one.sid", "1");
    std::wstring base = L"\\\\?\\" + std::wstring(dir.begin(), dir.end());
    if (!CreateHardLinkW((base + L"\\two.sid").c_str(), (base + L"\\one.sid").c_str(), nullptr))
        GTEST_SKIP() << "no hard links here";
    EXPECT_EQ(move_file("one.sid", "two.sid"), FsError::AlreadyExists);
    EXPECT_EQ(names(), (std::vector<std::string>{"one.sid", "two.sid"}));
}

TEST_F(Win32Platform, ListingsAreSortedAsOnPosixAndDotNamesHidden) {
    for (const char* n : {"b.sid", "B_2.sid", "a.SID", "_x.sid", "Z.sid", ".hid.sid", "con.sid"}) put(n, "x");
    ASSERT_EQ(make_folder("Sub"), FsError::None);
    ASSERT_EQ(make_folder(".git"), FsError::None);
    EXPECT_EQ(names(), (std::vector<std::string>{".git\\ (hidden)", ".hid.sid (hidden)", "_x.sid", "a.SID", "b.sid",
                                                 "B_2.sid", "con.sid", "Sub\\", "Z.sid"}));
    // The walk's compact listing gives the same, held whole or put in order
    // through scratch files.
    for (size_t budget : {SpillSort::DefaultBudget, size_t(1)}) {
        FolderListing::set_spill_budget(budget);
        FolderListing listing;
        bool listed = list_folder_kinds(".", listing);
        FolderListing::set_spill_budget(SpillSort::DefaultBudget);
        ASSERT_TRUE(listed);
        std::vector<std::string> got;
        while (listing.next())
            got.push_back(std::string(listing.name()) + (listing.kind() == FolderListing::Folder ? "\\" : "") +
                          (listing.hidden() ? " (hidden)" : ""));
        EXPECT_EQ(got, names()) << budget;
    }
    // A device name is a plain file here, never the console.
    EXPECT_EQ(get("con.sid"), "x");
    EXPECT_TRUE(remove_file("con.sid"));  // the test's own clean-up could not
}

TEST_F(Win32Platform, TextFilesEndLinesInCrLfAndReadBothForms) {
    put("list.txt", "one\ntwo\n", "w");
    EXPECT_EQ(get("list.txt"), "one\r\ntwo\r\n");
    put("list.txt", "three\n", "a");
    EXPECT_EQ(get("list.txt"), "one\r\ntwo\r\nthree\r\n");
    put("unix.txt", "a\nb\r\n", "wb");
    FILE* f = open_file("unix.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[16];
    std::string read;
    while (fgets(line, sizeof line, f)) read += line;
    fclose(f);
    EXPECT_EQ(read, "a\nb\n");
    EXPECT_EQ(open_file("unix.txt", "wbx"), nullptr);  // only where no file is
    EXPECT_EQ(get("unix.txt"), "a\nb\r\n");
    ASSERT_EQ(make_folder("folder"), FsError::None);
    EXPECT_EQ(open_file("folder", "r"), nullptr);
    EXPECT_EQ(read_file_start("folder", nullptr, 0), -1);
    EXPECT_EQ(open_file_descriptor("folder"), -1);
}

// Whole files go in place in one step over the old one: the state file as
// bytes, the lists as text with this system's line ends; a folder in the
// way is refused and leaves nothing behind.
TEST_F(Win32Platform, RunFilesTakeTheOldNamesPlace) {
    put("state.db", "old");
    put("list.txt", "old");
    ASSERT_EQ(make_folder("taken"), FsError::None);
    struct Case {
        const char* final_path;
        FsError result;
        const char* after;
    } cases[] = {
        {"state.db", FsError::None, "a\nb\n"},
        {"list.txt", FsError::None, "a\r\nb\r\n"},
        {"taken", FsError::NotRegular, "<none>"},
    };
    for (const Case& c : cases) {
        std::string own;
        FILE* f = create_run_file(c.final_path, &own);
        ASSERT_NE(f, nullptr) << c.final_path;
        fputs("a\nb\n", f);
        EXPECT_EQ(put_in_place(f, own, c.final_path), c.result) << c.final_path;
        EXPECT_EQ(get(c.final_path), c.after) << c.final_path;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"list.txt", "state.db", "taken\\"}));
}

// Whether a folder can be written is asked by trying: nothing of the try
// is left, and folders are made level by level.
TEST_F(Win32Platform, FolderAccessTriesAndLeavesNothing) {
    FolderAccess here = folder_access(dir);
    EXPECT_TRUE(here.is_folder);
    EXPECT_TRUE(here.writable);
    EXPECT_FALSE(here.own);  // never said on Windows
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(folder_access(dir + "\\nothere").is_folder);
    make_private_folders(dir + "\\a\\b\\TidyPSID");
    EXPECT_TRUE(private_folder(dir + "\\a\\b\\TidyPSID"));
    EXPECT_EQ(names("a\\b"), std::vector<std::string>{"TidyPSID\\"});
}

// The names the system takes for devices get "_" after the device word;
// names that only look like one are kept.
TEST(Win32PlatformNames, DeviceNamesMadeSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"CON", "CON_"},           {"con.sid", "con_.sid"},       {"Nul.tar.gz", "Nul_.tar.gz"},
        {"COM1.sid", "COM1_.sid"}, {"lpt9", "lpt9_"},             {"AUX .sid", "AUX _.sid"},
        {"COM0.sid", "COM0.sid"},  {"COM10.sid", "COM10.sid"},    {"CONSOLE.sid", "CONSOLE.sid"},
        {"Conan.sid", "Conan.sid"}, {"x.CON", "x.CON"},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_made_name(c.first), c.second) << c.first;
}

TEST(Win32PlatformProgram, ProgramFolderAndFallback) {
    std::string path = program_file_path();
    EXPECT_NE(path.find(":\\"), std::string::npos) << path;
    EXPECT_EQ(path.substr(path.size() - 19), "\\tests_platform.exe") << path;
    // The per-user folders are the system's, absolute.
    UserFolders user = user_folders();
    EXPECT_EQ(user.state.substr(1, 2), ":\\") << user.state;
    EXPECT_EQ(user.config.substr(1, 2), ":\\") << user.config;
    EXPECT_EQ(native_path("a\\b"), "a\\b");
    EXPECT_EQ(program_path("a/b"), "a\\b");
}

TEST(Win32PlatformProgram, TheMessageBoxNeverBlocks) {
    // No one can click here: the call must come back at once all the same,
    // and so must the end of a run, which waits only for the box to be up
    // or given up.
    show_message_box("TidyTools Info", "a box nobody dismisses");
    join_threads();
    SUCCEED();
}

}  // namespace
