#include "support/harness.h"

// The file helpers build for every system (the unit tests are cross-built
// for Windows too); running the program is POSIX only.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

#ifdef _WIN32
std::string make_temp_folder(const std::string& tag) {
    static std::atomic<unsigned> serial{0};
    unsigned long long stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (;;) {
        fs::path p = fs::temp_directory_path() /
                     ("tidytest-" + tag + "-" + std::to_string(stamp % 1000000007ULL) + "-" + std::to_string(serial++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) return p.string();
        if (ec) throw std::runtime_error("cannot make a temporary folder");
    }
}

bool lock_folder(const std::string&) { return false; }
void unlock_folder(const std::string&) {}

void remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}
#else
std::string make_temp_folder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("tidytest-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

static bool set_immutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

bool lock_folder(const std::string& path) {
    chmod(path.c_str(), 0555);
    if (geteuid() != 0) return true;
    if (set_immutable(path, true)) return true;
    chmod(path.c_str(), 0755);
    return false;
}

void unlock_folder(const std::string& path) {
    set_immutable(path, false);
    chmod(path.c_str(), 0755);
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) set_immutable(it->path().string(), false);
    }
    set_immutable(path, false);
    ec.clear();
    // Give back write permission that a test may have taken away.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path.c_str(), 0755);
    fs::remove_all(path, ec);
}

#endif

#ifndef _WIN32
namespace {

// The program under test and the words that run it.
struct ProgramUnderTest {
    std::string program = TIDYPSID_BINARY;
    std::vector<std::string> runner;  // empty: the program runs itself
    std::string env_run;              // what starts the Windows program (see tests/windows/env_run.cpp)
    bool windows = false;
};

const ProgramUnderTest& program_under_test() {
    static const ProgramUnderTest put = [] {
        ProgramUnderTest p;
        const char* program = getenv("TIDY_PROGRAM");
        if (program && *program) p.program = program;
        std::istringstream words(getenv("TIDY_RUNNER") ? getenv("TIDY_RUNNER") : "");
        for (std::string w; words >> w;) p.runner.push_back(w);
        p.windows = p.program.size() > 4 && p.program.compare(p.program.size() - 4, 4, ".exe") == 0;
        if (p.windows) {
            size_t cut = p.program.find_last_of('/');
            p.env_run = (cut == std::string::npos ? std::string(".") : p.program.substr(0, cut)) + "/env_run.exe";
            if (access(p.env_run.c_str(), R_OK) != 0)
                throw std::runtime_error("no " + p.env_run + " beside the Windows program: the Windows build makes it");
        }
        return p;
    }();
    return put;
}


bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "\r\n" -> "\n": the Windows program's text with the line ends of the tests.
std::string unix_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::string as_read_by_tests(const std::string& rel, const std::string& bytes) {
    return windows_program() && (ends_with(rel, ".txt") || ends_with(rel, ".cat")) ? unix_line_ends(bytes) : bytes;
}

}  // namespace

bool windows_program() { return program_under_test().windows; }

bool program_sanitized() {
#ifdef TIDY_PROGRAM_SANITIZED
    return true;
#else
    const char* said = getenv("TIDY_PROGRAM_SANITIZED");
    return said && *said && std::string(said) != "0";
#endif
}

std::string tool_under_test(const std::string& name) {
    const std::string& program = program_under_test().program;
    if (windows_program()) return std::string(TIDY_BINARY_DIR) + "/" + name;
    size_t cut = program.find_last_of('/');
    return (cut == std::string::npos ? std::string(".") : program.substr(0, cut)) + "/" + name;
}

bool program_reads_through_libarchive() {
    static const bool reads = [] {
        TidyRun run;
        RunResult r = run.run({"--help"});
        if (r.status != 0) throw std::runtime_error("the program under test shows no usage: " + r.err);
        return r.out.find("Left out of this build") == std::string::npos;
    }();
    return reads;
}

