// The one layer that reaches the operating system.
//
// The rest of the program composes paths with "\" as separator, the way the
// collection's users write them; this layer turns "\" into "/" at the file
// system boundary and hands folder names back with "\".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One entry of a folder listing.
struct FolderEntry {
    std::string name;     // bare name, as stored on disk
    uint64_t size = 0;    // file size in bytes (0 for folders)
    bool is_folder = false;
    bool hidden = false;  // names that start with "."
    bool is_link = false;     // a symbolic link (never opened, never moved)
    bool is_special = false;  // neither a regular file nor a folder: a pipe, device or socket
};

// Error kinds that the filing code tells apart.
enum class FsError { None, AlreadyExists, AccessDenied, Other };

// "\" -> "/" (the form the file system wants).
std::string native_path(const std::string& path);
// "/" -> "\" (the form the program works with).
std::string program_path(const std::string& path);

// Reads the whole listing of a folder (without "." and ".."), sorted by name
// without regard to case. Symbolic links to folders are listed as files that
// are not folders, so they are never entered. Returns false when the folder
// cannot be listed.
bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries);

// Current folder, with "\" separators. Empty on failure.
std::string get_current_folder();
bool set_current_folder(const std::string& folder);

// Creates one folder level. AlreadyExists when the name is taken.
FsError make_folder(const std::string& path);

// Moves or renames a file. Never replaces an existing file. A trailing "."
// of the new name is dropped. A move onto the file's own name succeeds.
FsError move_file(const std::string& from, const std::string& to);

// Renames from over to in one step, replacing a file of that name; the
// data of from is on disk first. For files the program itself rewrites
// (the state file), so that a failure never leaves a part-written one.
FsError replace_file(const std::string& from, const std::string& to);
// Removes one file.
bool remove_file(const std::string& path);

// Opens a file with a standard stream mode ("r", "w", "a", "rb", "wb"; "wbx"
// creates it only where no file or link of that name exists).
// With no_follow a symbolic link in the last place of the path is refused
// (used for files in the shared temp folder).
FILE* open_file(const std::string& path, const char* mode, bool no_follow = false);

// Reads up to size bytes of a file from its start into buf with plain
// system calls (the walk's hot path). Returns the count read, or -1 when the
// file cannot be opened or read (a folder cannot).
long read_file_start(const std::string& path, unsigned char* buf, size_t size);

// True when a file (not a folder) of that name exists and can be stat'ed;
// its size in *size.
bool file_size(const std::string& path, uint64_t* size);

// Full path of the running program file, with "\" separators.
std::string program_file_path();

// The folder that stands in for the fallback drive root: the system temp
// folder, ending in "\".
std::string fallback_folder();

// Starts a detached-free worker thread running fn; returns false on failure.
// join_threads() waits for every thread started this way.
bool start_thread(void (*fn)());
void join_threads();
// Last error number of a failed thread start.
unsigned last_thread_error();

// Stand-in for the modal information box: shows caption and text without
// waiting for anyone (standard error).
void show_message_box(const char* caption, const char* text);

// Reads one line of standard input into buf (at most size-1 characters);
// returns at once at end of input.
void read_console_line(char* buf, int size);

// The local date and time now, "YYYY-MM-DD HH:MM".
std::string local_date_time();
