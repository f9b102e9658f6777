// 7z members packed by every coder and filter 7zz writes: each is read to
// the bytes 7zz gives (by libarchive, or by our own reader where libarchive
// lacks the coder), or refused as unsupported with its coder named, never
// called damaged; damaged copies stay in bounds and never read wrong.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "archives/archive_route.h"
#include "archives/decoder_guard.h"
#include "archives/libarchive_reader.h"
#include "archives/member_source.h"
#include "archives/seven_zip_reader.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"

namespace {

// Bytes on which every branch filter finds something to convert: random
// bytes hold call and branch opcodes of every machine here and there.
std::string machine_code_like(size_t n) {
    std::mt19937 rng(7);
    std::string s;
    for (size_t i = 0; i < n; i++) s += static_cast<char>(rng() & 0xFF);
    for (size_t i = 0; i + 16 < n; i += 97) s.replace(i, 5, "\xE8\x10\x20\x00\x00", 5);  // x86 calls
    return s + std::string(3000, 'A');
}

struct Read {
    ArchiveStatus status;
    std::string detail, bytes;
};

Read read_member(const std::string& path) {
    std::unique_ptr<MemberSource> s = route_archive(path.c_str(), ArchiveKind::SevenZip);
    Read r{s->open(path.c_str()), "", ""};
    SourceMember m;
    if (r.status == ArchiveStatus::Ok) r.status = s->next(m);
    if (r.status == ArchiveStatus::Ok) {
        r.bytes.assign(m.size, '\0');
        uint32_t got = 0;
        r.status = s->read(reinterpret_cast<unsigned char*>(&r.bytes[0]), uint32_t(m.size), &got);
        r.bytes.resize(got);
    }
    r.detail = s->error().detail;
    return r;
}

TEST(SevenZipCoders, EveryCoderIsReadOrNamedAsUnsupported) {
    if (!la_available()) GTEST_SKIP() << "this build reads no 7z";
    if (!have_program("7zz")) GTEST_SKIP() << "7zz not installed: skipped";
    const std::string dir = make_temp_folder("seven_zip_coders");
    const std::string data = machine_code_like(40000);
    write_file(dir + "/code.bin", data);
    // The coders this build reads, and those it may lack (read, or refused
    // naming the coder): a filter after PPMd or BZip2, which neither reader
    // unpacks.
    struct Case {
        const char* options;
        bool read;
        const char* coder;
    } cases[] = {
        {"-m0=LZMA", true, ""},         {"-m0=LZMA2", true, ""},         {"-m0=PPMd", true, ""},
        {"-m0=BZip2", true, ""},        {"-m0=Deflate", true, ""},       {"-m0=Copy", true, ""},
        {"-mf=BCJ", true, ""},          {"-mf=BCJ2", true, ""},          {"-mf=ARM", true, ""},
        {"-mf=ARMT", true, ""},         {"-mf=PPC", true, ""},           {"-mf=SPARC", true, ""},
        {"-mf=IA64", true, ""},         {"-mf=Delta:4", true, ""},
        {"-m0=Deflate64", true, ""},    {"-mf=ARM64", true, ""},         {"-m0=ARM -m1=Deflate", true, ""},
        {"-m0=Delta:2 -m1=Deflate", true, ""}, {"-m0=SPARC -m1=Deflate64", true, ""},
        {"-m0=ARM64 -m1=Deflate64", true, ""}, {"-m0=IA64 -m1=Copy", true, ""},
        {"-m0=ARMT -m1=Deflate -mhc=off", true, ""},
        {"-m0=SPARC -m1=BZip2", false, "SPARC"},
        {"-m0=PPC -m1=PPMd", false, "PPC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        int status = 0;
        run_command("cd " + shell_quote(dir) + " && rm -f t.7z && 7zz a -bd -y " + c.options + " t.7z code.bin >/dev/null 2>&1",
                    &status);
        ASSERT_EQ(status, 0);
        const std::string theirs = run_command("7zz x -so " + shell_quote(dir + "/t.7z") + " 2>/dev/null");
        ASSERT_TRUE(theirs == data) << "7zz does not read back its own archive";
        const Read r = read_member(dir + "/t.7z");
        EXPECT_NE(r.status, ArchiveStatus::Corrupt) << r.detail;
        if (c.read || r.status == ArchiveStatus::Ok) {
            EXPECT_EQ(r.status, ArchiveStatus::Ok) << r.detail;
            EXPECT_TRUE(r.bytes == theirs);
        } else {
            EXPECT_EQ(r.status, ArchiveStatus::Unsupported) << r.detail;
            EXPECT_NE(r.detail.find(std::string("(") + c.coder + ")"), std::string::npos) << r.detail;
        }
    }
    remove_tree(dir);
}

// Our own reader on archives of several files, folders and empty files,
// solid and not: every member as 7zz gives it; then cut and flipped copies
// of one, each read to the right bytes or refused, never past its bounds.
TEST(SevenZipCoders, OwnReaderReadsWholeArchivesAndRefusesDamage) {
    if (!la_available()) GTEST_SKIP() << "this build reads no 7z";
    if (!have_program("7zz")) GTEST_SKIP() << "7zz not installed: skipped";
    const std::string dir = make_temp_folder("seven_zip_own");
    run_command("mkdir -p " + shell_quote(dir + "/in/sub"));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"in/a.sid", machine_code_like(9000)}, {"in/sub/b.sid", std::string(5000, 'b')}, {"in/empty.sid", ""}};
    for (const auto& f : files) write_file(dir + "/" + f.first, f.second);
    for (const char* options : {"-m0=Deflate64 -ms=on", "-m0=Deflate64 -ms=off", "-mf=ARM64 -mhc=off"}) {
        SCOPED_TRACE(options);
        int status = 0;
        run_command("cd " + shell_quote(dir) + " && rm -f t.7z && 7zz a -bd -y " + options + " t.7z in >/dev/null 2>&1",
                    &status);
        ASSERT_EQ(status, 0);
        const std::string path = dir + "/t.7z";
        ASSERT_TRUE(seven_zip_wants_own_reader(path.c_str()));
        std::unique_ptr<MemberSource> s = route_archive(path.c_str(), ArchiveKind::SevenZip);
        ASSERT_TRUE(s->own_reader());
        ASSERT_EQ(s->open(path.c_str()), ArchiveStatus::Ok) << s->error().detail;
        std::map<std::string, std::string> got;
        SourceMember m;
        int folders = 0;
        while (s->next(m) == ArchiveStatus::Ok) {
            if (!m.is_file) {
                folders++;
                continue;
            }
            std::string bytes(m.size, '\0');
            uint32_t n = 0;
            ASSERT_EQ(s->read(reinterpret_cast<unsigned char*>(&bytes[0]), uint32_t(m.size), &n), ArchiveStatus::Ok)
                << m.name << ": " << s->error().detail;
            got[m.name] = bytes;
        }
        EXPECT_EQ(folders, 2);
        ASSERT_EQ(got.size(), files.size());
        for (const auto& f : files) EXPECT_TRUE(got.at(f.first) == f.second) << f.first;
    }

