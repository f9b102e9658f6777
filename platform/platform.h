// The one layer that reaches the operating system.
//
// Paths are composed with the system's own separator (PathSeparator) and
// names read from the file system are used as they are: on Linux a "\" in
// a name is an ordinary character. Texts are UTF-8 throughout; the Windows implementation converts them to
// and from UTF-16 at each system call. One implementation per system
// (platform_posix.cpp, platform_win32.cpp), chosen by the build.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One entry of a folder listing.
struct FolderEntry {
    std::string name;     // bare name, as stored on disk
    uint64_t size = 0;    // file size in bytes (0 for folders)
    bool is_folder = false;
    bool hidden = false;  // names that start with "." (on Windows also the hidden attribute)
    bool is_link = false;     // a symbolic link (never opened, never moved)
    bool is_special = false;  // neither a regular file nor a folder: a pipe, device or socket
};

// The system's own path separator, which every path is built with.
#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// The longest path the system takes in a call, in characters without the
// end mark: the filing code composes no longer destination.
#ifdef _WIN32
constexpr size_t LongestPathText = 259;  // MAX_PATH
#else
constexpr size_t LongestPathText = PATH_MAX - 1;
#endif

// folder and name joined by one separator (none added after a folder that
// ends in one, nor to an empty folder).
inline std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == PathSeparator) return folder + name;
    return folder + PathSeparator + name;
}

// Error kinds that the program tells apart.
enum class FsError {
    None,
    AlreadyExists,
    AccessDenied,
    ReadOnly,    // the file system is mounted read-only
    NoSpace,     // the disk or a quota is full
    TooLarge,    // the file size limit of the process
    Link,        // a symbolic link where a file was wanted
    NotRegular,  // a pipe, device, socket or folder where a file was wanted
    Missing,     // no file or folder of that name
    Other
};

// A short text for an error kind ("no space left on device").
const char* fs_error_text(FsError error);
// The error kind of the last failed open_file, create_run_file,
// put_in_place or write through this layer on this thread.
FsError last_fs_error();
// Records the error of a failed standard stream call (ferror, fclose,
// fflush) made by the caller: the current system error number.
FsError note_stream_error();

// The program's paths are the system's own: these hand a path on unchanged,
// except that on Windows program_path turns "/" into "\" (a path given in
// the other form) and native_path keeps the path as it is.
std::string native_path(const std::string& path);
std::string program_path(const std::string& path);
// A path as it is shown or logged.
std::string display_path(const std::string& path);

// The command line as UTF-8 texts, argument 0 included (on Windows read
// again in UTF-16, so that no argument passes through the ANSI code page).
// Called once, first thing.
std::vector<std::string> program_arguments(int argc, char** argv);
// Standard output passes bytes through as written (Windows would otherwise
// write "\n" as "\r\n"), for a program that writes a file's bytes there.
void binary_standard_output();

// Reads the whole listing of a folder (without "." and ".."), sorted by name
// without regard to case. Symbolic links to folders are listed as files that
// are not folders, so they are never entered. Returns false when the folder
// cannot be listed.
bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries);

// A folder's listing held compactly for the walk: the names lie in a few
// blocks of text, not one allocation each. Kinds only; a file's size is
// taken from the file once it is open (open_read_file). A listing that
// grows beyond a budget (1 MiB) is put in order through a SpillSort, so
// that a folder of any size is listed in bounded memory; it is read in
// order either way.
class SpillSort;
class FolderListing {
public:
    enum Kind : unsigned char { File, Folder, Link, Special };

    FolderListing();
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    size_t size() const { return count_; }
    // Moves to the next entry, the first after the listing is read or
    // rewound; false after the last. The entry's name is valid until the
    // next move.
    bool next() {
        if (spill_) return next_spilled();
        if (next_ == index_.size()) return false;
        at_ = index_[next_++];
        return true;
    }
    const char* name() const { return at_; }
    Kind kind() const { return static_cast<Kind>(at_[-1] & KindBits); }
    // Names that start with "." (on Windows also the hidden attribute).
    bool hidden() const { return (at_[-1] & HiddenBit) != 0; }
    // The first entry comes next again.
    void rewind();
    // True when the entries read are not all there were: the folder could
    // not be read (mark_unreadable), or part of a listing kept in a scratch
    // file could not be read back.
    bool failed() const;
    // For the system implementations: the folder's listing could not be
    // read (after clear).
    void mark_unreadable() { unreadable_ = true; }

