// The code page of undeclared names: names a collector writes, in each page
// its machines used, told apart by the detector and read back to the text
// they were written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/member_name.h"
#include "archives/name_code_page.h"
#include "support/code_page_text.h"

namespace {

std::string encode(unsigned page, const std::string& text) { return in_code_page(page, text); }

struct Case {
    unsigned page;  // the page the names are written in
    NameMaker maker;
    std::vector<std::string> names;
    // The page the detector must choose; 0 when another page reads the
    // names to the same text (437 and 850 share their accented letters).
    unsigned told;
};

const Case CASES[] = {
    {CODE_PAGE_US, NameMaker::DosOrWindows, {"FÜR_ELISE.SID", "Björk - Jóga.sid", "Señor Müller.sid"}, 0},
    {CODE_PAGE_LATIN_DOS, NameMaker::DosOrWindows, {"Für Elise.sid", "Ôte-toi.sid", "São Paulo.sid"}, CODE_PAGE_LATIN_DOS},
    {CODE_PAGE_LATIN_DOS, NameMaker::DosOrWindows, {"Canção do Mar.sid", "Pão de Açúcar.sid"}, CODE_PAGE_LATIN_DOS},
    {CODE_PAGE_CENTRAL_EUROPE_DOS, NameMaker::DosOrWindows, {"Łódź.sid", "Dvořák - Humoreska.sid", "Kraków.sid"},
     CODE_PAGE_CENTRAL_EUROPE_DOS},
    {CODE_PAGE_CYRILLIC_DOS, NameMaker::DosOrWindows, {"тест.txt"}, CODE_PAGE_CYRILLIC_DOS},
    {CODE_PAGE_CYRILLIC_DOS, NameMaker::DosOrWindows, {"Калинка.sid", "ТЕТРИС/Коробейники.sid"}, CODE_PAGE_CYRILLIC_DOS},
    {CODE_PAGE_JAPANESE, NameMaker::DosOrWindows, {"表だよ/一覧表.txt", "表だよ/漢字.txt"}, CODE_PAGE_JAPANESE},
    {CODE_PAGE_JAPANESE, NameMaker::DosOrWindows, {"ファイナルファンタジー.sid", "東方/魔理沙.sid"}, CODE_PAGE_JAPANESE},
    {CODE_PAGE_JAPANESE, NameMaker::DosOrWindows, {"ﾄﾞﾗｺﾞﾝｸｴｽﾄ.SID"}, CODE_PAGE_JAPANESE},
    {CODE_PAGE_LATIN1, NameMaker::Other, {"Für Elise.sid", "Mädchen.sid", "Ölfass.sid"}, CODE_PAGE_LATIN1},
    {CODE_PAGE_KOI8_R, NameMaker::Other, {"Калинка.sid", "привет", "ПРИВЕТ"}, CODE_PAGE_KOI8_R},
    // A Unix or Amiga archive can still hold names of DOS.
    {CODE_PAGE_CYRILLIC_DOS, NameMaker::Other, {"Калинка.sid", "привет"}, CODE_PAGE_CYRILLIC_DOS},
    {CODE_PAGE_JAPANESE, NameMaker::Other, {"表だよ/一覧表.txt"}, CODE_PAGE_JAPANESE},
};

TEST(NameCodePage, NamesWrittenInEachPageAreToldAndReadBack) {
    for (const Case& c : CASES) {
        std::vector<std::string> stored;
        for (const std::string& name : c.names) stored.push_back(encode(c.page, name));
        const unsigned page = detect_name_code_page(stored, name_code_pages(c.maker));
        if (c.told) {
            EXPECT_EQ(page, c.told) << c.names[0];
        }
        for (size_t i = 0; i < stored.size(); i++) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(stored[i].data());
            EXPECT_EQ(undeclared_name(page, bytes, stored[i].size()), c.names[i]) << "page " << page;
        }
    }
}

// One short name is not enough to tell: "Ô.sid" alone reads best as
// Cyrillic; beside the archive's other names it is Latin.
TEST(NameCodePage, NamesAreJudgedTogether) {
    const std::vector<unsigned>& dos = name_code_pages(NameMaker::DosOrWindows);
    const std::string alone = encode(CODE_PAGE_LATIN_DOS, "Ô.sid");
    EXPECT_EQ(detect_name_code_page({alone}, dos), CODE_PAGE_CYRILLIC_DOS);
    EXPECT_EQ(detect_name_code_page({alone, encode(CODE_PAGE_LATIN_DOS, "São Paulo.sid")}, dos), CODE_PAGE_LATIN_DOS);
}

TEST(NameCodePage, WhatNoPageTellsIsCodePage437) {
    const std::vector<unsigned>& dos = name_code_pages(NameMaker::DosOrWindows);
    EXPECT_EQ(dos.front(), CODE_PAGE_US);
    EXPECT_EQ(detect_name_code_page({}, dos), CODE_PAGE_US);
    EXPECT_EQ(detect_name_code_page({"PLAIN.SID", "ascii/only.sid"}, dos), CODE_PAGE_US);
    EXPECT_EQ(detect_name_code_page({"x"}, {}), CODE_PAGE_US);
    // A page that cannot read one name is out, however well it reads the
    // rest: "\x82." is no Shift_JIS.
    const std::string japanese = encode(CODE_PAGE_JAPANESE, "ファイナルファンタジー.sid");
    EXPECT_NE(detect_name_code_page({japanese, "\x82.sid"}, dos), CODE_PAGE_JAPANESE);
}

TEST(NameCodePage, UndeclaredNamesKeepUtf8AndEscapeWhatThePageCannotRead) {
    const std::string utf8 = "Für Elise.sid";
    EXPECT_EQ(undeclared_name(CODE_PAGE_CYRILLIC_DOS, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()), utf8);
    // A Shift_JIS lead byte with no trail byte, and a page unknown here.
    const unsigned char broken[] = {'A', 0x82};
    EXPECT_EQ(undeclared_name(CODE_PAGE_JAPANESE, broken, sizeof broken), "A%82");
    EXPECT_EQ(undeclared_name(1, broken, sizeof broken), "A%82");
    // Every single-byte page reads every byte into valid UTF-8.
    std::string all;
    for (unsigned b = 1; b <= 0xFF; b++) all += static_cast<char>(b);
    for (const unsigned page : name_code_pages(NameMaker::Other)) {
        if (page == CODE_PAGE_JAPANESE) continue;
        const std::string read = undeclared_name(page, reinterpret_cast<const unsigned char*>(all.data()), all.size());
        EXPECT_TRUE(is_valid_utf8(reinterpret_cast<const unsigned char*>(read.data()), read.size())) << page;
        EXPECT_EQ(read.find('%'), all.find('%')) << page << ": " << read;
    }
}

TEST(MemberName, LeadingRootIsDropped) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"/tunes/a.sid", "tunes/a.sid"}, {"./a.sid", "a.sid"}, {"//.//./a.sid", "a.sid"},
        {"a/./b.sid", "a/./b.sid"},      {"/", "/"},           {"./", "./"},
        {".hidden.sid", ".hidden.sid"},  {"../a.sid", "../a.sid"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_leading_root(c.stored), c.shown) << c.stored;
}

}  // namespace
