// What a header says against what the release's header says, field by
// field, as a deep scan and PSIDOld.txt tell it.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/status_text.h"
#include "support/forge.h"

namespace {

// A version 2 header image (125 bytes) with the flags and SID addresses given.
std::string header(unsigned flags, unsigned char second = 0, unsigned char third = 0, const char* author = "A") {
    TuneSpec spec;
    spec.crc = 0x12345678;
    spec.author = author;
    std::string h = forge_tune(spec).substr(0, 125);
    h[118] = static_cast<char>(flags >> 8);
    h[119] = static_cast<char>(flags);
    h[122] = static_cast<char>(second);
    h[123] = static_cast<char>(third);
    return h;
}

TEST(HeaderTruth, NamesEachFieldThatDiffersWithBothValues) {
    struct Case {
        std::string own, release, said;
    } cases[] = {
        {header(0), header(0), ""},
        {header(1u << 2), header(2u << 2), "clock PAL (release 74: NTSC)"},
        {header(0), header(3u << 2), "clock unknown (release 74: PAL and NTSC)"},
        {header(1u << 4), header(2u << 4), "SID model 6581 (release 74: 8580)"},
        {header(0), header(2u << 6, 0x42), "2nd SID model unknown (release 74: 8580), 2nd SID address none (release 74: $D420)"},
        {header(1u << 8, 0x42, 0x50), header(3u << 8, 0x42, 0x5e),
         "3rd SID model 6581 (release 74: 6581 and 8580), 3rd SID address $D500 (release 74: $D5E0)"},
        {header(1u << 1), header(0), "BASIC flag set (release 74: clear)"},
        {header(0, 0, 0, "Rob Hubard"), header(0, 0, 0, "Rob Hubbard"), "author \"Rob Hubard\" (release 74: \"Rob Hubbard\")"},
        {header(0, 0, 0, "J\xf6rg"), header(0, 0, 0, "Joerg"), "author \"J\xc3\xb6rg\" (release 74: \"Joerg\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(header_truth(c.own, c.release, 74), c.said);

    // A version 1 header has no flags: its clock and models are unknown.
    std::string v1 = header(1u << 2 | 1u << 4);
    v1[5] = 1;
    EXPECT_EQ(header_truth(v1, header(1u << 2 | 1u << 4), 74),
              "version PSID v1 (release 74: PSID v2), clock unknown (release 74: PAL), SID model unknown (release 74: 6581)");
    EXPECT_EQ(header_truth("PSID", header(0), 74), "");  // too short to tell
}

TEST(HeaderTruth, FieldNamesAndStatusWords) {
    EXPECT_EQ(header_field_names(FieldAuthor | FieldClock | FieldModel1), "author, clock, SID model");
    EXPECT_EQ(header_field_names(0), "");
    EXPECT_STREQ(status_word(HistoryStatus::OldRip), "old rip");
    EXPECT_STREQ(status_word(HistoryStatus::Unknown), "unknown");
    HistoryVerdict gone;
    gone.status = HistoryStatus::Withdrawn;
    gone.update_first = gone.update_last = 50;
    gone.reason = "PLAYSID SPECIFIC SIDS ELIMINATED";
    EXPECT_EQ(status_line(gone, header(0), 74), "withdrawn in update 50 (PLAYSID SPECIFIC SIDS ELIMINATED)");
    gone.update_first = 41;
    gone.update_last = 42;
    gone.reason.clear();
    EXPECT_EQ(status_line(gone, header(0), 74), "withdrawn in one of the updates 41 to 42");
}

}  // namespace
