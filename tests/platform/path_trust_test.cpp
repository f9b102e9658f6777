// Who else can change a path: the levels writable_by_others names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

TEST(WritableByOthers, NamesTheFirstLevelAnotherUserCanChange) {
    struct Case {
        const char* what;
        mode_t folder_mode, file_mode;
        bool through_link;  // the file reached through a link in an open folder
        const char* want;   // "", "folder" or "file"
    } cases[] = {
        {"private", 0700, 0644, false, ""},
        {"readable by all", 0755, 0644, false, ""},
        {"file writable by all", 0755, 0666, false, "file"},
        {"folder writable by all", 0777, 0644, false, "folder"},
        {"sticky folder writable by all", 01777, 0644, false, ""},
        {"sticky folder, file writable by all", 01777, 0666, false, "file"},
        {"link from an open folder to a private file", 0755, 0644, true, "open"},
    };
    for (const Case& c : cases) {
        std::string root = make_temp_folder("trust");
        chmod(root.c_str(), 0755);
        std::string folder = root + "/folder", file = folder + "/TidyInfo.cfg";
        write_file(file, "[PSID]\n");
        chmod(folder.c_str(), c.folder_mode);
        chmod(file.c_str(), c.file_mode);
        std::string asked = file;
        if (c.through_link) {
            fs::create_directory(root + "/open");
            chmod((root + "/open").c_str(), 0777);
            asked = root + "/open/link.cfg";
            fs::create_symlink(file, asked);
        }
        std::string want = std::string(c.want) == "folder" ? folder
                           : std::string(c.want) == "file" ? file
                           : std::string(c.want) == "open" ? root + "/open"
                                                           : "";
        EXPECT_EQ(writable_by_others(asked), want) << c.what;
        chmod(folder.c_str(), 0755);
        remove_tree(root);
    }
    // What is not there yet is judged by the levels that are.
    EXPECT_EQ(writable_by_others("/nothere-tidy/TidyInfo.cfg"), "");
}

TEST(WritableByOthers, AFileOfAnotherUserIsTheirsToChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    std::string root = make_temp_folder("trust");
    chmod(root.c_str(), 0755);
    write_file(root + "/TidyPSID.db", "x");
    ASSERT_EQ(chown((root + "/TidyPSID.db").c_str(), 65534, 65534), 0);
    EXPECT_EQ(writable_by_others(root + "/TidyPSID.db"), root + "/TidyPSID.db");
    remove_tree(root);
}

}  // namespace