    // The budget beyond which a listing is put in order through a scratch
    // file (tests make it small).
    static void set_spill_budget(size_t bytes);

    // For the system implementations.
    void clear();
    void add(const char* name, size_t length, Kind kind, bool hidden);
    // Puts the entries in the order of compare_listed_names (ties by bytes)
    // and reads from the first.
    void sort();

private:
    static constexpr unsigned char KindBits = 3, HiddenBit = 4;
    bool next_spilled();
    void start_spilling();
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0, room_ = 0, held_ = 0;
    std::vector<const char*> index_;
    size_t count_ = 0, next_ = 0;
    const char* at_ = nullptr;
    std::unique_ptr<SpillSort> spill_;
    bool unreadable_ = false;
};

// The order of names in a listing: without regard to letter case.
int compare_listed_names(const char* a, const char* b);

// A scratch file of this process's own, open for reading and writing,
// removed when closed (or when the process ends): private to the user, in
// the system's folder for temporary files. nullptr when none can be made.
FILE* open_scratch_file();

// Reads the whole listing of a folder ("." the current one; "." and ".."
// left out) into listing, sorted as list_folder sorts. The kinds come from
// the listing itself where the file system gives them, from a look at the
// entry (never through a link) where it does not. False when the folder
// cannot be listed.
bool list_folder_kinds(const std::string& folder, FolderListing& listing);

// The way back out of a folder entered with enter_folder.
struct FolderReturn {
    uint64_t device = 0, inode = 0;  // the folder left (POSIX)
    std::string path;                // the folder left (Windows)
};

// Makes the sub-folder name of the current folder the current folder,
// never through a symbolic link, and keeps in *back the way back; with a
// listing, lists the folder entered as list_folder_kinds does (empty, and
// failed(), when it cannot be read). False (the current folder unchanged) when it cannot
// be entered. Costs the same at any depth: no path of the whole tree is
// built or read.
bool enter_folder(const std::string& name, FolderReturn* back, FolderListing* listing = nullptr);
// Goes back to the folder enter_folder left. False when the folder reached
// is not that one (the tree was moved meanwhile): the walk is lost.
bool leave_folder(const FolderReturn& back);

// A regular file opened for reading under the rules of open_file, its size
// taken from the open file.
struct OpenedFile {
    intptr_t handle = -1;
    uint64_t size = 0;
    bool sized = true;  // false: opened by open_read_file_unsized, not yet read
};
bool open_read_file(const std::string& path, OpenedFile* file);
// Reads up to size bytes from where the last read ended; the count read
// (less at the end of the file), or -1 on a failure.
long read_opened_file(OpenedFile& file, unsigned char* buf, size_t size);
void close_read_file(OpenedFile& file);
// Opens a file ahead of its turn, under the rules of open_read_file, so
// that the disk can be asked for it (hint_read_ahead) while the caller
// handles the files before it. False when it is not opened: it could not
// be, or opening ahead gains nothing on this system (Windows, where a file
// held open would only be kept from being renamed meanwhile). Nothing is
// said of a failure: the file is opened again at its turn, which says it.
bool open_read_file_ahead(const std::string& path, OpenedFile* file, bool sized = true);
// As open_read_file (no link followed, no wait on a pipe), without asking
// the system for the kind and size of the file opened where its first read
// can tell them (Linux: one system call less a file): file->sized is false
// until read_opened_whole has read it. Elsewhere as open_read_file.
bool open_read_file_unsized(const std::string& path, OpenedFile* file);
// Reads an open file from its start into buf, at most room bytes and at
// most its size; sets file.size and *waited as read_opened_file_noting_wait
// does. A file opened unsized is read with room asked for: a count short
// of room that no read of a regular file stops at but its end (one not on
// a page boundary) is its size, and kind and size are asked of the open
// file when the read cannot tell them (a count of room or on a page
// boundary, a failed read: a folder, pipe or terminal opened in the file's
// place refuses the read). ReadNotRegular when what was opened is no
// regular file (FsError::NotRegular), -1 on a failed read.
constexpr long ReadNotRegular = -2;
long read_opened_whole(OpenedFile& file, unsigned char* buf, size_t room, bool* waited);
// Asks the system to start reading the first size bytes of an open file
// and returns at once (a hint, one system call; nothing on Windows).
void hint_read_ahead(OpenedFile& file, uint64_t size);
// As read_opened_file, in as many system calls when the bytes are in
// memory; *waited is set when some of them had to be waited for from the
// disk (always where the system cannot tell; never on Windows).
long read_opened_file_noting_wait(OpenedFile& file, unsigned char* buf, size_t size, bool* waited);
// Files read and done with may be closed together, later (in fewer system
// calls: one for each run of consecutive descriptors): true where a file
// held open meanwhile keeps nothing from happening to it (POSIX). Where it
// would keep the file from being moved (Windows), false: each is closed at
// once.
bool read_files_can_close_later();
// Closes count files, as close_read_file each.
void close_read_files(OpenedFile* files, size_t count);

