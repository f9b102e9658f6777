// The state file TidyPSID.db and the have-list read back at start-up.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue/collection_state.h"
#include "catalogue/state_file.h"
#include "naming/filing_fixture.h"
#include "support/forge.h"

using CollectionState = FilingTest;

static std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}
static const std::string HEADER = std::string("TIDY") + std::string("\0\0\0\x1d", 4);

static std::string flipped(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
}

static std::set<int> held() {
    std::set<int> out;
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i]) out.insert(i);
    return out;
}

static int read_state_bytes(const std::string& bytes) {
    init_catalogue();
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty()) f = fopen("/dev/null", "rb");
    int r = read_state_stream(f);
    fclose(f);
    return r;
}

TEST_F(CollectionState, StateFileCases) {
    ASSERT_GE(CatalogueSize, 10);
    const uint32_t c1 = CatalogueCrcs[1], c4 = CatalogueCrcs[4], c7 = CatalogueCrcs[7], c9 = CatalogueCrcs[9];
    const uint32_t unknown = unknown_crc(3);
    struct {
        const char* what;
        std::string bytes;
        int result;
        std::set<int> want;
    } cases[] = {
        {"header only", HEADER, 1, {}},
        {"in order", HEADER + be32(c1) + be32(c4) + be32(c9), 1, {1, 4, 9}},
        {"reverse order", HEADER + be32(c9) + be32(c7) + be32(c4) + be32(c1), 1, {1, 4, 7, 9}},
        {"unknown CRC skipped", HEADER + be32(c4) + be32(unknown) + be32(c1) + be32(c9), 1, {1, 4, 9}},
        {"other high bytes of the system number", std::string("TIDY\x01\x02\x03\x1d", 8) + be32(c7), 1, {7}},
        // Not read whole: every whole record still counts.
        {"last record cut short", HEADER + be32(c4) + std::string("\x01\x02", 2), 0, {4}},
        {"another system", std::string("TIDY\0\0\0\x1c", 8) + be32(c7) + be32(unknown), 0, {7}},
        {"wrong magic", std::string("TIDZ\0\0\0\x1d", 8) + be32(c7), 0, {7}},
        {"header written again by resumed runs", HEADER + be32(c1) + HEADER + be32(c4) + HEADER, 0, {1, 4}},
        {"empty", "", 0, {}},
        {"shorter than the magic", "TID", 0, {}},
        {"magic only", "TIDY", 0, {}},
        {"number cut short", std::string("TIDY\0\0", 6), 0, {}},
        // Written with its checksum: a changed byte, junk after it or a cut
        // is found, and every whole record is still read.
        {"with its checksum", state_bytes({c1, c4, c9}), 1, {1, 4, 9}},
        {"checksum only", state_bytes({}), 1, {}},
        {"a flipped bit in a record", flipped(state_bytes({c1, c4}), 9), 0, {4}},
        {"zeros appended", state_bytes({c1, c4}) + std::string(200, '\0'), 0, {1, 4}},
        {"checksum cut short", state_bytes({c1, c4}).substr(0, 18), 0, {1, 4}},
        // Written whole, it holds no header again: values that look like
        // one are tunes the catalogue does not know.
        {"records that look like a header", state_bytes({c1, 0x54494459u, 0x0000011du}), 1, {1}},
    };
    for (const auto& c : cases) {
        clear_unknown_state_crcs();
        EXPECT_EQ(read_state_bytes(c.bytes), c.result) << c.what;
        EXPECT_EQ(held(), c.want) << c.what;
        // Header bytes never count as tunes; a file without a header keeps
        // no value the catalogue does not know.
        std::vector<uint32_t> want_unknown;
        if (std::string(c.what) == "unknown CRC skipped") want_unknown = {unknown};
        if (std::string(c.what) == "records that look like a header") want_unknown = {0x54494459u, 0x0000011du};
        EXPECT_EQ(unknown_state_crcs(), want_unknown) << c.what;
    }
}

