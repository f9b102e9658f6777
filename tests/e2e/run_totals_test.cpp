// The closing line of counts and the progress line of a run, end to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar29_writer.h"
#include "support/rar_writer.h"

namespace {

std::string summary(int looked_at, int identified, int filed, int duplicates, int unknown, int left, int errors) {
    return "Summary: " + std::to_string(looked_at) + " files looked at, " + std::to_string(identified) +
           " tunes identified, " + std::to_string(filed) + " filed, " + std::to_string(duplicates) +
           " duplicates, " + std::to_string(unknown) + " unknown, " + std::to_string(left) + " left in place, " +
           std::to_string(errors) + " errors, ";  // the tunes' statuses follow
}

// The whole line: the counts, then the tunes' statuses against the release.
// A forged tune of a release tune's CRC is that tune under another header.
std::string whole_summary(int looked_at, int identified, int filed, int duplicates, int unknown, int left, int errors) {
    return summary(looked_at, identified, filed, duplicates, unknown, left, errors) + "0 current, " +
           std::to_string(identified) + " outdated headers, 0 old rips, 0 withdrawn\n";
}

// Two known tunes (one of them twice in the start folder, once in a
// sub-folder), an unknown tune, a file that is no tune, one too short to be
// one, a link and a text file (not looked at).
void build_tree(TidyRun& run) {
    std::string k1 = forge_tune(catalogue_crc(0), 700);
    run.write("k1.sid", k1);
    run.write("k1copy.sid", k1);
    run.write("u1.sid", forge_tune(unknown_crc(1), 800));
    run.write("bad.sid", std::string(300, 'x'));
    run.write("short.sid", std::string(100, 'x'));
    run.write("notes.txt", "not a tune\n");
    run.write("Sub/k2.sid", forge_tune(catalogue_crc(1), 900, 2));
    if (!run.windows) {
        EXPECT_EQ(symlink("k1.sid", (run.work_dir + "/link.sid").c_str()), 0);
    }
}

}  // namespace

