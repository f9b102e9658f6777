// The tidyarc command: listings and members written out byte for byte, and
// its errors on standard error with a failing exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <tuple>

#include "support/archive_fixtures.h"
#include "platform/platform.h"
#include "support/harness.h"
#include "support/pkzip1_writer.h"
#include "support/rar_writer.h"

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

#ifndef _WIN32
#include <sys/resource.h>
#include <fcntl.h>

namespace {

// Runs tidyarc with its output to out_path; the exit status and the run's
// own peak memory in KiB.
int tidyarc_peak(const std::string& dir, const std::vector<std::string>& args, const std::string& out_path,
                 long* peak_kib, std::string* err) {
    const std::string tool = tool_under_test("tidyarc");
    const std::string err_path = dir + "/err.txt";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errs = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || errs < 0 || dup2(out, 1) < 0 || dup2(errs, 2) < 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &raw, 0, &usage) != child) return -1;
    *peak_kib = usage.ru_maxrss;
    *err = read_file(err_path);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

// A member far larger than the tool's memory goes out as it is unpacked:
// whole, byte for byte, in a few MiB, by each kind of reader that streams.
TEST_F(Tidyarc, ALargeMemberIsWrittenOutInLittleMemory) {
    if (windows_program()) GTEST_SKIP() << "the peak memory is measured on Linux";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory is not the program's";
    // Made in a child process of its own: the runs' measure begins with
    // the memory of the process that starts them.
    const pid_t maker = fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        std::string data(48u << 20, '\0');
        std::mt19937 gen(7);
        for (size_t i = 0; i < data.size(); i += 64) data[i] = static_cast<char>(gen() & 0x0F);
        write_file(dir + "/big.bin", data);
        ZipSpec spec;
        ZipMemberSpec m;
        m.name = "big.bin";
        m.data = data;
        spec.members = {m};
        write_file(dir + "/deflated.zip", build_zip(spec));
        spec.members[0].method = 0;
        write_file(dir + "/stored.zip", build_zip(spec));
        write_file(dir + "/big.bin.gz", gzip_bytes(data));
        rarw::Archive stored_rar, lz_rar;
        stored_rar.add(rarw::stored("big.bin", data));
        write_file(dir + "/stored.rar", stored_rar.build().bytes);
        lz_rar.add(rarw::lz("big.bin", data));
        write_file(dir + "/lz.rar", lz_rar.build().bytes);
        // PKZIP 1.x: shrunk, reduced, imploded with the 8 KiB window.
        ImplodeWriterOptions large;
        large.large_window = true;
        ReduceOptions four;
        four.factor = 4;
        const std::tuple<const char*, uint16_t, uint16_t, std::string> pkzip1[] = {
            {"shrunk.zip", 1, 0, shrink(data)},
            {"reduced.zip", 5, 0, reduce(data, four)},
            {"imploded.zip", 6, implode_flags(large), implode(data, large)},
        };
        for (const auto& [file, method, flags, packed] : pkzip1) {
            spec.members[0].method = method;
            spec.members[0].flags = flags;
            spec.members[0].version_needed = 10;
            spec.members[0].raw = packed;
            write_file(dir + "/" + file, build_zip(spec));
        }
        _exit(0);
    }
    int made = -1;
    ASSERT_EQ(waitpid(maker, &made, 0), maker);
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);
    std::vector<std::string> archives = {"deflated.zip", "stored.zip",  "big.bin.gz",  "stored.rar",
                                         "lz.rar",       "shrunk.zip", "reduced.zip", "imploded.zip"};
    if (have_program("7zz") && run_command("cd " + shell_quote(dir) +
                                           " && 7zz a -bd -y -tzip -mm=Deflate64 -mx=1 deflate64.zip big.bin "
                                           ">/dev/null && echo made") == "made\n")
        archives.push_back("deflate64.zip");
    if (program_reads_through_libarchive() && have_program("tar") &&
        run_command("cd " + shell_quote(dir) + " && tar -cf big.tar big.bin && echo made") == "made\n")
        archives.push_back("big.tar");
    for (const std::string& archive : archives) {
        long peak = -1;
        std::string err;
        const std::string out = dir + "/out.bin";
        EXPECT_EQ(tidyarc_peak(dir, {"extract", archive, "big.bin"}, out, &peak, &err), 0) << archive << err;
        EXPECT_TRUE(read_file(out) == read_file(dir + "/big.bin")) << archive;
        EXPECT_GT(peak, 0) << archive;
        EXPECT_LT(peak, 16 * 1024) << archive;
        std::printf("%s: peak %ld KiB\n", archive.c_str(), peak);
    }
}

// A member whose check fails only at its end has been written out in part
// by then: the tool says so and fails.
TEST_F(Tidyarc, AMemberFailingItsCheckAfterItsBytesWentOutFails) {
    const std::string data = noise(300000);
    ZipSpec spec;
    ZipMemberSpec m;
    m.name = "m.bin";
    m.data = data;
    m.crc = crc32_of(data) ^ 1;
    spec.members = {m};
    write_file(dir + "/deflated.zip", build_zip(spec));
    spec.members[0].method = 0;
    write_file(dir + "/stored.zip", build_zip(spec));
    for (const char* archive : {"deflated.zip", "stored.zip"}) {
        ToolResult r = tidyarc(dir, std::string("extract ") + archive + " m.bin");
        EXPECT_EQ(r.status, 1) << archive;
        EXPECT_EQ(r.err.rfind(std::string("tidyarc: ") + archive + ": m.bin: Checking data: CRC-32 ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("(damaged); the output written is partial\n"), std::string::npos) << r.err;
        EXPECT_FALSE(r.out.empty()) << archive;
    }
}
#endif
