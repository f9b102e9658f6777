// Tunes in ZIPs under names in the code pages of DOS and Windows, with no
// word of the page in the archive: identified in every mode, and named as
// they were written in tidyarc's listing and in the run's messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "archives/libarchive_reader.h"
#include "archives/name_code_page.h"
#include "catalogue/catalogue.h"
#include "e2e/archive_e2e_support.h"
#include "support/archive_fixtures.h"
#include "support/code_page_text.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/tool_archives.h"

namespace {

using archive_e2e::contains;
using archive_e2e::entry;

std::string known_tune(int n) {
    TuneSpec spec;
    spec.crc = catalogue_crc(entry(n));
    spec.size = 6000;
    spec.seed = static_cast<uint32_t>(n + 11);
    return forge_tune(spec);
}

// A ZIP of one member named in the page by a DOS or Windows archiver.
std::string zip_named(unsigned page, uint8_t host, const std::string& name, const std::string& data, uint16_t flags = 0) {
    ZipMemberSpec m;
    m.name = in_code_page(page, name);
    m.data = data;
    m.made_by_host = host;
    m.flags = flags;
    ZipSpec zip;
    zip.members = {m};
    return build_zip(zip);
}

const std::vector<std::vector<std::string>> kModes = {{"scan"},   {"scand"}, {"list"},    {"listd"},
                                                      {"rename"}, {"move"},  {"inplace"}, {"rename", "dirs"}};

std::string words(const std::vector<std::string>& w) {
    std::string text;
    for (const std::string& s : w) text += (text.empty() ? "" : " ") + s;
    return text;
}

// tidyarc's output and errors, run in the folder (the Windows tool through
// the same runner as the program, in a UTF-8 locale).
std::string tidyarc(const std::string& folder, const std::string& args) {
    std::string command = shell_quote(tool_under_test("tidyarc"));
    if (windows_program()) {
        const std::string program = std::getenv("TIDY_PROGRAM");
        const char* runner = std::getenv("TIDY_RUNNER");
        command = std::string("LC_ALL=C.UTF-8 ") + (runner ? runner : "") + " " +
                  shell_quote(program.substr(0, program.find_last_of('/') + 1) + "tidyarc.exe");
    }
    std::string out = run_command("cd " + shell_quote(folder) + " && " + command + " " + args + " 2>&1");
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    return out;
}

}  // namespace

TEST(ZipCodePageE2E, TunesUnderNamesOfEachCodePageAreIdentifiedInEveryModeAndNamedRight) {
    const std::string latin = zip_named(CODE_PAGE_LATIN_DOS, 0, "MUSIK\\São Paulo.sid", known_tune(80));
    const std::string cyrillic = zip_named(CODE_PAGE_CYRILLIC_DOS, 11, "Калинка.sid", known_tune(81));
    const std::string japanese = zip_named(CODE_PAGE_JAPANESE, 14, "東方\\魔理沙.sid", known_tune(82));
    for (const auto& mode : kModes) {
        SCOPED_TRACE(words(mode));
        TidyRun t;
        t.write("latin.zip", latin);
        t.write("cyrillic.zip", cyrillic);
        t.write("japanese.zip", japanese);
        RunResult r = t.run(mode);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "3 files looked at, 3 tunes identified")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    TidyRun t;
    t.write("latin.zip", latin);
    t.write("cyrillic.zip", cyrillic);
    t.write("japanese.zip", japanese);
    const std::string sep = windows_program() ? "\\" : "/";
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list latin.zip"), " MUSIK" + sep + "São Paulo.sid\n"));
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list cyrillic.zip"), " Калинка.sid\n"));
    EXPECT_TRUE(contains(tidyarc(t.work_dir, "list japanese.zip"), " 東方" + sep + "魔理沙.sid\n"));
    // A member the run passes over is named in its message as written.
    t.write("locked.zip", zip_named(CODE_PAGE_CYRILLIC_DOS, 0, "Коробейники.sid", known_tune(83), 1));
    RunResult r = t.run({"scan"});
    EXPECT_TRUE(contains(r.err, "Encrypted member Коробейники.sid in locked.zip, passed over")) << r.err;
}

// A ZIP64 archive goes to the other reader; its undeclared names are still
// read from the stored bytes, in the page of all of them, on every system.
TEST(ZipCodePageE2E, Zip64NamesAreReadInTheirCodePage) {
    const ToolArchiveKind* zip64 = nullptr;
    for (const ToolArchiveKind& k : tool_archive_kinds())
        if (std::string(k.label) == "Zip64") zip64 = &k;
    ASSERT_TRUE(zip64);
    if (!la_available()) GTEST_SKIP() << "this build reads no ZIP64";
    if (!have_program(zip64->program)) GTEST_SKIP() << zip64->program << " not installed: skipped";
    const std::string zip = make_tool_archive(*zip64, {{in_code_page(CODE_PAGE_CYRILLIC_DOS, "тест.sid"), known_tune(84)},
                                                       {in_code_page(CODE_PAGE_CYRILLIC_DOS, "Калинка.sid"), known_tune(85)}});
    ASSERT_FALSE(zip.empty());
    TidyRun t;
    t.write("zip64.zip", zip);
    const std::string listed = tidyarc(t.work_dir, "list zip64.zip");
    EXPECT_TRUE(contains(listed, " тест.sid\n")) << listed;
    EXPECT_TRUE(contains(listed, " Калинка.sid\n")) << listed;
}
