// Archives read through libarchive (7z, tar with or without gzip, bzip2 or
// xz, ZIP64 and bzip2 ZIP), made by the archivers on the machine, through
// the whole program: filed as a whole keeping their own extension, refused
// as ZIP archives are, encrypted and damaged ones reported and left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "archives/libarchive_reader.h"
#include "catalogue/catalogue.h"
#include "e2e/archive_e2e_support.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/tool_archives.h"

namespace {

using namespace archive_e2e;

std::string filed_name(int n, const std::string& extension) {
    return std::string("PSIDRen/") + catalogue_name(entry(n)) + extension;
}

#define SKIP_WITHOUT(kind)                                                                          \
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";        \
    if (!have_program((kind).program)) GTEST_SKIP() << (kind).program << " not installed: skipped"

class LibarchiveKinds : public ::testing::TestWithParam<ToolArchiveKind> {};

}  // namespace

// One tune with a text beside it: filed under its catalogue name with the
// archive's own extension, the same bytes; scand lists it under the
// archive's name; a second copy goes to the duplicates keeping the extension.
TEST_P(LibarchiveKinds, OneTuneArchiveIsScannedFiledAndDuplicatedKeepingItsExtension) {
    const ToolArchiveKind& kind = GetParam();
    SKIP_WITHOUT(kind);
    const std::string bytes = make_tool_archive(kind, {{"readme.txt", "hello"}, {"song.sid", known_tune(0)}});
    ASSERT_FALSE(bytes.empty()) << kind.command;
    const std::string name = std::string("tune") + kind.extension;

    TidyRun t;
    t.write(name, bytes);
    RunResult scan = t.run({"scand"});
    EXPECT_TRUE(contains(scan.out, "\"" + crc_text(catalogue_crc(entry(0))) + " ")) << scan.out;

    t.write("again/copy" + std::string(kind.extension), bytes);
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(t.exists(filed_name(0, kind.extension))) << r.out;
    EXPECT_FALSE(t.exists(name));
    EXPECT_TRUE(t.read(filed_name(0, kind.extension)) == bytes);

    // The copy, moved into the start folder, collides and keeps its extension.
    t.write("copy" + std::string(kind.extension), bytes);
    RunResult d = t.run({"rename"});
    EXPECT_TRUE(t.exists(std::string("PSIDDupes/") + catalogue_name(entry(0)) + kind.extension)) << d.out;
}

// Two tunes: refused in rename mode, both read in list mode; a tune with a
// program beside it is an emulator distribution.
TEST_P(LibarchiveKinds, RefusalsAndListModeAsForZip) {
    const ToolArchiveKind& kind = GetParam();
    SKIP_WITHOUT(kind);
    const std::string two = make_tool_archive(kind, {{"a.sid", known_tune(1)}, {"b.sid", known_tune(2)}});
    const std::string emu = make_tool_archive(kind, {{"a.sid", known_tune(3)}, {"play.exe", "MZ program"}});
    ASSERT_FALSE(two.empty() || emu.empty());
    const std::string two_name = std::string("two") + kind.extension, emu_name = std::string("emu") + kind.extension;

    TidyRun t;
    t.write(two_name, two);
    t.write(emu_name, emu);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(contains(r.err, "Multiple ROMS found in " + two_name + " ... skipping\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Please don't rename emulator distros ... skipping " + emu_name + "\n")) << r.err;
    EXPECT_TRUE(t.read(two_name) == two);
    EXPECT_TRUE(t.read(emu_name) == emu);

    RunResult l = t.run({"list"});
    const std::string have = t.read("PSIDHave.txt");
    for (int n : {1, 2, 3}) EXPECT_TRUE(contains(have, catalogue_name(entry(n)))) << n << l.out;
    EXPECT_TRUE(t.read(two_name) == two);
}

