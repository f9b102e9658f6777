// The tidyarc command: listings and members written out byte for byte, and
// its errors on standard error with a failing exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "support/archive_fixtures.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

// The tool under test, as a shell command: for the Windows program, the
// Windows tool beside it run through the same runner, in a UTF-8 locale so
// that the runner hands it the arguments' characters.
std::string tool_command() {
    if (!windows_program()) return shell_quote(tool_under_test("tidyarc"));
    const std::string program = std::getenv("TIDY_PROGRAM");
    const char* runner = std::getenv("TIDY_RUNNER");
    return std::string("LC_ALL=C.UTF-8 ") + (runner ? runner : "") + " " +
           shell_quote(program.substr(0, program.find_last_of('/') + 1) + "tidyarc.exe");
}
const std::string Tool = tool_command();

// A member name as the tool shows it: with the system's separator.
std::string shown(std::string name) {
    if (windows_program()) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

struct ToolResult {
    std::string out, err;
    int status = -1;
};

ToolResult tidyarc(const std::string& dir, const std::string& args) {
    ToolResult r;
    int raw = 0;
    r.out = run_command("cd " + shell_quote(dir) + " && " + Tool + " " + args + " 2>err.txt", &raw);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(dir + "/err.txt");
    // Messages in the tests' line ends; standard output stays as written.
    if (windows_program())
        for (size_t at; (at = r.err.find("\r\n")) != std::string::npos;) r.err.erase(at, 1);
    return r;
}

std::string noise(size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

class Tidyarc : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = make_temp_folder("tidyarc"); }
    void TearDown() override { remove_tree(dir); }
};

}  // namespace

TEST_F(Tidyarc, ListsAndExtractsZipMembers) {
    ZipSpec spec;
    ZipMemberSpec a;
    a.name = "a.sid";
    a.data = std::string(5000, 'a');
    ZipMemberSpec b;
    b.name = "sub/b.bin";
    b.data = noise(100000);
    b.method = 0;
    spec.members = {a, b};
    write_file(dir + "/x.zip", build_zip(spec));

    ToolResult list = tidyarc(dir, "list x.zip");
    EXPECT_EQ(list.status, 0) << list.err;
    auto lines = split_lines(list.out);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    char want[128];
    snprintf(want, sizeof want, "%10u %10zu %08x %-9s %s", 5000u, deflate_raw(a.data).size(), crc32_of(a.data),
             "deflated", "a.sid");
    EXPECT_EQ(lines[1], want);
    snprintf(want, sizeof want, "%10u %10u %08x %-9s %s", 100000u, 100000u, crc32_of(b.data), "stored",
             shown("sub/b.bin").c_str());
    EXPECT_EQ(lines[2], want);

    for (const ZipMemberSpec& m : spec.members) {
        ToolResult got = tidyarc(dir, "extract x.zip " + m.name);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_TRUE(got.out == m.data) << m.name;
        if (have_program("unzip")) {
            EXPECT_TRUE(unzip_member(dir + "/x.zip", m.name) == got.out);
        }
    }
}

TEST_F(Tidyarc, ListsAndExtractsGzipContent) {
    const std::string content = noise(70000);
    write_file(dir + "/tune.sid.gz", gzip_bytes(content));
    ToolResult list = tidyarc(dir, "list tune.sid.gz");
    EXPECT_EQ(list.status, 0) << list.err;
    auto lines = split_lines(list.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("     70000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" tune.sid"), std::string::npos) << lines[1];
    ToolResult got = tidyarc(dir, "extract tune.sid.gz tune.sid");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out == content);
    EXPECT_TRUE(got.out == gunzip_file(dir + "/tune.sid.gz"));
}

TEST_F(Tidyarc, ErrorsGoToStandardErrorWithAFailingStatus) {
    write_file(dir + "/bad.zip", "0123456789");
    write_file(dir + "/ok.zip", build_zip(std::vector<std::pair<std::string, std::string>>{{"a.sid", "x"}}));
    std::string gz = gzip_bytes(std::string(3000, 'g'));
    gz[gz.size() - 4] ^= 1;  // ISIZE that lies
    write_file(dir + "/lie.gz", gz);
    write_file(dir + "/not.gz", "plain text");
    struct Case { std::string args; int status; std::string err; } cases[] = {
        {"", 2, "Usage: tidyarc list ARCHIVE\n"},
        {"list", 2, "Usage: tidyarc list ARCHIVE\n"},
        {"list x.rar5", 2, "tidyarc: x.rar5: not a .zip, .rar, .gz, .7z, tar, .lha, .lzh, .lzs or .pma file\n"},
        {"list bad.zip", 1, "tidyarc: bad.zip: Reading ECD (not an archive of its kind)\n"},
        {"extract ok.zip b.sid", 1, "tidyarc: ok.zip: no member named b.sid\n"},
        {"list not.gz", 1, "tidyarc: not.gz: Reading identification and trailer (not an archive of its kind)\n"},
        {"extract lie.gz lie", 1, "tidyarc: lie.gz: lie: "},
        {"list absent.zip", 1, "tidyarc: absent.zip: no such file\n"},
        {"list link.zip", 1, "tidyarc: link.zip: is a symbolic link\n"},
        {"list pipe.7z", 1, "tidyarc: pipe.7z: is not a regular file\n"},
    };
    ASSERT_EQ(symlink("ok.zip", (dir + "/link.zip").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.7z").c_str(), 0600), 0);
    for (const auto& c : cases) {
        // wine shows a link as its target and has no FIFOs.
        if (windows_program() && (c.args == "list link.zip" || c.args == "list pipe.7z")) continue;
        ToolResult r = tidyarc(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << c.args << ": " << r.err;
        if (c.args.rfind("extract lie", 0) != 0) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
    // It writes nothing of its own where it runs.
    EXPECT_FALSE(name_exists(dir + "/Tidy_ZIP.txt"));
}

// Members named in Cyrillic and Japanese (a ZIP with UTF-8 names) are listed
// by those names and taken out by them, with either separator, byte for
// byte: line ends and an end-of-file byte in the member pass unchanged.
TEST_F(Tidyarc, ExtractsMembersNamedInAnyScriptByteForByte) {
    const std::string text = std::string("line\r\nnext\nlast\r\x1A\r\n", 18) + noise(3000) + "\r\n";
    ZipSpec spec;
    for (const char* name : {"Мелодии/тема.sid", "曲/テーマ.sid"}) {
        ZipMemberSpec m;
        m.name = name;
        m.data = std::string(name) + text;
        m.flags = 0x0800;  // the name is UTF-8
        m.method = spec.members.empty() ? 0 : 8;
        spec.members.push_back(m);
    }
    write_file(dir + "/tunes.zip", build_zip(spec));
    ToolResult list = tidyarc(dir, "list tunes.zip");
    EXPECT_EQ(list.status, 0) << list.err;
    const auto lines = split_lines(list.out);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    for (size_t i = 0; i < 2; i++) {
        const std::string name = shown(spec.members[i].name);
        EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - name.size()), name) << lines[i + 1];
        std::string backslashed = spec.members[i].name;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        for (const std::string& asked : {spec.members[i].name, backslashed}) {
            ToolResult got = tidyarc(dir, "extract tunes.zip " + shell_quote(asked));
            EXPECT_EQ(got.status, 0) << asked << ": " << got.err;
            EXPECT_TRUE(got.out == spec.members[i].data) << asked << ": " << got.out.size() << " bytes";
        }
    }
}
