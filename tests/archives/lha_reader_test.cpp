// The LHA reader: the real archives of every machine's archivers checked
// member by member against unar, names as each archiver stored them, the
// CRC-16 of every member, and damaged, cut and hostile archives refused
// with their reason.
#include "archives/lha_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archives/archive_route.h"
#include "archives/member_name.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_LHASA() \
    if (!lha_available()) GTEST_SKIP() << "this build reads LHA archives through libarchive"

struct Member {
    std::string name;
    bool is_file = false;
    ArchiveStatus read = ArchiveStatus::End;  // End: not read
    std::string detail;
    std::string bytes;
};

struct Walk {
    ArchiveStatus opened = ArchiveStatus::Ok, ended = ArchiveStatus::End;
    std::string detail;  // of the last failure
    std::vector<Member> members;
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const Member& m : members)
            if (m.read == ArchiveStatus::Ok) out[m.name] = m.bytes;
        return out;
    }
};

// A member's bytes streamed, kept whole.
struct Kept final : MemberSink {
    std::string bytes;
    bool put(const unsigned char* b, size_t n) override {
        bytes.append(reinterpret_cast<const char*>(b), n);
        return true;
    }
};

// Every member of the file, read whole (or streamed).
Walk walk(const std::string& path, bool streamed = false) {
    Walk w;
    std::unique_ptr<MemberSource> s = route_archive(path.c_str(), ArchiveKind::Lha);
    w.opened = s->open(path.c_str());
    if (w.opened != ArchiveStatus::Ok) {
        w.detail = s->error().detail;
        return w;
    }
    SourceMember m;
    while ((w.ended = s->next(m)) == ArchiveStatus::Ok) {
        Member got{m.name, m.is_file, ArchiveStatus::End, "", ""};
        if (m.is_file && streamed) {
            Kept kept;
            got.read = s->stream(kept);
            got.detail = s->error().detail;
            got.bytes = kept.bytes;
        } else if (m.is_file && m.size <= (1u << 20)) {
            std::string bytes(1 << 20, '\0');
            uint32_t n = 0;
            got.read = s->read(reinterpret_cast<unsigned char*>(&bytes[0]), 1 << 20, &n);
            got.detail = s->error().detail;
            got.bytes = bytes.substr(0, n);
        }
        w.members.push_back(got);
    }
    if (w.ended != ArchiveStatus::End) w.detail = s->error().detail;
    return w;
}

