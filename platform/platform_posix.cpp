// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <dirent.h>
#include <iconv.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>
#include <ctime>
#include <utility>

// The error of the last failed call of this layer, and its system number
// for the texts of errors without a kind of their own.
static thread_local FsError last_error = FsError::None;
static thread_local int last_errno = 0;

static FsError error_kind(int err) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return FsError::AlreadyExists;
    case EACCES:
    case EPERM:
        return FsError::AccessDenied;
    case EROFS:
        return FsError::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return FsError::NoSpace;
    case EFBIG:
        return FsError::TooLarge;
    default:
        return FsError::Other;
    }
}

static FsError record_error(FsError kind, int err) {
    last_error = kind;
    last_errno = err;
    return kind;
}

FsError last_fs_error() { return last_error; }

// The reason the last write of write_text failed: a later flush of the
// same stream may fail again without saying why.
static int StreamErrno = 0;

FsError note_stream_error() {
    int err = errno ? errno : StreamErrno ? StreamErrno : EIO;
    return record_error(error_kind(err), err);
}

const char* fs_error_text(FsError error) {
    switch (error) {
    case FsError::None: return "no error";
    case FsError::AlreadyExists: return "the name is taken";
    case FsError::AccessDenied: return last_errno == EPERM ? "operation not permitted" : "permission denied";
    case FsError::ReadOnly: return "read-only file system";
    case FsError::NoSpace: return "no space left on device";
    case FsError::TooLarge: return "file size limit exceeded";
    case FsError::Link: return "a symbolic link";
    case FsError::NotRegular: return "not a regular file";
    case FsError::Missing:  // the system's own text
    case FsError::Other: break;
    }
    return last_errno ? strerror(last_errno) : "input/output error";
}

std::string native_path(const std::string& path) { return path; }

std::string program_path(const std::string& path) { return path; }

std::string display_path(const std::string& path) { return path; }

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void binary_standard_output() {}  // bytes pass through as they are

int compare_listed_names(const char* a, const char* b) { return strcasecmp(a, b); }

// The kind an entry has, looked at without following a link.
static FolderListing::Kind kind_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return FolderListing::Link;
    if (S_ISDIR(st.st_mode)) return FolderListing::Folder;
    if (S_ISREG(st.st_mode)) return FolderListing::File;
    return FolderListing::Special;
}

// Reads the listing of an open folder whole, in one pass and straight from
// the system (no stream over it): the entry types of the listing give the
// kinds where the file system fills them in; elsewhere the entry is looked
// at without following a link.
static bool read_listing(int dfd, FolderListing& listing) {
    listing.clear();
    constexpr size_t BufferSize = 32768;
    std::unique_ptr<char[]> buffer(new char[BufferSize]);
    for (;;) {
        ssize_t n = getdents64(dfd, buffer.get(), BufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const struct dirent64* e = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            FolderListing::Kind kind;
            switch (e->d_type) {
            case DT_REG: kind = FolderListing::File; break;
            case DT_DIR: kind = FolderListing::Folder; break;
            case DT_LNK: kind = FolderListing::Link; break;
            case DT_FIFO: case DT_CHR: case DT_BLK: case DT_SOCK: kind = FolderListing::Special; break;
            default: {
                struct stat st;
                // An entry gone meanwhile is listed as a file; opening it fails.
                kind = fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st) : FolderListing::File;
            }
            }
            listing.add(name, strlen(name), kind, name[0] == '.');
        }
    }
    listing.sort();
    return true;
}

