// The catalogue seen from outside: the emulator CRC list on standard output
// and the statistics line after the usage text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/crc_export.h"
#include "support/harness.h"

namespace {

const char* const ExportHeader =
    "# This MESS CRC file was generated from Lumo's Tidy databases (0.999.4 BETA)\n"
    "# Please keep this notice intact if editing this file\n"
    "# crc= Game Name | Year | Manufacturer | Emulation Status\n"
    "\n"
    "[PSID]\n";

std::string expected_list() {
    std::string list = ExportHeader;
    for (int i = 0; i < CatalogueSize; i++) list += format_export_line(Catalogue[i], false);
    return list;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A configuration whose section is empty: its loader has nothing to say.
void quiet_config(TidyRun& run) { run.write_prog("TidyInfo.cfg", "[PSID]\n"); }

}  // namespace

TEST(CatalogueE2e, ExportWritesTheHeaderThenOneLinePerEntry) {
    TidyRun run;
    quiet_config(run);
    RunResult r = run.run({"mess_crcs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("TidyPSID: C64 PSID/RSID collection organiser"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Stats:"), std::string::npos);

    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 5u + CatalogueSize);
    EXPECT_EQ(r.out.compare(0, strlen(ExportHeader), ExportHeader), 0) << r.out.substr(0, 300);
    for (int i = 0; i < CatalogueSize; i++)
        ASSERT_EQ(lines[5 + i].compare(0, 10, std::string(Catalogue[i], 8) + "= "), 0) << lines[5 + i];
    EXPECT_TRUE(r.out == expected_list());
    // Nothing is filed, reported or remembered.
    EXPECT_TRUE(run.files().empty());
    EXPECT_FALSE(run.prog_exists("TidyPSID.db"));
}

TEST(CatalogueE2e, RawExportPrintsWholeNamesWithoutYears) {
    TidyRun run;
    quiet_config(run);
    RunResult r = run.run({"messcrc_raw"});
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 5u + CatalogueSize);
    for (int i = 0; i < CatalogueSize; i++)
        ASSERT_EQ(lines[5 + i], std::string(Catalogue[i], 8) + "= " + catalogue_name(i) + " |  | | ");
}

TEST(CatalogueE2e, ConfigurationNoticeMayComeFirst) {
    TidyRun run;  // no TidyInfo.cfg beside the program
    RunResult r = run.run({"mess_crcs"});
    std::string out = r.out;
    if (out.compare(0, 12, "Cannot open ") == 0) {
        size_t end = out.find('\n');
        EXPECT_NE(out.substr(0, end).find("TidyInfo.cfg, Using Default Settings"), std::string::npos) << out.substr(0, end);
        out.erase(0, end + 1);
    }
    EXPECT_TRUE(out == expected_list()) << out.substr(0, 300);
}

TEST(CatalogueE2e, QuietSilencesAndLogmsgsKeepsACopy) {
    TidyRun silent;
    quiet_config(silent);
    RunResult r = silent.run({"mess_crcs", "quiet"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(silent.files().empty());

    TidyRun logged;
    quiet_config(logged);
    r = logged.run({"mess_crcs", "logmsgs"});
    EXPECT_TRUE(r.out == expected_list());
    ASSERT_TRUE(logged.exists("PSIDMsgs.txt"));
    EXPECT_TRUE(logged.read("PSIDMsgs.txt") == expected_list());

    TidyRun quiet_logged;
    quiet_config(quiet_logged);
    r = quiet_logged.run({"mess_crcs", "quiet", "logmsgs"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(quiet_logged.read("PSIDMsgs.txt") == expected_list());
}

// No words is a usage error: the usage text on standard error, and the
// catalogue is not even loaded.
TEST(CatalogueE2e, UsageLoadsNoCatalogue) {
    TidyRun run;
    run.write_prog("TidyPSID.cat", "not a catalogue\n");
    RunResult r = run.run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.compare(0, 9, "TidyPSID:"), 0) << r.err;
    EXPECT_NE(r.err.find("Usage: TidyPSID"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Stats:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Catalogue"), std::string::npos) << r.err;
}

// releaseNN chooses a release of the history as the catalogue: release43
// exports the catalogue the program carried before byte for byte (the
// committed catalogue.txt), the Catalogue line names the release, and a
// release the history lacks is a usage error naming the releases known.
TEST(CatalogueE2e, ReleaseWordChoosesTheCatalogueOfThatRelease) {
    TidyRun run;
    quiet_config(run);
    std::string committed = read_file(std::string(TIDY_SOURCE_DIR) + "/catalogue/data/catalogue.txt");
    std::string want = ExportHeader;
    for (const std::string& line : split_lines(committed)) want += format_export_line(line.c_str(), false);
    for (const char* word : {"release43", "RELEASE43", "--release43"}) {
        RunResult r = run.run({word, "mess_crcs"});
        EXPECT_EQ(r.status, 0) << word << r.err;
        EXPECT_TRUE(r.out == want) << word;
    }

    RunResult scan = run.run({"release44", "scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_TRUE(has(scan.out, "\nCatalogue: built in, 31329 entries, HVSC release 44\n")) << scan.out;
    scan = run.run({"release74", "scan"});
    EXPECT_TRUE(has(scan.out, "\nCatalogue: built in, " + std::to_string(BUILTIN_CATALOGUE_SIZE) +
                                  " entries, HVSC release 74\n")) << scan.out;

    struct Bad {
        const char* word;
        const char* said;
    } bad[] = {
        {"release41", "Option 'release41': HVSC release 41 is not in the release history (it holds releases 33, 40, "
                      "42, 43, 44"},
        {"release75", "HVSC release 75 is not in the release history"},
    };
    for (const Bad& b : bad) {
        RunResult r = run.run({b.word, "scan"});
        EXPECT_EQ(r.status, 2) << b.word;
        EXPECT_TRUE(has(r.err, b.said)) << r.err;
        EXPECT_TRUE(has(r.err, ", 73, 74)\n")) << r.err;
    }
    RunResult two = run.run({"release43", "release44", "scan"});
    EXPECT_EQ(two.status, 2);
    EXPECT_TRUE(run.files().empty());

    // Chosen by the word, the release wins over a catalogue file.
    run.write_prog("TidyPSID.cat", "not a catalogue\n");
    RunResult chosen = run.run({"release43", "scan"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(has(chosen.out, "Using the catalogue of HVSC release 43, not ")) << chosen.out;
    EXPECT_TRUE(has(chosen.out, "\nCatalogue: built in, 30365 entries, HVSC release 43\n")) << chosen.out;
}
