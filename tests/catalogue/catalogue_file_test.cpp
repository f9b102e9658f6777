// The catalogue file: a sound file is read whole into the catalogue in use
// with the same lookups as the built-in table; every kind of damage is
// refused with its line, whatever the pieces the input comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "support/harness.h"

namespace {

const char* const Header = "TidyPSID catalogue 1, 3 entries, built 2026-12-01 10:00 from /home/c64/C64Music\n";
const char* const Body =
    "0000000a Alpha (A) (1990 B)\n"
    "ffffffff Beta (A) (1990 B)\n"
    "12345678 Gamma (A) (1990 B)\n";

// Reads text in pieces of `piece` bytes; the error as "line: what" or "ok".
std::string read_in_pieces(const std::string& text, size_t piece, CatalogueFile& out) {
    CatalogueFileReader reader(out);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += piece)
        ok = reader.feed(text.data() + at, std::min(piece, text.size() - at));
    if (ok && reader.finish()) return "ok";
    return std::to_string(reader.error().line) + ": " + reader.error().what;
}

TEST(CatalogueFile, SoundFileIsReadInAnyPieces) {
    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
        CatalogueFile file;
        ASSERT_EQ(read_in_pieces(std::string(Header) + Body, piece, file), "ok") << piece;
        ASSERT_EQ(file.entries.size(), 3u);
        EXPECT_STREQ(file.entries[1], "ffffffff Beta (A) (1990 B)");
        EXPECT_EQ(file.built, "2026-12-01 10:00");
        EXPECT_EQ(file.tree, "/home/c64/C64Music");
        EXPECT_EQ(file.release, "");
        ASSERT_EQ(file.index.size(), 3u);
        EXPECT_EQ(file.index[0].crc, 0x0000000au);
        EXPECT_EQ(file.index[2].index, 1);
    }
    // The header as written, with and without the HVSC release.
    for (const char* release : {"74", ""}) {
        std::string header = catalogue_file_header(3, release, "2026-12-01 10:00", "/c64 (from x)");
        CatalogueFile file;
        ASSERT_EQ(read_in_pieces(header + Body, 64, file), "ok") << header;
        EXPECT_EQ(file.release, release);
        EXPECT_EQ(file.built, "2026-12-01 10:00");
        EXPECT_EQ(file.tree, "/c64 (from x)");
    }
    EXPECT_EQ(catalogue_file_header(3, "74", "D", "T"), "TidyPSID catalogue 1, 3 entries, HVSC release 74, built D from T\n");

    // Entries longer than the room first given for them: the text grows.
    std::string long_text = "TidyPSID catalogue 1, 100 entries, built x from y\n";
    for (int i = 100; i < 200; i++)
        long_text += "00000" + std::to_string(i) + " " + std::string(100, 'x') + std::to_string(i) + "\n";
    CatalogueFile grown;
    ASSERT_EQ(read_in_pieces(long_text, 4096, grown), "ok");
    ASSERT_EQ(grown.entries.size(), 100u);
    for (int i = 100; i < 200; i++)
        ASSERT_EQ(std::string(grown.entries[i - 100]), "00000" + std::to_string(i) + " " + std::string(100, 'x') +
                                                           std::to_string(i));

    // Entries out of catalogue order are read as they stand.
    CatalogueFile unordered;
    EXPECT_EQ(read_in_pieces(std::string(Header) + "12345678 Gamma (A) (1990 B)\nffffffff Beta (A) (1990 B)\n"
                                                   "0000000a Alpha (A) (1990 B)\n",
                             64, unordered),
              "ok");
    EXPECT_STREQ(unordered.entries[0], "12345678 Gamma (A) (1990 B)");
    EXPECT_EQ(unordered.index[0].index, 2);

    CatalogueFile crlf;
    std::string text = std::string(Header) + Body;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    EXPECT_EQ(read_in_pieces(text, 5, crlf), "ok");
    EXPECT_STREQ(crlf.entries[2], "12345678 Gamma (A) (1990 B)");
}

