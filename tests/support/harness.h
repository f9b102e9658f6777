// End-to-end harness: runs the real TidyPSID binary in a fresh folder tree.
//
//   root/prog/TidyPSID   a copy of the program (its state file and
//                        configuration live beside it)
//   root/work/           the start folder of the run
//   root/home/           HOME of the run; no XDG_* variable is passed on, so
//                        the per-user folders are root/home/.local/state/TidyPSID
//                        and root/home/.config/TidyPSID unless a run sets them
//
// The program under test is the one this build made, unless TIDY_PROGRAM
// names another: the same program built with the sanitizers, or the Windows
// program, TidyPSID.exe, run through the command in TIDY_RUNNER
// (tests/wine-run), started by env_run.exe beside it so that its per-user
// folders are the run's own: %LOCALAPPDATA% is root/home/.local/state and
// %APPDATA% root/home/.config, so that its state folder is state_dir() as
// the Linux program's is. Its lists and its catalogue file end lines in
// "\r\n": the harness hands back its output, and what the tests read of
// the .txt and .cat files it wrote, with "\n" line ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;       // exit status, or -1 when killed by a signal
    bool timed_out = false;
    long peak_kib = -1;    // the program's peak resident memory
};

// How one run of the program is set up.
struct RunSetup {
    std::string input;           // standard input (closed at once when empty)
    double timeout_s = 120;      // a hung program is killed then (not a timing)
    std::string cwd;             // below work/, empty for work/ itself
    long kill_after_bytes = -1;  // SIGKILL once this much stdout was read
    bool as_nobody = false;      // run as an unprivileged user (when root)
    std::string tmpdir;          // TMPDIR for the run
    long file_size_limit = -1;   // largest file the program may write (ulimit -f), bytes
    // A command the program is run under (strace ...), its words first.
    std::vector<std::string> wrapper;
    // Environment variables set for the run (an empty value unsets one).
    std::map<std::string, std::string> env;
    // Once this much stdout was read, reading stops until the program is
    // held writing to the full pipe; while_stopped runs then, and the run
    // goes on (a run stopped part way for a change made under it).
    long stop_after_bytes = -1;
    std::function<void()> while_stopped;
};

// True when the program under test is the Windows program. Cases that only
// POSIX can stage (unprivileged users, FIFOs, file size limits, links that
// wine shows as their targets) skip then.
bool windows_program();

// True when the program under test reads archives through libarchive (RAR
// 2.9 to 5, 7z, ...); a build without it, the Windows program, says in its
// usage text what it leaves out.
bool program_reads_through_libarchive();

// True when the program under test is built with the sanitizers (this build
// is, or TIDY_PROGRAM_SANITIZED is set for a TIDY_PROGRAM that is): its
// memory then holds the sanitizers' shadow too, and memory bounds are not
// checked.
bool program_sanitized();

// A tool of the program's build (tidyarc): the one beside the Linux program
// under test, else this build's.
std::string tool_under_test(const std::string& name);

class TidyRun {
public:
    // Which program a run uses: the program under test, or the one this
    // build made (to compare the Windows program with it).
    enum class Program { UnderTest, ThisBuild };
    explicit TidyRun(Program which = Program::UnderTest);
    ~TidyRun();
    TidyRun(const TidyRun&) = delete;
    TidyRun& operator=(const TidyRun&) = delete;

    std::string root, prog_dir, work_dir, home_dir;
    // The per-user folder of the program's own files (state file, fallback
    // lists) under the default HOME of the run, for either program.
    std::string state_dir() const { return home_dir + "/.local/state/TidyPSID"; }
    bool windows = false;  // this run's program is the Windows program

    // A path as this run's program shows it on the console and in its logs:
    // as given here; for the Windows program with "\" in place of "/", and
    // an absolute path on the drive wine gives the root folder ("Z:\tmp\...").
    std::string shown(const std::string& path) const;

    // Files below work/ (relative path with "/"), made with their folders.
    void write(const std::string& rel, const std::string& bytes);
    // Files beside the program (TidyInfo.cfg, TidyPSID.db).
    void write_prog(const std::string& name, const std::string& bytes);
    void mkdir(const std::string& rel);

    // Runs the program with these words, in work/ (or work/<cwd>).
    RunResult run(const std::vector<std::string>& args, const std::string& input = "", double timeout_s = 120,
                  const std::string& cwd = "");
    RunResult run(const std::vector<std::string>& args, const RunSetup& setup);

    // Every file below work/ (not folders): relative path -> bytes (.txt
    // files with "\n" line ends).
    std::map<std::string, std::string> files() const;
    // The same with a short fingerprint of the bytes (size and two
    // checksums) in place of the bytes: for trees of thousands of files.
    std::map<std::string, std::string> fingerprints() const;
    bool exists(const std::string& rel) const;
    std::string read(const std::string& rel) const;
    std::string read_prog(const std::string& name) const;
    bool prog_exists(const std::string& name) const;
};

#ifndef _WIN32
// Runs the program in a child process of its own and returns the peak
// memory of that one run in KiB (-1 when it could not be measured); the
// run's status and output in *result.
long peak_kib_of_run(TidyRun& run, const std::vector<std::string>& args, const RunSetup& setup,
                     RunResult* result);
#endif

// Whole-file helpers for tests.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Lines of a text (without line ends).
std::vector<std::string> split_lines(const std::string& text);
// A fresh empty temporary folder (removed by the caller or left in /tmp).
std::string make_temp_folder(const std::string& tag);
void remove_tree(const std::string& path);

// A test that runs in a fresh temporary folder (dir), the current folder
// while it runs; the folder before it is current again after, and dir is
// removed.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_folder("in-folder");
        old = get_current_folder();
        ASSERT_TRUE(set_current_folder(program_path(dir)));
    }
    void TearDown() override {
        set_current_folder(old);
        remove_tree(dir);
    }
    std::string dir, old;
};

// Makes a folder unwritable, also for the superuser (mode 0555 and the
// immutable flag where the file system has it). False when it cannot be
// done here; tests then skip. unlock_folder undoes it.
bool lock_folder(const std::string& path);
void unlock_folder(const std::string& path);
