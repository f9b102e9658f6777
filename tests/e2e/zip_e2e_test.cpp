// ZIP and gzip files through the whole program: archives holding one tune
// are filed as a whole, the others refused or read in place, and damaged
// archives reported while the walk goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "catalogue/catalogue.h"
#include "e2e/archive_e2e_support.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/tool_archives.h"

namespace {

using namespace archive_e2e;

std::string filed_name(int n, const char* extension) {
    return std::string("PSIDRen/") + catalogue_name(entry(n)) + extension;
}

ZipMemberSpec member(const std::string& name, const std::string& data, uint16_t method = 8) {
    ZipMemberSpec m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

std::string zip_of(std::vector<ZipMemberSpec> members, const std::string& comment = "") {
    ZipSpec spec;
    spec.members = std::move(members);
    spec.comment = comment;
    return build_zip(spec);
}

}  // namespace

TEST(ZipE2E, OneTuneArchiveIsFiledUnderItsCatalogueNameKeepingZip) {
    TidyRun t;
    const std::string zip = zip_of({member("readme.txt", "hi"), member("song.sid", known_tune(0))});
    t.write("tune.zip", zip);
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(t.exists("tune.zip"));
    ASSERT_TRUE(t.exists(filed_name(0, ".zip"))) << r.out;
    EXPECT_TRUE(t.read(filed_name(0, ".zip")) == zip);
    if (have_program("unzip")) {
        EXPECT_TRUE(unzip_member(t.work_dir + "/" + filed_name(0, ".zip"), "song.sid") == known_tune(0));
    }
    EXPECT_TRUE(contains(t.read("PSIDHave.txt"), catalogue_name(entry(0))));
}

TEST(ZipE2E, RenameRefusesSeveralTunesAndEmulatorDistributions) {
    TidyRun t;
    const std::string two = zip_of({member("a.sid", known_tune(0)), member("b.sid", known_tune(1))});
    const std::string emu = zip_of({member("a.sid", known_tune(2)), member("play.exe", "MZ program")});
    const std::string exe = zip_of({member("play.exe", "MZ program")});
    t.write("two.zip", two);
    t.write("emu.zip", emu);
    t.write("exe.zip", exe);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(contains(r.err, "Multiple ROMS found in two.zip ... skipping\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Please don't rename emulator distros ... skipping emu.zip\n")) << r.err;
    EXPECT_FALSE(contains(r.out, "Multiple ROMS found in emu.zip"));
    EXPECT_FALSE(contains(r.out, "exe.zip")) << r.out;  // a program alone: no message at all
    EXPECT_TRUE(t.read("two.zip") == two);
    EXPECT_TRUE(t.read("emu.zip") == emu);
    EXPECT_TRUE(t.read("exe.zip") == exe);
    EXPECT_FALSE(t.exists("PSIDRen"));
}

TEST(ZipE2E, ListAndScanReadEveryMember) {
    const std::string pack =
        zip_of({member("a.sid", known_tune(0)), member("b.sid", known_tune(1), 0), member("c.sid", known_tune(2))});
    {
        TidyRun t;
        t.write("pack.zip", pack);
        RunResult r = t.run({"list"});
        EXPECT_TRUE(contains(r.out, "You have 3 of ")) << r.out;
        EXPECT_FALSE(contains(r.out, "skipping")) << r.out;
        std::string have = t.read("PSIDHave.txt");
        for (int n = 0; n < 3; n++) EXPECT_TRUE(contains(have, catalogue_name(entry(n))));
        EXPECT_TRUE(t.read("pack.zip") == pack);
    }
    {
        TidyRun t;
        t.write("pack.zip", pack);
        RunResult r = t.run({"scan"});
        std::string want;
        for (int n = 0; n < 3; n++)
            want += "\"" + crc_text(catalogue_crc(entry(n))) + " pack.zip/" + std::string(1, static_cast<char>('a' + n)) + "\",\n";
        EXPECT_EQ(t.read("PSIDScan.txt"), want);
        EXPECT_TRUE(contains(r.out, want)) << r.out;
    }
}

TEST(ZipE2E, MoveitReadsEveryArchiveWithoutRefusing) {
    TidyRun t;
    t.write("emu.zip", zip_of({member("a.sid", known_tune(0)), member("b.sid", known_tune(1)),
                               member("x.exe", "MZ")}));
    RunResult r = t.run({"moveit"});
    EXPECT_FALSE(contains(r.out, "skipping")) << r.out;
    EXPECT_TRUE(contains(t.read("PSIDScan.txt"), crc_text(catalogue_crc(entry(1))) + " emu"));
}

TEST(ZipE2E, GzipUpTo65535BytesIsIdentifiedAndLargerIsPassedOver) {
    TidyRun t;
    const std::string small = gzip_bytes(known_tune(0, 65535));
    const std::string large = gzip_bytes(known_tune(1, 65536));
    std::string bad = gzip_bytes(known_tune(2));
    bad[1] = '\x8A';
    t.write("small.gz", small);
    t.write("large.gz", large);
    t.write("bad.gz", bad);
    // A second copy, already named as a gzipped tune: a duplicate that
    // keeps ".sid.gz" too.
    t.write("copy.sid.gz", small);
    EXPECT_TRUE(gunzip_file(t.work_dir + "/small.gz") == known_tune(0, 65535));
    RunResult r = t.run({"rename"});
    // Renamed, a gzipped tune keeps the tune's extension before ".gz".
    ASSERT_TRUE(t.exists(filed_name(0, ".sid.gz"))) << r.out;
    const std::string dupe = std::string("PSIDDupes/") + catalogue_name(entry(0)) + ".sid.gz";
    ASSERT_TRUE(t.exists(dupe)) << r.out;
    EXPECT_TRUE(t.read(filed_name(0, ".sid.gz")) == small && t.read(dupe) == small);
    EXPECT_TRUE(t.read("large.gz") == large);
    EXPECT_FALSE(contains(r.out, "large")) << r.out;
    EXPECT_TRUE(contains(r.err, "bad.gz is not a GZ file\n")) << r.err;
    EXPECT_TRUE(t.exists("bad.gz"));
}

TEST(ZipE2E, DamagedArchivesAreReportedAndTheWalkGoesOn) {
    TidyRun t;
    // Every damaged archive holds a known tune: had it been read, it would
    // have been filed.
    auto one = [](int n, std::function<void(ZipMemberSpec&)> change) {
        ZipMemberSpec m = member("t.sid", known_tune(n));
        change(m);
        return zip_of({m});
    };
    struct Case { const char* file; std::string bytes; const char* step; } cases[] = {
        {"a0.zip", "", "Empty file"},
        {"a1.zip", "0123456789", "Reading ECD"},
        {"a3.zip", one(3, [](ZipMemberSpec& m) { m.method = 97; }), "Compression method unsupported"},
        {"a5.zip", one(5, [](ZipMemberSpec& m) { m.method = 0; m.uncompressed_size = 1000; }),
         "Wrong uncompressed size in store compression"},
        {"a6.zip", one(6, [](ZipMemberSpec& m) { m.name_length = 200; }), "Invalid filename length in directory"},
        {"a7.zip", one(7, [](ZipMemberSpec& m) { m.local_header_offset = 1u << 30; }), "Reading header"},
        {"a8.zip", one(8, [](ZipMemberSpec& m) { m.raw = deflate_raw(m.data).substr(0, 100); }),
         "Inflating compressed data"},
        {"a9.zip", one(9, [](ZipMemberSpec& m) { m.raw = std::string(400, '\xfe'); }), "Inflating compressed data"},
    };
    std::string log;
    for (const Case& c : cases) {
        t.write(c.file, c.bytes);
        log += std::string("Error in zipfile ") + c.file + ": " + c.step + "\n";
    }
    // An archive of no members is no damage: told as an archive without tunes.
    t.write("a2.zip", zip_of({}));
    t.write("b0.zip", one(11, [](ZipMemberSpec& m) { m.uncompressed_size = 0xFFFFFFFFu; }));
    std::string lying = gzip_bytes(known_tune(12));
    lying[lying.size() - 4] = static_cast<char>(lying[lying.size() - 4] + 1);
    t.write("b1.gz", lying);
    t.write("b2.gz", "\x1F\x8B");
    // Good ones after them: a long comment, version 20, and version 45 (a
    // writer's version for a method this reader reads).
    t.write("c0.zip", zip_of({member("t.sid", known_tune(13))}, std::string(10000, 'c')));
    t.write("c1.zip", one(14, [](ZipMemberSpec& m) { m.version_needed = 20; }));
    t.write("c2.zip", one(4, [](ZipMemberSpec& m) { m.version_needed = 45; }));

    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.read("Tidy_ZIP.txt"), log);
    // Archives that cannot be opened or walked: the two-line report; a
    // member that cannot be read: one line naming the archive, the member
    // and the failed step.
    for (const Case& c : cases) {
        EXPECT_TRUE(t.read(c.file) == c.bytes) << c.file;
        const bool member_failure = std::string("a3.zip a5.zip a7.zip a8.zip a9.zip").find(c.file) != std::string::npos;
        if (!member_failure) {
            EXPECT_TRUE(contains(r.err, std::string("Error in zipfile ") + c.file +
                                            "\nThe zipfile seems to be corrupt, please check it\n"))
                << c.file;
        } else {
            const char* kind = strcmp(c.file, "a3.zip") == 0 ? "Unsupported" : "Damaged";
            EXPECT_TRUE(contains(r.err, std::string(kind) + " member t.sid in " + c.file + " (" + c.step + ") ... skipping\n"))
                << c.file << r.err;
        }
    }
    for (const char* f : {"a0.zip", "a1.zip"})
        EXPECT_TRUE(contains(r.err, std::string(f) + " is not a ZIP file\n")) << f;
    EXPECT_TRUE(contains(r.out, "NO Commodore 64 PSID Music Images found in a2.zip\n")) << r.out;
    EXPECT_FALSE(contains(r.err, "a2.zip")) << r.err;
    EXPECT_TRUE(t.read("a2.zip") == zip_of({}));
    EXPECT_TRUE(contains(r.err, "Unrecognized image size in b0.zip\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Damaged member b1 in b1.gz (")) << r.err;
    EXPECT_TRUE(contains(r.err, "b2.gz is not a GZ file\n")) << r.err;
    EXPECT_TRUE(t.exists("b0.zip") && t.exists("b1.gz") && t.exists("b2.gz"));

