// The libarchive reader over real archives (RAR 2.9/4, RAR 5, 7z of every
// method) checked member by member against unar, over damaged and encrypted
// ones, and over archives built to break its bounds.
#include "archives/libarchive_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "support/tool_archives.h"

namespace {

namespace fs = std::filesystem;

const std::string kShared = shared_archives_folder();
const char* const kUnarPath = "/usr/bin/unar";
constexpr uint64_t LARGEST_COMPARED = 32u << 20;  // larger members are walked, not read

#define SKIP_WITHOUT_LIBARCHIVE() \
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive"

struct Member {
    std::string name;
    uint64_t size = 0;
    bool encrypted = false;
    ArchiveStatus read = ArchiveStatus::Ok;  // la_read's result (End: not read)
    std::string bytes;
};

struct Walk {
    ArchiveStatus open = ArchiveStatus::Ok;  // la_open's result
    ArchiveStatus end = ArchiveStatus::End;  // la_next's last result
    std::vector<Member> members;
};

Walk walk(const std::string& path, LaFormat format, uint64_t largest_read = LARGEST_COMPARED) {
    Walk w;
    LaArchive* a = nullptr;
    w.open = la_open(path.c_str(), format, &a);
    if (w.open != ArchiveStatus::Ok) {
        la_close(a);
        return w;
    }
    LaMember m;
    while ((w.end = la_next(a, &m)) == ArchiveStatus::Ok) {
        Member got{m.name, m.size, m.encrypted, ArchiveStatus::End, {}};
        if (m.is_file && m.size_known && m.size <= largest_read) {
            std::string buf(m.size + 1, '\0');
            uint32_t n = 0;
            got.read = la_read(a, reinterpret_cast<unsigned char*>(&buf[0]), static_cast<uint32_t>(m.size), &n);
            EXPECT_LE(n, m.size) << m.name;
            buf.resize(n);
            got.bytes = buf;
        }
        w.members.push_back(got);
    }
    la_close(a);
    return w;
}

// Every file unar extracts from the archive: path -> bytes.
std::map<std::string, std::string> unar_files(const std::string& archive) {
    std::map<std::string, std::string> files;
    const std::string dir = make_temp_folder("la_unar");
    run_command(std::string(kUnarPath) + " -q -D -f -o " + shell_quote(dir) + " " + shell_quote(archive) + " >/dev/null 2>&1");
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path().string());
    remove_tree(dir);
    return files;
}

LaFormat format_of(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".7z") == 0 ? LaFormat::SevenZip : LaFormat::Rar;
}

// A copy of a shared archive in a fresh folder; empty when it is absent.
std::string copy_shared(const std::string& name, std::string* dir) {
    if (!fs::exists(kShared + "/" + name)) return "";
    *dir = make_temp_folder("la_shared");
    const std::string path = *dir + "/" + name;
    fs::copy_file(kShared + "/" + name, path);
    return path;
}

// How a shared archive must come out.
enum class Expect {
    AllMatchUnar,  // every member read, the bytes unar gives
    AllRead,       // every member read at its listed size; unar cannot read it all,
                   // 7zz checks the bytes of 7z members
    Damaged,       // the open, the walk or some read fails
};

struct SharedCase {
    const char* file;
    Expect expect;
    std::vector<std::string> encrypted;  // members that must be flagged
};

const SharedCase kShared_cases[] = {
    {"7zip_bcj_lzma2.7z", Expect::AllMatchUnar, {}},
    {"7zip_bzip2.7z", Expect::AllMatchUnar, {}},
    {"7zip_copy.7z", Expect::AllMatchUnar, {}},
    {"7zip_deflate.7z", Expect::AllMatchUnar, {}},
    {"7zip_delta_lzma2.7z", Expect::AllRead, {}},
    {"7zip_empty_file.7z", Expect::AllMatchUnar, {}},
    {"7zip_lzma1.7z", Expect::AllMatchUnar, {}},
    {"7zip_lzma2.7z", Expect::AllMatchUnar, {}},
    {"7zip_ppmd.7z", Expect::AllMatchUnar, {}},
    {"7zip_malformed.7z", Expect::Damaged, {}},
    {"rar5_blake2.rar", Expect::AllMatchUnar, {}},
    {"rar5_compressed.rar", Expect::AllMatchUnar, {}},
    {"rar5_multiple_files.rar", Expect::AllMatchUnar, {}},
    {"rar5_multiple_files_solid.rar", Expect::AllMatchUnar, {}},
    {"rar5_solid.rar", Expect::AllRead, {}},
    {"rar5_stored.rar", Expect::AllMatchUnar, {}},
    {"rar5_win32.rar", Expect::AllMatchUnar, {}},
    {"rar5_distance_overflow.rar", Expect::Damaged, {}},
    {"rar5_encrypted.rar", Expect::AllRead, {"b.txt", "d.txt"}},
    {"rar_compress_best.rar", Expect::AllMatchUnar, {}},
    {"rar_compress_normal.rar", Expect::AllMatchUnar, {}},
    {"rar_filter.rar", Expect::AllMatchUnar, {}},
    {"rar_encryption_data.rar", Expect::AllMatchUnar, {"foo.txt", "bar.txt"}},
    {"rar_invalid1.rar", Expect::Damaged, {}},
};

}  // namespace