std::string TidyRun::shown(const std::string& path) const {
    if (!windows) return path;
    std::string out = !path.empty() && path[0] == '/' ? "Z:" + path : path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

TidyRun::TidyRun(Program which) {
    windows = which == Program::UnderTest && windows_program();
    root = make_temp_folder("run");
    prog_dir = root + "/prog";
    work_dir = root + "/work";
    home_dir = root + "/home";
    fs::create_directories(home_dir);
    fs::create_directories(prog_dir);
    fs::create_directories(work_dir);
    std::string copy = prog_dir + (windows ? "/TidyPSID.exe" : "/TidyPSID");
    fs::copy_file(which == Program::UnderTest ? program_under_test().program : std::string(TIDYPSID_BINARY), copy);
    chmod(copy.c_str(), 0755);
}

TidyRun::~TidyRun() { remove_tree(root); }

void TidyRun::write(const std::string& rel, const std::string& bytes) { write_file(work_dir + "/" + rel, bytes); }
void TidyRun::write_prog(const std::string& name, const std::string& bytes) { write_file(prog_dir + "/" + name, bytes); }
void TidyRun::mkdir(const std::string& rel) { fs::create_directories(work_dir + "/" + rel); }

// Waits until a thread of the process is held in a write to its standard
// output (the pipe full, nothing read from it): the program stands still
// there. False when it ended first or the deadline passed.
static bool wait_until_writing_stdout(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        bool any = false;
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            any = true;
            std::ifstream in(task.path() / "syscall");
            long number = -1;
            std::string fd;
            if (in >> number >> fd && number == SYS_write && fd == "0x1") return true;
        }
        if (!any) return false;
        usleep(1000);
    }
    return false;
}

RunResult TidyRun::run(const std::vector<std::string>& args, const std::string& input, double timeout_s,
                       const std::string& cwd) {
    RunSetup setup;
    setup.input = input;
    setup.timeout_s = timeout_s;
    setup.cwd = cwd;
    return run(args, setup);
}

RunResult TidyRun::run(const std::vector<std::string>& args, const RunSetup& setup) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    const ProgramUnderTest& put = program_under_test();
    std::string program = prog_dir + (windows ? "/TidyPSID.exe" : "/TidyPSID");
    const std::vector<std::string> no_runner;
    const std::vector<std::string>& runner = windows ? put.runner : no_runner;
    std::string dir = setup.cwd.empty() ? work_dir : work_dir + "/" + setup.cwd;
    // The unprivileged user reaches the run's folders and owns its HOME.
    if (setup.as_nobody && geteuid() == 0) {
        chmod(root.c_str(), 0755);
        std::error_code ec;
        if (chown(home_dir.c_str(), 65534, 65534) == 0)
            for (auto it = fs::recursive_directory_iterator(home_dir, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (lchown(it->path().c_str(), 65534, 65534) != 0) break;
    }
    std::vector<std::string> words = runner;
    // The Windows program is started by env_run, which gives it the
    // variables wine would otherwise take from its registry: per-user
    // folders of this run's own, the Linux program's under HOME.
    std::map<std::string, std::string> env = setup.env;
    if (windows) {
        words.push_back(put.env_run);
        for (const auto& [name, folder] : {std::pair<std::string, std::string>{"LOCALAPPDATA", "/.local/state"},
                                           std::pair<std::string, std::string>{"APPDATA", "/.config"}})
            if (!env.count(name)) env[name] = shown(home_dir + folder);
        for (const auto& [name, value] : std::map<std::string, std::string>(env)) env["TIDY_SET_" + name] = value;
    }
    words.push_back(runner.empty() ? "TidyPSID" : program);
    words.insert(words.end(), args.begin(), args.end());
    std::string exec_path = runner.empty() ? program : runner[0];
    if (!setup.wrapper.empty()) {
        if (runner.empty()) words.front() = program;
        words.insert(words.begin(), setup.wrapper.begin(), setup.wrapper.end());
        exec_path = setup.wrapper[0];
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!setup.tmpdir.empty()) setenv("TMPDIR", setup.tmpdir.c_str(), 1);
        setenv("HOME", home_dir.c_str(), 1);
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
        for (const auto& [name, value] : env) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        if (setup.file_size_limit >= 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup.file_size_limit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        if (setup.as_nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (const auto& a : words) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exec_path.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    const std::string& input = setup.input;
    if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    } else {
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }

    RunResult result;
    bool stopped_once = false;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(setup.timeout_s * 1000));
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        if (setup.kill_after_bytes >= 0 && static_cast<long>(result.out.size()) >= setup.kill_after_bytes) {
            kill(pid, SIGKILL);
            break;
        }
        if (setup.stop_after_bytes >= 0 && !stopped_once &&
            static_cast<long>(result.out.size()) >= setup.stop_after_bytes) {
            stopped_once = true;
            if (wait_until_writing_stdout(pid, deadline) && setup.while_stopped) setup.while_stopped();
        }
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_pipe[1] >= 0) fds.push_back({in_pipe[1], POLLOUT, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        int r = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (r < 0) continue;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_pipe[1]) {
                ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written >= input.size()) {
                    close(in_pipe[1]);
                    in_pipe[1] = -1;
                }
                continue;
            }
            // Never read past the kill point: the program then blocks on a
            // full pipe, somewhere in the middle of its walk.
            size_t want = sizeof buf;
            if (p.fd == out_pipe[0] && setup.kill_after_bytes >= 0)
                want = std::min(want, static_cast<size_t>(setup.kill_after_bytes) - result.out.size());
            if (p.fd == out_pipe[0] && setup.stop_after_bytes >= 0 && !stopped_once)
                want = std::min(want, static_cast<size_t>(setup.stop_after_bytes) - result.out.size());
            ssize_t n = want ? ::read(p.fd, buf, want) : 0;
            if (n <= 0 && want) {
                if (p.fd == out_pipe[0]) out_open = false;
                else err_open = false;
            } else if (n > 0) {
                (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    struct rusage use;
    if (wait4(pid, &status, 0, &use) == pid) result.peak_kib = use.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (windows) {
        result.out = unix_line_ends(result.out);
        result.err = unix_line_ends(result.err);
    }
    return result;
}

// Regular files below a folder: relative path -> full path.
static std::map<std::string, std::string> files_below(const std::string& top) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) out[fs::relative(it->path(), top).string()] = it->path().string();
    }
    return out;
}