// A member listed above the size gate is refused by its size; one too small
// likewise; an archive without tunes is reported in rename mode.
TEST_P(LibarchiveKinds, SizeGateAndArchivesWithoutTunes) {
    const ToolArchiveKind& kind = GetParam();
    SKIP_WITHOUT(kind);
    const std::string big = make_tool_archive(kind, {{"big.sid", known_tune(4, 66560)}});
    const std::string none = make_tool_archive(kind, {{"notes.txt", "no tune here"}});
    ASSERT_FALSE(big.empty() || none.empty());
    const std::string big_name = std::string("big") + kind.extension, none_name = std::string("none") + kind.extension;

    TidyRun t;
    t.write(big_name, big);
    t.write(none_name, none);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(contains(r.err, "Unrecognized image size in " + big_name + "\n")) << r.err;
    EXPECT_TRUE(contains(r.out, "NO Commodore 64 PSID Music Images found in " + none_name + "\n")) << r.out;
    EXPECT_TRUE(t.read(big_name) == big);
    EXPECT_TRUE(t.read(none_name) == none);
}

// Cut copies are reported (never filed, never changed); the walk goes on to
// the next file.
TEST_P(LibarchiveKinds, CutArchivesAreReportedAndLeftAlone) {
    const ToolArchiveKind& kind = GetParam();
    SKIP_WITHOUT(kind);
    const std::string bytes = make_tool_archive(kind, {{"song.sid", known_tune(5, 4000)}});
    ASSERT_GT(bytes.size(), 4000u);  // the tune's filler does not compress
    TidyRun t;
    std::vector<std::string> names;
    // Within the member's data in every kind (a plain tar's padding after
    // it could be cut without harm).
    for (size_t cut : {size_t{0}, size_t{10}, size_t{600}, size_t{2000}}) {
        names.push_back("cut" + std::to_string(cut) + kind.extension);
        t.write(names.back(), bytes.substr(0, cut));
    }
    t.write("zz.sid", known_tune(6));
    const auto before = t.files();
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.exists(filed_name(6, ".sid"))) << r.out;  // the walk went on
    for (const std::string& n : names) {
        ASSERT_TRUE(t.exists(n)) << n << "\n" << r.out;
        EXPECT_TRUE(t.read(n) == before.at(n)) << n;
        EXPECT_TRUE(contains(r.err, n)) << n << " not reported\n" << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Archivers, LibarchiveKinds, ::testing::ValuesIn(tool_archive_kinds()),
                         [](const ::testing::TestParamInfo<ToolArchiveKind>& i) { return std::string(i.param.label); });

// Password-protected members: the one message, in every mode, and the
// archive left alone.
TEST(LibarchiveE2E, EncryptedMembersArePassedOverWithOneMessage) {
    const ToolArchiveKind* kinds[] = {&seven_zip_encrypted(), &zip_aes()};
    for (const ToolArchiveKind* kind : kinds) {
        SKIP_WITHOUT(*kind);
        const std::string bytes = make_tool_archive(*kind, {{"song.sid", known_tune(7)}});
        ASSERT_FALSE(bytes.empty()) << kind->label;
        const std::string name = std::string("locked") + kind->extension;
        for (const char* mode : {"rename", "list", "scan"}) {
            TidyRun t;
            t.write(name, bytes);
            RunResult r = t.run({mode});
            EXPECT_TRUE(contains(r.err, "Encrypted member song.sid in " + name + ", passed over\n"))
                << kind->label << " " << mode << "\n" << r.out;
            EXPECT_FALSE(contains(r.err, "orrupt")) << r.err;
            EXPECT_FALSE(contains(r.err, "Error reading")) << r.err;
            EXPECT_TRUE(t.read(name) == bytes);
        }
    }
}

TEST(LibarchiveE2E, EncryptedHeadersAreReportedAsSuch) {
    const ToolArchiveKind& kind = seven_zip_encrypted_headers();
    SKIP_WITHOUT(kind);
    const std::string bytes = make_tool_archive(kind, {{"song.sid", known_tune(8)}});
    ASSERT_FALSE(bytes.empty());
    TidyRun t;
    t.write("locked.7z", bytes);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(contains(r.err, "Encrypted headers in locked.7z, passed over\n")) << r.err;
    EXPECT_TRUE(t.read("locked.7z") == bytes);
}

