// LHA archives and links in archives through the whole program: tunes
// under names in Latin-1, Cyrillic and Japanese inside LHA archives of
// header levels 0 to 2, and a tar whose second name is a hard link,
// identified in every mode; a link without its target and hostile LHA
// headers named; symbolic links in every kind of archive no tunes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archives/lha_reader.h"
#include "archives/libarchive_reader.h"
#include "catalogue/catalogue.h"
#include "e2e/archive_e2e_support.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar_writer.h"

namespace {

using namespace archive_e2e;

std::string summary(int looked_at, int identified) {
    return "Summary: " + std::to_string(looked_at) + " files looked at, " + std::to_string(identified) + " tunes identified";
}

// The modes a collection is walked in.
const std::vector<std::vector<std::string>> kModes = {{"scan"},   {"scand"},   {"list"},    {"listd"},
                                                      {"rename"}, {"move"},    {"inplace"}, {"rename", "dirs"}};

std::string words(const std::vector<std::string>& w) {
    std::string text;
    for (const std::string& s : w) text += (text.empty() ? "" : " ") + s;
    return text;
}

// tidyarc as a shell command: for the Windows program, the Windows tool
// beside it through the same runner, in a UTF-8 locale so that the runner
// hands it the arguments' characters.
std::string tool_command() {
    if (!windows_program()) return shell_quote(tool_under_test("tidyarc"));
    const std::string program = std::getenv("TIDY_PROGRAM");
    const char* runner = std::getenv("TIDY_RUNNER");
    return std::string("LC_ALL=C.UTF-8 ") + (runner ? runner : "") + " " +
           shell_quote(program.substr(0, program.find_last_of('/') + 1) + "tidyarc.exe");
}

// Its standard output and error together, in the tests' line ends
// (extract's bytes are compared with standard error left out).
std::string tidyarc(const std::string& folder, const std::string& args, int* status = nullptr, bool with_errors = true) {
    std::string out = run_command("cd " + shell_quote(folder) + " && " + tool_command() + " " + args +
                                      (with_errors ? " 2>&1" : " 2>/dev/null"),
                                  status);
    if (windows_program() && with_errors)
        for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    return out;
}

}  // namespace

// One tune in each of three LHA archives, at header levels 0, 1 and 2,
// under a Latin-1 name (level 0, no OS byte), a Cyrillic one in UTF-8
// (Amiga, level 1, in a folder) and a Japanese one in Shift_JIS (DOS, level
// 2), and one each in LArc's ".lzs" and PMarc's ".pma": every mode
// identifies them all, and tidyarc lists each under its name.
TEST(LhaE2E, TunesUnderNamesOfEveryCodePageAreIdentifiedInEveryMode) {
    if (!lha_available() && !la_available()) GTEST_SKIP() << "this build reads no LHA archives";
    const std::string l0 = build_lha({{"F\xFCr_Elise.sid", known_tune(70), 0}});
    const std::string l1 = build_lha({{"Музыка.sid", known_tune(71), 1, 'A', "Папка"}});
    const std::string l2 = build_lha({{"\x8B\xC8.sid", known_tune(72), 2, 'M'}});
    // LArc's and PMarc's archives share the headers (their stored methods).
    const std::string larc = build_lha({{"LARC.SID", known_tune(77), 0, 'M', "", "-lz4-"}});
    const std::string pmarc = build_lha({{"pmarc.sid", known_tune(78), 0, 'M', "", "-pm0-"}});
    const bool other_archivers = lha_available();  // libarchive reads neither
    for (const auto& mode : kModes) {
        SCOPED_TRACE(words(mode));
        TidyRun t;
        t.write("latin.lzh", l0);
        t.write("cyrillic.lha", l1);
        t.write("japanese.lzh", l2);
        if (other_archivers) {
            t.write("larc.lzs", larc);
            t.write("pmarc.PMA", pmarc);
        }
        RunResult r = t.run(mode);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, other_archivers ? summary(5, 5) : summary(3, 3))) << r.out;
        EXPECT_EQ(r.err, "");
    }
    if (!lha_available()) return;  // the names below are those of our reader
    TidyRun t;
    t.write("latin.lzh", l0);
    t.write("cyrillic.lha", l1);
    t.write("japanese.lzh", l2);
    const std::string sep = windows_program() ? "\\" : "/";
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list latin.lzh"), " Für_Elise.sid\n"));
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list cyrillic.lha"), " Папка" + sep + "Музыка.sid\n"));
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list japanese.lzh"), " 曲.sid\n"));
    EXPECT_TRUE(tidyarc(t.work_dir, "extract japanese.lzh 曲.sid", nullptr, false) == known_tune(72));
}