// Current folder. Empty on failure.
std::string get_current_folder();
bool set_current_folder(const std::string& folder);

// Creates one folder level. AlreadyExists when the name is taken.
FsError make_folder(const std::string& path);

// Moves or renames a file, both names as given. Never replaces an existing
// file. A move onto the file's own name succeeds. A symbolic link is never
// moved (Other).
FsError move_file(const std::string& from, const std::string& to);

// A folder held open for the moves of a run, so that a name swapped on the
// way during the run cannot lead a move elsewhere. Opened level by level
// from the current folder (or as an absolute path, its last level), never
// through a symbolic link; on Windows also never a reparse point, and held
// so that it cannot be renamed or removed while it is open. nullptr for a
// parent or a folder of a move stands for the current folder itself.
struct HeldFolder {
    intptr_t handle = -1;
    int watch = -1;                  // the system's watch on it being moved (POSIX)
    uint64_t device = 0, inode = 0;  // its identity (POSIX)
    std::string path;                // as opened (Windows)
};
// Opens the sub-folder name of parent (a path of any depth from the current
// folder when parent is nullptr: only its last level is refused when it is
// a link). Link or NotRegular when name is a link or no folder; Missing when
// there is nothing of that name.
FsError open_held_folder(const HeldFolder* parent, const std::string& name, HeldFolder* folder);
void close_held_folder(HeldFolder& folder);
// True when path (from the current folder, or absolute) still leads to the
// held folder itself.
bool held_folder_at(const HeldFolder& folder, const std::string& path);
// False when the folder itself was neither moved nor removed since it was
// opened, as the system told (Linux: a watch on it; costs no call while
// nothing came); true when it may have been, or the system cannot tell.
bool held_folder_moved(const HeldFolder& folder);
// What lies at name in folder, as path_kind tells it.
int held_kind(const HeldFolder* folder, const std::string& name);
// Creates the folder name in parent; AlreadyExists when the name is taken.
FsError make_held_child(const HeldFolder* parent, const std::string& name);
// move_file between held folders, the names single levels in them.
FsError move_between(const HeldFolder* from, const std::string& from_name, const HeldFolder* to,
                     const std::string& to_name);
// Removes the empty folder name of parent (never a link).
bool remove_held_child(const HeldFolder* parent, const std::string& name);
// Counts the changes of the current folder (set_current_folder,
// enter_folder, leave_folder): a folder held from the current folder
// belongs to the count it was opened at.
uint64_t current_folder_changes();
// True when both names lead to the same file (device and inode; volume and
// file index on Windows), links not followed: the one file under two
// spellings on a file system that ignores case, or two hard links.
bool same_file_at(const std::string& a, const std::string& b);

// Removes one file.
bool remove_file(const std::string& path);
// Removes one empty folder (never a link); false when it is not empty or
// cannot be removed.
bool remove_folder(const std::string& path);