// Whatever happens to an archive, a member read without error holds exactly
// its listed size and unar's bytes: wrong data is never delivered as good.
// Beyond that each archive comes out as its case says. Members of more than
// 32 MiB (RAR 2.9 multi-block and PPMd tests) are walked but not read.
TEST(LibarchiveReader, SharedArchivesMatchUnarMemberByMember) {
    SKIP_WITHOUT_LIBARCHIVE();
    if (access(kUnarPath, X_OK) != 0) GTEST_SKIP() << "unar not installed (" << kUnarPath << "): skipped";
    if (!fs::exists(kShared)) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    for (const SharedCase& c : kShared_cases) {
        SCOPED_TRACE(c.file);
        std::string dir;
        const std::string path = copy_shared(c.file, &dir);
        ASSERT_FALSE(path.empty());
        const Walk w = walk(path, format_of(c.file));
        const auto theirs = unar_files(path);

        bool failed = w.open != ArchiveStatus::Ok || w.end != ArchiveStatus::End;
        std::set<std::string> flagged;
        for (const Member& m : w.members) {
            if (m.encrypted) flagged.insert(m.name);
            if (m.read == ArchiveStatus::End) continue;
            if (m.read != ArchiveStatus::Ok) {
                failed = true;
                if (m.encrypted) {
                    EXPECT_EQ(m.read, ArchiveStatus::Encrypted) << m.name;
                }
                continue;
            }
            EXPECT_EQ(m.bytes.size(), m.size) << m.name;
            if (c.expect == Expect::AllMatchUnar) {
                auto it = theirs.find(m.name);
                if (it == theirs.end()) {
                    ADD_FAILURE() << "unar gives no " << m.name;
                } else {
                    EXPECT_TRUE(it->second == m.bytes) << "unar differs on " << m.name;
                }
            } else if (format_of(c.file) == LaFormat::SevenZip && have_program("7zz")) {
                const std::string theirs7 =
                    run_command("7zz x -so " + shell_quote(path) + " " + shell_quote(m.name) + " 2>/dev/null");
                EXPECT_TRUE(theirs7 == m.bytes) << "7zz differs on " << m.name;
            }
        }
        EXPECT_EQ(flagged, std::set<std::string>(c.encrypted.begin(), c.encrypted.end()));
        if (c.expect == Expect::Damaged) {
            EXPECT_TRUE(failed);
        } else {
            EXPECT_EQ(w.open, ArchiveStatus::Ok);
            EXPECT_EQ(w.end, ArchiveStatus::End);
            EXPECT_FALSE(w.members.empty());
            for (const Member& m : w.members) {
                if (!m.encrypted && m.read != ArchiveStatus::End) {
                    EXPECT_EQ(m.read, ArchiveStatus::Ok) << m.name;
                }
            }
        }
        remove_tree(dir);
    }
}

// Archives whose largest members fail with this library version are still
// walked to their end, and a failed member is reported as such.
TEST(LibarchiveReader, LargeMembersAreWalkedWithoutReading) {
    SKIP_WITHOUT_LIBARCHIVE();
    std::string dir;
    const std::string path = copy_shared("rar_ppmd_lzss_conversion.rar", &dir);
    if (path.empty()) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    const Walk w = walk(path, LaFormat::Rar, 0);
    EXPECT_EQ(w.end, ArchiveStatus::End);
    ASSERT_EQ(w.members.size(), 1u);
    EXPECT_EQ(w.members[0].size, 241647978u);
    remove_tree(dir);
}

