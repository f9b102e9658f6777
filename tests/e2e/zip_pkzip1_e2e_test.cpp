// Tunes in shrunk and imploded ZIP members (PKZIP 1.x, written by the test
// writer) through the whole program: identified in every mode, and a
// damaged one named once and left alone.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/catalogue.h"
#include "e2e/archive_e2e_support.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/pkzip1_writer.h"

namespace {

using namespace archive_e2e;

// A ZIP of one tune member packed by method (1 shrunk, 6 imploded with
// three trees and the 8 KiB window) and a stored text, named as DOS wrote
// names: in code page 437 ("FÜR_ELISE.SID").
std::string pkzip1_zip(int n, uint16_t method) {
    TuneSpec spec;
    spec.crc = catalogue_crc(entry(n));
    spec.size = 20000;
    spec.filler_period = 700;
    spec.seed = static_cast<uint32_t>(n + 1);
    ZipMemberSpec tune;
    tune.name = "F\x9aR_ELISE.SID";
    tune.data = forge_tune(spec);
    tune.method = method;
    tune.version_needed = 10;
    ImplodeWriterOptions o;
    o.large_window = true;
    o.literal_tree = true;
    tune.raw = method == 1 ? shrink(tune.data) : implode(tune.data, o);
    if (method == 6) tune.flags = implode_flags(o);
    ZipMemberSpec text;
    text.name = "README.TXT";
    text.data = "Spread by the board";
    text.method = 0;
    ZipSpec zip;
    zip.members = {tune, text};
    return build_zip(zip);
}

}  // namespace

TEST(ZipPkzip1E2E, ShrunkAndImplodedTunesAreIdentifiedInEveryMode) {
    const std::string shrunk = pkzip1_zip(0, 1), imploded = pkzip1_zip(1, 6);
    const std::string name0 = catalogue_name(entry(0)), name1 = catalogue_name(entry(1));
    for (const char* mode : {"scan", "list", "rename", "inplace", "move"}) {
        TidyRun t;
        t.write("shrunk.zip", shrunk);
        t.write("imploded.zip", imploded);
        RunResult r = t.run({mode});
        EXPECT_EQ(r.status, 0) << mode << r.err;
        EXPECT_FALSE(contains(r.err, "unsupported") || contains(r.err, "damaged")) << mode << r.err;
        const std::string m = mode;
        if (m == "scan") {
            const std::string scan = t.read("PSIDScan.txt");
            EXPECT_TRUE(contains(scan, crc_text(catalogue_crc(entry(0))) + " shrunk.zip/F\xc3\x9cR_ELISE\"")) << scan;
            EXPECT_TRUE(contains(scan, crc_text(catalogue_crc(entry(1))) + " imploded.zip/F\xc3\x9cR_ELISE\"")) << scan;
        } else if (m == "list") {
            const std::string have = t.read("PSIDHave.txt");
            EXPECT_TRUE(contains(have, name0) && contains(have, name1)) << have;
        } else if (m == "rename") {
            EXPECT_TRUE(t.read("PSIDRen/" + name0 + ".zip") == shrunk) << r.out;
            EXPECT_TRUE(t.read("PSIDRen/" + name1 + ".zip") == imploded) << r.out;
        } else if (m == "inplace") {
            EXPECT_TRUE(t.read(name0 + ".zip") == shrunk) << r.out;
            EXPECT_TRUE(t.read(name1 + ".zip") == imploded) << r.out;
        } else {
            EXPECT_TRUE(t.read("PSIDRen/shrunk.zip") == shrunk) << r.out;
            EXPECT_TRUE(t.read("PSIDRen/imploded.zip") == imploded) << r.out;
        }
    }
}

// A bit flipped inside the packed tune: one message naming the member and
// the damage, and the archive stays where it was.
TEST(ZipPkzip1E2E, DamagedShrunkTuneIsNamedAndLeftAlone) {
    std::string damaged = pkzip1_zip(2, 1);
    const size_t data = 30 + static_cast<unsigned char>(damaged[26]) + static_cast<unsigned char>(damaged[28]);
    damaged[data + 100] = static_cast<char>(damaged[data + 100] ^ 1);
    TidyRun t;
    t.write("damaged.zip", damaged);
    RunResult r = t.run({"rename"});
    EXPECT_TRUE(contains(r.err, " in damaged.zip (")) << r.err;
    EXPECT_TRUE(t.read("damaged.zip") == damaged);
}
