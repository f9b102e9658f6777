// RAR archives of tunes, end to end: scanned, listed and renamed like ZIP
// files by the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "archives/libarchive_reader.h"
#include "catalogue/catalogue.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar15_writer.h"
#include "support/rar29_writer.h"
#include "support/rar5_writer.h"
#include "support/rar_volume_set.h"
#include "support/rar_writer.h"

namespace {

std::string rar_of(const std::vector<rarw::Member>& members, bool solid = false) {
    rarw::Archive a;
    a.solid = solid;
    for (const auto& m : members) a.add(m);
    return a.build().bytes;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tune packed by the 2.0 coder and by the 1.5 one.
TEST(RarE2E, OneTuneIsRenamedKeepingRarAndTwoAreRefused) {
    for (const bool v15 : {false, true}) {
        SCOPED_TRACE(v15 ? "unpack version 15" : "unpack version 20");
        TidyRun t;
        const std::string tune = forge_tune(catalogue_crc(0), 3000);
        rarw::Member member = rarw::lz("Music\\tune.sid", tune);
        if (v15) {
            member = rarw::raw("Music\\tune.sid", rar15_pack(tune), tune);
            member.unpack_version = 15;
        }
        const std::string one = rar_of({member, rarw::stored("readme.txt", "hi")});
        const std::string two = rar_of({rarw::lz("a.sid", forge_tune(catalogue_crc(1))),
                                        rarw::lz("b.sid", forge_tune(catalogue_crc(2)))},
                                       true);
        t.write("tune.rar", one);
        t.write("two.rar", two);
        RunResult r = t.run({"rename"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.err, "Multiple ROMS found in two.rar ... skipping\n")) << r.err;
        EXPECT_FALSE(t.exists("tune.rar"));
        EXPECT_TRUE(t.read("two.rar") == two);
        int renamed = 0;
        for (const auto& [path, bytes] : t.files()) {
            if (path.rfind("PSIDRen/", 0) == 0) {
                ++renamed;
                EXPECT_EQ(path.substr(path.size() - 4), ".rar") << path;
                EXPECT_TRUE(bytes == one) << path;
            }
        }
        EXPECT_EQ(renamed, 1);
        EXPECT_TRUE(contains(t.read("PSIDHave.txt"), catalogue_name(0)));
    }
}

// RAR 2.9 archives (the fixture writer's; no program here writes them): the
// tunes of a solid one are each found in the reading modes, and one holding
// a single tune is renamed keeping ".rar".
TEST(RarE2E, Rar29TunesAreFoundSolidOrNotAndOneIsRenamedKeepingRar) {
    TidyRun t;
    Rar29Packer packer;
    rarw::Archive solid;
    solid.solid = true;
    for (int i = 0; i < 3; ++i) {
        const std::string tune = forge_tune(catalogue_crc(10 + i), 2000 + 500 * i);
        solid.add(rar29_member("Tunes\\t" + std::to_string(i) + ".sid", packer.pack(tune), tune, i > 0));
    }
    t.write("three.rar", solid.build().bytes);
    RunResult scan = t.run({"scan"});
    EXPECT_EQ(scan.status, 0);
    std::string want;
    for (int i = 0; i < 3; ++i) want += "\"" + crc_text(catalogue_crc(10 + i)) + " three.rar/Tunes/t" + std::to_string(i) + "\",\n";
    EXPECT_EQ(t.read("PSIDScan.txt"), want) << scan.out;
    RunResult list = t.run({"list"});
    EXPECT_EQ(list.status, 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(contains(t.read("PSIDHave.txt"), catalogue_name(10 + i))) << i;
    EXPECT_TRUE(t.exists("three.rar"));

    TidyRun r;
    const std::string tune = forge_tune(catalogue_crc(20), 4000);
    rarw::Archive one;
    one.add(rar29_member("tune.sid", Rar29Packer().pack(tune), tune, false));
    one.add(rarw::stored("readme.txt", "hi"));
    const std::string bytes = one.build().bytes;
    r.write("one.rar", bytes);
    RunResult renamed = r.run({"rename"});
    EXPECT_EQ(renamed.status, 0) << renamed.out;
    EXPECT_FALSE(r.exists("one.rar"));
    int found = 0;
    for (const auto& [path, content] : r.files()) {
        if (path.rfind("PSIDRen/", 0) != 0) continue;
        ++found;
        EXPECT_EQ(path.substr(path.size() - 4), ".rar") << path;
        EXPECT_TRUE(contains(path, catalogue_name(20))) << path;
        EXPECT_TRUE(content == bytes) << path;
    }
    EXPECT_EQ(found, 1);
}

TEST(RarE2E, ScanShowsEveryMemberUnderTheArchiveName) {
    TidyRun t;
    t.write("pack.rar", rar_of({rarw::lz("a.sid", forge_tune(unknown_crc(1))),
                                rarw::audio("b.sid", forge_tune(unknown_crc(2), 5000), 2),
                                rarw::stored("c.sid", forge_tune(unknown_crc(3)))},
                               true));
    RunResult r = t.run({"scan"});
    const std::string want = "\"" + crc_text(unknown_crc(1)) + " pack.rar/a\",\n\"" + crc_text(unknown_crc(2)) +
                             " pack.rar/b\",\n\"" + crc_text(unknown_crc(3)) + " pack.rar/c\",\n";
    EXPECT_EQ(t.read("PSIDScan.txt"), want);
    EXPECT_TRUE(contains(r.out, want)) << r.out;
}

TEST(RarE2E, ListCountsEveryTuneOfAnArchive) {
    TidyRun t;
    t.write("three.rar", rar_of({rarw::lz("a.sid", forge_tune(catalogue_crc(3))),
                                 rarw::lz("b.sid", forge_tune(catalogue_crc(4))),
                                 rarw::stored("run.exe", "MZ")}));
    RunResult r = t.run({"list"});
    EXPECT_EQ(r.status, 0);
    const std::string have = t.read("PSIDHave.txt");
    EXPECT_TRUE(contains(have, catalogue_name(3))) << have;
    EXPECT_TRUE(contains(have, catalogue_name(4))) << have;
    EXPECT_TRUE(t.exists("three.rar"));
}

TEST(RarE2E, NewerMembersAreReportedInOrderAndLogged) {
    TidyRun t;
    rarw::Member newer = rarw::lz("new.sid", forge_tune(unknown_crc(4)));
    newer.unpack_version = 36;  // no reader decodes it
    t.write("v29.rar", rar_of({newer}));
    rarw::Member short_member = rarw::stored("short.sid", forge_tune(unknown_crc(5)));
    short_member.unpacked_size = 2000;
    t.write("w.rar", rar_of({short_member}));
    RunResult r = t.run({"scan"});
    // Our version 29 decoder refuses the forged member (version 2.0 data
    // under a 2.9 header): one message naming it.
    EXPECT_TRUE(contains(r.err, "Damaged member new.sid in v29.rar (")) << r.out;
    // A member shorter than listed is damaged: one message, never identified.
    EXPECT_TRUE(contains(r.err, "Damaged member short.sid in w.rar (Checking data: 1024 bytes unpacked, 2000 listed) ... skipping\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out, crc_text(unknown_crc(5)))) << r.out;
    EXPECT_TRUE(contains(t.read("Tidy_RAR.txt"), "unrar: error unpacking w.rar\n")) << t.read("Tidy_RAR.txt");
}

TEST(RarE2E, QuietDropsTheRarMissingMessageEvenFromTheMessageLog) {
    TidyRun t;
    t.write("none.rar", rar_of({rarw::stored("readme.txt", "hi")}));
    ZipSpec zip;
    ZipMemberSpec readme;
    readme.name = "readme.txt";
    readme.data = "hi";
    zip.members = {readme};
    t.write("none.zip", build_zip(zip));
    RunResult loud = t.run({"rename"});
    EXPECT_TRUE(contains(loud.out, "NO Commodore 64 PSID Music Images found in none.rar\n")) << loud.out;
    RunResult quiet = t.run({"rename", "quiet", "logmsgs"});
    EXPECT_FALSE(contains(quiet.out, "NO Commodore")) << quiet.out;
    const std::string log = t.read("PSIDMsgs.txt");
    EXPECT_TRUE(contains(log, "NO Commodore 64 PSID Music Images found in none.zip\n")) << log;
    EXPECT_FALSE(contains(log, "none.rar")) << log;
}

// The archive command's RAR listing and extraction.
struct ToolResult {
    std::string out, err;
    int status = -1;
};

ToolResult tidyarc(const std::string& dir, const std::string& args) {
    ToolResult r;
    int raw = 0;
    const std::string tool = tool_under_test("tidyarc");
    r.out = run_command("cd " + shell_quote(dir) + " && " + shell_quote(tool) + " " + args + " 2>err.txt", &raw);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(dir + "/err.txt");
    return r;
}

TEST(RarE2E, TidyarcListsAndExtractsRarMembers) {
    const std::string dir = make_temp_folder("tidyarc_rar");
    std::string wave;
    for (int i = 0; i < 30000; ++i) wave.push_back(static_cast<char>(128 + (i % 200) - (i % 13)));
    rarw::Member newer = rarw::lz("new.sid", "newer");
    newer.unpack_version = 29;
    rarw::Archive a;
    a.solid = true;
    a.add(rarw::lz("Tunes\\lz.sid", forge_tune(unknown_crc(7), 20000)));
    a.add(rarw::audio("wave.sid", wave, 2));
    a.add(rarw::stored("plain.txt", "plain text"));
    a.add(newer);
    const rarw::Built b = a.build();
    write_file(dir + "/x.rar", b.bytes);

    ToolResult list = tidyarc(dir, "list x.rar");
    EXPECT_EQ(list.status, 0) << list.err;
    const auto lines = split_lines(list.out);
    ASSERT_EQ(lines.size(), 5u) << list.out;
    char want[200];
    snprintf(want, sizeof want, "%10u %10u %08x %-9s %s", 10u, 10u, b.members[2].crc, "stored", "plain.txt");
    EXPECT_EQ(lines[3], want);
    EXPECT_NE(lines[1].find("m3/v20"), std::string::npos) << lines[1];

    const bool have_unar = access("/usr/bin/unar", X_OK) == 0;
    for (size_t i = 0; i < 3; ++i) {
        const std::string& name = b.members[i].name;
        ToolResult got = tidyarc(dir, "extract x.rar " + shell_quote(name));
        EXPECT_EQ(got.status, 0) << name << ": " << got.err;
        EXPECT_TRUE(got.out == b.members[i].data) << name;
        if (have_unar && i > 0) {  // unar names the first one with "/"
            int raw = 0;
            const std::string theirs = run_command("/usr/bin/unar -q -o - " + shell_quote(dir + "/x.rar") + " " +
                                                   shell_quote(name) + " 2>/dev/null", &raw);
            EXPECT_TRUE(theirs == got.out) << "unar differs on " << name;
        }
    }
    ToolResult folded = tidyarc(dir, "extract x.rar tunes/LZ.SID");
    EXPECT_TRUE(folded.out == b.members[0].data);

    ToolResult newer_result = tidyarc(dir, "extract x.rar new.sid");
    EXPECT_EQ(newer_result.status, 1);
    if (la_available())  // through libarchive, which refuses the forged solid archive
        EXPECT_EQ(newer_result.err.rfind("tidyarc: x.rar: ", 0), 0u) << newer_result.err;
    else
        EXPECT_EQ(newer_result.err, "tidyarc: x.rar: new.sid: Unpacking member: unpack version not decoded (unsupported)\n");
    ToolResult missing = tidyarc(dir, "extract x.rar none.sid");
    EXPECT_EQ(missing.err, "tidyarc: x.rar: no member named none.sid\n");
    write_file(dir + "/junk.rar", "junk");
    const std::string junk = tidyarc(dir, "list junk.rar").err;
    EXPECT_EQ(junk.rfind("tidyarc: junk.rar: ", 0), 0u) << junk;
    remove_tree(dir);
}

}  // namespace

namespace {

// A tune cut across the three volumes of a set, in both namings and as
// RAR 5 writes it (read through libarchive): found
// through the first volume in the reading modes, the later volumes passed
// over without a word; the rename modes leave the set as it is, saying so.
// With its last volume gone the set is named as missing it.
TEST(RarE2E, ATuneInAVolumeSetIsFoundAndTheSetKeptWhole) {
    for (const char* kind : {"new naming", "old naming", "RAR 5"}) {
        SCOPED_TRACE(kind);
        const bool rar5 = std::string(kind) == "RAR 5";
        if (rar5 && !la_available()) continue;
        const bool new_naming = std::string(kind) != "old naming";
        const std::string tune = forge_tune(catalogue_crc(30), 6000);
        const std::vector<std::string> set = rar5 ? make_rar5_volumes({{"Music/tune.sid", tune, 0, 3}}, 3)
                                                  : make_rar_volume_set({{"Music\\tune.sid", tune, true, 0, 3}}, 3, new_naming);
        const std::vector<std::string> names = new_naming
                                                   ? std::vector<std::string>{"set.part1.rar", "set.part2.rar", "set.part3.rar"}
                                                   : std::vector<std::string>{"set.rar", "set.r00", "set.r01"};
        for (const char* mode : {"scan", "list", "audit1", "rename", "move"}) {
            SCOPED_TRACE(mode);
            TidyRun t;
            for (size_t v = 0; v < set.size(); v++) t.write(names[v], set[v]);
            RunResult r = t.run({mode});
            EXPECT_EQ(r.status, 0) << r.err;
            for (size_t v = 1; v < names.size(); v++) EXPECT_FALSE(contains(r.err, names[v])) << r.err;
            EXPECT_FALSE(contains(r.err, "amaged")) << r.err;
            for (size_t v = 0; v < set.size(); v++) EXPECT_TRUE(t.read(names[v]) == set[v]) << names[v];
            const std::string m = mode;
            if (m == "scan") {
                EXPECT_TRUE(contains(t.read("PSIDScan.txt"), crc_text(catalogue_crc(30)))) << r.out;
            }
            if (m == "list") {
                EXPECT_TRUE(contains(t.read("PSIDHave.txt"), catalogue_name(30)));
            }
            if (m == "rename" || m == "move") {
                EXPECT_TRUE(contains(r.err, names[0] + " is the first volume of a set: not renamed ... skipping\n")) << r.err;
            }
        }
        TidyRun t;
        t.write(names[0], set[0]);
        t.write(names[1], set[1]);
        RunResult r = t.run({"scan"});
        EXPECT_TRUE(contains(r.err, "volume 3 is missing")) << r.err;
        EXPECT_FALSE(contains(r.err, "amaged")) << r.err;
    }
}

}  // namespace
