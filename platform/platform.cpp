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
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <thread>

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
                struct stat target;
                if (fstatat(dfd, e->d_name, &target, 0) == 0 && !S_ISDIR(target.st_mode))
                    fe.size = static_cast<uint64_t>(target.st_size);
            } else if (S_ISDIR(st.st_mode)) {
                fe.is_folder = true;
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

FsError move_file(const std::string& from, const std::string& to_given) {
    std::string to = to_given;
    // A file name cannot end in "." on the systems the collection comes from:
    // trailing dots of the new name are dropped (a name of dots only stays).
    size_t cut = to.find_last_of('\\') + 1;  // start of the last component
    size_t end = to.size();
    while (end > cut && to[end - 1] == '.') end--;
    if (end > cut) to.resize(end);
    std::string src = native_path(from), dst = native_path(to);
    struct stat s_src, s_dst;
    if (lstat(src.c_str(), &s_src) != 0) return map_errno(errno) == FsError::AccessDenied ? FsError::AccessDenied : FsError::Other;
    if (lstat(dst.c_str(), &s_dst) == 0) {
        if (!same_file(s_src, s_dst)) return FsError::AlreadyExists;
        if (src == dst) return FsError::None;
        // Same file under another spelling (a case-only rename on a file
        // system that ignores case): rename it in place.
        if (rename(src.c_str(), dst.c_str()) == 0) return FsError::None;
        return map_errno(errno);
    }
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
        return FsError::None;
    if (errno != EINVAL && errno != ENOSYS) return map_errno(errno);
#endif
    // Fallback for file systems without an atomic no-replace rename: a hard
    // link fails when the name is taken, and the old name goes only after the
    // new one exists.
    if (link(src.c_str(), dst.c_str()) == 0) {
        if (unlink(src.c_str()) != 0) {
            int err = errno;
            unlink(dst.c_str());
            return map_errno(err);
        }
        return FsError::None;
    }
    if (errno == EEXIST) return FsError::AlreadyExists;
    if (errno == EXDEV) return FsError::Other;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return map_errno(errno);
    // Last resort (no hard links either): check, then rename.
    if (lstat(dst.c_str(), &s_dst) == 0) return FsError::AlreadyExists;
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
    std::error_code ec;
    std::string t = std::filesystem::temp_directory_path(ec).string();
    if (ec || t.empty()) t = "/tmp";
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