TEST(CatalogueFile, DamageIsRefusedWithItsLine) {
    const std::string h = Header;
    const std::string e1 = "0000000a Alpha (A) (1990 B)\n", e2 = "ffffffff Beta (A) (1990 B)\n";
    const std::string e3 = "12345678 Gamma (A) (1990 B)\n";
    struct Case {
        std::string text;
        const char* expected;  // "line: start of the message"
    };
    const Case cases[] = {
        {"", "1: empty file"},
        {h.substr(0, h.size() - 1), "1: cut short: the last line has no line end"},
        {h.substr(0, 30), "1: no entry count in the header"},
        {h + e1 + e2, "3: cut short: 2 entries where the header states 3"},
        {h + e1 + e2 + e3.substr(0, 12), "4: cut short: the last line has no line end"},
        {h + e1 + e2 + e3 + e3, "5: more entries than the 3 the header states"},
        {"TidyPSID catalogue 2, 3 entries, built x from y\n" + e1 + e2 + e3, "1: version 2, this program reads"},
        {"TidyPSID catalogue 1, 0 entries, built x from y\n", "1: the header states no entries"},
        {"TidyPSID catalogue 1, 99999999 entries, built x from y\n", "1: the header states 99999999 entries"},
        {"TidyPSID catalogue 1, 3 entries\n" + e1 + e2 + e3, "1: no build date in the header"},
        {"TidyPSID catalogue 1, 3 entries, HVSC release x, built x from y\n" + e1 + e2 + e3,
         "1: no HVSC release number in the header"},
        {"TidyPSID catalogue 1, 3 entries, HVSC release 74 built x from y\n" + e1 + e2 + e3,
         "1: no build date in the header"},
        {"TidyPSID catalogue 1, 3 entries, built x from \n" + e1 + e2 + e3, "1: no build date and folder"},
        {"TidyPSID catalogue 1, 3 entries, built x\tfrom y\n", "1: control character in the header"},
        {"0000000a Alpha (A) (1990 B)\n", "1: not a catalogue header"},
        {h + e1 + "FFFFFFFF Beta (A) (1990 B)\n" + e3, "3: bad CRC text \"FFFFFFFF\""},
        {h + e1 + "fffffffg Beta (A) (1990 B)\n" + e3, "3: bad CRC text"},
        {h + e1 + "ffffffff\tBeta (A) (1990 B)\n" + e3, "3: not an entry"},
        {h + e1 + "\n" + e2 + e3, "3: not an entry"},
        {h + e1 + "ffffffff Beta: The Return\n" + e3, "3: name \"Beta: The Return\": character no file name"},
        {h + e1 + "ffffffff Beta [h1]\n" + e3, "3: name \"Beta [h1]\": a text the program reads as a tag"},
        {h + e1 + "ffffffff Beta \xe4\n" + e3, "3: name \"Beta ?\": character outside printable ASCII"},
        {h + e1 + "ffffffff " + std::string(120, 'x') + "\n" + e3, "3: line longer than 115 characters"},
        {h + e1 + "ffffffff B\n" + e3, "3: name \"B\": length outside 2..106"},
        {h + e1 + e2 + "0000000a Gamma (A) (1990 B)\n", "4: CRC 0000000a also on line 2"},
        {h + e1 + e2 + "12345678 ALPHA (a) (1990 b)\n", "4: name \"ALPHA (a) (1990 b)\" also on line 2"},
        // Of several repeats, the first in CRC order, then the first in
        // name order, whatever the order of the lines.
        {"TidyPSID catalogue 1, 4 entries, built x from y\nffffffff Zeta\n0000000a Alpha\nffffffff Zeta 2\n"
         "0000000a Alpha 2\n",
         "5: CRC 0000000a also on line 3"},
        {"TidyPSID catalogue 1, 4 entries, built x from y\n00000001 Zeta\n00000002 Alpha\n00000003 ZETA\n"
         "00000004 alpha\n",
         "5: name \"alpha\" also on line 3"},
        {h + e1 + std::string("ffff\0fff Beta\n", 14) + e3, "3: bad CRC text \"ffff?fff\""},
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24), "1: not a catalogue header"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(64), size_t(1) << 20}) {
            CatalogueFile file;
            std::string got = read_in_pieces(c.text, piece, file);
            EXPECT_EQ(got.compare(0, strlen(c.expected), c.expected), 0)
                << "expected \"" << c.expected << "\", got \"" << got << "\" (pieces of " << piece << ")";
        }
    }
}

