// The multipart joiner, alone and as identification calls it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "run/run_state.h"
#include "scan/identify.h"
#include "scan/multipart.h"
#include "scan_fixture.h"
#include "support/forge.h"
#include "support/harness.h"

using Multipart = ScanFixture;

// A part whose bytes are all `fill`.
static std::string part(size_t size, char fill) { return std::string(size, fill); }

TEST_F(Multipart, JoinsNumberedPartsIntoSmd) {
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

TEST_F(Multipart, JoinsLetteredPartsOnlyForSfNames) {
    scan_mode();
    std::string first = forge_tune(unknown_crc(11), 1024);
    put("SFTUNEA.078", first);
    put("SFTUNEB.078", part(1024, 'b'));
    put("SFTUNEC.078", part(2048, 'c'));
    put("XYTUNEA.078", first);
    put("XYTUNEB.078", part(1024, 'b'));
    load(first);
    EXPECT_EQ(join_multipart("SFTUNEA.078", 1024, TestBuffer), 4096u);
    EXPECT_EQ(read_file(dir + "/SFTUNE.smd"), first + part(1024, 'b') + part(2048, 'c'));
    load(first);
    EXPECT_EQ(join_multipart("XYTUNEA.078", 1024, TestBuffer), 1024u);
    EXPECT_EQ(read_file(dir + "/XYTUNE.smd"), "");
    console();
}

TEST_F(Multipart, CopierHeadersAndTrailersAreDropped) {
    // Part size modulo 1,024: 512 drops a leading header, any other rest
    // drops the tail, and a part of 512 bytes or less adds nothing.
    std::string first = forge_tune(unknown_crc(12), 1024);
    put("y.1", first);
    put("y.2", part(512, 'h') + part(1024, 'b'));
    put("y.3", part(1024, 'c') + part(100, 't'));
    put("y.4", part(512, 'z'));
    put("y.5", part(1024, 'e'));
    load(first);
    uint32_t total = join_multipart("y.1", 1024, TestBuffer);
    std::string joined = first + part(1024, 'b') + part(1024, 'c') + part(1024, 'e');
    EXPECT_EQ(total, joined.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TestBuffer.heap_block), total), joined);
    EXPECT_EQ(read_file(dir + "/y.smd"), joined);
    EXPECT_EQ(console(), "Scanning Multipart file y.2\nlen: 1536\nlen: 1124\nlen: 512\nlen: 1024\n");
}

TEST_F(Multipart, PartsLargerThanTheBufferGrowItKeepingTheFirstPart) {
    std::string first = forge_tune(unknown_crc(13), 2048);
    std::string big = part(300 * 1024, 'q');
    big[0] = 'A';
    big.back() = 'Z';
    put("z.1", first);
    put("z.2", big);
    put("z.3", big);
    load(first);
    ASSERT_LT(TestBuffer.requested_size + IMAGE_BUFFER_SLACK, first.size() + 2 * big.size());
    uint32_t total = join_multipart("z.1", 2048, TestBuffer);
    ASSERT_EQ(total, first.size() + 2 * big.size());
    EXPECT_GE(TestBuffer.requested_size, total);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TestBuffer.heap_block), total), first + big + big);
    EXPECT_EQ(read_file(dir + "/z.smd"), first + big + big);
    console();
}

TEST_F(Multipart, NoJoiningForArchiveMembersOrWithoutAMultipartName) {
    scan_mode();
    ExtensionList = ".1.sid";
    std::string first = forge_tune(unknown_crc(14), 1024);
    put("m.1", first);
    put("m.2", part(1024, 'b'));
    put("m.sid", first);
    load(first);
    identify_image(1024, "m.1", ".zip");
    load(first);
    identify_image(1024, "m.sid");
    EXPECT_EQ(read_file(dir + "/m.smd"), "");
    std::string line = "\"" + crc_text(unknown_crc(14)) + " m\",\n";
    EXPECT_EQ(console(), line + line);
}

TEST_F(Multipart, TheJoinNeverOverwritesAFileOfItsName) {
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

TEST_F(Multipart, AnOversizedPartEndsTheJoin) {
    // The joined image stays within 16 MiB: a part that would take it
    // further ends the join, and no later part is taken in its place.
    std::string first = forge_tune(unknown_crc(15), 1024);
    put("w.1", first);
    put("w.2", part(1024, 'b'));
    put("w.3", "");
    ASSERT_EQ(truncate((dir + "/w.3").c_str(), 17 << 20), 0);  // sparse
    put("w.4", part(1024, 'd'));
    load(first);
    EXPECT_EQ(join_multipart("w.1", 1024, TestBuffer), 2048u);
    EXPECT_LT(TestBuffer.requested_size, 16u << 20);
    EXPECT_EQ(read_file(dir + "/w.smd"), first + part(1024, 'b'));
    console();
}
