// RAR members: candidates identified under the archive's name in the reading
// modes, archives refused or read once in the rename modes, unpacking errors
// reported to the console and Tidy_RAR, and members too large to be tunes
// refused without being unpacked.
#include <gtest/gtest.h>

#include "archives/libarchive_reader.h"
#include "archives/rar_reader.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan_fixture.h"
#include "support/forge.h"
#include "support/rar15_writer.h"
#include "support/rar_writer.h"

namespace {

std::string rar_of(const std::vector<rarw::Member>& members, bool solid = false) {
    rarw::Archive a;
    a.solid = solid;
    for (const auto& m : members) a.add(m);
    return a.build().bytes;
}

std::string scan_line(uint32_t crc, const char* bare) { return "\"" + crc_text(crc) + " " + bare + "\",\n"; }

}  // namespace

using RarMembers = ScanFixture;

TEST_F(RarMembers, ReadingModesIdentifyEveryCandidateUnderTheArchiveName) {
    scan_mode();
    rarw::Member no_crc = rarw::stored("nocrc.sid", forge_tune(unknown_crc(9)));
    no_crc.crc = 0;
    put("pack.rar", rar_of({rarw::lz("one.sid", forge_tune(unknown_crc(1), 900)), rarw::stored("empty.sid", ""),
                            rarw::stored("Dir\\two.SID", forge_tune(unknown_crc(2), 2000)), no_crc,
                            rarw::lz("notes.txt", "hello"), rarw::lz("three.sid", forge_tune(unknown_crc(3), 66559))},
                           true));
    scan_rar_archive("pack.rar");
    const std::string want =
        scan_line(unknown_crc(1), "pack.rar/one") + scan_line(unknown_crc(2), "pack.rar/Dir/two") +
        scan_line(unknown_crc(3), "pack.rar/three");
    EXPECT_EQ(console(), want);
    EXPECT_EQ(scan_log(), want);
}

TEST_F(RarMembers, ReadingModesNeverRefuse) {
    Options.mode = Mode::List;
    put("emu.rar", rar_of({rarw::lz("a.sid", forge_tune(unknown_crc(4))), rarw::lz("b.sid", forge_tune(unknown_crc(5))),
                           rarw::stored("emu.exe", "MZ program")}));
    scan_rar_archive("emu.rar");
    EXPECT_EQ(console(), "");
}

TEST_F(RarMembers, RenameModesRefuseOrReportWhatIsMissing) {
    Options.mode = Mode::Rename;
    const std::string tune = forge_tune(unknown_crc(6));
    struct Case {
        const char* what;
        std::vector<rarw::Member> members;
        std::string want;
    } cases[] = {
        {"two tunes", {rarw::lz("a.sid", tune), rarw::stored("b.sid", tune)}, "Multiple ROMS found in x.rar ... skipping\n"},
        {"tune and program", {rarw::lz("a.sid", tune), rarw::stored("RUN.EXE", "MZ")},
         "Please don't rename emulator distros ... skipping x.rar\n"},
        {"program alone", {rarw::stored("run.exe", "MZ"), rarw::stored("readme.txt", "hi")}, ""},
        {"no candidate", {rarw::stored("readme.txt", "hi")}, "NO Commodore 64 PSID Music Images found in x.rar\n"},
        // The rename pass passes over empty members, as the counting pass does.
        {"only an empty candidate", {rarw::stored("a.sid", "")}, "NO Commodore 64 PSID Music Images found in x.rar\n"},
        {"empty member before the one read",
         {rarw::stored("a.sid", ""), rarw::lz("b.sid", std::string(300, 'n'))},
         "NOT in Commodore 64 PSID Music Format --> x.rar\n"},
        {"not a tune", {rarw::lz("a.sid", std::string(300, 'n'))}, "NOT in Commodore 64 PSID Music Format --> x.rar\n"},
    };
    for (auto& c : cases) {
        const std::string bytes = rar_of(c.members);
        put("x.rar", bytes);
        scan_rar_archive("x.rar");
        EXPECT_EQ(console(), c.want) << c.what;
        EXPECT_TRUE(read_file(dir + "/x.rar") == bytes) << c.what;
    }
    put("junk.rar", "not an archive at all");
    scan_rar_archive("junk.rar");
    EXPECT_EQ(console(), "junk.rar is not a RAR file\n");
}

TEST_F(RarMembers, QuietKeepsTheMissingMessageOutOfTheMessageLogToo) {
    Options.mode = Mode::Rename;
    Options.quiet = 1;
    Options.logmsgs = 1;
    put("x.rar", rar_of({rarw::stored("readme.txt", "hi")}));
    put("two.rar", rar_of({rarw::stored("a.sid", "1"), rarw::stored("b.sid", "2")}));
    scan_rar_archive("x.rar");
    scan_rar_archive("two.rar");
    close_message_log();
    // The warning is said on standard error, quiet or not.
    EXPECT_EQ(console(), "Multiple ROMS found in two.rar ... skipping\n");
    EXPECT_EQ(read_file(dir + "/PSIDMsgs.txt"), "Multiple ROMS found in two.rar ... skipping\n");
}

TEST_F(RarMembers, NewerUnpackVersionIsReportedWithTheMemberName) {
    scan_mode();
    rarw::Member newer = rarw::lz("Tunes\\new.sid", forge_tune(unknown_crc(7)));
    newer.unpack_version = 36;  // no reader decodes it
    put("v29.rar", rar_of({newer, rarw::lz("old.sid", forge_tune(unknown_crc(8)))}));
    scan_rar_archive("v29.rar");
    if (la_available()) {
        // The archive goes to libarchive, which cannot read the forged
        // member (version 2.0 data under a 2.9 header): one message for it.
        EXPECT_EQ(console().find("Damaged member Tunes/new.sid in v29.rar ("), 0u) << console();
    } else {
        EXPECT_EQ(console(), "Unsupported member Tunes/new.sid in v29.rar (Unpacking member: unpack version not decoded) ... skipping\n" +
                                 scan_line(unknown_crc(8), "v29"));
    }
}

