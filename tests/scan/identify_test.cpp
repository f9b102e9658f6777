// Identification: the name tests, the format test, the size gate, the scan
// log and its filters, and the multipart joiner.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/catalogue.h"
#include "scan/identify.h"
#include "scan_fixture.h"
#include "support/forge.h"

TEST(HasExtension, Table) {
    struct Case { const char* list; const char* name; bool want; } cases[] = {
        {".sid", "TUNE.SID", true},    {".sid", "x.Sid", true},       {".sid", "x.sidx", false},
        {".sid", "sid", false},        {".sid", ".sid", true},        {".sid", "", false},
        {".sid", "x.zip.sid", true},   {".zip", "x.zip.sid", false},  {".zip", "x.sid.zip", true},
        {".zip", "X.ZIP", true},       {".gz", "a.tar.GZ", true},     {".gz", "a.tgz", false},
        {".1.078", "x.1", true},       {".1.078", "SFTUNEA.078", true}, {".1.078", "x.11", false},
        {".1.078", "x.078x", false},   {".1.078", "x.01", false},     {".sid.prg", "a.PRG", true},
        {".sid.", "anything", true},   {".sid.", "", true},           {".", "x", true},
        {".mus.str", "a.sid", false},  {".sid", "x.s\xc9" "d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_extension(c.list, c.name), c.want) << c.list << " / " << c.name;
}

TEST(FileExtension, Table) {
    struct Case { const char* name; const char* want; } cases[] = {
        {"tune.sid", ".sid"}, {"a.b.sid", ".sid"}, {"tune.", "."}, {"noext", "."},
        {".sid", "."},        {"", "."},           {"..x", ".x"},  {"a.B.SID", ".SID"},
    };
    for (const auto& c : cases) EXPECT_STREQ(file_extension(c.name), c.want) << c.name;
    // The extension is the name's own tail, never a copy.
    const char* name = "a.b.sid";
    EXPECT_EQ(file_extension(name), name + 3);
}

TEST(HasTuneMagic, Table) {
    struct Case { const char* magic; unsigned char offset; uint32_t size; bool want; } cases[] = {
        {"PSID", 0x7C, 212, true},  {"PSID", 0x76, 212, true},   {"RSID", 0x7C, 212, true},
        {"RSID", 0x76, 212, false}, {"psid", 0x7C, 212, false},  {"rsid", 0x7C, 212, false},
        {"PSID", 0x7D, 212, false}, {"PSID", 0x00, 212, false},  {"PSIX", 0x7C, 212, false},
        {"PSID", 0x7C, 7, false},   {"PSID", 0x7C, 8, true},
    };
    for (const auto& c : cases) {
        unsigned char image[212] = {};
        memcpy(image, c.magic, 4);
        image[6] = 0x55;  // byte 6 is never looked at
        image[7] = c.offset;
        EXPECT_EQ(has_tune_magic(image, c.size), c.want) << c.magic << " " << int(c.offset) << " " << c.size;
    }
}

using Identify = ScanFixture;

TEST_F(Identify, SizeGateKeepsTwoHundredTwelveToSixtySixThousandFiveHundredFiftyNine) {
    scan_mode();
    struct Case { uint32_t size; bool accepted; } cases[] = {{211, false}, {212, true}, {66559, true}, {66560, false}};
    for (const auto& c : cases) {
        uint32_t crc = unknown_crc(c.size);
        load(forge_tune(crc, c.size));
        identify_image(c.size, "t.sid");
        std::string out = console();
        if (c.accepted)
            EXPECT_EQ(out, "\"" + crc_text(crc) + " t\",\n") << c.size;
        else
            EXPECT_EQ(out, "Unrecognized image size in t.sid\n") << c.size;
    }
    EXPECT_EQ(split_lines(scan_log()).size(), 2u);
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
        EXPECT_EQ(console(), want) << c.scan_new << c.deep;
        EXPECT_EQ(scan_log(), want) << c.scan_new << c.deep;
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
    Options.mode_list = 1;  // list mode reads but does not log
    Options.mode_rename = 1;
    load(forge_tune(unknown_crc(3), 400));
    identify_image(400, "x.sid");
    close_scan_log();
    EXPECT_EQ(read_file(dir + "/PSIDScan.txt"), "");
}

// --- multipart ---------------------------------------------------------------

// A part whose bytes are all `fill`.
static std::string part(size_t size, char fill) { return std::string(size, fill); }

TEST_F(Identify, JoinsNumberedPartsIntoSmd) {
    scan_mode();
    ExtensionList = ".1";
    std::string first = forge_tune(unknown_crc(10), 3072);
    put("x.1", first);
    put("x.2", part(2048, 'b'));
    put("x.3", part(1024, 'c'));
    put("x.5", part(1024, 'e'));  // after the gap: never reached
    load(first);
    identify_image(3072, "x.1");
    std::string joined = first + part(2048, 'b') + part(1024, 'c');
    EXPECT_EQ(read_file(dir + "/x.smd"), joined);
    EXPECT_EQ(console(), "Scanning Multipart file x.2\nlen: 2048\nlen: 1024\n\"" + crc_text(tune_crc_of(joined)) +
                             " x\",\n");
    EXPECT_EQ(split_lines(scan_log()).size(), 1u);
}

TEST_F(Identify, JoinsLetteredPartsOnlyForSfNames) {
    scan_mode();
    std::string first = forge_tune(unknown_crc(11), 1024);
    put("SFTUNEA.078", first);
    put("SFTUNEB.078", part(1024, 'b'));
    put("SFTUNEC.078", part(2048, 'c'));
    put("XYTUNEA.078", first);
    put("XYTUNEB.078", part(1024, 'b'));
    load(first);
    EXPECT_EQ(join_multipart("SFTUNEA.078", 1024), 4096u);
    EXPECT_EQ(read_file(dir + "/SFTUNE.smd"), first + part(1024, 'b') + part(2048, 'c'));
    load(first);
    EXPECT_EQ(join_multipart("XYTUNEA.078", 1024), 1024u);
    EXPECT_EQ(read_file(dir + "/XYTUNE.smd"), "");
    console();
}

TEST_F(Identify, CopierHeadersAndTrailersAreDropped) {
    // Part size modulo 1,024: 512 drops a leading header, any other rest
    // drops the tail, and a part of 512 bytes or less adds nothing.
    std::string first = forge_tune(unknown_crc(12), 1024);
    put("y.1", first);
    put("y.2", part(512, 'h') + part(1024, 'b'));
    put("y.3", part(1024, 'c') + part(100, 't'));
    put("y.4", part(512, 'z'));
    put("y.5", part(1024, 'e'));
    load(first);
    uint32_t total = join_multipart("y.1", 1024);
    std::string joined = first + part(1024, 'b') + part(1024, 'c') + part(1024, 'e');
    EXPECT_EQ(total, joined.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ImageBuffer.heap_block), total), joined);
    EXPECT_EQ(read_file(dir + "/y.smd"), joined);
    EXPECT_EQ(console(), "Scanning Multipart file y.2\nlen: 1536\nlen: 1124\nlen: 512\nlen: 1024\n");
}