    const std::string whole = read_file(dir + "/t.7z");
    uint32_t seed = 99;
    for (int round = 0; round < 200; round++) {
        std::string damaged = whole;
        seed = seed * 1103515245 + 12345;
        if (round % 4 == 0) damaged.resize(seed % whole.size());
        else damaged[seed % damaged.size()] ^= static_cast<char>(1 + (seed >> 16) % 255);
        write_file(dir + "/d.7z", damaged);
        std::unique_ptr<MemberSource> s = make_seven_zip_source();
        if (s->open((dir + "/d.7z").c_str()) != ArchiveStatus::Ok) continue;
        SourceMember m;
        while (s->next(m) == ArchiveStatus::Ok) {
            if (!m.is_file || m.size > (1u << 20)) continue;
            std::string bytes(m.size, '\0');
            uint32_t n = 0;
            if (s->read(reinterpret_cast<unsigned char*>(&bytes[0]), uint32_t(m.size), &n) != ArchiveStatus::Ok) continue;
            bool known = false;
            for (const auto& f : files) known = known || (m.name == f.first && bytes == f.second);
            EXPECT_TRUE(known) << "round " << round << ": " << m.name << " read wrong";
        }
    }
    remove_tree(dir);
}

TEST(SevenZipCoders, CoderNamesByTheirIds) {
    struct Case {
        uint64_t id;
        const char* name;
    } cases[] = {{0x21, "LZMA2"},          {0x040109, "Deflate64"}, {0x0A, "ARM64"},  {0x03030501, "ARM"},
                 {0x0303011B, "BCJ2"},     {0x030401, "PPMd"},      {0x06F10701, "AES-256"}, {0x12345, ""}};
    for (const Case& c : cases) EXPECT_STREQ(seven_zip_coder_name(c.id), c.name) << std::hex << c.id;
}

}  // namespace
