// The emulator CRC list: the year, status and "<" rules of one entry line,
// and the whole list through the message routine.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/crc_export.h"
#include "run/run_options.h"
#include "support/harness.h"

struct ExportCase {
    const char* name;    // canonical name of a made-up entry
    bool raw;
    const char* line;    // expected line, without the CRC and its "= "
};

TEST(CrcExport, YearStatusAndCutRules) {
    static const ExportCase cases[] = {
        // Bare year groups leave the name together with the blank before them.
        {"Tune (1987)", false, "Tune | 1987 | | \n"},
        {"Tune (Composer) (1987)", false, "Tune (Composer) | 1987 | | \n"},
        {"Tune (Composer) (1987-88)", false, "Tune (Composer) | 1987-88 | | \n"},
        {"Tune (1987) [a1]", false, "Tune [a1] | 1987 | | \n"},
        {"Tune (Composer) (19xx)", false, "Tune (Composer) | 19xx | | \n"},
        // Only the first "(19" is looked at: a year with a publisher stays.
        {"Tune (Composer) (1987 Soft)", false, "Tune (Composer) (1987 Soft) |  | | \n"},
        {"Tune (1987 Soft) (1990)", false, "Tune (1987 Soft) (1990) |  | | \n"},
        {"Tune (1987 Soft) (2001)", false, "Tune (1987 Soft) (2001) |  | | \n"},
        // Years 2000..2003 only as bare groups, searched in that order.
        {"Tune (2001)", false, "Tune | 2001 | | \n"},
        {"Tune (2001 Soft)", false, "Tune (2001 Soft) |  | | \n"},
        {"Tune (2003) (2000)", false, "Tune (2003) | 2000 | | \n"},
        {"Tune (2004)", false, "Tune (2004) |  | | \n"},
        // Groups cut short by the end of the name give no year.
        {"Tune (1987", false, "Tune (1987 |  | | \n"},
        {"Tune (19", false, "Tune (19 |  | | \n"},
        {"Tune (1987-8", false, "Tune (1987-8 |  | | \n"},
        // A group at the start has no blank before it; a group glued to the
        // text before it takes nothing of that text.
        {"(1987) Tune", false, " Tune | 1987 | | \n"},
        {"Tune(1987)", false, "Tune | 1987 | | \n"},
        // The name ends before "<".
        {"Tune <x> (1987)", false, "Tune  |  | | \n"},
        {"Tune (1987) <x>", false, "Tune  | 1987 | | \n"},
        // Bad dumps: the tag goes, with the blank before it.
        {"Tune (1987) [b1]", false, "Tune | 1987 | | Known Bad Dump\n"},
        {"Tune [b1] (Composer)", false, "Tune (Composer) |  | | Known Bad Dump\n"},
        {"Tune [b (Composer)", false, "Tune |  | | Known Bad Dump\n"},
        {"Tune [b1] {Good}", false, "Tune {Good} |  | | Known Bad Dump\n"},
        // Braces: the status, the name ends before "{" (its blank stays).
        {"Tune {Imperfect} (1987)", false, "Tune  | 1987 | | Imperfect\n"},
        {"Tune {Open", false, "Tune  |  | | Open\n"},
        // Raw: names whole apart from the "<" and "{" cuts, no years.
        {"Tune (Composer) (1987)", true, "Tune (Composer) (1987) |  | | \n"},
        {"Tune (1987) [b1] <x>", true, "Tune (1987) [b1]  |  | | Known Bad Dump\n"},
        {"Tune (1987) {Good}", true, "Tune (1987)  |  | | Good\n"},
    };
    for (const auto& c : cases) {
        std::string entry = std::string("0badf00d ") + c.name;
        EXPECT_EQ(format_export_line(entry.c_str(), c.raw), std::string("0badf00d= ") + c.line)
            << c.name << (c.raw ? " (raw)" : "");
    }
}

TEST(CrcExport, RealNamesNeedNoStatus) {
    for (int i = 0; i < CatalogueSize; i++) {
        std::string line = format_export_line(Catalogue[i], false);
        ASSERT_EQ(line.compare(0, 10, std::string(Catalogue[i], 8) + "= "), 0) << line;
        ASSERT_EQ(line.substr(line.size() - 6), " | | \n") << line;
        std::string raw = format_export_line(Catalogue[i], true);
        ASSERT_EQ(raw, std::string(Catalogue[i], 8) + "= " + catalogue_name(i) + " |  | | \n");
    }
}

TEST(CrcExport, ListGoesThroughTheMessageRoutine) {
    std::string expected =
        "# This MESS CRC file was generated from Lumo's Tidy databases (0.999.4 BETA)\n"
        "# Please keep this notice intact if editing this file\n"
        "# crc= Game Name | Year | Manufacturer | Emulation Status\n"
        "\n[PSID]\n";
    for (int i = 0; i < CatalogueSize; i++) expected += format_export_line(Catalogue[i], false);

    Options = RunOptions();
    testing::internal::CaptureStdout();
    export_emulator_crc_list();
    EXPECT_TRUE(testing::internal::GetCapturedStdout() == expected);

    Options.quiet = 1;
    testing::internal::CaptureStdout();
    export_emulator_crc_list();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Options = RunOptions();
}
