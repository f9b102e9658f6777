// Member sources: names in every encoding, the check of every member's
// bytes, and the guards that refuse an archive before a decoder is made.
#include "archives/member_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archives/archive_route.h"
#include "archives/decoder_guard.h"
#include "archives/libarchive_reader.h"
#include "archives/member_name.h"
#include "archives/rar_reader.h"
#include "archives/name_code_page.h"
#include "support/archive_fixtures.h"
#include "support/code_page_text.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar29_writer.h"
#include "support/rar_writer.h"
#include "support/tool_archives.h"

namespace {

const std::string kShared = shared_archives_folder();

bool valid(const std::string& s) { return is_valid_utf8(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

class MemberSourceTest : public ::testing::Test {
protected:
    std::string dir = make_temp_folder("member_source");
    ~MemberSourceTest() override { remove_tree(dir); }

    std::string put(const std::string& name, const std::string& bytes) {
        write_file(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
    std::string shared(const std::string& name) { return put(name, read_file(kShared + "/" + name)); }

    struct Walked {
        ArchiveStatus opened = ArchiveStatus::Ok, ended = ArchiveStatus::End;
        std::vector<std::string> names;
        std::vector<ArchiveStatus> reads;
        std::vector<std::string> data;
    };
    // A member's bytes streamed, kept whole.
    struct Kept final : MemberSink {
        std::string bytes;
        bool put(const unsigned char* b, size_t n) override {
            bytes.append(reinterpret_cast<const char*>(b), n);
            return true;
        }
    };
    // Every member of the file, each read when `read` is set (streamed
    // when `streamed` is).
    static Walked walk(const std::string& path, ArchiveKind kind, bool read = true, bool streamed = false) {
        Walked w;
        std::unique_ptr<MemberSource> s = route_archive(path.c_str(), kind);
        w.opened = s->open(path.c_str());
        if (w.opened != ArchiveStatus::Ok) return w;
        SourceMember m;
        while ((w.ended = s->next(m)) == ArchiveStatus::Ok) {
            w.names.push_back(m.name);
            if (!read || !m.is_file) continue;
            if (streamed) {
                Kept kept;
                w.reads.push_back(s->stream(kept));
                w.data.push_back(kept.bytes);
                continue;
            }
            std::string bytes(1 << 20, '\0');
            uint32_t got = 0;
            w.reads.push_back(s->read(reinterpret_cast<unsigned char*>(&bytes[0]), 1 << 20, &got));
            w.data.push_back(bytes.substr(0, got));
        }
        s->close();
        return w;
    }
};

TEST(MemberName, DecodersGiveValidUtf8AndEscapeWhatTheyCannotDecode) {
    struct Case {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"UTF-8 kept", utf8_made_valid((const unsigned char*)"привет/表.sid", strlen("привет/表.sid")), "привет/表.sid"},
        {"stray byte", utf8_made_valid((const unsigned char*)"a\xFF.sid", 6), "a%FF.sid"},
        {"overlong slash", utf8_made_valid((const unsigned char*)"\xC0\xAF", 2), "%C0%AF"},
        {"surrogate", utf8_made_valid((const unsigned char*)"\xED\xA0\x80", 3), "%ED%A0%80"},
        {"cut sequence", utf8_made_valid((const unsigned char*)"x\xE8\xA1", 3), "x%E8%A1"},
        {"CP437", cp437_to_utf8((const unsigned char*)"\x80\x94\xE1\xFF", 4), "Çöß\u00A0"},
        {"UTF-16 pair", utf16le_to_utf8((const unsigned char*)"\x3D\xD8\x00\xDE", 4), "\U0001F600"},
        {"UTF-16 lone surrogate and odd byte", utf16le_to_utf8((const unsigned char*)"\x00\xD8\x41", 3), "%uD800%41"},
        {"backslashes", with_slashes("Tunes\\Hubbard\\x.sid"), "Tunes/Hubbard/x.sid"},
        {"no name at all", with_slashes(""), "%00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
        EXPECT_TRUE(valid(c.got)) << c.what;
    }
    EXPECT_TRUE(same_member_name("a/b\\c.sid", "a\\b/c.sid"));
    EXPECT_FALSE(same_member_name("A/b.sid", "a/b.sid"));
    EXPECT_TRUE(same_member_name("A/b.sid", "a\\B.SID", true));
}

TEST(MemberName, Cp437TableMatchesIconv) {
    if (!have_program("iconv")) GTEST_SKIP() << "iconv is not installed";
    const std::string dir = make_temp_folder("cp437");
    std::string high;
    for (int b = 0x80; b <= 0xFF; b++) high += static_cast<char>(b);
    write_file(dir + "/high", high);
    const std::string theirs = run_command("iconv -f CP437 -t UTF-8 " + shell_quote(dir + "/high"));
    EXPECT_EQ(cp437_to_utf8(reinterpret_cast<const unsigned char*>(high.data()), high.size()), theirs);
    remove_tree(dir);
}

TEST(MemberName, RarUnicodeFieldForms) {
    // The encoded part: high byte 0x04, then flags 01 00 10 11: a character
    // with that high byte, a plain byte, a two-byte character, and a run of
    // 0 + 2 characters taken from the DOS name at the same places.
    const std::string encoded("\x04\x4B\x30Z\x3B\x04\x00", 7);
    auto decode = [](const std::string& field, std::string* name) {
        return rar_unicode_name(reinterpret_cast<const unsigned char*>(field.data()), field.size(), name);
    };
    std::string name;
    ASSERT_TRUE(decode(std::string("abcdef", 7) + encoded, &name));
    EXPECT_EQ(name, "аZлde");
    // A run beyond the DOS name, and a field without an encoded part, are
    // refused: the DOS name stands.
    EXPECT_FALSE(decode(std::string("ab", 3) + encoded, &name));
    EXPECT_FALSE(decode(std::string("ab", 3), &name));
    EXPECT_FALSE(decode("ab", &name));
}

TEST_F(MemberSourceTest, SharedArchivesNameTheirMembersInUtf8) {
    if (kShared.empty()) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    struct Case {
        const char* file;
        ArchiveKind kind;
        std::vector<std::string> names;
    } cases[] = {
        {"zip_filename_utf8_jp.zip", ArchiveKind::Zip, {"表だよ/", "表だよ/一覧表.txt", "表だよ/漢字.txt"}},
        {"zip_filename_utf8_ru.zip", ArchiveKind::Zip, {"ПРИВЕТ", "привет"}},
        // Bit 11 unset and no Unicode field: the code page told from all
        // the names (KOI8-R, from a Unix machine, among them), or UTF-8
        // where the bytes are UTF-8.
        {"zip_filename_cp866.zip", ArchiveKind::Zip, {"ПРИВЕТ", "привет"}},
        {"zip_filename_koi8r.zip", ArchiveKind::Zip, {"привет", "ПРИВЕТ"}},
        {"zip_filename_cp932.zip", ArchiveKind::Zip, {"表だよ/一覧表.txt", "表だよ/漢字.txt"}},
        {"zip_utf8_unmarked.zip", ArchiveKind::Zip, {"ÄÖÜäöüßćçĉéèêëē"}},
        // A Unicode path field whose CRC matches the stored name wins; the
        // others are read in the archive's code page.
        {"zip_7075_utf8_paths.zip", ArchiveKind::Zip, {"File 1.txt", "File 2 - ö.txt", "File 3 - ä.txt", "File 4 - å.txt"}},
        {"rar_unicode.rar", ArchiveKind::Rar,
         {"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", "表だよ/漢字長いファイル名long-filename-in-漢字.txt",
          "表だよ/新しいフォルダ", "表だよ", "表だよ/ファイル", "abcdefghijklmnopqrsテスト.txt"}},
        {"lha_filename_cp932.lzh", ArchiveKind::Lha, {"漢字.txt", "表.txt"}},
        {"lha_filename_utf16.lzh", ArchiveKind::Lha, {}},
    };
    for (const Case& c : cases) {
        if (c.kind == ArchiveKind::Lha && !la_available()) continue;
        const Walked w = walk(shared(c.file), c.kind, false);
        ASSERT_EQ(w.opened, ArchiveStatus::Ok) << c.file;
        EXPECT_EQ(w.ended, ArchiveStatus::End) << c.file;
        if (!c.names.empty()) {
            EXPECT_EQ(w.names, c.names) << c.file;
        }
        for (const std::string& n : w.names) EXPECT_TRUE(valid(n) && !n.empty()) << c.file << ": " << n;
    }
    // Our RAR reader's own decoding of the Unicode field (the archive's
    // compressed members go to libarchive, whose names are checked above).
    RarArchive* r = rar_new();
    RarMember* list = nullptr;
    ASSERT_EQ(rar_list(r, (dir + "/rar_unicode.rar").c_str(), &list), ArchiveStatus::Ok);
    rar_delete(r);
    std::vector<std::string> ours;
    for (RarMember* m = list; m; m = m->next) ours.push_back(m->decoded_name);
    rar_free_list(list);
    EXPECT_EQ(ours, cases[7].names);
}

// The names lsar gives for the archive's members, or nothing without it.
std::vector<std::string> lsar_names(const std::string& path) {
    std::vector<std::string> names;
    FILE* p = popen(("lsar '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return names;
    char line[4096];
    bool first = true;
    while (fgets(line, sizeof line, p)) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!first) names.push_back(name);
        first = false;
    }
    pclose(p);
    return names;
}

// ZIPs of DOS, Windows and Unix machines with names in their code pages and
// no word of it in the archive: each name read back as it was written, with
// "/" between levels where DOS and Windows wrote "\" (a Shift_JIS "表" ends
// in the byte of "\", and stays itself), and no leading "/" or "./".
TEST_F(MemberSourceTest, UndeclaredZipNamesAreReadInTheirCodePage) {
    constexpr uint8_t DOS = 0, UNIX = 3, NTFS = 11, VFAT = 14;
    struct Case {
        unsigned page;
        uint8_t host;
        std::vector<std::string> written, shown;
    } cases[] = {
        {CODE_PAGE_LATIN_DOS, DOS, {"MUSIK\\Für Elise.sid", "São Paulo.sid"}, {"MUSIK/Für Elise.sid", "São Paulo.sid"}},
        {CODE_PAGE_CYRILLIC_DOS, NTFS, {"\\Музыка\\Калинка.sid", "тест.txt"}, {"Музыка/Калинка.sid", "тест.txt"}},
        {CODE_PAGE_JAPANESE, VFAT, {"表\\ドラゴン.sid", "./東方.sid"}, {"表/ドラゴン.sid", "東方.sid"}},
        {CODE_PAGE_JAPANESE, UNIX, {"表/ドラゴン.sid"}, {"表/ドラゴン.sid"}},
        {CODE_PAGE_LATIN1, UNIX, {"a\\b/Für Elise.sid", "/Mädchen.sid"}, {"a\\b/Für Elise.sid", "Mädchen.sid"}},
        // UTF-8 without flag bit 11 is UTF-8, beside a name that is not.
        {CODE_PAGE_CYRILLIC_DOS, DOS, {"Калинка.sid"}, {"Калинка.sid"}},
    };
    const bool have_lsar = std::system("command -v lsar >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        ZipSpec zip;
        for (const std::string& name : c.written) {
            ZipMemberSpec m;
            m.name = in_code_page(c.page, name);
            m.data = "tune " + name;
            m.made_by_host = c.host;
            zip.members.push_back(m);
        }
        if (&c == &cases[5]) {
            ZipMemberSpec utf8;
            utf8.name = "Привет.sid";
            utf8.data = "utf8";
            zip.members.push_back(utf8);
        }
        std::vector<std::string> shown = c.shown;
        if (&c == &cases[5]) shown.push_back("Привет.sid");
        const std::string path = put("names.zip", build_zip(zip));
        const Walked w = walk(path, ArchiveKind::Zip, false);
        EXPECT_EQ(w.names, shown) << c.page << " " << c.written[0];
        // lsar tells Cyrillic and Japanese (it reads these CP850 names as
        // Shift_JIS, and all names of the mixed one in one page); it keeps
        // "\\" and leading roots as they are.
        if (have_lsar && (c.page == CODE_PAGE_CYRILLIC_DOS || c.page == CODE_PAGE_JAPANESE) && &c != &cases[5]) {
            std::vector<std::string> theirs;
            for (const std::string& n : lsar_names(path))
                theirs.push_back(without_leading_root(c.host == UNIX ? n : with_slashes(n)));
            EXPECT_EQ(theirs, shown) << c.page << " " << c.written[0];
        }
    }
}

// A ZIP64 (read through libarchive) of Info-ZIP on Unix, whose names are
// the file system's bytes, here Cyrillic of DOS: read in their code page
// as our own reader reads them.
TEST_F(MemberSourceTest, UndeclaredNamesOfZipsReadThroughLibarchiveAreReadInTheirCodePage) {
    if (!la_available()) GTEST_SKIP() << "this build reads no ZIP64";
    const ToolArchiveKind* zip64 = nullptr;
    for (const ToolArchiveKind& k : tool_archive_kinds())
        if (std::string(k.label) == "Zip64") zip64 = &k;
    ASSERT_TRUE(zip64);
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip program";
    const std::string zip = make_tool_archive(
        *zip64, {{in_code_page(CODE_PAGE_CYRILLIC_DOS, "тест.sid"), "one"}, {in_code_page(CODE_PAGE_CYRILLIC_DOS, "Калинка.sid"), "two"}});
    ASSERT_FALSE(zip.empty());
    const Walked w = walk(put("zip64.zip", zip), ArchiveKind::Zip);
    EXPECT_EQ(w.names, (std::vector<std::string>{"тест.sid", "Калинка.sid"}));
    EXPECT_EQ(w.data, (std::vector<std::string>{"one", "two"}));
}

// Cut and flipped copies of the name-encoded archives: every walk ends, and
// every member it gives is named in valid UTF-8.
TEST_F(MemberSourceTest, CutAndFlippedNameEncodedArchivesStayNamed) {
    if (kShared.empty()) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    struct Case {
        const char* file;
        ArchiveKind kind;
    } cases[] = {{"zip_filename_cp932.zip", ArchiveKind::Zip}, {"zip_7075_utf8_paths.zip", ArchiveKind::Zip},
                 {"rar_unicode.rar", ArchiveKind::Rar},         {"rar5_unicode.rar", ArchiveKind::Rar},
                 {"lha_filename_utf16.lzh", ArchiveKind::Lha}};
    for (const Case& c : cases) {
        if (!la_available() && (c.kind == ArchiveKind::Lha || std::string(c.file) == "rar5_unicode.rar")) continue;
        const std::string original = read_file(kShared + "/" + c.file);
        std::vector<std::string> copies;
        for (size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 40) copies.push_back(original.substr(0, cut));
        for (size_t at = 0; at < original.size(); at += 1 + original.size() / 60) {
            std::string flipped = original;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            copies.push_back(flipped);
        }
        for (const std::string& copy : copies) {
            const Walked w = walk(put(c.file, copy), c.kind);
            for (const std::string& n : w.names) EXPECT_TRUE(valid(n) && !n.empty()) << c.file << ": " << n;
        }
    }
}

// One damaged byte in a member's data: no reader hands the member out as
// good, and each says it is damaged (the status behind "Damaged member").
// Our own readers tell the damage by the stored CRC-32 or size.
TEST_F(MemberSourceTest, DamagedMembersAreRefusedByEveryReader) {
    const std::string tune = forge_tune(unknown_crc(40), 4000);
    struct Case {
        const char* what;
        std::string file;
        ArchiveKind kind;
        std::string bytes;
        long flip;  // from the end when negative
    };
    std::vector<Case> cases;
    ZipMemberSpec stored;
    stored.name = "t.sid";
    stored.data = tune;
    stored.method = 0;
    ZipMemberSpec deflated = stored;
    deflated.method = 8;
    cases.push_back({"ZIP stored", "s.zip", ArchiveKind::Zip, build_zip_of({stored}), 30 + 5 + 2000});
    cases.push_back({"ZIP deflated", "d.zip", ArchiveKind::Zip, build_zip_of({deflated}), 30 + 5 + 40});
    rarw::Archive rar_stored, rar_lz;
    rar_stored.add(rarw::stored("t.sid", tune));
    rar_lz.add(rarw::lz("t.sid", tune));
    cases.push_back({"RAR stored", "s.rar", ArchiveKind::Rar, rar_stored.build().bytes, 7 + 13 + 32 + 5 + 2000});
    cases.push_back({"RAR 2.0", "l.rar", ArchiveKind::Rar, rar_lz.build().bytes, -40});
    cases.push_back({"gzip trailer", "t.sid.gz", ArchiveKind::Gz, gzip_bytes(tune), -6});
    cases.push_back({"gzip data", "u.sid.gz", ArchiveKind::Gz, gzip_bytes(tune), 60});
    // Real RAR 1.5 and 2.9 archives, damaged inside a member's packed data
    // (the offsets are those of the data in these files).
    if (!kShared.empty()) {
        struct Real {
            const char* what;
            const char* file;
            long flip;
        } real[] = {
            {"RAR 1.5", "rar15.rar", 99 + 9000},                      // EXE/TEST.EXE
            {"RAR 2.9 LZ", "rar_compress_normal.rar", 87 + 3500},     // LibarchiveAddingTest.html
            {"RAR 2.9 PPMd", "rar_compress_best.rar", 87 + 3000},     // the same, best method
            {"RAR 2.9 solid, PPMd after LZ", "rar3_solid.rar", 200 + 7},  // stest2.txt
        };
        for (const Real& r : real) cases.push_back({r.what, r.file, ArchiveKind::Rar, read_file(kShared + "/" + r.file), r.flip});
    }
    for (const ToolArchiveKind& k : tool_archive_kinds()) {
        const std::string label = k.label;
        if (!la_available() || !have_program(k.program) || label == "Tar") continue;  // plain tar keeps no check
        const std::string made = make_tool_archive(k, {{"t.sid", tune}});
        if (made.empty()) continue;
        // The compressed tars are damaged in their trailers, where a reader
        // that stops at the tar's end never looks.
        const long flip = label.rfind("Tar", 0) == 0 || label == "Tgz" ? -6 : long(made.size() / 2);
        const ArchiveKind kind = std::string(k.extension) == ".7z" ? ArchiveKind::SevenZip
                                 : std::string(k.extension) == ".zip" ? ArchiveKind::Zip
                                                                      : ArchiveKind::Tar;
        cases.push_back({k.label, k.extension, kind, made, flip});
    }
    for (Case& c : cases) {
        std::string bytes = c.bytes;
        const size_t at = c.flip < 0 ? bytes.size() + c.flip : size_t(c.flip);
        ASSERT_LT(at, bytes.size()) << c.what;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        const Walked good = walk(put("good" + c.file, c.bytes), c.kind);
        ASSERT_EQ(good.ended, ArchiveStatus::End) << c.what;
        ASSERT_EQ(good.reads, std::vector<ArchiveStatus>(good.data.size(), ArchiveStatus::Ok)) << c.what;
        if (c.bytes.find(tune) != std::string::npos || c.kind == ArchiveKind::Gz || c.file.find(".rar") == 1) {
            ASSERT_EQ(good.data, std::vector<std::string>{tune}) << c.what;
        }
        const Walked w = walk(put("bad" + c.file, bytes), c.kind);
        // What is handed out as good is good; the damaged member is refused
        // as damaged, or the archive is, or the walk ends there.
        bool refused = w.opened != ArchiveStatus::Ok || w.ended != ArchiveStatus::End;
        for (size_t i = 0; i < w.reads.size(); i++) {
            if (w.reads[i] == ArchiveStatus::Ok) {
                EXPECT_TRUE(i < good.data.size() && w.data[i] == good.data[i]) << c.what << ": member " << i;
            } else {
                EXPECT_EQ(w.reads[i], ArchiveStatus::Corrupt) << c.what << ": member " << i;
                refused = true;
            }
        }
        EXPECT_TRUE(refused) << c.what;
        // Streamed, the members come out as read whole, and fail alike
        // (what a failing member handed on before its check is not asked).
        for (const Walked* read_whole : {&good, &w}) {
            const Walked streamed = walk(dir + (read_whole == &good ? "/good" : "/bad") + c.file, c.kind, true, true);
            EXPECT_EQ(streamed.opened, read_whole->opened) << c.what;
            EXPECT_EQ(streamed.ended, read_whole->ended) << c.what;
            EXPECT_EQ(streamed.reads, read_whole->reads) << c.what;
            for (size_t i = 0; i < streamed.reads.size() && i < read_whole->reads.size(); i++) {
                if (streamed.reads[i] == ArchiveStatus::Ok) {
                    EXPECT_TRUE(streamed.data[i] == read_whole->data[i]) << c.what;
                }
            }
        }
    }
}

TEST_F(MemberSourceTest, DecoderNeedsAreRefusedBeforeTheLibraryAllocates) {
    if (!la_available()) GTEST_SKIP() << "no libarchive in this build";
    // A 7z whose header is announced as 1 MiB, of which the file holds the
    // first bytes: a folder count there would have the library allocate
    // gigabytes for its tables, so it is refused unread.
    std::string cut("7z\xBC\xAF\x27\x1C\x00\x04" "\0\0\0\0" "\0\0\0\0\0\0\0\0" "\0\0\x10\0\0\0\0\0" "\0\0\0\0", 32);
    cut += std::string("\x01\x04\x06\x00\x01\x09\x19\x00\x07\x0B\xE5\xFF\xFE\xE3\x00\x04", 16);
    put("cut.7z", cut);
    std::unique_ptr<MemberSource> c = route_archive((dir + "/cut.7z").c_str(), ArchiveKind::SevenZip);
    EXPECT_EQ(c->open((dir + "/cut.7z").c_str()), ArchiveStatus::Corrupt);
    EXPECT_NE(std::string(c->error().detail).find("past the end of the file"), std::string::npos) << c->error().detail;
    // A 196-byte 7z whose header claims fifty million folders.
    if (kShared.empty()) GTEST_SKIP() << "real archives not found in " << shared_archives_where() << ": skipped";
    const Walked oom = walk(shared("7zip_folders_oom.7z"), ArchiveKind::SevenZip);
    EXPECT_EQ(oom.opened, ArchiveStatus::Corrupt);
    if (!have_program("xz") || !have_program("tar")) GTEST_SKIP() << "xz or tar is not installed";
    put("t.sid", forge_tune(unknown_crc(41)));
    int status = 0;
    run_command("cd " + shell_quote(dir) + " && tar cf - t.sid | xz --lzma2=dict=1GiB > big.tar.xz", &status);
    ASSERT_EQ(status, 0);
    std::unique_ptr<MemberSource> s = route_archive((dir + "/big.tar.xz").c_str(), ArchiveKind::Tar);
    EXPECT_EQ(s->open((dir + "/big.tar.xz").c_str()), ArchiveStatus::TooLarge);
    EXPECT_NE(std::string(s->error().detail).find("1024 MiB"), std::string::npos) << s->error().detail;
    // The largest common dictionary is read.
    run_command("cd " + shell_quote(dir) + " && tar cf - t.sid | xz --lzma2=dict=64MiB > ok.tar.xz", &status);
    EXPECT_EQ(walk(dir + "/ok.tar.xz", ArchiveKind::Tar).reads, std::vector<ArchiveStatus>{ArchiveStatus::Ok});
}

}  // namespace

namespace {

// 7z archives of tunes as 7zz writes them (its header packed: an encoded
// header), and with dictionaries raised afterwards (7zz itself shrinks a
// dictionary to the data it packs). The guard looks into a packed header:
// its own coder's needs first, then its folders'.
TEST_F(MemberSourceTest, SevenZipPackedHeadersAreLookedInto) {
    if (!la_available()) GTEST_SKIP() << "no libarchive in this build";
    if (!have_program("7zz") || !have_program("xz") || !have_program("bzip2")) GTEST_SKIP() << "7zz, xz or bzip2 missing";
    const std::string a = forge_tune(unknown_crc(42), 6000), b = forge_tune(unknown_crc(43), 7000);
    put("a.sid", a);
    put("b.sid", b);
    auto seven_zip = [&](const std::string& options) {
        int status = 0;
        run_command("cd " + shell_quote(dir) + " && rm -f made.7z && 7zz a -bd -y " + options +
                        " made.7z a.sid b.sid >/dev/null 2>&1", &status);
        return status == 0 ? read_file(dir + "/made.7z") : std::string();
    };
    auto next_header_kind = [](const std::string& archive) {
        uint64_t offset = 0;
        for (int i = 7; i >= 0; i--) offset = (offset << 8) | static_cast<unsigned char>(archive[12 + i]);
        return archive.size() > 32 + offset ? static_cast<unsigned char>(archive[32 + offset]) : 0;
    };
    const uint32_t big = 256u << 20;
    const std::string plain_lzma = seven_zip("-mhc=off -m0=LZMA");
    const std::string plain_lzma2 = seven_zip("-mhc=off -m0=LZMA2");
    const std::string packed = seven_zip("");
    ASSERT_EQ(next_header_kind(packed), 0x17) << "7zz no longer packs its header";
    ASSERT_EQ(next_header_kind(plain_lzma), 0x01);
    using P = SevenZipHeaderPacking;
    struct Case {
        const char* what;
        std::string archive;
        ArchiveStatus opened;
        const char* detail;  // a part of the refusal's detail
    } cases[] = {
        {"7zz default", packed, ArchiveStatus::Ok, ""},
        {"7zz plain header", plain_lzma, ArchiveStatus::Ok, ""},
        {"header packed again by LZMA", seven_zip_packed_header(plain_lzma, P::Lzma), ArchiveStatus::Ok, ""},
        {"header packed by LZMA2", seven_zip_packed_header(plain_lzma, P::Lzma2), ArchiveStatus::Ok, ""},
        {"header stored", seven_zip_packed_header(plain_lzma, P::Copy), ArchiveStatus::Ok, ""},
        {"LZMA 256 MiB, packed header",
         seven_zip_packed_header(seven_zip_with_dictionary(plain_lzma, big), P::Lzma), ArchiveStatus::TooLarge, "256 MiB"},
        {"LZMA2 256 MiB, header packed by LZMA2",
         seven_zip_packed_header(seven_zip_with_dictionary(plain_lzma2, big), P::Lzma2), ArchiveStatus::TooLarge, "256 MiB"},
        {"LZMA 256 MiB, header stored",
         seven_zip_packed_header(seven_zip_with_dictionary(plain_lzma, big), P::Copy), ArchiveStatus::TooLarge, "256 MiB"},
        {"header coder asking 256 MiB", seven_zip_packed_header(plain_lzma, P::Lzma, big), ArchiveStatus::TooLarge,
         "256 MiB"},
        {"header packed by bzip2", seven_zip_packed_header(plain_lzma, P::Bzip2), ArchiveStatus::Unsupported,
         "its header is packed by a method"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.archive.empty()) << c.what;
        const Walked w = walk(put("case.7z", c.archive), ArchiveKind::SevenZip);
        std::unique_ptr<MemberSource> s = route_archive((dir + "/case.7z").c_str(), ArchiveKind::SevenZip);
        EXPECT_EQ(s->open((dir + "/case.7z").c_str()), c.opened) << c.what;
        EXPECT_NE(std::string(s->error().detail).find(c.detail), std::string::npos) << c.what << ": " << s->error().detail;
        if (c.opened == ArchiveStatus::Ok) {
            EXPECT_EQ(w.data, (std::vector<std::string>{a, b})) << c.what;
        }
    }
    // 7zz keeps a PPMd model as large as asked when the folder's data is
    // large enough: a tune beside 17 MB of zeros.
    write_file(dir + "/zeros.bin", std::string(17000000, '\0'));
    int status = 0;
    run_command("cd " + shell_quote(dir) + " && 7zz a -bd -y -m0=PPMd:mem=256m ppmd.7z a.sid zeros.bin >/dev/null 2>&1",
                &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(next_header_kind(read_file(dir + "/ppmd.7z")), 0x17);
    std::unique_ptr<MemberSource> s = route_archive((dir + "/ppmd.7z").c_str(), ArchiveKind::SevenZip);
    EXPECT_EQ(s->open((dir + "/ppmd.7z").c_str()), ArchiveStatus::TooLarge);
    EXPECT_NE(std::string(s->error().detail).find("its decoder needs 256 MiB"), std::string::npos) << s->error().detail;
}

}  // namespace

namespace {

// A RAR 2.9 member whose PPMd block asks for a 100 MiB model is refused by
// the reader, naming the size, before the model is made; in a solid archive
// a tune continuing that model is refused the same way, even when the
// member that asked for it is never read.
TEST_F(MemberSourceTest, Rar29ModelsAboveTheBoundAreRefusedBySize) {
    const std::string tune = forge_tune(unknown_crc(44), 3000);
    const std::string model_of_100_mib = std::string("\xA5\x63", 2) + std::string(8, '\0');
    rarw::Archive alone, run;
    alone.add(rar29_member("a.sid", model_of_100_mib, tune, false));
    run.solid = true;
    run.add(rar29_member("big.txt", model_of_100_mib, std::string(5000, 'x'), false));
    Rar29Packer packer;
    run.add(rar29_member("b.sid", packer.pack(tune), tune, true));
    const std::string why = "PPMd model of 100 MiB, more than 64 MiB";
    struct Case {
        const char* file;
        std::string bytes;
        const char* read;  // the member read
    } cases[] = {{"alone.rar", alone.build().bytes, "a.sid"}, {"run.rar", run.build().bytes, "b.sid"}};
    for (const Case& c : cases) {
        const std::string path = put(c.file, c.bytes);
        std::unique_ptr<MemberSource> s = route_archive(path.c_str(), ArchiveKind::Rar);
        ASSERT_EQ(s->open(path.c_str()), ArchiveStatus::Ok) << c.file;
        EXPECT_TRUE(s->own_reader()) << c.file;
        SourceMember m;
        bool read = false;
        while (s->next(m) == ArchiveStatus::Ok) {
            if (std::string(m.name) != c.read) continue;
            std::string bytes(1 << 16, '\0');
            uint32_t got = 0;
            EXPECT_EQ(s->read(reinterpret_cast<unsigned char*>(&bytes[0]), 1 << 16, &got), ArchiveStatus::TooLarge) << c.file;
            EXPECT_NE(std::string(s->error().detail).find(why), std::string::npos) << c.file << ": " << s->error().detail;
            read = true;
        }
        EXPECT_TRUE(read) << c.file;
    }
}

}  // namespace