// Damaged and hostile LHA archives, each in a folder beside a good one: the
// good tune is identified, each bad one named with its reason, the run ends
// in bounded time and memory.
TEST(LhaE2E, DamagedAndHostileArchivesAreNamedWithTheirReason) {
    if (!lha_available()) GTEST_SKIP() << "this build reads LHA archives through libarchive";
    const std::string tune = known_tune(73);
    std::string crc = build_lha({{"crc.sid", known_tune(74), 2, 'A'}});
    crc[crc.size() / 2] ^= 0x01;
    const std::string cut = build_lha({{"cut.sid", known_tune(75), 1, 'A'}});
    std::vector<std::string> chain(400000, std::string("\x7F", 1));
    TidyRun t;
    t.write("good.lzh", build_lha({{"good.sid", tune, 2, 'A'}}));
    t.write("crc.lzh", crc);
    t.write("cut.lzh", cut.substr(0, cut.size() - 200));
    t.write("chain.lzh", build_lha({LhaMemberSpec("chain.sid", known_tune(76), 1, 'A').with_extensions(chain)}));
    t.write("notlha.lzh", std::string(3000, 'z'));
    RunSetup setup;
    setup.timeout_s = 60;  // a guard against a hang, not a timing
    RunResult r = t.run({"scan"}, setup);
    EXPECT_FALSE(r.timed_out);
    if (!program_sanitized()) {
        EXPECT_LT(r.peak_kib, 64 * 1024);
    }
    EXPECT_TRUE(contains(r.out, crc_text(catalogue_crc(entry(73))))) << r.out;
    for (int n : {74, 75, 76}) EXPECT_FALSE(contains(r.out, crc_text(catalogue_crc(entry(n))))) << n << r.out;
    for (const char* message : {"Damaged member crc.sid in crc.lzh (Checking data: CRC-16 ",
                                "Damaged LHA archive cut.lzh (Reading header: the archive ends inside the packed data of "
                                "member 1) ... skipping\n",
                                "Damaged LHA archive chain.lzh (Reading header: header at offset 0 longer than 64 KiB) "
                                "... skipping\n",
                                "notlha.lzh is not a LHA file\n"})
        EXPECT_TRUE(contains(r.err, message)) << message << "\n" << r.err;
    int status = 0;
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "extract crc.lzh crc.sid", &status), "CRC-16")) << status;
    EXPECT_NE(status, 0);
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list cut.lzh", &status), "ends inside the packed data of member 1"));
    EXPECT_NE(status, 0);
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list chain.lzh", &status), "longer than 64 KiB"));
    EXPECT_NE(status, 0);
}

// tar cf t.tar a.sid b.sid c.sid d.sid, b and c hard links to a, d a
// symbolic link to it: the three names are three tunes (each link gives its
// target's bytes) in the listing modes, and the filing modes refuse the tar
// as holding several, as for any archive; the symbolic link is no tune.
// tidyarc takes a link's bytes out.
TEST(TarLinksE2E, HardLinksGiveTheirTargetsTuneInEveryMode) {
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";
    if (!have_program("tar")) GTEST_SKIP() << "tar not installed: skipped";
    const std::string src = make_temp_folder("tar_links");
    write_file(src + "/a.sid", known_tune(80));
    int status = 0;
    run_command("cd " + shell_quote(src) + " && ln a.sid b.sid && ln a.sid c.sid && ln -s a.sid d.sid && " +
                    "tar cf t.tar a.sid b.sid c.sid d.sid",
                &status);
    ASSERT_EQ(status, 0);
    const std::string tar = read_file(src + "/t.tar");
    remove_tree(src);
    for (const auto& mode : kModes) {
        SCOPED_TRACE(words(mode));
        TidyRun t;
        t.write("t.tar", tar);
        RunResult r = t.run(mode);
        EXPECT_EQ(r.status, 0) << r.err;
        if (mode[0] == "scan" || mode[0] == "scand" || mode[0] == "list" || mode[0] == "listd") {
            EXPECT_TRUE(contains(r.out, summary(1, 3))) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err, "Multiple ROMS found in t.tar ... skipping\n1 archive of several tunes was passed over: "
                             "add the word 'unpack' to take their tunes out\n");
        }
        EXPECT_TRUE(t.read("t.tar") == tar);
    }
    TidyRun t;
    t.write("t.tar", tar);
    EXPECT_TRUE(tidyarc(t.work_dir, "extract t.tar c.sid", &status, false) == known_tune(80));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list t.tar"), "other     d.sid\n"));
}

