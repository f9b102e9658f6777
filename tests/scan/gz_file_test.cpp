// gzip files: the identification bytes, the trailer's size limit, and
// content that must come out whole and checked before it is identified.
#include <gtest/gtest.h>

#include "archives/gz_reader.h"
#include "run/run_state.h"
#include "scan/archive_members.h"
#include "scan_fixture.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"

namespace {

// The gzip file with its ISIZE (or CRC) field replaced.
std::string with_trailer_field(std::string gz, size_t from_end, uint32_t value) {
    for (int i = 0; i < 4; i++) gz[gz.size() - from_end + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return gz;
}

}  // namespace

using GzFile = ScanFixture;

TEST_F(GzFile, FixturesReadBackByZlib) {
    for (size_t n : {0u, 300u, 65535u, 65536u}) {
        std::string content = forge_tune(unknown_crc(static_cast<uint32_t>(n)), n < 212 ? 212 : n);
        put("t.gz", gzip_bytes(content));
        EXPECT_TRUE(gunzip_file(dir + "/t.gz") == content);
        GzReader gz;
        ASSERT_EQ(gz_open(gz, "t.gz"), ArchiveStatus::Ok);
        EXPECT_EQ(gz.isize, content.size());
        EXPECT_EQ(gz.crc, crc32_of(content));
    }
}

TEST_F(GzFile, ContentUpTo65535BytesIsIdentifiedInEveryMode) {
    const std::string tune = forge_tune(unknown_crc(1), 65535);
    const std::string line = "\"" + crc_text(unknown_crc(1)) + " tune.gz/tune\",\n";
    ExtensionList = ".prg";  // a gzip file is read whatever the list holds
    scan_mode();
    put("tune.gz", gzip_bytes(tune));
    scan_gz_file("tune.gz");
    EXPECT_EQ(console(), line);

    // Rename mode: identified too (an unknown tune is left where it is).
    Options = RunOptions();
    Options.mode = Mode::Rename;
    put("text.gz", gzip_bytes(std::string(400, 't')));
    scan_gz_file("text.gz");
    EXPECT_EQ(console(), "NOT in Commodore 64 PSID Music Format --> text.gz\n");
}

TEST_F(GzFile, BadFiles) {
    const std::string DAMAGED = "damaged";
    scan_mode();
    const std::string tune = forge_tune(unknown_crc(2), 3000);
    const std::string good = gzip_bytes(tune);
    std::string second_bad = good;
    second_bad[1] = '\x8C';
    struct Case { const char* what; std::string bytes; std::string want; } cases[] = {
        {"65,536 bytes of content", gzip_bytes(forge_tune(unknown_crc(3), 65536)), ""},
        {"ISIZE far too large", with_trailer_field(good, 4, 0xFFFFFFF0u), ""},
        {"bad second magic byte", second_bad, "x.gz is not a GZ file\n"},
        {"first magic byte only", "\x1F", "x.gz is not a GZ file\n"},
        {"only the magic", "\x1F\x8B", "x.gz is not a GZ file\n"},
        {"empty", "", "x.gz is not a GZ file\n"},
        {"ISIZE larger than the content", with_trailer_field(good, 4, 3001), DAMAGED},
        {"ISIZE smaller than the content", with_trailer_field(good, 4, 2999), DAMAGED},
        {"CRC wrong", with_trailer_field(good, 8, crc32_of(tune) ^ 1), DAMAGED},
        {"cut short", good.substr(0, good.size() / 2) + good.substr(good.size() - 8),
         DAMAGED},
        {"deflate data corrupt", good.substr(0, 10) + std::string(200, '\xff') + good.substr(good.size() - 8),
         DAMAGED},
        {"no content", gzip_bytes(""), DAMAGED},
    };
    for (const auto& c : cases) {
        put("x.gz", c.bytes);
        scan_gz_file("x.gz");
        // A damaged content is one message naming the file, its member and the damage.
        if (c.want == DAMAGED)
            EXPECT_EQ(console().rfind("Damaged member x in x.gz (", 0), 0u) << c.what << ": " << console();
        else
            EXPECT_EQ(console(), c.want) << c.what;
    }
    uint64_t size = 0;
    EXPECT_FALSE(file_size(dir + "/PSIDScan.txt", &size));
}

TEST_F(GzFile, MissingFileIsPassedOverSilently) {
    scan_mode();
    scan_gz_file("absent.gz");
    EXPECT_EQ(console(), "");
}