// Tunes named in Cyrillic, Japanese or code page 437, inside every kind of
// archive, in a run without any UTF-8 locale: each is found, scanned and
// filed as the archive's one tune, never dropped for its name.
TEST(ArchiveNames, TunesNamedInAnyScriptAreFoundInEveryMode) {
    struct Made {
        std::string file, bytes;
    };
    std::vector<Made> made;
    int n = 20;
    const char* names[] = {"Мелодия.sid", "曲の名前.sid"};
    for (const ToolArchiveKind& kind : tool_archive_kinds()) {
        if (!la_available() || !have_program(kind.program)) continue;
        for (const char* member : names) {
            const std::string bytes = make_tool_archive(kind, {{member, known_tune(n)}});
            if (!bytes.empty()) made.push_back({"t" + std::to_string(n++) + kind.extension, bytes});
        }
    }
    // Our own ZIP reader: UTF-8 by flag bit 11, and code page 437 bytes.
    ZipMemberSpec utf8;
    utf8.name = "Мелодия.sid";
    utf8.data = known_tune(n);
    utf8.flags = 0x0800;
    made.push_back({"t" + std::to_string(n++) + ".zip", build_zip_of({utf8})});
    ZipMemberSpec dos = utf8;
    dos.name = "\x80\x94\xE1.sid";  // "Çöß.sid"
    dos.flags = 0;
    dos.data = known_tune(n);
    made.push_back({"t" + std::to_string(n++) + ".zip", build_zip_of({dos})});

    TidyRun t;
    for (const Made& m : made) t.write(m.file, m.bytes);
    RunSetup c_locale;
    c_locale.env = {{"LC_ALL", "C"}, {"LANG", ""}, {"LC_CTYPE", ""}};
    RunResult scan = t.run({"scan"}, c_locale);
    for (int i = 20; i < n; i++)
        EXPECT_TRUE(contains(scan.out, "\"" + crc_text(catalogue_crc(entry(i))) + " t" + std::to_string(i))) << i << scan.out;
    EXPECT_FALSE(contains(scan.out, "NO Commodore")) << scan.out;
    RunResult renamed = t.run({"rename"}, c_locale);
    for (const Made& m : made) {
        const int i = std::stoi(m.file.substr(1));
        const std::string extension = m.file.substr(m.file.find('.'));
        EXPECT_TRUE(t.exists(filed_name(i, extension))) << m.file << renamed.out;
    }
}

// LHA archives (.lzh and .lha in any case) are walked like the others: the
// one tune scanned and filed keeping the archive's extension, several tunes
// refused in the rename modes, a damaged member named.
TEST(ArchiveNames, LhaArchivesTakePartInEveryMode) {
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";
    TidyRun t;
    t.write("one.lzh", build_lha_stored("Tunes\\one.sid", known_tune(50)));
    t.write("two.LHA", build_lha_stored("two.sid", known_tune(51)));
    std::string damaged = build_lha_stored("bad.sid", known_tune(52));
    damaged[damaged.size() / 2] ^= 0x40;
    t.write("bad.lzh", damaged);
    RunResult scan = t.run({"scan"});
    EXPECT_TRUE(contains(scan.out, "\"" + crc_text(catalogue_crc(entry(50))) + " one.lzh/Tunes/one\",\n")) << scan.out;
    EXPECT_TRUE(contains(scan.out, "\"" + crc_text(catalogue_crc(entry(51))) + " two.LHA/two\",\n")) << scan.out;
    EXPECT_TRUE(contains(scan.err, "member bad.sid in bad.lzh (")) << scan.err;
    EXPECT_FALSE(contains(scan.out, crc_text(catalogue_crc(entry(52))))) << scan.out;
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(t.exists(filed_name(50, ".lzh"))) << r.out;
    EXPECT_TRUE(t.exists(filed_name(51, ".lha"))) << r.out;
    EXPECT_TRUE(t.exists("bad.lzh"));
}

// Hostile archives that once made a reader allocate gigabytes or loop: a
// scan of a folder holding them ends, stays under 64 MiB, and the rename
// modes name each.
TEST(HostileArchives, AScanEndsInBoundedMemoryAndReportsEach) {
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";
    const std::string shared = shared_archives_folder();
    if (shared.empty()) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    const char* files[] = {"7zip_entries_oom.7z", "7zip_folders_oom.7z", "7zip_malformed_numfiles_oom.7z",
                           "rar5_dirdata.rar", "zip_bz2_hang.zip", "rar_endarc_huge.rar", "rar_newsub_huge.rar",
                           "rar_symlink_huge.rar", "rar_overflow.rar", "rar_ppmd_use_after_free.rar",
                           "rar_unbound_staticdata.rar"};
    TidyRun t;
    for (const char* f : files) t.write(f, read_file(shared + "/" + f));
    RunSetup setup;
    setup.timeout_s = 60;  // a guard against a hang, not a timing
    for (const char* mode : {"scan", "rename"}) {
        RunResult r = t.run({mode}, setup);
        EXPECT_FALSE(r.timed_out) << mode;
        if (!program_sanitized()) {
            EXPECT_LT(r.peak_kib, 64 * 1024) << mode;
        }
        // In the rename modes every one is named: refused, or holding no tune.
        if (std::string(mode) == "rename") {
            for (const char* f : files) EXPECT_TRUE(contains(r.out + r.err, f)) << f << r.err;
        }
        for (const char* f : files) EXPECT_TRUE(t.read(f) == read_file(shared + "/" + f)) << f;
    }
}