// Opens a file with a standard stream mode ("r", "w", "a", "rb", "wb", "ab";
// "wbx" creates it only where no file or link of that name exists).
// Only a regular file is ever opened, and never through a symbolic link in
// the last place of the path: a link gives FsError::Link, a pipe, device or
// folder FsError::NotRegular (last_fs_error), and opening never waits on a
// pipe. "w" empties the file only once it is known to be a regular file.
FILE* open_file(const std::string& path, const char* mode);

// Positions of an open stream as 64-bit numbers (a long is 32 bits on
// Windows): seek_file as fseek, true when it moved; tell_file as ftell,
// -1 on failure.
bool seek_file(FILE* file, int64_t offset, int whence);
int64_t tell_file(FILE* file);

// The same for a reader that wants a plain file descriptor (zlib's gzip
// reader): read-only; -1 on failure. The caller closes it.
int open_file_descriptor(const std::string& path);
void close_file_descriptor(int fd);

// Reads up to size bytes of a file from its start into buf with plain
// system calls (the walk's hot path). Returns the count read, or -1 when the
// file cannot be opened or read; the same rules as open_file apply.
long read_file_start(const std::string& path, unsigned char* buf, size_t size);

// Whole-file output. create_run_file makes a new file beside final_path
// under a name of this run's own (its path in *own_path), for writing with
// the stream functions. put_in_place flushes it to disk, closes it and
// renames it over final_path in one step; on any failure (a write error of
// the stream, no space, size limit, final_path being a link or anything but
// a regular file) the own file is removed, final_path stays as it was and
// the error kind is returned. The stream is closed in every case. A ".txt"
// or ".cat" file is text, written with the system's line ends ("\r\n" on
// Windows); any other is bytes.
FILE* create_run_file(const std::string& final_path, std::string* own_path);
FsError put_in_place(FILE* file, const std::string& own_path, const std::string& final_path);
// The same for a new file: put in place only where nothing of its name
// lies (AlreadyExists otherwise), never replacing anything.
FsError put_new_in_place(FILE* file, const std::string& own_path, const std::string& final_path);

// What lies at path, without following a link: 0 nothing, 1 a regular file,
// 2 a symbolic link, 3 a folder, 4 anything else. *modified gets the time of
// the last change of a regular file (seconds, comparable between files).
int path_kind(const std::string& path, int64_t* modified = nullptr);
// What lies at path as path_kind tells it, in the same one look: a regular
// file's size, and the seconds since 1970 (UTC) of the last change of its
// content and of its last change of any kind (a rename, a write, a change
// of its mode: the POSIX ctime); -1 where the system keeps no such time
// (the last: Windows).
struct PathFacts {
    int kind = 0;
    uint64_t size = 0;
    int64_t modified = -1, changed = -1;
};
PathFacts path_facts(const std::string& path);

// Takes this run's lock on a folder: false when another run holds it (or
// the folder cannot be opened). The lock lasts until the process ends; a
// folder locked twice by the same run is locked once.
bool lock_run_folder(const std::string& folder);

// A write beyond the file size limit fails with an error, as any other
// failed write, instead of ending the process.
void keep_running_past_size_limit();

// True when a file (not a folder) of that name exists and can be stat'ed;
// its size in *size.
bool file_size(const std::string& path, uint64_t* size);

// Full path of the running program file.
std::string program_file_path();

// True when a file, folder or symbolic link (dangling or not) of that name
// exists.
bool name_exists(const std::string& path);

// The value of an environment variable (UTF-8), empty when it is not set.
std::string environment_variable(const char* name);

// The folders the system gives each user for the files of programs, without
// a separator at the end; empty when there is none. On POSIX
// $XDG_CONFIG_HOME (else ~/.config) and $XDG_STATE_HOME (else
// ~/.local/state), only as absolute paths; on Windows %APPDATA% and
// %LOCALAPPDATA%.
struct UserFolders {
    std::string config, state;
};
UserFolders user_folders();

// What this process may do in a folder (a link to a folder is followed).
struct FolderAccess {
    bool is_folder = false;
    bool writable = false;     // files can be made in it
    bool own = false;          // it belongs to this user (never said on Windows)
    bool open_to_all = false;  // every user can write it
};
FolderAccess folder_access(const std::string& folder);