    auto files = t.files();
    int filed = 0;
    for (const auto& f : files) filed += f.first.rfind("PSIDRen/", 0) == 0;
    EXPECT_EQ(filed, 3) << r.out;
    EXPECT_TRUE(t.exists(filed_name(13, ".zip")));
    EXPECT_TRUE(t.exists(filed_name(14, ".zip")));
}

TEST(ZipE2E, QuietWithAndWithoutLogmsgs) {
    // Rename mode, an archive without a tune and a damaged one.
    for (int logmsgs = 0; logmsgs < 2; logmsgs++) {
        TidyRun t;
        t.write("none.zip", zip_of({member("readme.txt", "hi")}));
        t.write("zero.zip", "");
        std::vector<std::string> args = {"rename", "quiet"};
        if (logmsgs) args.push_back("logmsgs");
        RunResult r = t.run(args);
        EXPECT_FALSE(contains(r.out, "none.zip")) << r.out;
        EXPECT_FALSE(contains(r.out, "zero.zip")) << r.out;
        // The failure is said on standard error all the same.
        EXPECT_TRUE(contains(r.err, "zero.zip is not a ZIP file\n")) << r.err;
        EXPECT_FALSE(contains(r.err, "none.zip")) << r.err;
        EXPECT_EQ(t.read("Tidy_ZIP.txt"), "Error in zipfile zero.zip: Empty file\n");
        if (logmsgs) {
            std::string msgs = t.read("PSIDMsgs.txt");
            EXPECT_TRUE(contains(msgs, "NO Commodore 64 PSID Music Images found in none.zip\n")) << msgs;
            EXPECT_TRUE(contains(msgs, "zero.zip is not a ZIP file\n")) << msgs;
            EXPECT_TRUE(contains(msgs, "Error in zipfile zero.zip\n")) << msgs;
        } else {
            EXPECT_FALSE(t.exists("PSIDMsgs.txt"));
        }
    }
}

