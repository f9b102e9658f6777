// ZIP members: candidates identified under the archive's name in the reading
// modes, archives refused or read once in the rename modes, and the member
// that is too large to be a tune refused without being inflated.
#include <gtest/gtest.h>

#include "archives/zip_reader.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan_fixture.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"

namespace {

ZipMemberSpec member(const std::string& name, const std::string& data, uint16_t method = 8) {
    ZipMemberSpec m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

std::string zip_of(std::vector<ZipMemberSpec> members) {
    ZipSpec spec;
    spec.members = std::move(members);
    return build_zip(spec);
}

std::string scan_line(uint32_t crc, const char* bare) { return "\"" + crc_text(crc) + " " + bare + "\",\n"; }

}  // namespace

using ZipMembers = ScanFixture;

TEST_F(ZipMembers, ReadingModesIdentifyEveryCandidateUnderTheArchiveName) {
    scan_mode();
    put("pack.zip", zip_of({member("d/", ""), member("one.sid", forge_tune(unknown_crc(1), 900)),
                            member("empty.sid", ""), member("two.SID", forge_tune(unknown_crc(2), 2000), 0),
                            member("notes.txt", "hello"), member("three.sid", forge_tune(unknown_crc(3), 66559))}));
    scan_zip_archive("pack.zip");
    std::string want = scan_line(unknown_crc(1), "pack.zip/one") + scan_line(unknown_crc(2), "pack.zip/two") +
                       scan_line(unknown_crc(3), "pack.zip/three");
    EXPECT_EQ(console(), want);
    EXPECT_EQ(scan_log(), want);
}

TEST_F(ZipMembers, ReadingModesNeverRefuse) {
    // List mode: every tune read and counted, nothing moved.
    Options.mode = Mode::List;
    put("emu.zip", zip_of({member("a.sid", forge_tune(unknown_crc(4))), member("b.sid", forge_tune(unknown_crc(5))),
                           member("emu.exe", "MZ program")}));
    scan_zip_archive("emu.zip");
    EXPECT_EQ(console(), "");
}

TEST_F(ZipMembers, RenameModesRefuseSeveralCandidatesAndEmulatorDistributions) {
    Options.mode = Mode::Rename;
    const std::string tune = forge_tune(unknown_crc(6));
    struct Case { const char* what; std::vector<ZipMemberSpec> members; std::string want; } cases[] = {
        {"two tunes", {member("a.sid", tune), member("b.sid", tune)}, "Multiple ROMS found in x.zip ... skipping\n"},
        {"tune and program", {member("a.sid", tune), member("RUN.EXE", "MZ")},
         "Please don't rename emulator distros ... skipping x.zip\n"},
        {"program alone", {member("run.exe", "MZ"), member("readme.txt", "hi")}, ""},
        {"two tunes and a program", {member("run.exe", "MZ"), member("a.sid", tune), member("b.sid", tune)},
         "Please don't rename emulator distros ... skipping x.zip\nMultiple ROMS found in x.zip ... skipping\n"},
        {"empty program passed over", {member("a.sid", std::string(300, 'n')), member("run.exe", "")},
         "NOT in Commodore 64 PSID Music Format --> x.zip\n"},
        {"no candidate", {member("readme.txt", "hi")}, "NO Commodore 64 PSID Music Images found in x.zip\n"},
        {"only directories and empty files", {member("a.sid/", ""), member("b.sid", "")},
         "NO Commodore 64 PSID Music Images found in x.zip\n"},
    };
    for (auto& c : cases) {
        put("x.zip", zip_of(c.members));
        scan_zip_archive("x.zip");
        EXPECT_EQ(console(), c.want) << c.what;
        EXPECT_TRUE(read_file(dir + "/x.zip") == zip_of(c.members)) << c.what;
    }
}

TEST_F(ZipMembers, RenameModesReadTheMemberThatWasCounted) {
    // An empty member is passed over by the count; the rename pass must not
    // read it in place of the one candidate.
    Options.mode = Mode::Rename;
    put("x.zip", zip_of({member("a.sid", ""), member("b.sid", std::string(300, 'n'))}));
    scan_zip_archive("x.zip");
    EXPECT_EQ(console(), "NOT in Commodore 64 PSID Music Format --> x.zip\n");
}

TEST_F(ZipMembers, MembersTooLargeForATuneAreNotInflated) {
    // Declared 4 GiB (stored and deflated) and just above the gate.
    ZipMemberSpec huge_stored = member("big.sid", "tiny", 0);
    huge_stored.compressed_size = huge_stored.uncompressed_size = 0xFFFFFFFFu;
    ZipMemberSpec huge_deflated = member("big.sid", "tiny");
    huge_deflated.uncompressed_size = 0xFFFFFFFFu;
    ZipMemberSpec above_gate = member("big.sid", std::string(66560, 'a'));
    for (int rename = 0; rename < 2; rename++) {
        Options = RunOptions();
        Options.mode = rename ? Mode::Rename : Mode::Scan;
        for (const ZipMemberSpec& m : {huge_stored, huge_deflated, above_gate}) {
            put("big.zip", zip_of({m}));
            uint32_t before = TestBuffer.requested_size;
            scan_zip_archive("big.zip");
            EXPECT_EQ(console(), "Unrecognized image size in big.zip\n") << rename;
            EXPECT_EQ(TestBuffer.requested_size, before);
        }
    }
}

TEST_F(ZipMembers, UnreadableArchivesAndMembers) {
    scan_mode();
    put("bad.zip", "0123456789");
    scan_zip_archive("bad.zip");
    EXPECT_EQ(console(),
              "Error in zipfile bad.zip\nThe zipfile seems to be corrupt, please check it\nbad.zip is not a ZIP file\n");
    EXPECT_EQ(read_file(dir + "/Tidy_ZIP.txt"), "Error in zipfile bad.zip: Reading ECD\n");

    // A member that cannot be read is skipped; the next one is still read.
    ZipMemberSpec broken = member("a.sid", forge_tune(unknown_crc(7)));
    broken.method = 97;  // read by neither reader
    put("pack.zip", zip_of({broken, member("b.sid", forge_tune(unknown_crc(8)))}));
    scan_zip_archive("pack.zip");
    EXPECT_EQ(console(), "Unsupported member a.sid in pack.zip (Compression method unsupported) ... skipping\n" +
                             scan_line(unknown_crc(8), "pack.zip/b"));

    // A member whose bytes differ from its CRC-32 or size is damaged: one
    // message naming it, and it is never identified (stored and deflated).
    const std::string tune = forge_tune(unknown_crc(9));
    for (uint16_t method : {0, 8}) {
        ZipMemberSpec flipped = member("c.sid", tune);
        flipped.method = method;
        std::string bytes = zip_of({flipped});
        const size_t at = bytes.find(method == 0 ? tune.substr(0, 200) : std::string()) + 150;
        bytes[method == 0 ? at : 60] ^= 0x01;
        put("flip.zip", bytes);
        scan_zip_archive("flip.zip");
        const std::string out = console();
        EXPECT_EQ(out.rfind("Damaged member c.sid in flip.zip (", 0), 0u) << method << ": " << out;
        EXPECT_EQ(out.find(crc_text(unknown_crc(9))), std::string::npos) << out;
    }

    // Rename mode: the one candidate cannot be read; the archive stays.
    Options = RunOptions();
    Options.mode = Mode::Rename;
    Options.quiet = 1;
    Options.logmsgs = 1;
    put("one.zip", zip_of({broken}));
    scan_zip_archive("one.zip");
    // Failures are said on standard error, quiet or not.
    const std::string said = "Unsupported member a.sid in one.zip (Compression method unsupported) ... skipping\n";
    EXPECT_EQ(console(), said);
    close_message_log();
    EXPECT_EQ(read_file(dir + "/PSIDMsgs.txt"), said);
    EXPECT_TRUE(read_file(dir + "/one.zip") == zip_of({broken}));
}

TEST_F(ZipMembers, EncryptedMembersArePassedOverWithOneMessage) {
    const std::string want = "Encrypted member a.sid in x.zip, passed over\n";
    for (uint16_t method : {0, 8, 99}) {
        ZipMemberSpec secret = member("a.sid", forge_tune(unknown_crc(11)), method);
        secret.flags = 0x0001;
        for (int rename = 0; rename < 2; rename++) {
            Options = RunOptions();
            if (rename)
                Options.mode = Mode::Rename;
            else
                scan_mode();
            put("x.zip", zip_of({secret, member("notes.txt", "hi")}));
            scan_zip_archive("x.zip");
            EXPECT_EQ(console(), want) << method << " " << rename;
            EXPECT_TRUE(read_file(dir + "/x.zip") == zip_of({secret, member("notes.txt", "hi")}));
        }
    }
    uint64_t size = 0;
    EXPECT_FALSE(file_size(dir + "/Tidy_ZIP.txt", &size));
}
