// A tune in a 7z archive of every coder and filter 7zz writes, end to end:
// found in the reading modes and filed in the rename modes, never called
// damaged (Deflate64 and ARM64 by our own reader).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archives/libarchive_reader.h"
#include "catalogue/catalogue.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The n-th catalogue entry whose name can be a file name as it stands.
int entry(int n) {
    for (int i = 0; i < CatalogueSize; i++) {
        const char* name = catalogue_name(i);
        if (strpbrk(name, "/\\:*?\"<>|") || name[strlen(name) - 1] == '.') continue;
        if (n-- == 0) return i;
    }
    return -1;
}

TEST(SevenZipE2E, ATuneInEveryCoderKindIsFoundInEveryMode) {
    if (!la_available()) GTEST_SKIP() << "this build reads no 7z";
    if (!have_program("7zz")) GTEST_SKIP() << "7zz not installed: skipped";
    const char* options[] = {"-m0=LZMA", "-m0=PPMd", "-m0=BZip2", "-m0=Deflate", "-mf=BCJ",  "-mf=BCJ2",
                             "-mf=ARM",  "-mf=ARMT", "-mf=PPC",   "-mf=SPARC",   "-mf=IA64", "-mf=Delta:4",
                             "-m0=Deflate64", "-mf=ARM64", "-m0=ARM -m1=Deflate"};
    const int kinds = sizeof options / sizeof options[0];
    const std::string dir = make_temp_folder("seven_zip_e2e");
    TidyRun t;
    for (int k = 0; k < kinds; k++) {
        write_file(dir + "/tune.sid", forge_tune(catalogue_crc(entry(40 + k)), 5000, k + 1));
        int status = 0;
        run_command("cd " + shell_quote(dir) + " && rm -f t.7z && 7zz a -bd -y " + options[k] + " t.7z tune.sid >/dev/null 2>&1",
                    &status);
        ASSERT_EQ(status, 0) << options[k];
        t.write("k" + std::to_string(k) + ".7z", read_file(dir + "/t.7z"));
    }
    remove_tree(dir);
    for (const char* mode : {"scan", "list", "rename"}) {
        SCOPED_TRACE(mode);
        RunResult r = t.run({mode});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(contains(r.err, "amaged")) << r.err;
        const std::string scan = std::string(mode) == "scan" ? t.read("PSIDScan.txt") : "";
        const std::string have = std::string(mode) == "list" ? t.read("PSIDHave.txt") : "";
        for (int k = 0; k < kinds; k++) {
            const std::string file = "k" + std::to_string(k) + ".7z";
            const bool refused = contains(r.err, "Unsupported member tune.sid in ./" + file) ||
                                 contains(r.err, "Unsupported member tune.sid in " + file);
            EXPECT_FALSE(refused) << options[k] << r.err;
            if (!scan.empty()) {
                EXPECT_TRUE(contains(scan, crc_text(catalogue_crc(entry(40 + k))))) << options[k];
            }
            if (!have.empty()) {
                EXPECT_TRUE(contains(have, catalogue_name(entry(40 + k)))) << options[k];
            }
            if (std::string(mode) == "rename") {
                EXPECT_TRUE(t.exists(std::string("PSIDRen/") + catalogue_name(entry(40 + k)) + ".7z")) << options[k];
            }
        }
    }
}

}  // namespace