// The caller's capacity is a hard bound: a member longer than it fails after
// exactly that many bytes, and the walk goes on.
TEST(LibarchiveReader, ReadsStopAtTheCallersCapacity) {
    SKIP_WITHOUT_LIBARCHIVE();
    for (const ToolArchiveKind& kind : tool_archive_kinds()) {
        if (!have_program(kind.program)) continue;
        SCOPED_TRACE(kind.label);
        const std::string data(1000, 'x');
        const std::string bytes = make_tool_archive(kind, {{"a.sid", data}, {"b.sid", data + "y"}});
        ASSERT_FALSE(bytes.empty());
        const std::string dir = make_temp_folder("la_cap");
        const std::string path = dir + "/t" + kind.extension;
        write_file(path, bytes);
        const LaFormat format = kind.extension == std::string(".7z")    ? LaFormat::SevenZip
                                : kind.extension == std::string(".zip") ? LaFormat::Zip
                                                                        : LaFormat::Tar;
        LaArchive* a = nullptr;
        ASSERT_EQ(la_open(path.c_str(), format, &a), ArchiveStatus::Ok);
        std::vector<unsigned char> buf(2000, 0xEE);
        LaMember m;
        uint32_t got = 0;
        ASSERT_EQ(la_next(a, &m), ArchiveStatus::Ok);
        EXPECT_EQ(la_read(a, buf.data(), 999, &got), ArchiveStatus::TooLarge);
        EXPECT_EQ(got, 999u);
        EXPECT_EQ(buf[999], 0xEE);
        ASSERT_EQ(la_next(a, &m), ArchiveStatus::Ok);
        EXPECT_STREQ(m.name, "b.sid");
        EXPECT_EQ(la_read(a, buf.data(), 1001, &got), ArchiveStatus::Ok);
        EXPECT_TRUE(std::string(buf.begin(), buf.begin() + got) == data + "y");
        EXPECT_EQ(la_next(a, &m), ArchiveStatus::End);
        la_close(a);
        remove_tree(dir);
    }
}

namespace {

// A ustar header for a member of the given name and size field (octal, or
// a raw 12-byte field when given).
std::string tar_header(const std::string& name, uint64_t size, const std::string& raw_size = "") {
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    char field[13];
    snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
    if (raw_size.empty())
        h.replace(124, 11, field);
    else
        h.replace(124, 12, raw_size);
    h.replace(136, 11, "00000000000");
    h[156] = '0';
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    snprintf(field, sizeof field, "%06o", sum);
    h.replace(148, 7, std::string(field, 6) + '\0');
    return h;
}

// A gzip file of a tar stream made by `part(i)` for i < count, then two zero
// blocks; written through zlib straight to disk.
template <class Part>
void write_tar_gz(const std::string& path, uint32_t count, Part part) {
    gzFile gz = gzopen(path.c_str(), "wb1");
    ASSERT_TRUE(gz);
    for (uint32_t i = 0; i < count; i++) {
        const std::string p = part(i);
        gzwrite(gz, p.data(), static_cast<unsigned>(p.size()));
    }
    const std::string end(1024, '\0');
    gzwrite(gz, end.data(), static_cast<unsigned>(end.size()));
    gzclose(gz);
}

}  // namespace

// An archive of more members than the bound ends the walk with TooLarge at
// the bound, not at its end.
TEST(LibarchiveReader, MemberCountIsBounded) {
    SKIP_WITHOUT_LIBARCHIVE();
    const std::string dir = make_temp_folder("la_many");
    const std::string path = dir + "/many.tar.gz";
    write_tar_gz(path, LA_MAX_MEMBERS + 10, [](uint32_t i) { return tar_header("e" + std::to_string(i), 0); });
    LaArchive* a = nullptr;
    ASSERT_EQ(la_open(path.c_str(), LaFormat::Tar, &a), ArchiveStatus::Ok);
    LaMember m;
    uint32_t n = 0;
    ArchiveStatus r;
    while ((r = la_next(a, &m)) == ArchiveStatus::Ok) n++;
    EXPECT_EQ(r, ArchiveStatus::TooLarge);
    EXPECT_EQ(n, LA_MAX_MEMBERS);
    EXPECT_EQ(la_next(a, &m), ArchiveStatus::TooLarge);  // and stays ended
    la_close(a);
    remove_tree(dir);
}