// True for a folder (not a link) of this user's own that no other user can
// write; on Windows for any folder that is no reparse point.
bool private_folder(const std::string& folder);
// Makes every missing level of an absolute folder path, the new ones
// private to the user (mode 0700 on POSIX).
void make_private_folders(const std::string& folder);

// The first level of path (a folder on the way, from the root down, or the
// path itself) that another user could change: one that belongs to
// neither this user nor the administrator, or that other users can write
// (a group of the user's own aside), unless it is a folder with the sticky
// bit, where each entry can be changed only by its owner; where a link on
// the way leads is looked at too. Empty when there is none; always empty
// on Windows, whose access lists are not looked at.
std::string writable_by_others(const std::string& path);

// The path with links, "." and ".." resolved; empty when it cannot be.
std::string resolved_path(const std::string& path);

// Sets the C library's character type of the process to a UTF-8 one, once
// at start-up, for a library that converts names through it.
void use_utf8_character_type();

// Starts a detached-free worker thread running fn; returns false on failure.
// join_threads() waits for every thread started this way, and then for a
// message box they put up to be shown or given up (never the box itself).
bool start_thread(void (*fn)());
void join_threads();
// Last error number of a failed thread start.
unsigned last_thread_error();

// The information box: shows caption and text without waiting for anyone.
// On Windows a real message box on a thread of its own, which the run never
// waits for, never brought in front of other windows; elsewhere the text
// goes to standard output.
void show_message_box(const char* caption, const char* text);

// True when the program's console window closes as the program ends (a
// Windows console program started on its own, not from a command prompt);
// never elsewhere.
bool console_closes_with_program();

// Shows text (UTF-8) in the title bar of the program's console window; a
// console the program shares with a prompt gets its own title back as the
// program ends. Nothing without a console window (and never on POSIX).
void set_console_title(const std::string& text);

// Bytes in a Windows code page (932: Shift_JIS, 866, 850 ...) as UTF-8,
// through the system's own tables; false when a byte sequence is not valid
// in that code page or the system has no table for it.
bool code_page_to_utf8(unsigned code_page, const std::string& bytes, std::string* utf8);

// Reads one line of standard input into buf (at most size-1 characters);
// returns at once at end of input.
void read_console_line(char* buf, int size);

// True when the stream is a terminal (a console window on Windows).
bool is_terminal(FILE* stream);

// Writes a text (UTF-8) to standard output or standard error: on Windows,
// where the stream is a console window, through the console's own
// wide-character interface, so that every name shows as it is; as bytes
// where it is a file or a pipe, and on every other system. What the C
// library holds for either stream is written first, so that the order
// holds whichever way a text goes.
void write_text(FILE* stream, const char* text, size_t length);
inline void write_text(FILE* stream, const std::string& text) { write_text(stream, text.data(), text.size()); }

// A name for one level of a path that this program makes (a file or
// folder name of its own choosing), in a form the system can hold: on
// Windows a name that would be a device (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, in any case and with any extension) gets "_" after its device
// word ("CON.sid" -> "CON_.sid"); elsewhere the name as it is.
std::string safe_made_name(const std::string& name);

// The bytes of a text file that are not valid UTF-8 (one saved in a legacy
// code page), read as the system's ANSI code page on Windows and as
// Latin-1 elsewhere, in UTF-8.
std::string legacy_text_to_utf8(const std::string& bytes);

// A clock for intervals within a run, in milliseconds; cheap to read.
int64_t monotonic_milliseconds();

// The local date and time now, "YYYY-MM-DD HH:MM".
std::string local_date_time();

// A zeroed block of memory of at least size bytes for one large buffer,
// taken from the system in one piece: where the system has them, it is made
// of large pages, so that filling it costs a few page faults instead of one
// for every 4 KiB. *granted gets the size given (size rounded up), which
// free_large_block wants back. nullptr when no memory is left.
void* allocate_large_block(size_t size, size_t* granted);
void free_large_block(void* block, size_t granted);

// The standard output of a shell command, for reading ("rb"); the command's
// exit status from close_command_output (-1 when it could not be run).
// For the project's tools (reading a git repository), never the program.
FILE* open_command_output(const std::string& command);
int close_command_output(FILE* pipe);
