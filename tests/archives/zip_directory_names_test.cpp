// The stored names of a ZIP's central directory: given in the order of the
// members' local headers whatever the directory's order, with the ZIP64
// offset where the 32-bit one is full, each marked undeclared or not, and
// none where the directory cannot be read.
#include "archives/zip_directory_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/code_page_text.h"
#include "support/harness.h"

namespace {

class ZipDirectoryNames : public ::testing::Test {
protected:
    std::string dir = make_temp_folder("zip_directory_names");
    ~ZipDirectoryNames() override { remove_tree(dir); }
    std::vector<ZipDirectoryName> names_of(const std::string& bytes) {
        write_file(dir + "/a.zip", bytes);
        return zip_directory_names((dir + "/a.zip").c_str());
    }
};

ZipMemberSpec member(const std::string& name, uint8_t host, uint16_t flags = 0) {
    ZipMemberSpec m;
    m.name = name;
    m.data = "data of " + name;
    m.method = 0;
    m.made_by_host = host;
    m.flags = flags;
    return m;
}

std::vector<size_t> local_offsets(const std::string& zip) {
    std::vector<size_t> at;
    for (size_t p = zip.find("PK\x03\x04"); p != std::string::npos; p = zip.find("PK\x03\x04", p + 1)) at.push_back(p);
    return at;
}

TEST_F(ZipDirectoryNames, NamesComeInLocalOrderMarkedAsStored) {
    const std::string cyrillic = in_code_page(866, "Калинка.sid");
    std::vector<ZipMemberSpec> members = {member(cyrillic, 0), member("utf8.sid", 3, 0x0800), member("plain.sid", 11)};
    const std::vector<size_t> at = local_offsets(build_zip_of(members));
    ASSERT_EQ(at.size(), 3u);
    // The directory lists the last member first; the second's offset is in
    // its ZIP64 field.
    members[0].local_header_offset = static_cast<uint32_t>(at[2]);
    members[2].local_header_offset = static_cast<uint32_t>(at[0]);
    std::swap(members[0].data, members[2].data);
    std::swap(members[0].name, members[2].name);
    std::swap(members[0].made_by_host, members[2].made_by_host);
    members[1].local_header_offset = 0xFFFFFFFFu;
    members[1].dir_extra = std::string("\x01\x00\x08\x00", 4) + std::string(reinterpret_cast<const char*>(&at[1]), 8);
    const std::vector<ZipDirectoryName> got = names_of(build_zip_of(members));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].raw, cyrillic);
    EXPECT_EQ(got[1].raw, "utf8.sid");
    EXPECT_EQ(got[2].raw, "plain.sid");
    EXPECT_EQ(got[1].local_offset, at[1]);
    EXPECT_TRUE(got[0].undeclared && !got[1].undeclared && got[2].undeclared);
    EXPECT_EQ(got[0].maker, NameMaker::DosOrWindows);
    EXPECT_EQ(got[1].maker, NameMaker::Other);
    EXPECT_EQ(zip_directory_code_page(got), 866u);
}

TEST_F(ZipDirectoryNames, UnreadableDirectoriesGiveNoNames) {
    const std::string good = build_zip_of({member("a.sid", 0), member("b.sid", 0)});
    ASSERT_EQ(names_of(good).size(), 2u);
    ZipSpec past_end;
    past_end.members = {member("a.sid", 0)};
    past_end.directory_size = 100000;
    ZipMemberSpec long_name = member("a.sid", 0);
    long_name.name_length = 200;
    const std::string cases[] = {"", good.substr(0, good.size() - 1), build_zip(past_end), build_zip_of({long_name}),
                                 std::string("PK\x05\x06", 4) + std::string(18, '\xFF')};
    for (const std::string& bytes : cases) EXPECT_TRUE(names_of(bytes).empty()) << bytes.size();
    EXPECT_TRUE(names_of(build_zip(ZipSpec())).empty());
}

}  // namespace