TEST(ZipE2E, ArchiveMadeByZipIsFiled) {
    if (!have_program("zip")) GTEST_SKIP() << "zip not present";
    TidyRun t;
    write_file(t.root + "/song.sid", known_tune(0));
    int status = 0;
    run_command("cd " + shell_quote(t.root) + " && zip -q -X work/byzip.zip song.sid", &status);
    ASSERT_EQ(status, 0);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(t.exists(filed_name(0, ".zip"))) << r.out;
}

// A tune packed with Deflate64 by 7zz is identified and filed; a copy with
// one bit of its packed data flipped is reported and left alone.
TEST(ZipE2E, Deflate64MembersAreReadAndDamagedOnesRefused) {
    const ToolArchiveKind deflate64{"ZipDeflate64", ".zip", "7zz", "7zz a -bd -y -tzip -mm=Deflate64 %s"};
    if (!have_program(deflate64.program)) GTEST_SKIP() << "7zz not installed: skipped";
    TuneSpec spec;
    spec.crc = catalogue_crc(entry(20));
    spec.size = 60000;
    spec.filler_period = 1000;
    const std::string zip = make_tool_archive(deflate64, {{"song.sid", forge_tune(spec)}});
    ASSERT_GT(zip.size(), 30u);
    ASSERT_EQ(zip[8], 9) << "the member is not packed with Deflate64";
    std::string damaged = zip;
    const size_t data = 30 + static_cast<unsigned char>(zip[26]) + static_cast<unsigned char>(zip[28]);
    damaged[data + 100] = static_cast<char>(damaged[data + 100] ^ 1);

    TidyRun t;
    t.write("packed.zip", zip);
    t.write("damaged.zip", damaged);
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(t.exists(filed_name(20, ".zip"))) << r.out;
    EXPECT_TRUE(t.read(filed_name(20, ".zip")) == zip);
    EXPECT_TRUE(contains(r.err, " in damaged.zip (")) << r.err;  // one message naming the member and the damage
    EXPECT_TRUE(t.read("damaged.zip") == damaged);
}