TEST_F(RarMembers, ShortMemberIsDamagedAndNeverIdentified) {
    const std::string tune = forge_tune(unknown_crc(10), 1000);
    rarw::Member short_member = rarw::stored("short.sid", tune);
    short_member.unpacked_size = 1004;  // 4 bytes more listed than stored
    const std::string bytes = rar_of({short_member});
    put("short.rar", bytes);
    for (int rename = 0; rename < 2; rename++) {
        Options = RunOptions();
        if (rename) Options.mode = Mode::Rename; else scan_mode();
        scan_rar_archive("short.rar");
        EXPECT_EQ(console(), "Damaged member short.sid in short.rar (Checking data: 1000 bytes unpacked, 1004 listed) ... skipping\n");
        EXPECT_TRUE(read_file(dir + "/short.rar") == bytes);
    }
    EXPECT_EQ(read_file(dir + "/Tidy_RAR.txt"), "unrar: error unpacking short.rar\nunrar: error unpacking short.rar\n");
}

TEST_F(RarMembers, SameNameTwiceEachMemberIsReadByItself) {
    scan_mode();
    const std::string small = forge_tune(unknown_crc(11), 500), large = forge_tune(unknown_crc(12), 3000);
    put("twice.rar", rar_of({rarw::stored("Dir/Tune.sid", small), rarw::lz("dir\\tune.SID", large)}));
    scan_rar_archive("twice.rar");
    EXPECT_EQ(console(), scan_line(unknown_crc(11), "twice.rar/Dir/Tune") + scan_line(unknown_crc(12), "twice.rar/dir/tune"));
}

TEST_F(RarMembers, MemberAboveTheSizeGateIsNotUnpacked) {
    scan_mode();
    // Listed as 4 GiB: refused by its size, with no unpacking error.
    rarw::Member huge = rarw::lz("huge.sid", forge_tune(unknown_crc(13)));
    huge.unpacked_size = 0xFFFFFFFF;
    rarw::Member big = rarw::stored("big.sid", forge_tune(unknown_crc(14), 66560));
    put("huge.rar", rar_of({huge, big}));
    scan_rar_archive("huge.rar");
    EXPECT_EQ(console(), "Unrecognized image size in huge.rar\nUnrecognized image size in huge.rar\n");
    uint64_t log_size = 0;
    EXPECT_FALSE(file_size(dir + "/Tidy_RAR.txt", &log_size));
}

TEST_F(RarMembers, EncryptedMembersGetTheirOwnMessage) {
    rarw::Member secret = rarw::lz("Tunes\\secret.sid", forge_tune(unknown_crc(12)));
    secret.encrypted = true;
    struct Case {
        const char* what;
        rarw::Member m;
        std::string want;
    } cases[] = {
        {"encrypted", secret, "Encrypted member Tunes/secret.sid in x.rar, passed over\n"},
    };
    for (const Case& c : cases) {
        for (int rename = 0; rename < 2; rename++) {
            Options = RunOptions();
            if (rename)
                Options.mode = Mode::Rename;
            else
                scan_mode();
            const std::string bytes = rar_of({c.m});
            put("x.rar", bytes);
            scan_rar_archive("x.rar");
            EXPECT_EQ(console(), c.want) << c.what << " " << rename;
            EXPECT_TRUE(read_file(dir + "/x.rar") == bytes) << c.what;
        }
    }
}

// A tune packed with unpack version 1.5 is identified in the reading modes
// and read as the archive's one tune in the rename modes, as any other
// member.
TEST_F(RarMembers, Rar15TunesAreDecoded) {
    const std::string tune = forge_tune(unknown_crc(7), 3000);
    rarw::Member old = rarw::raw("old.sid", rar15_pack(tune), tune);
    old.unpack_version = 15;
    const std::string bytes = rar_of({old, rarw::stored("readme.txt", "1995")});
    put("v15.rar", bytes);
    scan_mode();
    scan_rar_archive("v15.rar");
    EXPECT_EQ(console(), scan_line(unknown_crc(7), "v15.rar/old"));
    Options = RunOptions();
    Options.mode = Mode::Rename;
    scan_rar_archive("v15.rar");
    EXPECT_EQ(console(), "");  // read and taken as a tune: no unpacking error, no "NOT in ... Format"
    EXPECT_TRUE(read_file(dir + "/v15.rar") == bytes);
}

TEST_F(RarMembers, OwnerSubBlocksDoNotHideTheSecondTune) {
    rarw::Archive a;
    for (uint32_t i = 0; i < 2; ++i) {
        a.add(rarw::lz("t" + std::to_string(i) + ".sid", forge_tune(unknown_crc(20 + i))));
        rarw::Block owner;
        owner.body = std::string("\x02\x01\x00", 3);
        owner.data = "rootroot";
        a.add(owner);
    }
    const std::string bytes = a.build().bytes;
    put("two.rar", bytes);
    scan_mode();
    scan_rar_archive("two.rar");
    EXPECT_EQ(console(), scan_line(unknown_crc(20), "two.rar/t0") + scan_line(unknown_crc(21), "two.rar/t1"));
    Options = RunOptions();
    Options.mode = Mode::Rename;
    scan_rar_archive("two.rar");
    EXPECT_EQ(console(), "Multiple ROMS found in two.rar ... skipping\n");
    EXPECT_TRUE(read_file(dir + "/two.rar") == bytes);
}