TEST_F(Identify, PartsLargerThanTheBufferGrowItKeepingTheFirstPart) {
    std::string first = forge_tune(unknown_crc(13), 2048);
    std::string big = part(300 * 1024, 'q');
    big[0] = 'A';
    big.back() = 'Z';
    put("z.1", first);
    put("z.2", big);
    put("z.3", big);
    load(first);
    ASSERT_LT(ImageBuffer.requested_size + IMAGE_BUFFER_SLACK, first.size() + 2 * big.size());
    uint32_t total = join_multipart("z.1", 2048);
    ASSERT_EQ(total, first.size() + 2 * big.size());
    EXPECT_GE(ImageBuffer.requested_size, total);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ImageBuffer.heap_block), total), first + big + big);
    EXPECT_EQ(read_file(dir + "/z.smd"), first + big + big);
    console();
}

TEST_F(Identify, NoJoiningForArchiveMembersOrWithoutAMultipartName) {
    scan_mode();
    ExtensionList = ".1.sid";
    std::string first = forge_tune(unknown_crc(14), 1024);
    put("m.1", first);
    put("m.2", part(1024, 'b'));
    put("m.sid", first);
    ImageFromArchive = true;
    load(first);
    identify_image(1024, "m.1");
    ImageFromArchive = false;
    load(first);
    identify_image(1024, "m.sid");
    EXPECT_EQ(read_file(dir + "/m.smd"), "");
    std::string line = "\"" + crc_text(unknown_crc(14)) + " m\",\n";
    EXPECT_EQ(console(), line + line);
}

TEST_F(Identify, TheJoinNeverOverwritesAFileOfItsName) {
    // A whole copy kept beside damaged parts, and a link to a file elsewhere:
    // both stay as they are, and the join is identified all the same.
    scan_mode();
    ExtensionList = ".1";
    const std::string first = forge_tune(unknown_crc(16), 1024);
    const std::string kept = forge_tune(unknown_crc(17), 2048);
    const std::string elsewhere = dir + "/elsewhere.bin";
    put("v.1", first);
    put("v.2", part(1024, 'b'));
    put("v.smd", kept);
    put("u.1", first);
    put("u.2", part(1024, 'b'));
    put("elsewhere.bin", kept);
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/u.smd").c_str()), 0);
    for (const char* name : {"v.1", "u.1"}) {
        load(first);
        identify_image(1024, name);
    }
    EXPECT_EQ(read_file(dir + "/v.smd"), kept);
    EXPECT_EQ(read_file(elsewhere), kept);
    const std::string crc = crc_text(tune_crc_of(first + part(1024, 'b')));
    EXPECT_EQ(scan_log(), "\"" + crc + " v\",\n\"" + crc + " u\",\n");
    console();
}

TEST_F(Identify, AnOversizedPartEndsTheJoin) {
    // The joined image stays within 16 MiB: a part that would take it
    // further ends the join, and no later part is taken in its place.
    std::string first = forge_tune(unknown_crc(15), 1024);
    put("w.1", first);
    put("w.2", part(1024, 'b'));
    put("w.3", "");
    ASSERT_EQ(truncate((dir + "/w.3").c_str(), 17 << 20), 0);  // sparse
    put("w.4", part(1024, 'd'));
    load(first);
    EXPECT_EQ(join_multipart("w.1", 1024), 2048u);
    EXPECT_LT(ImageBuffer.requested_size, 16u << 20);
    EXPECT_EQ(read_file(dir + "/w.smd"), first + part(1024, 'b'));
    console();
}