// Hard links whose target the archive does not hold before them (a later
// member, itself, or nothing): each named with exit 1 by tidyarc and as an
// error by the program, within seconds.
TEST(TarLinksE2E, LinksWithoutAnEarlierTargetAreNamed) {
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";
    // A ustar header: name, mode, sizes and type at their offsets, its
    // checksum over the header with the checksum field as spaces.
    auto header = [](const std::string& name, char type, const std::string& link, size_t size) {
        std::string h(512, '\0');
        h.replace(0, name.size(), name);
        h.replace(100, 7, "0000644");
        h.replace(108, 7, "0000000");
        h.replace(116, 7, "0000000");
        char octal[16];
        snprintf(octal, sizeof octal, "%011zo", size);
        h.replace(124, 11, octal);
        h.replace(136, 11, "00000000000");
        h[156] = type;
        h.replace(157, link.size(), link);
        h.replace(257, 6, std::string("ustar\0", 6));
        h.replace(263, 2, "00");
        h.replace(148, 8, "        ");
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        snprintf(octal, sizeof octal, "%06o", sum);
        h.replace(148, 7, std::string(octal, 6) + '\0');
        return h;
    };
    const std::string later = known_tune(82);
    std::string tar = header("forward.sid", '1', "later.sid", 0) + header("self.sid", '1', "self.sid", 0) +
                      header("later.sid", '0', "", later.size()) + later + std::string((512 - later.size() % 512) % 512, '\0') +
                      std::string(1024, '\0');
    TidyRun t;
    t.write("links.tar", tar);
    RunSetup setup;
    setup.timeout_s = 60;  // a guard against a hang, not a timing
    RunResult r = t.run({"scan"}, setup);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(contains(r.out, crc_text(catalogue_crc(entry(82))))) << r.out;
    EXPECT_TRUE(contains(r.err, "forward.sid")) << r.err;
    EXPECT_TRUE(contains(r.err, "self.sid")) << r.err;
    EXPECT_TRUE(contains(r.out, " 2 errors")) << r.out;
    for (const char* name : {"forward.sid", "self.sid"}) {
        int status = 0;
        const std::string err = tidyarc(t.work_dir, std::string("extract links.tar ") + name, &status);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(contains(err, std::string(name) + ": Reading data: a hard link to ")) << err;
    }
}

// A symbolic link beside the one tune of a ZIP (zip -y), a RAR (a Unix
// host's link mode) and an LHA archive (a Unix "-lhd-" link): never read as
// a member, so each archive holds one tune and is filed whole (the first
// under its tune's name, the others as its duplicates), with no unknown
// member in the scan.
TEST(ArchiveLinksE2E, SymbolicLinksAreNoMembers) {
    const std::string tune = known_tune(85);
    TidyRun t;
    int archives = 0;
    if (have_program("zip")) {
        const std::string src = make_temp_folder("zip_links");
        write_file(src + "/a.sid", tune);
        int status = 0;
        run_command("cd " + shell_quote(src) + " && ln -s a.sid link.sid && zip -qy z.zip a.sid link.sid", &status);
        ASSERT_EQ(status, 0);
        t.write("z.zip", read_file(src + "/z.zip"));
        remove_tree(src);
        archives++;
    }
    rarw::Member link = rarw::stored("link.sid", "a.sid");
    link.host = 3;
    link.attributes = 0120777;
    rarw::Archive rar;
    rar.add(rarw::stored("a.sid", tune));
    rar.add(link);
    t.write("r.rar", rar.build().bytes);
    archives++;
    if (lha_available()) {
        // Level 1 with a Unix mode extension (0x50) of a link: "name|target".
        const LhaMemberSpec l =
            LhaMemberSpec("link.sid|a.sid", "", 1, 'U', "", "-lhd-").with_extensions({std::string("\x50\xFF\xA1", 3)});
        t.write("l.lzh", build_lha({{"a.sid", tune, 1, 'U'}, l}));
        archives++;
    }
    RunResult scan = t.run({"scan"});
    EXPECT_TRUE(contains(scan.out, summary(archives, archives) + ", 0 filed, 0 duplicates, 0 unknown")) << scan.out << scan.err;
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, summary(archives, archives) + ", " + std::to_string(archives) + " filed")) << r.out;
}