static int open_folder_at(const std::string& folder) {
    std::string dir = native_path(folder);
    return open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool list_folder_kinds(const std::string& folder, FolderListing& listing) {
    listing.clear();
    int dfd = open_folder_at(folder);
    if (dfd < 0) return false;
    bool listed = read_listing(dfd, listing);
    close(dfd);
    return listed;
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    int dfd = open_folder_at(folder);
    if (dfd < 0) return false;
    FolderListing listing;
    if (!read_listing(dfd, listing)) {
        close(dfd);
        return false;
    }
    entries.shrink_to_fit();
    entries.reserve(listing.size());
    while (listing.next()) {
        FolderEntry fe;
        fe.name = listing.name();
        fe.hidden = listing.hidden();
        struct stat st;
        // lstat: a symbolic link is never taken for the folder it points to.
        if (fstatat(dfd, listing.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                fe.is_link = true;
                struct stat target;
                if (fstatat(dfd, listing.name(), &target, 0) == 0 && !S_ISDIR(target.st_mode))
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
    close(dfd);
    return true;
}

// The current folder's path as the system gives it, kept while the walk
// moves from folder to folder: a sub-folder entered by its name adds the
// name, the way back takes it off (the folder reached is checked), and any
// other change of folder makes it be asked again. Walks that name the
// folder of every file they handle then cost no call for it.
static std::string CurrentFolder;
static bool CurrentFolderKnown = false;
// Every change of the current folder, counted.
static uint64_t FolderChanges = 0;

static bool single_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool enter_folder(const std::string& name, FolderReturn* back, FolderListing* listing) {
    struct stat here;
    if (stat(".", &here) != 0) return false;
    int fd = open(native_path(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool entered = fchdir(fd) == 0;
    if (entered) FolderChanges++;
    if (entered && listing && !read_listing(fd, *listing)) {
        listing->clear();
        listing->mark_unreadable();
    }
    close(fd);
    if (!entered) return false;
    if (CurrentFolderKnown && single_name(name))
        CurrentFolder = join_path(CurrentFolder, name);
    else
        CurrentFolderKnown = false;
    back->device = static_cast<uint64_t>(here.st_dev);
    back->inode = static_cast<uint64_t>(here.st_ino);
    return true;
}

bool leave_folder(const FolderReturn& back) {
    struct stat here;
    FolderChanges++;
    bool back_there = chdir("..") == 0 && stat(".", &here) == 0 &&
                      static_cast<uint64_t>(here.st_dev) == back.device && static_cast<uint64_t>(here.st_ino) == back.inode;
    size_t cut = CurrentFolder.find_last_of('/');
    if (back_there && CurrentFolderKnown && cut != std::string::npos && cut + 1 < CurrentFolder.size())
        CurrentFolder.resize(cut == 0 ? 1 : cut);
    else
        CurrentFolderKnown = false;
    return back_there;
}

std::string get_current_folder() {
    // A path the system could not give is not given from here either.
    if (CurrentFolderKnown) return CurrentFolder.size() < PATH_MAX ? CurrentFolder : std::string();
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return std::string();
    CurrentFolder = program_path(buf);
    CurrentFolderKnown = true;
    return CurrentFolder;
}

bool set_current_folder(const std::string& folder) {
    CurrentFolderKnown = false;
    FolderChanges++;
    return chdir(native_path(folder).c_str()) == 0;
}

static FsError map_errno(int err) { return record_error(error_kind(err), err); }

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
static FsError taken_name(int from_fd, const std::string& src, int to_fd, const std::string& dst) {
    if (from_fd == to_fd && src == dst) return FsError::None;
    auto base = [](const std::string& p) {
        size_t slash = p.find_last_of('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    std::string src_base = base(src), dst_base = base(dst);
    struct stat s_src, s_dst;
    if (strcasecmp(src_base.c_str(), dst_base.c_str()) != 0 ||
        fstatat(from_fd, src.c_str(), &s_src, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(to_fd, dst.c_str(), &s_dst, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(s_src, s_dst))
        return FsError::AlreadyExists;
    if (src_base == dst_base) return FsError::None;  // the same name, spelt with another path
    if (renameat(from_fd, src.c_str(), to_fd, dst.c_str()) == 0) return FsError::None;
    return map_errno(errno);
}

// A move between two folders (AT_FDCWD the current one), the names taken in
// them.
static FsError move_at(int from_fd, const std::string& src, int to_fd, const std::string& dst) {
    // A symbolic link is never moved: its file would stay behind.
    struct stat s_link;
    if (fstatat(from_fd, src.c_str(), &s_link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(s_link.st_mode))
        return FsError::Link;
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, from_fd, src.c_str(), to_fd, dst.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
        return FsError::None;
    int err = errno;
    if (err == EEXIST) return taken_name(from_fd, src, to_fd, dst);
    if (err != EINVAL && err != ENOSYS) return map_errno(err);
#endif
    // Fallback for file systems without an atomic no-replace rename: a hard
    // link fails when the name is taken, and the old name goes only after the
    // new one exists.
    if (linkat(from_fd, src.c_str(), to_fd, dst.c_str(), 0) == 0) {
        if (unlinkat(from_fd, src.c_str(), 0) != 0) {
            int e = errno;
            unlinkat(to_fd, dst.c_str(), 0);
            return map_errno(e);
        }
        return FsError::None;
    }
    if (errno == EEXIST) return taken_name(from_fd, src, to_fd, dst);
    if (errno == EXDEV) return FsError::Other;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return map_errno(errno);
    // Last resort (no hard links either): check, then rename.
    struct stat s_dst;
    if (fstatat(to_fd, dst.c_str(), &s_dst, AT_SYMLINK_NOFOLLOW) == 0) return taken_name(from_fd, src, to_fd, dst);
    if (renameat(from_fd, src.c_str(), to_fd, dst.c_str()) == 0) return FsError::None;
    return map_errno(errno);
}

FsError move_file(const std::string& from, const std::string& to) {
    return move_at(AT_FDCWD, native_path(from), AT_FDCWD, native_path(to));
}

uint64_t current_folder_changes() { return FolderChanges; }

// The held folders are watched for being moved or removed: the system
// tells by a signal, whose handler only notes that something came, and the
// events are read when a folder is next used. A folder with no event of its
// own is where it was opened, and needs no look at its path; one that was
// moved, or any folder when there is no watch, is looked at each time.
static int WatchFd = -1;
static bool WatchTried = false;
static volatile sig_atomic_t WatchEvents = 0;
static std::vector<int> MovedWatches;

static void note_watch_event(int) { WatchEvents = 1; }

static bool start_watching() {
    if (WatchTried) return WatchFd >= 0;
    WatchTried = true;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = note_watch_event;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, nullptr) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
        close(fd);
        return false;
    }
    WatchFd = fd;
    return true;
}

// Reads the events that came: the watches of folders moved or removed.
static void read_watch_events() {
    WatchEvents = 0;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(WatchFd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_Q_OVERFLOW))
                MovedWatches.push_back(event->mask & IN_Q_OVERFLOW ? -1 : event->wd);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

static bool folder_moved(const HeldFolder& folder) {
    if (folder.watch < 0 || WatchFd < 0) return true;
    if (WatchEvents) read_watch_events();
    for (int wd : MovedWatches)
        if (wd == folder.watch || wd == -1) return true;
    return false;
}

static int held_fd(const HeldFolder* folder) {
    return folder ? static_cast<int>(folder->handle) : AT_FDCWD;
}

FsError open_held_folder(const HeldFolder* parent, const std::string& name, HeldFolder* folder) {
    int fd = openat(held_fd(parent), native_path(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return record_error(FsError::Missing, err);
        if (err != ELOOP && err != ENOTDIR) return map_errno(err);
        // Tell a link from anything else that is no folder.
        struct stat st;
        bool link = fstatat(held_fd(parent), native_path(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode);
        return record_error(link ? FsError::Link : FsError::NotRegular, err);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return map_errno(err);
    }
    folder->handle = fd;
    folder->watch = -1;
    if (start_watching()) {
        const std::string own = "/proc/self/fd/" + std::to_string(fd);
        folder->watch = inotify_add_watch(WatchFd, own.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
        if (folder->watch >= 0) {
            // A watch handed out again is a new folder's: its old events go.
            MovedWatches.erase(std::remove(MovedWatches.begin(), MovedWatches.end(), folder->watch), MovedWatches.end());
        }
    }
    folder->device = static_cast<uint64_t>(st.st_dev);
    folder->inode = static_cast<uint64_t>(st.st_ino);
    folder->path = name;
    return FsError::None;
}

void close_held_folder(HeldFolder& folder) {
    if (folder.watch >= 0 && WatchFd >= 0) {
        inotify_rm_watch(WatchFd, folder.watch);
        // Only the folders held keep their events.
        MovedWatches.erase(std::remove(MovedWatches.begin(), MovedWatches.end(), folder.watch), MovedWatches.end());
    }
    if (folder.handle >= 0) close(static_cast<int>(folder.handle));
    folder.handle = -1;
    folder.watch = -1;
}

bool held_folder_moved(const HeldFolder& folder) { return folder_moved(folder); }

bool held_folder_at(const HeldFolder& folder, const std::string& path) {
    struct stat st;
    return fstatat(AT_FDCWD, native_path(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           static_cast<uint64_t>(st.st_dev) == folder.device && static_cast<uint64_t>(st.st_ino) == folder.inode;
}

int held_kind(const HeldFolder* folder, const std::string& name) {
    struct stat st;
    if (fstatat(held_fd(folder), native_path(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISLNK(st.st_mode)) return 2;
    if (S_ISDIR(st.st_mode)) return 3;
    return 4;
}

FsError make_held_child(const HeldFolder* parent, const std::string& name) {
    if (mkdirat(held_fd(parent), native_path(name).c_str(), 0777) == 0) return FsError::None;
    return map_errno(errno);
}

FsError move_between(const HeldFolder* from, const std::string& from_name, const HeldFolder* to,
                     const std::string& to_name) {
    return move_at(held_fd(from), native_path(from_name), held_fd(to), native_path(to_name));
}

bool remove_held_child(const HeldFolder* parent, const std::string& name) {
    return unlinkat(held_fd(parent), native_path(name).c_str(), AT_REMOVEDIR) == 0;
}

bool same_file_at(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return lstat(native_path(a).c_str(), &sa) == 0 && lstat(native_path(b).c_str(), &sb) == 0 && same_file(sa, sb);
}

bool remove_file(const std::string& path) { return unlink(native_path(path).c_str()) == 0; }

bool remove_folder(const std::string& path) { return rmdir(native_path(path).c_str()) == 0; }

// Opens without following a link in the last place and without waiting
// on a pipe; the kind of what was opened is not asked.
static int open_unchecked(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        // ELOOP: a link in the last place; ENXIO: a pipe nobody reads.
        FsError kind = err == ELOOP ? FsError::Link : err == ENXIO || err == EISDIR ? FsError::NotRegular : error_kind(err);
        record_error(kind, err);
    }
    return fd;
}

// Opens path with the flags, never through a link in its last place and
// never waiting on a pipe, and keeps the descriptor only when it is a
// regular file. -1 (with the error recorded) otherwise.
static int open_regular(const std::string& path, int flags, struct stat* opened = nullptr) {
    int fd = open_unchecked(path, flags);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        close(fd);
        record_error(FsError::NotRegular, err);
        return -1;
    }
    if (opened) *opened = st;
    // O_NONBLOCK stays: it only kept the open from waiting on a pipe, and
    // means nothing for the regular file it opened.
    return fd;
}

FILE* open_scratch_file() {
    // A relative folder would be taken from wherever the walk is.
    const char* folder = getenv("TMPDIR");
    if (!folder || folder[0] != '/') folder = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    // A file without a name from the start, where the file system allows.
    fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        std::string name = join_path(folder, "TidyPSID-XXXXXX");
        fd = mkostemp(&name[0], O_CLOEXEC);  // made with mode 0600
        if (fd >= 0 && unlink(name.c_str()) != 0) {
            close(fd);
            return nullptr;
        }
    }
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (!file) close(fd);
    return file;
}

bool seek_file(FILE* file, int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

int64_t tell_file(FILE* file) { return static_cast<int64_t>(ftello(file)); }

FILE* open_file(const std::string& path, const char* mode) {
    std::string p = native_path(path);
    // Whatever is not a regular file is not even opened (a device could
    // act on an open); the check after opening covers a swap in between.
    struct stat st;
    if (lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        record_error(S_ISLNK(st.st_mode) ? FsError::Link : FsError::NotRegular, 0);
        return nullptr;
    }
    bool exclusive = strchr(mode, 'x') != nullptr;
    int flags;
    const char* stream_mode;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; stream_mode = "rb"; break;
    case 'w': flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0); stream_mode = "wb"; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; stream_mode = "ab"; break;
    default: record_error(FsError::Other, EINVAL); return nullptr;
    }
    int fd = open_regular(p, flags);
    if (fd < 0) return nullptr;
    // Emptied only now that it is known to be a regular file of its own.
    if (mode[0] == 'w' && !exclusive && ftruncate(fd, 0) != 0) {
        map_errno(errno);
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, stream_mode);
    if (!f) {
        map_errno(errno);
        close(fd);
    }
    return f;
}

int open_file_descriptor(const std::string& path) { return open_regular(native_path(path), O_RDONLY); }

void close_file_descriptor(int fd) { close(fd); }

// Reads up to size bytes, from offset at on (pread) or, with at < 0, from
// the file's position; stops early only at the end of the file.
static long read_fully(int fd, unsigned char* buf, size_t size, off_t at = -1) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = at < 0 ? read(fd, buf + got, size - got)
                           : pread(fd, buf + got, size - got, at + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long read_file_start(const std::string& path, unsigned char* buf, size_t size) {
    int fd = open_regular(native_path(path), O_RDONLY);
    if (fd < 0) return -1;
    long got = read_fully(fd, buf, size);
    close(fd);
    return got;
}

bool open_read_file(const std::string& path, OpenedFile* file) {
    struct stat st;
    int fd = open_regular(native_path(path), O_RDONLY, &st);
    if (fd < 0) return false;
    file->handle = fd;
    file->size = static_cast<uint64_t>(st.st_size);
    return true;
}

long read_opened_file(OpenedFile& file, unsigned char* buf, size_t size) {
    return read_fully(static_cast<int>(file.handle), buf, size);
}

void close_read_file(OpenedFile& file) {
    if (file.handle >= 0) close(static_cast<int>(file.handle));
    file.handle = -1;
}

bool read_files_can_close_later() { return true; }

// Set once the system has no call that closes a range of descriptors.
static std::atomic<bool> ranges_close{true};

void close_read_files(OpenedFile* files, size_t count) {
    std::sort(files, files + count, [](const OpenedFile& a, const OpenedFile& b) { return a.handle < b.handle; });
    size_t first = 0;
    while (first < count && files[first].handle < 0) first++;
    while (first < count) {
        // A run of descriptors without a gap holds only these files: no
        // other descriptor can lie between them.
        size_t last = first;
        while (last + 1 < count && files[last + 1].handle == files[last].handle + 1) last++;
        bool closed = false;
#ifdef SYS_close_range
        if (last > first && ranges_close.load(std::memory_order_relaxed)) {
            closed = syscall(SYS_close_range, static_cast<unsigned>(files[first].handle),
                             static_cast<unsigned>(files[last].handle), 0u) == 0;
            if (!closed && errno == ENOSYS) ranges_close.store(false, std::memory_order_relaxed);
        }
#endif
        for (size_t i = first; i <= last; i++) {
            if (!closed) close(static_cast<int>(files[i].handle));
            files[i].handle = -1;
        }
        first = last + 1;
    }
}

bool open_read_file_unsized(const std::string& path, OpenedFile* file) {
    int fd = open_unchecked(native_path(path), O_RDONLY);
    if (fd < 0) return false;
    file->handle = fd;
    file->size = 0;
    file->sized = false;
    return true;
}

bool open_read_file_ahead(const std::string& path, OpenedFile* file, bool sized) {
    const int saved = errno;
    const FsError error = last_error;
    const int error_number = last_errno;
    if (sized ? open_read_file(path, file) : open_read_file_unsized(path, file)) return true;
    // Left as it was: the failure belongs to the open at the file's turn.
    last_error = error;
    last_errno = error_number;
    errno = saved;
    return false;
}

void hint_read_ahead(OpenedFile& file, uint64_t size) {
    // The kernel queues the reads and returns at once.
    if (file.handle >= 0 && size > 0)
        posix_fadvise(static_cast<int>(file.handle), 0, static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}

// Set once a file system refuses reads that do not wait: every read is then
// said to have waited, so that the hints are always given.
static std::atomic<bool> reads_can_tell_wait{true};

long read_opened_file_noting_wait(OpenedFile& file, unsigned char* buf, size_t size, bool* waited) {
    const int fd = static_cast<int>(file.handle);
    *waited = false;
    if (size == 0) return 0;
    size_t got = 0;
    if (reads_can_tell_wait.load(std::memory_order_relaxed)) {
        // Only what is in memory, from the file's position (offset -1): a
        // short count is the end of the file or bytes still on the disk.
        struct iovec part = {buf, size};
        ssize_t n = preadv2(fd, &part, 1, -1, RWF_NOWAIT);
        if (n >= 0)
            got = static_cast<size_t>(n);
        else if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
            reads_can_tell_wait.store(false, std::memory_order_relaxed);
        else if (errno != EAGAIN && errno != EINTR)
            return -1;
        if (got == size) return static_cast<long>(got);
    }
    long rest = read_fully(fd, buf + got, size - got);
    if (rest < 0) return -1;
    *waited = rest > 0 || !reads_can_tell_wait.load(std::memory_order_relaxed);
    return static_cast<long>(got + static_cast<size_t>(rest));
}

// The kind and size of an open file, asked of the system: false (the error
// recorded) when it is no regular file.
static bool size_opened_file(OpenedFile& file) {
    struct stat st;
    if (fstat(static_cast<int>(file.handle), &st) != 0 || !S_ISREG(st.st_mode)) {
        record_error(FsError::NotRegular, errno);
        return false;
    }
    file.size = static_cast<uint64_t>(st.st_size);
    file.sized = true;
    return true;
}

long read_opened_whole(OpenedFile& file, unsigned char* buf, size_t room, bool* waited) {
    *waited = false;
    if (file.sized) {
        // Read from its start: the position is where the open left it.
        const size_t want = file.size < room ? static_cast<size_t>(file.size) : room;
        return read_opened_file_noting_wait(file, buf, want, waited);
    }
    const int fd = static_cast<int>(file.handle);
    static const size_t page = sysconf(_SC_PAGESIZE) > 0 ? static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 4096;
    // A read from the page cache stops short of the count asked only at
    // the end of the file or at a page it lacks (one not read yet, or
    // unreadable): a count off the page boundaries is the file's size. A
    // positional read is refused by what is not a file on a disk (a pipe,
    // a terminal: ESPIPE; a folder: EISDIR).
    const bool can_tell = reads_can_tell_wait.load(std::memory_order_relaxed);
    bool refused_nowait = false;
    size_t got = 0;
    ssize_t n;
    if (can_tell) {
        struct iovec part = {buf, room};
        n = preadv2(fd, &part, 1, 0, RWF_NOWAIT);
        // Refused by the file system, or by what was opened (a folder, a
        // device without it): told apart by the kind.
        if (n < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) refused_nowait = true;
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return size_opened_file(file) ? -1 : ReadNotRegular;
    } else {
        do n = pread(fd, buf, room, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) return size_opened_file(file) ? -1 : ReadNotRegular;
        *waited = true;  // the system cannot tell
    }
    if (n > 0) got = static_cast<size_t>(n);
    if (got < room && got % page != 0) {
        file.size = got;
        file.sized = true;
        return static_cast<long>(got);
    }
    if (!size_opened_file(file)) return ReadNotRegular;
    if (refused_nowait) reads_can_tell_wait.store(false, std::memory_order_relaxed);
    const size_t want = file.size < room ? static_cast<size_t>(file.size) : room;
    if (got >= want) return static_cast<long>(want);
    long rest = read_fully(fd, buf + got, want - got, static_cast<off_t>(got));
    if (rest < 0) return -1;
    *waited = rest > 0 || !reads_can_tell_wait.load(std::memory_order_relaxed);
    return static_cast<long>(got + static_cast<size_t>(rest));
}

FILE* create_run_file(const std::string& final_path, std::string* own_path) {
    static unsigned serial = 0;
    char tag[48];
    snprintf(tag, sizeof tag, ".%ld-%u.new", static_cast<long>(getpid()), serial++);
    std::string own = final_path + tag;
    int fd = open(native_path(own).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        map_errno(errno);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        map_errno(errno);
        close(fd);
        unlink(native_path(own).c_str());
        return nullptr;
    }
    *own_path = own;
    return f;
}

static FsError place_run_file(FILE* file, const std::string& own_path, const std::string& final_path, bool replace);

FsError put_in_place(FILE* file, const std::string& own_path, const std::string& final_path) {
    return place_run_file(file, own_path, final_path, true);
}

FsError put_new_in_place(FILE* file, const std::string& own_path, const std::string& final_path) {
    return place_run_file(file, own_path, final_path, false);
}

static FsError place_run_file(FILE* file, const std::string& own_path, const std::string& final_path, bool replace) {
    std::string own = native_path(own_path), dst = native_path(final_path);
    // The error of a failed write is still in errno when nothing after it
    // failed; flushing the rest gives its own.
    int err = errno;
    if (fflush(file) != 0) err = errno;
    bool failed = ferror(file) != 0;
    if (!failed && fsync(fileno(file)) != 0) failed = true, err = errno;
    if (fclose(file) != 0 && !failed) failed = true, err = errno;
    FsError result = FsError::None;
    if (failed) {
        result = record_error(error_kind(err ? err : EIO), err ? err : EIO);
    } else {
        struct stat st;
        if (!replace)
            result = move_file(own_path, final_path);
        else if (lstat(dst.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            result = record_error(S_ISLNK(st.st_mode) ? FsError::Link : FsError::NotRegular, 0);
        else if (rename(own.c_str(), dst.c_str()) != 0)
            result = map_errno(errno);
    }
    if (result != FsError::None) unlink(own.c_str());
    return result;
}

int path_kind(const std::string& path, int64_t* modified) {
    struct stat st;
    if (lstat(native_path(path).c_str(), &st) != 0) return 0;
    if (modified) *modified = static_cast<int64_t>(st.st_mtime);
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISLNK(st.st_mode)) return 2;
    if (S_ISDIR(st.st_mode)) return 3;
    return 4;
}

PathFacts path_facts(const std::string& path) {
    PathFacts facts;
    struct stat st;
    if (lstat(native_path(path).c_str(), &st) != 0) return facts;
    facts.kind = S_ISREG(st.st_mode) ? 1 : S_ISLNK(st.st_mode) ? 2 : S_ISDIR(st.st_mode) ? 3 : 4;
    if (facts.kind == 1) facts.size = static_cast<uint64_t>(st.st_size);
    facts.modified = static_cast<int64_t>(st.st_mtime);
    facts.changed = static_cast<int64_t>(st.st_ctime);
    return facts;
}

bool lock_run_folder(const std::string& folder) {
    static std::vector<std::pair<dev_t, ino_t>> held;
    int fd = open(native_path(folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened here is not this layer's to judge:
    // the run meets it and reports it where it uses it.
    if (fd < 0) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return true;
    }
    for (const auto& h : held)
        if (h.first == st.st_dev && h.second == st.st_ino) {
            close(fd);
            return true;
        }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        // Only a lock held elsewhere stops the run; a file system without
        // locks on folders runs unlocked.
        return err != EWOULDBLOCK;
    }
    held.emplace_back(st.st_dev, st.st_ino);  // the descriptor stays open with the lock
    return true;
}

void keep_running_past_size_limit() { signal(SIGXFSZ, SIG_IGN); }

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

bool name_exists(const std::string& path) {
    struct stat st;
    return lstat(native_path(path).c_str(), &st) == 0;
}

std::string environment_variable(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

// An absolute folder named by an environment variable, or empty (the
// per-user folder variables count only with an absolute path).
static std::string absolute_env(const char* name) {
    std::string v = environment_variable(name);
    return !v.empty() && v[0] == '/' ? v : std::string();
}

static std::string home_folder() {
    std::string home = absolute_env("HOME");
    if (!home.empty()) return home;
    if (struct passwd* pw = getpwuid(geteuid()))
        if (pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return std::string();
}

UserFolders user_folders() {
    UserFolders folders;
    std::string home = home_folder();
    folders.config = absolute_env("XDG_CONFIG_HOME");
    if (folders.config.empty() && !home.empty()) folders.config = home + "/.config";
    folders.state = absolute_env("XDG_STATE_HOME");
    if (folders.state.empty() && !home.empty()) folders.state = home + "/.local/state";
    return folders;
}

FolderAccess folder_access(const std::string& folder) {
    FolderAccess access_of;
    std::string path = native_path(folder);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return access_of;
    access_of.is_folder = true;
    access_of.writable = access(path.c_str(), W_OK) == 0;
    access_of.own = st.st_uid == geteuid();
    access_of.open_to_all = (st.st_mode & S_IWOTH) != 0;
    return access_of;
}

bool private_folder(const std::string& folder) {
    struct stat st;
    return lstat(native_path(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void make_private_folders(const std::string& folder) {
    std::string path = native_path(folder);
    if (path.empty() || path[0] != '/') return;
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        std::string level = at == std::string::npos ? path : path.substr(0, at);
        if (!level.empty()) mkdir(level.c_str(), 0700);
        if (at == std::string::npos) break;
    }
}

// A group of the user's own: the user's primary group when it bears the
// user's name and has no members listed (the usual group of one user).
static bool own_group(gid_t gid) {
    struct passwd* pw = getpwuid(geteuid());
    if (!pw || pw->pw_gid != gid || !pw->pw_name) return false;
    std::string user = pw->pw_name;
    struct group* gr = getgrgid(gid);
    if (!gr || !gr->gr_name || user != gr->gr_name) return false;
    for (char** member = gr->gr_mem; member && *member; member++)
        if (user != *member) return false;
    return true;
}

// The first level of an absolute path, from the root down, that another
// user can change (see writable_by_others), looked at without following
// links: a link is judged by its owner, and where it leads is looked at
// on its own.
static std::string first_open_level(const std::string& full) {
    uid_t me = geteuid();
    for (size_t at = 0;;) {
        size_t next = full.find('/', at + 1);
        std::string level = next == std::string::npos ? full : full.substr(0, next);
        if (level.empty()) level = "/";
        struct stat st;
        if (lstat(level.c_str(), &st) != 0) break;  // nothing further to look at
        bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
        bool others_write = !S_ISLNK(st.st_mode) &&
                            ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !own_group(st.st_gid)));
        if ((st.st_uid != me && st.st_uid != 0) || (others_write && !sticky_folder)) return level;
        if (next == std::string::npos) break;
        at = next;
    }
    return std::string();
}

std::string writable_by_others(const std::string& path) {
    std::string full = native_path(path);
    if (full.empty()) return std::string();
    if (full[0] != '/') {
        std::string here = get_current_folder();
        if (here.empty()) return std::string(".");
        full = join_path(here, full);
    }
    std::string open = first_open_level(full);
    if (open.empty()) {
        char real[PATH_MAX];
        if (realpath(full.c_str(), real) && full != real) open = first_open_level(real);
    }
    return open.empty() ? open : program_path(open);
}

void use_utf8_character_type() {
    const char* current = setlocale(LC_CTYPE, nullptr);
    if (current && (strstr(current, "UTF-8") || strstr(current, "utf8"))) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (setlocale(LC_CTYPE, name)) return;
}

std::string resolved_path(const std::string& path) {
    char real[PATH_MAX];
    if (!realpath(native_path(path).c_str(), real)) return std::string();
    return program_path(real);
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
    // No window system to wait on: the box's text is information on
    // standard output and is "dismissed" at once, so a batch run never blocks.
    std::string all = std::string("[") + caption + "] " + text;
    if (all.empty() || all.back() != '\n') all += '\n';
    fputs(all.c_str(), stdout);
}

bool console_closes_with_program() { return false; }

void set_console_title(const std::string&) {}

void read_console_line(char* buf, int size) {
    if (size <= 0) return;
    buf[0] = 0;
    if (!fgets(buf, size, stdin)) buf[0] = 0;
}

bool is_terminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void write_text(FILE* stream, const char* text, size_t length) {
    errno = 0;
    if (fwrite(text, 1, length, stream) != length && errno != 0) StreamErrno = errno;
}

std::string safe_made_name(const std::string& name) { return name; }

std::string legacy_text_to_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int64_t monotonic_milliseconds() {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string local_date_time() {
    time_t now = time(nullptr);
    struct tm local;
    char text[32] = "";
    if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

namespace {
// The large page size of the system's memory manager (x86-64 and ARM64).
constexpr size_t LargePage = size_t(2) << 20;
constexpr size_t SmallPage = 4096;
}  // namespace

void* allocate_large_block(size_t size, size_t* granted) {
    if (size == 0) size = 1;
    // Below one large page the block is made of small pages; above, it is a
    // whole number of large pages at a large-page boundary.
    size_t unit = size >= LargePage ? LargePage : SmallPage;
    if (size > SIZE_MAX - 2 * unit) return nullptr;
    size_t length = (size + unit - 1) / unit * unit;
    size_t extra = unit == LargePage ? LargePage : 0;
    void* mapped = mmap(nullptr, length + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    if (extra > 0) {
        uintptr_t aligned = (start + LargePage - 1) & ~(uintptr_t(LargePage) - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        if (aligned - start < extra) munmap(reinterpret_cast<void*>(aligned + length), extra - (aligned - start));
        start = aligned;
#ifdef MADV_HUGEPAGE
        // Advice only: without large pages the block works the same.
        madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#endif
    }
    *granted = length;
    return reinterpret_cast<void*>(start);
}

void free_large_block(void* block, size_t granted) {
    if (block) munmap(block, granted);
}

bool code_page_to_utf8(unsigned code_page, const std::string& bytes, std::string* utf8) {
    const std::string table = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-8", table.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = bytes;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* from = &in[0];
    size_t from_left = in.size();
    char* to = &out[0];
    size_t to_left = out.size();
    const size_t done = iconv(cd, &from, &from_left, &to, &to_left);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || from_left != 0) return false;
    out.resize(out.size() - to_left);
    *utf8 = out;
    return true;
}

FILE* open_command_output(const std::string& command) { return popen(command.c_str(), "r"); }

int close_command_output(FILE* pipe) {
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