// 7z archives whose decoder would need 256 MiB for a tune, their headers
// packed as 7zz packs them: an LZMA dictionary raised after 7zz wrote it (it
// shrinks a dictionary to the data), and a PPMd model 7zz keeps because a
// large file shares the tune's folder. A scan and `tidyarc list` refuse each
// by the size, in bounded memory, and read the archive beside them. A header
// packed by bzip2, which the look cannot unpack, is refused as such.
TEST(HostileArchives, SevenZipDecodersAskingTooMuchAreRefusedBySize) {
    const ToolArchiveKind plain{"SevenZipPlain", ".7z", "7zz", "7zz a -bd -y -mhc=off -m0=LZMA %s"};
    const ToolArchiveKind ppmd{"SevenZipPpmd", ".7z", "7zz", "7zz a -bd -y -m0=PPMd:mem=256m %s"};
    SKIP_WITHOUT(plain);
    if (!have_program("xz")) GTEST_SKIP() << "xz not installed: skipped";
    TidyRun t;
    const std::string lzma = seven_zip_packed_header(
        seven_zip_with_dictionary(make_tool_archive(plain, {{"a.sid", known_tune(60)}}), 256u << 20),
        SevenZipHeaderPacking::Lzma);
    const std::string model = make_tool_archive(ppmd, {{"b.sid", known_tune(61)}, {"big.bin", std::string(17000000, 0)}});
    ASSERT_FALSE(lzma.empty() || model.empty());
    t.write("lzma.7z", lzma);
    t.write("ppmd.7z", model);
    t.write("good.7z", make_tool_archive(tool_archive_kinds()[0], {{"c.sid", known_tune(62)}}));
    // A header packed by a method the look before the library cannot unpack.
    const std::string bzip2 = have_program("bzip2") ? seven_zip_packed_header(
        make_tool_archive(plain, {{"d.sid", known_tune(63)}}), SevenZipHeaderPacking::Bzip2) : "";
    if (!bzip2.empty()) t.write("bzip2.7z", bzip2);
    RunSetup setup;
    setup.timeout_s = 60;  // a guard against a hang, not a timing
    RunResult r = t.run({"scan"}, setup);
    EXPECT_FALSE(r.timed_out);
    if (!program_sanitized()) {
        EXPECT_LT(r.peak_kib, 64 * 1024);
    }
    for (const char* name : {"lzma.7z", "ppmd.7z"})
        EXPECT_TRUE(contains(r.err, std::string(name) + " is refused: its decoder needs 256 MiB, more than 64 MiB\n"))
            << name << "\n" << r.err;
    if (!bzip2.empty()) {
        EXPECT_TRUE(contains(r.err, "bzip2.7z is refused: its header is packed by a method this reader does not unpack\n"))
            << r.err;
    }
    EXPECT_TRUE(contains(r.out, crc_text(catalogue_crc(entry(62))))) << r.out;
    EXPECT_FALSE(contains(r.out, crc_text(catalogue_crc(entry(60))))) << r.out;
    if (windows_program()) return;
    int status = 0;
    const std::string err = run_command("cd " + shell_quote(t.work_dir) + " && " + shell_quote(tool_under_test("tidyarc")) +
                                        " list lzma.7z 2>&1 >/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(err, "tidyarc: lzma.7z: Opening: its decoder needs 256 MiB, more than 64 MiB (beyond limits)\n");
}

// The regular members of an archive as tidyarc gives them: name -> bytes.
std::map<std::string, std::string> tidyarc_members(const std::string& archive) {
    const std::string tool = shell_quote(tool_under_test("tidyarc"));
    std::map<std::string, std::string> members;
    for (const std::string& line : split_lines(run_command(tool + " list " + shell_quote(archive)))) {
        // Length, packed size, CRC-32 and method in columns of 10, 10, 8 and
        // 9 characters, then the name.
        constexpr size_t METHOD = 10 + 1 + 10 + 1 + 8 + 1, NAME = METHOD + 9 + 1;
        // Folders and links are "other" (libarchive) or "lhd" (LHA).
        if (line.size() <= NAME || line.compare(METHOD, 6, "other ") == 0 || line.compare(METHOD, 4, "lhd ") == 0 ||
            line.compare(METHOD, 6, "Method") == 0)
            continue;
        const std::string name = line.substr(NAME);
        members[name] = run_command(tool + " extract " + shell_quote(archive) + " " + shell_quote(name));
    }
    return members;
}

// Every regular file unar takes out of the archive: path -> bytes.
std::map<std::string, std::string> unar_members(const std::string& archive) {
    const std::string dir = make_temp_folder("unar_members");
    run_command("unar -q -D -f -o " + shell_quote(dir) + " " + shell_quote(archive) + " >/dev/null 2>&1");
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink())
            files[std::filesystem::relative(e.path(), dir).generic_string()] = read_file(e.path().string());
    remove_tree(dir);
    return files;
}