TEST_F(CollectionState, StartUpPrefersStateFileAndFallsBackToHaveList) {
    const std::string list = " You have ...\n\n" + std::string(catalogue_name(2)) + "\n";
    put("PSIDHave.txt", list);

    // No state file: the notice, then the have-list.
    capture();
    EXPECT_EQ(load_collection_state(), 1);
    EXPECT_EQ(captured(), "Unable to open " + prog + "/TidyPSID.db\n");
    EXPECT_EQ(held(), std::set<int>({2}));

    // A good state file wins, whatever the have-list says.
    write_file(prog + "/TidyPSID.db", HEADER + be32(CatalogueCrcs[5]));
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "Found TidyPSID.db, Ignoring PSIDHave\n");
    EXPECT_EQ(held(), std::set<int>({5}));

    // A damaged header: said, what it holds is kept, and the have-list is
    // read as well. A run that holds no lock leaves the file as it is.
    const std::string damaged = std::string("TIDY\0\0\0\x1c", 8) + be32(CatalogueCrcs[5]);
    write_file(prog + "/TidyPSID.db", damaged);
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "" + prog + "/TidyPSID.db is damaged (its header is not a state file's): 1 tune read from it\n"
                          "Reading PSIDHave as well\n");
    EXPECT_EQ(held(), std::set<int>({2, 5}));
    EXPECT_EQ(read_file(prog + "/TidyPSID.db"), damaged);

    // nodb: the state file is not even opened.
    write_file(prog + "/TidyPSID.db", HEADER + be32(CatalogueCrcs[5]));
    Options.nodb = 1;
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "NODB specified, ignoring TidyPSID.db\n");
    EXPECT_EQ(held(), std::set<int>({2}));

    // Export mode: only the nodb notice is printed, on standard error.
    Options.mode = Mode::Export;
    capture();
    testing::internal::CaptureStderr();
    load_collection_state();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "NODB specified, ignoring TidyPSID.db\n");
    EXPECT_EQ(captured(), "");
    Options.nodb = 0;
    std::filesystem::remove(prog + "/TidyPSID.db");
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "");
    write_file(prog + "/TidyPSID.db", HEADER);
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "");

    // No have-list either: nothing held, no message beyond the state notice.
    Options.mode = Mode::None;
    std::filesystem::remove(prog + "/TidyPSID.db");
    std::filesystem::remove(dir + "/PSIDHave.txt");
    capture();
    load_collection_state();
    EXPECT_EQ(captured(), "Unable to open " + prog + "/TidyPSID.db\n");
    EXPECT_TRUE(held().empty());
}

TEST_F(CollectionState, HaveListCases) {
    ASSERT_GE(CatalogueSize, 2000);
    auto n = [](int i) { return std::string(catalogue_name(i)); };
    const std::string overlong(450, 'x');
    struct {
        const char* what;
        std::string text;
        std::set<int> want;
    } cases[] = {
        {"as written by the reports", " You have 3 of ...\n\n" + n(1) + "\n" + n(3) + "\n" + n(8) + "\n", {1, 3, 8}},
        {"CRLF line ends", " header\r\n\r\n" + n(1) + "\r\n" + n(3) + "\r\n", {1, 3}},
        {"last line without line end", n(2) + "\n" + n(6), {2, 6}},
        {"last line without line end, CRLF before", n(2) + "\r\n" + n(6), {2, 6}},
        {"another order: earlier entries are not found", n(6) + "\n" + n(2) + "\n" + n(9) + "\n", {6, 9}},
        {"repeated line", n(4) + "\n" + n(4) + "\n" + n(5) + "\n", {4, 5}},
        {"overlong lines are pieces of their own", overlong + "\n" + n(3) + "\n" + overlong + n(5) + "\n" + n(7),
         {3, 7}},
        {"leading blank, tab, control and non-ASCII lines skipped",
         " " + n(1) + "\n\t" + n(2) + "\n\x01" + n(3) + "\n\xC4" + n(4) + "\n" + n(5) + "\n", {5}},
        {"unknown names and short lines", "x\nab\nNot In The Catalogue\n" + n(0) + "\n", {0}},
        {"trailing blank is part of the name", n(1) + " \n" + n(2) + "\n", {2}},
        {"a name cut short is another name", n(1).substr(0, n(1).size() - 1) + "\n" + n(2) + "\n", {2}},
        {"entries far apart", n(3) + "\n" + n(1500) + "\n" + n(700) + "\n" + n(CatalogueSize - 1) + "\n",
         {3, 1500, CatalogueSize - 1}},
    };
    for (const auto& c : cases) {
        init_catalogue();
        FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
        read_have_list(f);
        fclose(f);
        EXPECT_EQ(held(), c.want) << c.what;
    }
}

TEST_F(CollectionState, AListInTheFallbackFolderIsReadOnlyByItsOwnStartFolder) {
    // No state file, no list in the start folder: the fallback folder's
    // list is taken only when it names this start folder.
    auto list = [](const std::string& owner_line) {
        return " You have 1 of ...\n" + owner_line + "\n" + std::string(catalogue_name(4)) + "\n";
    };
    struct {
        const char* what;
        std::string text;
        std::set<int> want;
        std::string note;
    } cases[] = {
        {"this start folder", list(" Start folder: " + dir + "\n"), {4}, "Using default log: " + fb + "/PSIDHave.txt\n"},
        {"another start folder", list(" Start folder: /elsewhere\n"), {},
         fb + "/PSIDHave.txt is the list of /elsewhere, not read\n"},
        {"a folder inside this one", list(" Start folder: " + dir + "/sub\n"), {},
         fb + "/PSIDHave.txt is the list of " + dir + "/sub, not read\n"},
        {"no start folder named", list(""), {}, fb + "/PSIDHave.txt names no start folder, not read\n"},
    };
    for (const auto& c : cases) {
        write_file(fb + "/PSIDHave.txt", c.text);
        capture();
        load_collection_state();
        std::string out = captured();
        EXPECT_EQ(held(), c.want) << c.what;
        EXPECT_NE(out.find(c.note), std::string::npos) << c.what << out;
    }
    // A list in the start folder is read without a look at the fallback.
    put("PSIDHave.txt", std::string(catalogue_name(6)) + "\n");
    load_collection_state();
    EXPECT_EQ(held(), std::set<int>({6}));
}