TEST(RunTotals, CountedAgainstAKnownTree) {
    // Looked at: k1, k1copy, u1, bad, short and the link (passed over),
    // Sub/k2 where sub-folders are walked.
    struct Case { std::vector<std::string> words; std::string want; } cases[] = {
        {{"scand"}, whole_summary(7, 3, 0, 0, 3, 0, 0)},
        {{"scan"}, whole_summary(6, 2, 0, 0, 3, 0, 0)},
        {{"listd"}, whole_summary(7, 3, 0, 1, 3, 0, 0)},  // a list run's duplicate: a copy beyond the first
        {{"rename"}, whole_summary(6, 2, 1, 1, 3, 0, 0)},
        {{"scand", "quiet"}, whole_summary(7, 3, 0, 0, 3, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        TidyRun run;
        if (run.windows) GTEST_SKIP() << "the tree holds a symbolic link";
        build_tree(run);
        RunResult r = run.run(c.words);
        EXPECT_EQ(r.status, 0);
        // The run's last line; under quiet its only line on standard output.
        ASSERT_GE(r.out.size(), c.want.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.want.size()), c.want);
        if (c.words.size() > 1) {
            EXPECT_EQ(r.out, c.want);
        }
    }
}

// A tune that cannot be opened is an error of the run, said by name, and
// the run could not do its whole job: exit status 1 on both systems. Here a
// file the user may not read; for the Windows program, names Windows cannot
// hold.
TEST(RunTotals, UnreadableFilesCountAsErrorsAndFailTheRun) {
    TidyRun run;
    run.write("k1.sid", forge_tune(catalogue_crc(0), 700));
    std::vector<std::string> unopened = {"locked.sid"};
    if (run.windows) unopened = {"a:b.sid", "what?.sid"};
    for (size_t i = 0; i < unopened.size(); i++) run.write(unopened[i], forge_tune(catalogue_crc(1 + i), 700));
    RunSetup setup;
    if (!run.windows) {
        ASSERT_EQ(chmod((run.work_dir + "/locked.sid").c_str(), 0), 0);
        setup.as_nobody = true;  // permissions hold
    }
    RunResult r = run.run({"scan"}, setup);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& name : unopened) EXPECT_NE(r.err.find("Cannot open " + name + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(summary(1 + static_cast<int>(unopened.size()), 1, 0, 0, 0, 0, static_cast<int>(unopened.size()))), std::string::npos) << r.out;
    // The same tree with every file readable: done.
    for (const std::string& name : unopened) remove_file(run.work_dir + "/" + name);
    EXPECT_EQ(run.run({"scan"}, setup).status, 0);
    // An archive that cannot be opened fails the run as well.
    if (!run.windows) {
        run.write("locked.zip", build_zip({{"in.sid", forge_tune(catalogue_crc(5), 700)}}));
        ASSERT_EQ(chmod((run.work_dir + "/locked.zip").c_str(), 0), 0);
        RunResult locked = run.run({"scan"}, setup);
        EXPECT_EQ(locked.status, 1);
        EXPECT_NE(locked.err.find("locked.zip"), std::string::npos) << locked.err;
    }
}

// Runs the program in work/ with standard error on a pseudo-terminal and
// standard output to a pipe nobody shows; returns what reached the terminal.
static std::string run_on_terminal(TidyRun& run, const std::vector<std::string>& words) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    std::string program = run.prog_dir + "/TidyPSID";
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(slave, 2);
        if (chdir(run.work_dir.c_str()) != 0) _exit(127);
        setenv("HOME", run.home_dir.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    std::string seen;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed its end
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
}

TEST(RunTotals, ProgressOnlyOnATerminalAndNotUnderQuiet) {
    TidyRun run;
    if (run.windows) GTEST_SKIP() << "a pseudo-terminal is POSIX";
    for (int i = 0; i < 20; i++) run.write("A/t" + std::to_string(i) + ".sid", forge_tune(unknown_crc(i), 500));
    run.write("k1.sid", forge_tune(catalogue_crc(0), 700));

    // Drawn in place (a carriage return, no line end of its own) and taken
    // off again before the run ends.
    std::string shown = run_on_terminal(run, {"scand"});
    size_t line = shown.find("\r1 folders, ");
    ASSERT_NE(line, std::string::npos) << shown;
    size_t last = shown.find(" tunes found", shown.find(" files done, ", line));
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_NE(shown.find("      \r", last), std::string::npos) << "the line was left on the terminal";

    EXPECT_EQ(run_on_terminal(run, {"scand", "quiet"}).find("files done"), std::string::npos);
    // Standard error to a pipe: nothing of it.
    RunResult r = run.run({"scand"});
    EXPECT_EQ(r.err.find("files done"), std::string::npos);
    EXPECT_EQ(r.out.find("files done"), std::string::npos);
}

// Archive members refused as damaged or beyond the limits, and an archive
// that cannot be read, are errors; an encrypted member is passed over. The
// run itself did its job: exit status 0.
TEST(RunTotals, ArchiveFailuresCountAsErrors) {
    const std::string tune = forge_tune(catalogue_crc(2), 2000, 3);
    ZipMemberSpec stored;
    stored.name = "t.sid";
    stored.data = tune;
    stored.method = 0;
    std::string damaged = build_zip_of({stored});
    damaged[30 + 5 + 1000] ^= 0x10;
    ZipMemberSpec secret = stored;
    secret.flags = 1;  // encrypted
    rarw::Archive model;  // a RAR 2.9 member asking for a 100 MiB PPMd model
    model.add(rar29_member("m.sid", std::string("\xA5\x63", 2) + std::string(8, '\0'), tune, false));
    for (const char* mode : {"scan", "rename"}) {
        SCOPED_TRACE(mode);
        TidyRun run;
        run.write("k0.sid", forge_tune(catalogue_crc(0), 700));
        run.write("damaged.zip", damaged);
        run.write("secret.zip", build_zip_of({secret}));
        run.write("model.rar", model.build().bytes);
        run.write("junk.rar", "not an archive at all");
        RunResult r = run.run({mode});
        EXPECT_EQ(r.status, 0);
        const std::string tail = ", 3 errors, ";
        EXPECT_NE(r.out.find(tail), std::string::npos) << r.out << r.err;
    }
}