class LhaReaderTest : public ::testing::Test {
protected:
    std::string dir = make_temp_folder("lha_reader");
    ~LhaReaderTest() override { remove_tree(dir); }
    std::string put(const std::string& name, const std::string& bytes) {
        write_file(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
};

// Every regular file unar takes out of the archive: path -> bytes.
std::map<std::string, std::string> unar_files(const std::string& archive, const std::string& scratch) {
    std::map<std::string, std::string> files;
    const std::string out = scratch + "/unar";
    run_command("unar -q -D -f -o " + shell_quote(out) + " " + shell_quote(archive) + " >/dev/null 2>&1");
    if (!fs::is_directory(out)) return files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file() && !e.is_symlink()) files[fs::relative(e.path(), out).generic_string()] = read_file(e.path().string());
    remove_tree(out);
    return files;
}

std::vector<std::string> sorted_values(const std::map<std::string, std::string>& m) {
    std::vector<std::string> v;
    for (const auto& e : m) v.push_back(e.second);
    std::sort(v.begin(), v.end());
    return v;
}

// The real archives of /work/shared: each read to its end, every member's
// bytes those unar takes out, under unar's names except where unar guesses
// at a code page or takes no Unicode name; what lhasa cannot decode is
// refused by its method's name, never called damaged.
TEST_F(LhaReaderTest, RealArchivesOfEveryMachineMatchUnar) {
    SKIP_WITHOUT_LHASA();
    const std::string shared = shared_archives_folder();
    if (shared.empty() || !fs::is_regular_file(shared + "/lha_amiga122_level1.lzh"))
        GTEST_SKIP() << "the shared archives are absent: looked for " << shared_archives_where();
    if (!have_program("unar")) GTEST_SKIP() << "unar is not installed";
    struct Case {
        const char* file;
        std::vector<std::string> names;  // every member, in order, when given
        const char* refused = nullptr;   // the detail of a member refused as unsupported
        bool names_as_unar = true;
    } cases[] = {
        {"lha_amiga122_level1.lzh", {"subdir/subdir2/hello.txt"}},
        {"lha_amiga212_level2.lzh", {"subdir/subdir2/hello.txt"}},
        {"lha_amiga122_lh4.lzh", {"gpl-2"}},
        {"lha_morphos_h2_lh5.lzh", {"gpl-2"}},
        {"lha_atari_h2_lh5.lzh", {"GPL2"}},
        // The X68000's upper case is kept (lhasa would lower it).
        {"lha_x68k_h1_subdir.lzh", {"subdir", "subdir/subdir2", "subdir/subdir2/HELLO.TXT"}},
        {"lha_abspath.lzh", {"tmp/absolute_path.txt"}, nullptr, false},
        {"lha_header0.lzh", {"dir", "dir2", "dir2/symlink1", "dir2/symlink2", "file1", "file2"}},
        {"lha_header1.lzh", {}},
        {"lha_header2.lzh", {}},
        {"lha_header3.lzh", {"dir", "dir2", "file1", "file2"}},
        {"lha_lh0.lzh", {}},
        {"lha_lh6.lzh", {}},
        {"lha_lh7.lzh", {}},
        {"lha_filename_cp932.lzh", {"漢字.txt", "表.txt"}, nullptr, false},
        {"lha_filename_utf16.lzh",
         {"ÜÖÄüöä/äöüÄÖÜ.txt", "ÜÖÄüöä", "ÜÖÄüöä/テスト.txt", "テスト/äöüÄÖÜ.txt", "テスト", "äöüÄÖÜ.txt"}, nullptr, false},
        {"lha_unlha32_lh3.lzh", {"LICENSE.MIT"}, "method lh3 is not supported"},
        {"lha_lhark_lh7.lzh", {"GPL-2"}, "method lh7 of LHark is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = put(c.file, read_file(shared + "/" + c.file));
        const Walk w = walk(path);
        ASSERT_EQ(w.opened, ArchiveStatus::Ok) << w.detail;
        EXPECT_EQ(w.ended, ArchiveStatus::End) << w.detail;
        std::vector<std::string> names;
        for (const Member& m : w.members) names.push_back(m.name);
        if (!c.names.empty()) {
            EXPECT_EQ(names, c.names);
        }
        if (c.refused) {
            ASSERT_EQ(w.members.size(), 1u);
            EXPECT_EQ(w.members[0].read, ArchiveStatus::Unsupported);
            EXPECT_EQ(w.members[0].detail, c.refused);
            continue;
        }
        for (const Member& m : w.members) {
            if (m.is_file) {
                EXPECT_EQ(m.read, ArchiveStatus::Ok) << m.name << ": " << m.detail;
            }
        }
        const auto theirs = unar_files(path, dir);
        ASSERT_FALSE(theirs.empty());
        if (c.names_as_unar) EXPECT_EQ(w.files(), theirs);
        else EXPECT_EQ(sorted_values(w.files()), sorted_values(theirs));
    }
}

// Names as each machine's archivers stored them, at every header level.
TEST_F(LhaReaderTest, NamesAreDecodedAsTheirArchiverWroteThem) {
    SKIP_WITHOUT_LHASA();
    const std::string tune = forge_tune(0x1234, 600);
    struct Case {
        const char* what;
        LhaMemberSpec spec;
        std::string want;
    } cases[] = {
        {"Amiga Latin-1", {"F\xFCr_Elise.sid", tune, 1, 'A'}, "Für_Elise.sid"},
        {"level 0 Latin-1 (no OS byte)", {"F\xFCr_Elise.sid", tune, 0}, "Für_Elise.sid"},
        {"level 0 code page 437", {"M\x81sic\\T\x94ne.sid", tune, 0}, "Müsic/Töne.sid"},
        {"DOS Shift_JIS with its 0x5C byte", {"\x95\x5C\\\x8A\xBF\x8E\x9A.sid", tune, 2, 'M'}, "表/漢字.sid"},
        {"UTF-8 kept", {"Музыка.sid", tune, 2, 'U', "Папка\xFF"}, "Папка/Музыка.sid"},
        {"Unix backslash kept", {"a\\b.sid", tune, 2, 'U'}, "a\\b.sid"},
        {"Windows backslash", {"a\\b.sid", tune, 2, 'W'}, "a/b.sid"},
        {"X68000 folder extension and upper case", {"HELLO.SID", tune, 1, 'H', "SUB\xFFTUNES"}, "SUB/TUNES/HELLO.SID"},
        {"absolute and ./ dropped", {"/./x.sid", tune, 0}, "x.sid"},
        {"UTF-16 name extension",
         LhaMemberSpec("____.sid", tune, 2, 'W').with_extensions({std::string("\x44T\0\xFC\0n\0e\0.\0s\0i\0d\0", 17)}),
         "Tüne.sid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walk w = walk(put("names.lzh", build_lha({c.spec})));
        ASSERT_EQ(w.ended, ArchiveStatus::End) << w.detail;
        ASSERT_EQ(w.members.size(), 1u);
        EXPECT_EQ(w.members[0].name, c.want);
        EXPECT_EQ(w.members[0].read, ArchiveStatus::Ok) << w.members[0].detail;
        EXPECT_TRUE(w.members[0].bytes == tune);
    }
}

// jlha (Java) writes Latin-1 names at every level: one tune each, read back
// under its name with its bytes.
TEST_F(LhaReaderTest, JlhaArchivesWithLatin1NamesAreRead) {
    SKIP_WITHOUT_LHASA();
    if (!have_program("jlha")) GTEST_SKIP() << "jlha is not installed (Debian: jlha-utils)";
    const std::string tune = forge_tune(0x5678, 900);
    const std::string src = dir + "/src";
    fs::create_directories(src);
    write_file(src + "/Für_Elise.sid", tune);
    for (int level = 0; level <= 2; level++) {
        SCOPED_TRACE(level);
        const std::string archive = dir + "/j" + std::to_string(level) + ".lzh";
        int status = 0;
        run_command("cd " + shell_quote(src) + " && LC_ALL=C.UTF-8 JAVA_TOOL_OPTIONS=-Dfile.encoding=ISO-8859-1 jlha a" +
                        std::to_string(level) + " " + shell_quote(archive) + " Für_Elise.sid >/dev/null 2>&1",
                    &status);
        ASSERT_EQ(status, 0);
        ASSERT_NE(read_file(archive).find("F\xFCr_Elise.sid"), std::string::npos) << "jlha wrote no Latin-1 name";
        const Walk w = walk(archive);
        ASSERT_EQ(w.ended, ArchiveStatus::End) << w.detail;
        ASSERT_EQ(w.members.size(), 1u);
        EXPECT_EQ(w.members[0].name, "Für_Elise.sid");
        EXPECT_TRUE(w.members[0].bytes == tune);
    }
}

// Damage, each told for what it is: a wrong CRC-16 or size is a damaged
// member, a cut archive and a damaged header end the walk as damaged, an
// unknown method is refused by its name, a file with no header at all is
// no LHA archive; the members before the damage are still given. A missing
// end byte, or transfer padding in its place, is no damage.
TEST_F(LhaReaderTest, DamageIsToldForWhatItIs) {
    SKIP_WITHOUT_LHASA();
    const std::string a = forge_tune(0x1111, 700), b = forge_tune(0x2222, 800);
    const std::string good = build_lha({{"a.sid", a, 1, 'A'}, {"b.sid", b, 2, 'A'}});
    std::string flipped_data = good;
    flipped_data[good.find(a) + 100] ^= 0x20;
    std::string damaged_header = good;
    damaged_header[good.find(a) + a.size() + 20] = 7;  // the second header's level
    struct Case {
        const char* what;
        std::string bytes;
        ArchiveStatus opened, ended;
        size_t members;           // given before the walk ends
        ArchiveStatus first_read;  // of the first member
        const char* detail;        // of the failure, in part
    } cases[] = {
        {"wrong CRC-16", build_lha({LhaMemberSpec("a.sid", a).with_crc(0x1234)}), ArchiveStatus::Ok, ArchiveStatus::End, 1,
         ArchiveStatus::Corrupt, "CRC-16"},
        {"flipped data byte", flipped_data, ArchiveStatus::Ok, ArchiveStatus::End, 2, ArchiveStatus::Corrupt, "CRC-16"},
        {"size listed larger", build_lha({LhaMemberSpec("a.sid", a, 2, 'A').with_original_size(uint32_t(a.size() + 5))}),
         ArchiveStatus::Ok, ArchiveStatus::End, 1, ArchiveStatus::Corrupt, "listed"},
        {"unknown method", build_lha({{"a.sid", a, 2, 'A', "", "-lh9-"}}), ArchiveStatus::Ok, ArchiveStatus::End, 1,
         ArchiveStatus::Unsupported, "method lh9 is not supported"},
        {"cut inside the second member", good.substr(0, good.size() - 300), ArchiveStatus::Ok, ArchiveStatus::Corrupt, 1,
         ArchiveStatus::Ok, "ends inside the packed data of member 2"},
        {"damaged second header", damaged_header, ArchiveStatus::Ok, ArchiveStatus::Corrupt, 1, ArchiveStatus::Ok,
         "damaged header at offset"},
        {"no end byte", good.substr(0, good.size() - 1), ArchiveStatus::Ok, ArchiveStatus::End, 2, ArchiveStatus::Ok, ""},
        {"XMODEM padding for an end", good.substr(0, good.size() - 1) + std::string(100, '\x1A'), ArchiveStatus::Ok,
         ArchiveStatus::End, 2, ArchiveStatus::Ok, ""},
        {"text after the end", good.substr(0, good.size() - 1) + "garbage after the last member", ArchiveStatus::Ok,
         ArchiveStatus::Corrupt, 2, ArchiveStatus::Ok, "damaged header at offset"},
        {"not an archive", std::string(5000, 'x'), ArchiveStatus::NotArchive, ArchiveStatus::End, 0, ArchiveStatus::Ok,
         "no LHA header"},
        {"empty file", "", ArchiveStatus::NotArchive, ArchiveStatus::End, 0, ArchiveStatus::Ok, "no LHA header"},
    };
    for (const Case& c : cases) for (bool streamed : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (streamed ? ", streamed" : ""));
        const Walk w = walk(put("damaged.lzh", c.bytes), streamed);
        EXPECT_EQ(w.opened, c.opened) << w.detail;
        if (w.opened != ArchiveStatus::Ok) {
            EXPECT_NE(w.detail.find(c.detail), std::string::npos) << w.detail;
            continue;
        }
        EXPECT_EQ(w.ended, c.ended) << w.detail;
        ASSERT_EQ(w.members.size(), c.members);
        EXPECT_EQ(w.members[0].read, c.first_read) << w.members[0].detail;
        const std::string& detail = c.ended != ArchiveStatus::End ? w.detail : w.members[0].detail;
        EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
        if (c.first_read == ArchiveStatus::Ok) {
            EXPECT_TRUE(w.members[0].bytes == a);
        }
    }
}

// Hostile headers: a chain of level 1 extensions running through a
// megabyte file, a level 3 header claiming 4 GiB, a member claiming 4 GiB
// of packed data, each refused with its reason; cut and flipped copies of
// every kind of header end their walk, and nothing comes out as good that
// is not.
TEST_F(LhaReaderTest, HostileAndMangledArchivesEndAtOnce) {
    SKIP_WITHOUT_LHASA();
    const std::string a = forge_tune(0x3333, 500);
    std::vector<std::string> hostile;
    {
        // Extensions of 3 bytes each, every one pointing to the next, past
        // the 64 KiB a header may take, through a megabyte.
        std::vector<std::string> chain(350000, std::string("\x7F", 1));
        hostile.push_back(build_lha({LhaMemberSpec("a.sid", a, 1, 'A').with_extensions(chain)}));
    }
    {
        // Level 3: word size 4, the header's size at 24 claiming 4 GiB.
        std::string h = std::string("\x04\x00-lh0-", 7) + std::string(13, '\0') + std::string("\x03\0\0U", 4) +
                        std::string("\xFF\xFF\xFF\xFF", 4) + std::string(4, '\0');
        hostile.push_back(h + a);
    }
    {
        std::string big = build_lha({{"a.sid", a, 2, 'A'}});
        big.replace(7, 4, "\xFF\xFF\xFF\xFF");  // packed size
        hostile.push_back(big);
    }
    const char* const hostile_detail[] = {"longer than 64 KiB", "damaged header at offset 0",
                                          "ends inside the packed data of member 1"};
    const std::string kinds = build_lha({{"a.sid", a, 0}, {"b.sid", a, 1, 'A', "F\xFF"}, {"c.sid", a, 2, 'W', "G"}});
    std::vector<std::string> copies = hostile;
    for (size_t cut = 0; cut < kinds.size(); cut += 7) copies.push_back(kinds.substr(0, cut));
    for (size_t at = 0; at < kinds.size(); at += 3) {
        std::string flipped = kinds;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        copies.push_back(flipped);
    }
    for (size_t i = 0; i < copies.size(); i++) {
        SCOPED_TRACE(i);
        const Walk w = walk(put("hostile.lzh", copies[i]));
        for (const Member& m : w.members) {
            EXPECT_TRUE(is_valid_utf8(reinterpret_cast<const unsigned char*>(m.name.data()), m.name.size()) && !m.name.empty());
            if (m.read == ArchiveStatus::Ok) {
                EXPECT_TRUE(m.bytes == a) << m.name;
            }
        }
        if (i < hostile.size()) {
            EXPECT_EQ(w.ended, ArchiveStatus::Corrupt);
            EXPECT_NE(w.detail.find(hostile_detail[i]), std::string::npos) << w.detail;
        }
    }
}

}  // namespace