std::vector<std::string> sorted_bytes(const std::map<std::string, std::string>& members) {
    std::vector<std::string> all;
    for (const auto& m : members) all.push_back(m.second);
    std::sort(all.begin(), all.end());
    return all;
}

// Real archives of the formats read through libarchive, none holding a
// tune: each is read to its end and said to hold no tune, never refused as
// a format the program does not read nor reported as damaged, and left as
// it was. The members of the LHA archives (every header level and method)
// are those unar takes out: the same bytes, under the same names where unar
// decodes the names as stored (it guesses at those in a code page).
TEST(LibarchiveE2E, RealArchivesAreReadToTheirEnd) {
    if (!program_reads_through_libarchive()) GTEST_SKIP() << "the program under test reads no archives through libarchive";
    const std::string shared = shared_archives_folder() + "/";
    const char* names[] = {"7zip_lzma2.7z",       "7zip_bcj_lzma2.7z", "7zip_bzip2.7z",           "7zip_ppmd.7z",
                           "7zip_deflate.7z",     "7zip_delta_lzma2.7z", "rar5_compressed.rar",   "rar5_solid.rar",
                           "rar5_multiple_files.rar", "rar5_stored.rar", "lha_header0.lzh", "lha_header1.lzh",
                           "lha_header2.lzh", "lha_header3.lzh", "lha_lh0.lzh", "lha_lh6.lzh", "lha_lh7.lzh",
                           "lha_filename_cp932.lzh", "lha_filename_utf16.lzh"};
    TidyRun t;
    for (const char* name : names) {
        if (!std::filesystem::is_regular_file(shared + name))
            GTEST_SKIP() << "real archive " << name << " not found in " << shared_archives_where() << ": skipped";
        t.write(name, read_file(shared + name));
    }
    const auto before = t.files();
    RunResult r = t.run({"rename"});
    EXPECT_EQ(r.status, 0);
    for (const char* name : names) {
        EXPECT_TRUE(contains(r.out, std::string("NO Commodore 64 PSID Music Images found in ") + name + "\n"))
            << name << "\n" << r.out;
        EXPECT_TRUE(t.read(name) == before.at(name)) << name;
    }
    EXPECT_FALSE(contains(r.err, "rror")) << r.err;
    EXPECT_FALSE(contains(r.err, "not a")) << r.err;
    if (!have_program("unar")) return;
    for (const char* name : names) {
        if (std::string(name).rfind("lha_", 0) != 0) continue;
        const auto ours = tidyarc_members(t.work_dir + "/" + name);
        const auto theirs = unar_members(t.work_dir + "/" + name);
        EXPECT_FALSE(ours.empty()) << name;
        EXPECT_EQ(sorted_bytes(ours), sorted_bytes(theirs)) << name;
        for (const auto& m : theirs)
            if (ours.count(m.first)) {
                EXPECT_TRUE(ours.at(m.first) == m.second) << name << ": " << m.first;
            }
    }
}
