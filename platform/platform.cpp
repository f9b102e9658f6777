// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>
#include <ctime>

std::string native_path(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string program_path(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::string dir = native_path(folder);
    if (dir.empty()) dir = ".";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    int dfd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        FolderEntry fe;
        fe.name = e->d_name;
        fe.hidden = e->d_name[0] == '.';
        struct stat st;
        // lstat: a symbolic link is never taken for the folder it points to.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                fe.is_link = true;
                struct stat target;
                if (fstatat(dfd, e->d_name, &target, 0) == 0 && !S_ISDIR(target.st_mode))
                    fe.size = static_cast<uint64_t>(target.st_size);
            } else if (S_ISDIR(st.st_mode)) {
                fe.is_folder = true;
            } else if (!S_ISREG(st.st_mode)) {
                fe.is_special = true;
            } else {
                fe.size = static_cast<uint64_t>(st.st_size);
            }
        }
        entries.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

std::string get_current_folder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return std::string();
    return program_path(buf);
}

bool set_current_folder(const std::string& folder) { return chdir(native_path(folder).c_str()) == 0; }

static FsError map_errno(int err) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return FsError::AlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return FsError::AccessDenied;
    default:
        return FsError::Other;
    }
}

FsError make_folder(const std::string& path) {
    if (mkdir(native_path(path).c_str(), 0777) == 0) return FsError::None;
    return map_errno(errno);
}

static bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The new name is taken: by another file (AlreadyExists), or by the file
// itself under the same or a differently cased spelling (a case-only rename
// on a file system that ignores case), which succeeds as the move onto its
// own name. A second hard link of the same file is another name: taken.
static FsError taken_name(const std::string& src, const std::string& dst) {
    if (src == dst) return FsError::None;
    auto base = [](const std::string& p) {
        size_t slash = p.find_last_of('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    std::string src_base = base(src), dst_base = base(dst);
    struct stat s_src, s_dst;
    if (strcasecmp(src_base.c_str(), dst_base.c_str()) != 0 || lstat(src.c_str(), &s_src) != 0 ||
        lstat(dst.c_str(), &s_dst) != 0 || !same_file(s_src, s_dst))
        return FsError::AlreadyExists;
    if (src_base == dst_base) return FsError::None;  // the same name, spelt with another path
    if (rename(src.c_str(), dst.c_str()) == 0) return FsError::None;
    return map_errno(errno);
}

FsError move_file(const std::string& from, const std::string& to_given) {
    std::string to = to_given;
    // A file name cannot end in "." on the systems the collection comes from:
    // trailing dots of the new name are dropped (a name of dots only stays).
    size_t cut = to.find_last_of('\\') + 1;  // start of the last component
    size_t end = to.size();
    while (end > cut && to[end - 1] == '.') end--;
    if (end > cut) to.resize(end);
    std::string src = native_path(from), dst = native_path(to);
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
        return FsError::None;
    int err = errno;
    if (err == EEXIST) return taken_name(src, dst);
    if (err != EINVAL && err != ENOSYS) return map_errno(err);
#endif
    // Fallback for file systems without an atomic no-replace rename: a hard
    // link fails when the name is taken, and the old name goes only after the
    // new one exists.
    if (link(src.c_str(), dst.c_str()) == 0) {
        if (unlink(src.c_str()) != 0) {
            int e = errno;
            unlink(dst.c_str());
            return map_errno(e);
        }
        return FsError::None;
    }
    if (errno == EEXIST) return taken_name(src, dst);
    if (errno == EXDEV) return FsError::Other;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return map_errno(errno);
    // Last resort (no hard links either): check, then rename.
    struct stat s_dst;
    if (lstat(dst.c_str(), &s_dst) == 0) return taken_name(src, dst);
    if (rename(src.c_str(), dst.c_str()) == 0) return FsError::None;
    return map_errno(errno);
}

FsError replace_file(const std::string& from, const std::string& to) {
    std::string src = native_path(from), dst = native_path(to);
    int fd = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return map_errno(errno);
    int synced = fsync(fd);
    close(fd);
    if (synced != 0) return map_errno(errno);
    if (rename(src.c_str(), dst.c_str()) != 0) return map_errno(errno);
    return FsError::None;
}

bool remove_file(const std::string& path) { return unlink(native_path(path).c_str()) == 0; }

FILE* open_file(const std::string& path, const char* mode, bool no_follow) {
    std::string p = native_path(path);
    struct stat st;
    // Reading a folder as a file would succeed on some systems; refuse it.
    if (mode[0] == 'r' && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (!no_follow) return fopen(p.c_str(), mode);
    int flags = O_NOFOLLOW | O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= O_RDONLY; break;
    case 'w': flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

long read_file_start(const std::string& path, unsigned char* buf, size_t size) {
    int fd = open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(got);
}

bool file_size(const std::string& path, uint64_t* size) {
    struct stat st;
    if (stat(native_path(path).c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        *size = 0;
        return true;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

std::string program_file_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return program_path(buf);
}

std::string fallback_folder() {
    // The system's temp folder, as the platform names it.
    const char* tmp = getenv("TMPDIR");
    std::string t = (tmp && *tmp) ? tmp : "/tmp";
    t = program_path(t);
    if (t.back() != '\\') t += '\\';
    return t;
}

static std::mutex thread_lock;
static std::vector<std::thread> threads;
static unsigned thread_error = 0;

bool start_thread(void (*fn)()) {
    try {
        std::lock_guard<std::mutex> guard(thread_lock);
        threads.emplace_back(fn);
        return true;
    } catch (const std::system_error& e) {
        thread_error = static_cast<unsigned>(e.code().value());
        return false;
    }
}

void join_threads() {
    std::lock_guard<std::mutex> guard(thread_lock);
    for (auto& t : threads)
        if (t.joinable()) t.join();
    threads.clear();
}

unsigned last_thread_error() { return thread_error; }

void show_message_box(const char* caption, const char* text) {
    // No window system to wait on: the box's text goes to standard error
    // and is "dismissed" at once, so a batch run never blocks.
    std::string all = std::string("[") + caption + "] " + text;
    if (all.empty() || all.back() != '\n') all += '\n';
    fputs(all.c_str(), stderr);
}

void read_console_line(char* buf, int size) {
    if (size <= 0) return;
    buf[0] = 0;
    if (!fgets(buf, size, stdin)) buf[0] = 0;
}

std::string local_date_time() {
    time_t now = time(nullptr);
    struct tm local;
    char text[32] = "";
    if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}
