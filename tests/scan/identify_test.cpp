// Identification: the size gate, the format test, the scan log and its
// filters.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/catalogue.h"
#include "scan/identify.h"
#include "scan_fixture.h"
#include "support/forge.h"

using Identify = ScanFixture;

// The smallest tune is its header, the load address when the header leaves
// it to the data, and one byte; the largest file taken is 66,559 bytes.
TEST_F(Identify, SizeGateTakesEverySizeATuneCanHave) {
    scan_mode();
    struct Case {
        const char* magic;
        uint8_t offset;
        uint16_t load;
        uint32_t size;
        bool accepted;
    } cases[] = {
        {"PSID", 0x76, 0x1000, 119, true},  {"PSID", 0x76, 0x1000, 118, false},
        {"PSID", 0x76, 0, 121, true},       {"PSID", 0x76, 0, 120, false},
        {"PSID", 0x7C, 0x1000, 125, true},  {"PSID", 0x7C, 0x1000, 124, false},
        {"PSID", 0x7C, 0, 127, true},       {"PSID", 0x7C, 0, 126, false},
        {"RSID", 0x7C, 0, 127, true},       {"RSID", 0x7C, 0, 126, false},
        {"PSID", 0x7C, 0, 164, true},       {"PSID", 0x7C, 0, 66559, true},
        {"PSID", 0x7C, 0, 66560, false},
    };
    size_t logged = 0;
    for (const auto& c : cases) {
        TuneSpec spec;
        spec.magic = c.magic;
        spec.offset_byte = c.offset;
        std::string tune = small_tune(spec, c.load, c.size);
        load(tune);
        identify_image(c.size, "t.sid");
        std::string out = console();
        std::string what = std::string(c.magic) + " " + std::to_string(c.offset) + " " + std::to_string(c.load) +
                           " " + std::to_string(c.size);
        if (c.accepted)
            EXPECT_EQ(out, "\"" + crc_text(tune_crc_of(tune)) + " t\",\n") << what;
        else
            EXPECT_EQ(out, "Unrecognized image size in t.sid\n") << what;
        logged += c.accepted;
    }
    EXPECT_EQ(split_lines(scan_log()).size(), logged);
}

TEST_F(Identify, RefusesWhatIsNotATune) {
    scan_mode();
    struct Case { const char* magic; uint8_t offset; } cases[] = {{"psid", 0x7C}, {"RSID", 0x76}, {"MThd", 0x7C}};
    for (const auto& c : cases) {
        TuneSpec spec;
        spec.crc = unknown_crc(1);
        spec.magic = c.magic;
        spec.offset_byte = c.offset;
        load(forge_tune(spec));
        identify_image(1024, "bad.sid");
        EXPECT_EQ(console(), "NOT in Commodore 64 PSID Music Format --> bad.sid\n") << c.magic;
    }
    EXPECT_EQ(scan_log(), "");
}

TEST_F(Identify, ScanLogLineCutsTheNameAtItsLastDot) {
    scan_mode();
    uint32_t crc = catalogue_crc(3);
    std::string tune = forge_tune(crc, 500);
    const char* names[] = {"Tune.SID", "a.b.sid", "noext", ".sid", "tune.", "We \"R\" [x] \xe9t\xe9.sid"};
    const char* bare[] = {"Tune", "a.b", "noext", ".sid", "tune", "We \"R\" [x] \xe9t\xe9"};
    std::string expected;
    for (size_t i = 0; i < sizeof names / sizeof *names; i++) {
        load(tune);
        identify_image(500, names[i]);
        std::string line = "\"" + crc_text(crc) + " " + bare[i] + "\",\n";
        EXPECT_EQ(console(), line);
        expected += line;
    }
    EXPECT_EQ(scan_log(), expected);
}

TEST_F(Identify, NewOnlyFilterAndDeep) {
    uint32_t known = catalogue_crc(CatalogueSize - 1), unknown = unknown_crc(7);
    struct Case { bool scan_new, deep; bool known_logged; } cases[] = {
        {false, false, true}, {false, true, true}, {true, false, false}, {true, true, true},
    };
    for (const auto& c : cases) {
        scan_mode(c.scan_new, c.deep);
        load(forge_tune(known, 300));
        identify_image(300, "known.sid");
        load(forge_tune(unknown, 300));
        identify_image(300, "unknown.sid");
        std::string want = (c.known_logged ? "\"" + crc_text(known) + " known\",\n" : std::string()) +
                           "\"" + crc_text(unknown) + " unknown\",\n";
        // deep says after the line what the known tune is: its header is not
        // the release's (a forged tune of the release's tune CRC).
        std::string logged = scan_log(), shown = console();
        if (c.deep) {
            for (std::string* text : {&logged, &shown}) {
                size_t note = text->find(", // outdated header (title, author, released");
                ASSERT_NE(note, std::string::npos) << *text;
                text->erase(note + 1, text->find('\n', note) - note - 1);
            }
        }
        EXPECT_EQ(shown, want) << c.scan_new << c.deep;
        EXPECT_EQ(logged, want) << c.scan_new << c.deep;
        remove((dir + "/PSIDScan.txt").c_str());
    }
}

TEST_F(Identify, ScanLogAppendsAcrossOpenings) {
    put("PSIDScan.txt", "\"00000000 earlier\",\n");
    scan_mode();
    load(forge_tune(unknown_crc(2), 400));
    identify_image(400, "x.sid");
    EXPECT_EQ(scan_log(), "\"00000000 earlier\",\n\"" + crc_text(unknown_crc(2)) + " x\",\n");
}

TEST_F(Identify, NoScanLogOutsideScanMode) {
    Options.mode = Mode::List;  // list mode reads but does not log
    load(forge_tune(unknown_crc(3), 400));
    identify_image(400, "x.sid");
    close_scan_log();
    EXPECT_EQ(read_file(dir + "/PSIDScan.txt"), "");
}
