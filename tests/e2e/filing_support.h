// Helpers of the end-to-end filing tests: trees of forged tunes, the
// "nothing is ever lost" check, and a way to run the program that can stop
// it part way (SIGKILL) or run it as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "driver/run_options.h"
#include "naming/target_name.h"
#include "support/forge.h"
#include "support/harness.h"

namespace filing {

// A tune file of catalogue entry `entry` (or of an unknown CRC when entry
// is negative: unknown_crc(-entry)), its bytes unique through `id`.
inline std::string tune(int entry, int id, size_t size = 300) {
    TuneSpec spec;
    spec.crc = entry >= 0 ? catalogue_crc(entry) : unknown_crc(static_cast<uint32_t>(-entry));
    spec.size = size;
    spec.title = "file " + std::to_string(id);
    spec.seed = static_cast<uint32_t>(id) + 1;
    return forge_tune(spec);
}

// Bytes that are no tune at all, unique through id.
inline std::string not_a_tune(int id) { return "plain text " + std::to_string(id) + std::string(300, '.'); }

// The target file name of an entry under the options given to the program.
inline std::string target_of(int entry, const std::vector<std::string>& words, const std::string& ext = ".sid") {
    RunOptions saved = Options;
    Options = RunOptions();
    for (const auto& w : words) {
        if (w == "force63") Options.force63 = 1, Options.forcexbox = 0;
        if (w == "forcexbox") Options.forcexbox = 1, Options.force63 = 0;
        if (w == "nosep") Options.replace_spaces = Options.nosep = 1;
        if (w.size() == 4 && w.compare(0, 3, "sep") == 0) Options.replace_spaces = 1, Options.separator = w[3];
    }
    std::string stem = catalogue_name(entry);
    build_target_name(stem);
    Options = saved;
    return stem + ext;
}

// The program's own output files in the start folder.
inline bool is_output_file(const std::string& rel) {
    static const std::set<std::string> names = {"PSIDHave.txt", "PSIDMiss.txt", "PSIDDupesG.txt", "PSIDDupesL.txt",
                                                "PSIDLog.txt",  "PSIDScan.txt", "PSIDMsgs.txt",   "Tidy_ZIP.txt",
                                                "Tidy_RAR.txt"};
    return names.count(rel) != 0;
}

// Every file that existed before exists exactly once afterwards, under its
// old or a new name, with its bytes unchanged; nothing else appeared but
// the program's own lists. Files with the same bytes are counted together.
inline void expect_nothing_lost(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after, const std::string& what) {
    std::map<std::string, std::pair<int, std::string>> want;  // bytes -> count before, one path
    for (const auto& f : before) {
        auto& w = want[f.second];
        w.first++;
        w.second = f.first;
    }
    std::map<std::string, int> seen;
    for (const auto& f : after) {
        if (want.count(f.second))
            seen[f.second]++;
        else
            EXPECT_TRUE(is_output_file(f.first)) << what << ": unexpected file " << f.first;
    }
    int reported = 0;
    for (const auto& w : want) {
        int now = seen.count(w.first) ? seen[w.first] : 0;
        if (now != w.second.first && reported++ < 5)
            ADD_FAILURE() << what << ": " << w.second.second << " was there " << w.second.first << " time(s), now "
                          << now;
    }
}

// Files of the map whose path holds the text.
inline int count_paths(const std::map<std::string, std::string>& files, const std::string& text) {
    int n = 0;
    for (const auto& f : files)
        if (f.first.find(text) != std::string::npos) n++;
    return n;
}

struct SpawnOptions {
    std::string cwd;                // below work/, empty for work/ itself
    long kill_after_bytes = -1;     // SIGKILL once this much stdout was read
    bool as_nobody = false;         // run as an unprivileged user
    std::string tmpdir;             // TMPDIR for the run (the fallback folder)
};

// Runs the program copy of a TidyRun like TidyRun::run, with the extras above.
// status is -1 when the program was killed.
inline RunResult spawn_tidy(TidyRun& run, const std::vector<std::string>& args, const SpawnOptions& opt = {}) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    std::string program = run.prog_dir + "/TidyPSID";
    std::string dir = opt.cwd.empty() ? run.work_dir : run.work_dir + "/" + opt.cwd;
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {null_in, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!opt.tmpdir.empty()) setenv("TMPDIR", opt.tmpdir.c_str(), 1);
        if (opt.as_nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("TidyPSID"));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    bool out_open = true, err_open = true, killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);  // a hung program, not a timing
    char buf[4096];
    while (out_open || err_open) {
        if (opt.kill_after_bytes >= 0 && static_cast<long>(result.out.size()) >= opt.kill_after_bytes) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;
        for (auto& p : fds) {
            if (!p.revents) continue;
            // Never read past the kill point: the program then blocks on a
            // full pipe, somewhere in the middle of its walk.
            size_t want = sizeof buf;
            if (p.fd == out_pipe[0] && opt.kill_after_bytes >= 0)
                want = std::min(want, static_cast<size_t>(opt.kill_after_bytes) - result.out.size());
            ssize_t n = want ? ::read(p.fd, buf, want) : 0;
            if (n <= 0 && want) {
                if (p.fd == out_pipe[0]) out_open = false;
                else err_open = false;
            } else if (n > 0) {
                (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    (void)killed;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace filing