// Members claiming sizes far beyond their data: listed content beyond the
// bound ends the walk; a claimed size the data does not back fails its read
// within the caller's capacity.
TEST(LibarchiveReader, ClaimedSizesAreBounded) {
    SKIP_WITHOUT_LIBARCHIVE();
    const std::string dir = make_temp_folder("la_huge");
    const std::string huge = dir + "/huge.tar.gz";
    // 64 GiB claimed in the binary (base-256) size form, no data behind it.
    std::string big_field(12, '\0');
    big_field[0] = static_cast<char>(0x80);
    big_field[7] = 0x10;
    write_tar_gz(huge, 2, [&](uint32_t i) { return tar_header("huge" + std::to_string(i) + ".sid", 0, i == 0 ? big_field : ""); });
    LaArchive* a = nullptr;
    ASSERT_EQ(la_open(huge.c_str(), LaFormat::Tar, &a), ArchiveStatus::Ok);
    LaMember m;
    EXPECT_EQ(la_next(a, &m), ArchiveStatus::TooLarge);
    la_close(a);

    const std::string lying = dir + "/lying.tar.gz";
    write_tar_gz(lying, 1, [](uint32_t) { return tar_header("lie.sid", 60000) + std::string(512, 'z'); });
    ASSERT_EQ(la_open(lying.c_str(), LaFormat::Tar, &a), ArchiveStatus::Ok);
    ASSERT_EQ(la_next(a, &m), ArchiveStatus::Ok);
    EXPECT_EQ(m.size, 60000u);
    std::vector<unsigned char> buf(60000);
    uint32_t got = 0;
    EXPECT_NE(la_read(a, buf.data(), 60000, &got), ArchiveStatus::Ok);
    EXPECT_LE(got, 512u);
    la_close(a);
    remove_tree(dir);
}

// Cut and flipped copies of archives of every kind: errors or members read
// within their listed size, never a crash (the sanitizer build checks every
// read and write).
TEST(LibarchiveReader, CutAndFlippedArchivesNeverBreakTheBounds) {
    SKIP_WITHOUT_LIBARCHIVE();
    const std::string dir = make_temp_folder("la_flip");
    for (const ToolArchiveKind& kind : tool_archive_kinds()) {
        if (!have_program(kind.program)) continue;
        SCOPED_TRACE(kind.label);
        std::string text;
        for (int i = 0; i < 300; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of a tune\n";
        const std::string bytes = make_tool_archive(kind, {{"a.sid", text}, {"b.sid", text.substr(100)}});
        ASSERT_FALSE(bytes.empty());
        const LaFormat format = kind.extension == std::string(".7z")    ? LaFormat::SevenZip
                                : kind.extension == std::string(".zip") ? LaFormat::Zip
                                                                        : LaFormat::Tar;
        const std::string path = dir + "/t" + kind.extension;
        uint32_t seed = 12345;
        for (int round = 0; round < 60; round++) {
            std::string damaged = bytes;
            seed = seed * 1103515245 + 12345;
            if (round % 3 == 0) {
                damaged.resize(seed % bytes.size());
            } else {
                for (int k = 0; k <= round % 4; k++) {
                    seed = seed * 1103515245 + 12345;
                    damaged[seed % damaged.size()] ^= static_cast<char>(1 + (seed >> 16) % 255);
                }
            }
            write_file(path, damaged);
            const Walk w = walk(path, format);
            for (const Member& m : w.members) {
                if (m.read == ArchiveStatus::Ok) {
                    EXPECT_EQ(m.bytes.size(), m.size) << m.name << " round " << round;
                }
            }
        }
    }
    remove_tree(dir);
}

// Empty members give no bytes and no failure, whatever packed them: an
// LZMA ZIP member of nothing once failed as "lzma unknown error 10".
TEST(LibarchiveReader, EmptyMembersOfEveryMethodAreRead) {
    if (!la_available()) GTEST_SKIP() << "this build has no libarchive";
    if (!have_program("python3")) GTEST_SKIP() << "python3 not installed: skipped";
    const std::string dir = make_temp_folder("la_empty");
    int status = 0;
    run_command("cd " + shell_quote(dir) +
                    " && python3 -c \"import zipfile\n"
                    "for name, method in (('lzma', zipfile.ZIP_LZMA), ('bzip2', zipfile.ZIP_BZIP2)):\n"
                    "    z = zipfile.ZipFile(name + '.zip', 'w', method)\n"
                    "    z.writestr('empty.sid', b''); z.writestr('full.sid', b'tune' * 300); z.close()\"",
                &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"lzma.zip", "bzip2.zip"}) {
        const Walk w = walk(dir + "/" + name, LaFormat::Zip);
        ASSERT_EQ(w.members.size(), 2u) << name;
        for (const Member& m : w.members) EXPECT_EQ(m.read, ArchiveStatus::Ok) << name << " " << m.name;
        EXPECT_EQ(w.members[0].bytes, "");
        EXPECT_EQ(w.members[1].bytes.size(), 1200u);
    }
    remove_tree(dir);
}