std::map<std::string, std::string> TidyRun::files() const {
    std::map<std::string, std::string> out;
    for (const auto& f : files_below(work_dir)) out[f.first] = as_read_by_tests(f.first, read_file(f.second));
    return out;
}

std::map<std::string, std::string> TidyRun::fingerprints() const {
    std::map<std::string, std::string> out;
    for (const auto& f : files_below(work_dir)) {
        std::string bytes = read_file(f.second);
        const Bytef* b = reinterpret_cast<const Bytef*>(bytes.data());
        char buf[48];
        snprintf(buf, sizeof buf, "%zu:%08lx:%08lx", bytes.size(), crc32(0L, b, static_cast<uInt>(bytes.size())),
                 adler32(1L, b, static_cast<uInt>(bytes.size())));
        out[f.first] = buf;
    }
    return out;
}

bool TidyRun::exists(const std::string& rel) const { return fs::exists(work_dir + "/" + rel); }
std::string TidyRun::read(const std::string& rel) const {
    return as_read_by_tests(rel, read_file(work_dir + "/" + rel));
}
std::string TidyRun::read_prog(const std::string& name) const {
    return as_read_by_tests(name, read_file(prog_dir + "/" + name));
}
bool TidyRun::prog_exists(const std::string& name) const { return fs::exists(prog_dir + "/" + name); }
#endif

#ifndef _WIN32
// Runs the program in a child of its own, so that the peak memory measured
// is that of this one run.
long peak_kib_of_run(TidyRun& run, const std::vector<std::string>& args, const RunSetup& setup,
                     RunResult* result) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunResult r = run.run(args, setup);
        struct rusage use;
        getrusage(RUSAGE_CHILDREN, &use);
        std::string report = std::to_string(use.ru_maxrss) + "\n" + std::to_string(r.status) + "\n" + r.out + r.err;
        ssize_t ignored = write(fds[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    size_t a = report.find('\n'), b = report.find('\n', a + 1);
    if (a == std::string::npos || b == std::string::npos) return -1;
    result->status = std::stoi(report.substr(a + 1, b - a - 1));
    result->out = report.substr(b + 1);  // both streams: information, then warnings
    return std::stol(report.substr(0, a));
}
#endif