TEST(CatalogueFile, LongLinesAreRefusedWithoutBeingHeld) {
    CatalogueFile file;
    CatalogueFileReader reader(file);
    std::string start = std::string(Header) + "0000000a Alpha (A) (1990 B)\nffffffff ";
    ASSERT_TRUE(reader.feed(start.data(), start.size()));
    std::string block(1 << 16, 'x');
    bool refused = false;
    for (int i = 0; i < 1024 && !refused; i++) refused = !reader.feed(block.data(), block.size());
    EXPECT_TRUE(refused);
    EXPECT_EQ(reader.error().line, 3);
    EXPECT_FALSE(reader.finish());

    std::string header_only(1 << 20, 'T');
    CatalogueFile other;
    EXPECT_EQ(read_in_pieces(header_only, 4096, other).substr(0, 20), "1: line longer than ");
}

// A file holding the built-in table is, once in use, the same catalogue:
// the same entries in the same order, every CRC found at the same index.
TEST(CatalogueFile, InUseItAnswersLikeTheBuiltInTable) {
    std::string text = catalogue_file_header(BUILTIN_CATALOGUE_SIZE, "", "2026-12-01 10:00", "/c64/C64Music");
    for (int i = 0; i < BUILTIN_CATALOGUE_SIZE; i++) text += std::string(BuiltinCatalogue[i]) + "\n";
    std::string folder = make_temp_folder("catfile");
    write_file(folder + "/TidyPSID.cat", text);

    CatalogueFile file;
    CatalogueFileError error;
    ASSERT_TRUE(load_catalogue_file(folder + "/TidyPSID.cat", file, &error)) << error.line << ": " << error.what;
    use_catalogue(&file, "/c64/TidyPSID.cat");
    EXPECT_TRUE(catalogue_is_loaded());
    EXPECT_EQ(catalogue_description(),
              "Catalogue: /c64/TidyPSID.cat, " + std::to_string(BUILTIN_CATALOGUE_SIZE) +
                  " entries, built 2026-12-01 10:00 from /c64/C64Music");
    ASSERT_EQ(CatalogueSize, BUILTIN_CATALOGUE_SIZE);
    for (int i = 0; i < CatalogueSize; i++) {
        ASSERT_STREQ(Catalogue[i], BuiltinCatalogue[i]);
        ASSERT_EQ(find_entry_by_crc_text(Catalogue[i]), i);
        ASSERT_EQ(find_entry_by_crc_from(CatalogueCrcs[i], i), i);
        ASSERT_EQ(find_entry_by_crc_from(CatalogueCrcs[i], i + 1), -1);
        ASSERT_EQ(HaveCounts[i] + RunCounts[i], 0);
    }
    use_catalogue(nullptr);
    EXPECT_EQ(catalogue_description(),
              "Catalogue: built in, " + std::to_string(BUILTIN_CATALOGUE_SIZE) + " entries, HVSC release 74");
    EXPECT_EQ(Catalogue, static_cast<const char* const*>(BuiltinCatalogue));

    // Cut by one byte, the same file is refused at its last line.
    write_file(folder + "/TidyPSID.cat", text.substr(0, text.size() - 1));
    EXPECT_FALSE(load_catalogue_file(folder + "/TidyPSID.cat", file, &error));
    EXPECT_EQ(error.line, BUILTIN_CATALOGUE_SIZE + 1);
    EXPECT_TRUE(file.entries.empty());
    EXPECT_FALSE(load_catalogue_file(folder + "/absent.cat", file, &error));
    EXPECT_EQ(error.what, "cannot be read");
    remove_tree(folder);
}

}  // namespace
