// 7z members packed by every coder and filter 7zz writes: each is read to
// the bytes 7zz gives, or refused as unsupported with its coder named, never
// called damaged.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archives/archive_route.h"
#include "archives/decoder_guard.h"
#include "archives/libarchive_reader.h"
#include "archives/member_source.h"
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
    // naming the coder).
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
        {"-m0=Deflate64", false, "Deflate64"},
        {"-mf=ARM64", false, "ARM64"},
        {"-m0=ARM -m1=Deflate", false, "ARM"},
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

TEST(SevenZipCoders, CoderNamesByTheirIds) {
    struct Case {
        uint64_t id;
        const char* name;
    } cases[] = {{0x21, "LZMA2"},          {0x040109, "Deflate64"}, {0x0A, "ARM64"},  {0x03030501, "ARM"},
                 {0x0303011B, "BCJ2"},     {0x030401, "PPMd"},      {0x06F10701, "AES-256"}, {0x12345, ""}};
    for (const Case& c : cases) EXPECT_STREQ(seven_zip_coder_name(c.id), c.name) << std::hex << c.id;
}

}  // namespace
