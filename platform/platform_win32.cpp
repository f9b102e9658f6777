// Windows implementation of the platform layer.
//
// Every text of the program is UTF-8; each call to the system takes and
// gives UTF-16, converted here. A name that is not valid UTF-16 (a lone
// surrogate) is carried in the three-byte form UTF-8 would give it, so that
// it converts back to the same name; a byte that is not valid UTF-8 (a
// configuration file written in the ANSI code page) is read in that code
// page.
//
// Paths reach the system in their long form: made absolute against the
// current folder, "." and ".." resolved here, and "\\?\" (or "\\?\UNC\")
// in front. That lifts the 260-character limit, keeps device names such as
// "con.sid" plain files, and means the current folder is this layer's own
// record rather than the system's (whose own current folder cannot be
// longer than 260 characters); the system's is still set where it can be.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>

#include "platform/platform.h"

namespace {

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------

std::wstring widen(const std::string& s) {
    std::wstring out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        unsigned cp = 0, len = 0;
        if (c < 0x80) {
            cp = c, len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F, len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F, len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07, len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (unsigned k = 1; ok && k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms and values beyond U+10FFFF are not UTF-8; encoded
        // surrogates are taken (they carry lone surrogates of a name).
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) ok = false;
        if (!ok) {
            wchar_t w = 0xFFFD;
            MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p + i), 1, &w, 1);
            out += w;
            i++;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string narrow(const wchar_t* w, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        unsigned cp = static_cast<unsigned>(w[i]) & 0xFFFF;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && (w[i + 1] & 0xFC00) == 0xDC00) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((static_cast<unsigned>(w[i + 1]) & 0xFFFF) - 0xDC00);
            i++;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// ---- Paths -----------------------------------------------------------------

const wchar_t LongPrefix[] = L"\\\\?\\";
const wchar_t LongUncPrefix[] = L"\\\\?\\UNC\\";

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\?\C:\x" -> "C:\x", "\\?\UNC\srv\share" -> "\\srv\share".
std::wstring without_long_prefix(const std::wstring& p) {
    if (p.compare(0, 8, LongUncPrefix) == 0) return L"\\\\" + p.substr(8);
    if (p.compare(0, 4, LongPrefix) == 0) return p.substr(4);
    return p;
}

// The current folder, absolute, in the plain form ("C:\" at a drive's root,
// no trailing "\" elsewhere). Read from the system on first use.
std::wstring current_folder;

const std::wstring& current() {
    if (current_folder.empty()) {
        DWORD n = GetCurrentDirectoryW(0, nullptr);
        std::wstring buf(n, L'\0');
        n = GetCurrentDirectoryW(n, &buf[0]);
        buf.resize(n);
        current_folder = without_long_prefix(buf);
        if (current_folder.empty()) current_folder = L"C:\\";
    }
    return current_folder;
}

// A path split into its root ("C:" or "\\server\share") and its folder
// levels, "." and ".." resolved.
struct FullPath {
    std::wstring root;
    std::vector<std::wstring> parts;

    std::wstring plain() const {
        std::wstring out = root + L"\\";
        for (size_t i = 0; i < parts.size(); i++) {
            if (i) out += L'\\';
            out += parts[i];
        }
        return out;
    }
    // The form handed to the system.
    std::wstring system() const {
        if (root.size() >= 2 && is_separator(root[0]) && is_separator(root[1]))
            return LongUncPrefix + plain().substr(2);
        return LongPrefix + plain();
    }
};

void add_parts(FullPath& full, const std::wstring& rest) {
    size_t i = 0;
    while (i <= rest.size()) {
        size_t end = i;
        while (end < rest.size() && !is_separator(rest[end])) end++;
        std::wstring part = rest.substr(i, end - i);
        if (part == L"..") {
            if (!full.parts.empty()) full.parts.pop_back();
        } else if (!part.empty() && part != L".") {
            full.parts.push_back(part);
        }
        i = end + 1;
    }
}

// Splits an absolute path in the plain form into root and rest.
FullPath split_absolute(const std::wstring& p) {
    FullPath full;
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        // \\server\share\rest
        size_t server_end = p.find_first_of(L"\\/", 2);
        size_t share_end = server_end == std::wstring::npos ? std::wstring::npos : p.find_first_of(L"\\/", server_end + 1);
        full.root = L"\\\\" + p.substr(2, share_end == std::wstring::npos ? std::wstring::npos : share_end - 2);
        std::replace(full.root.begin(), full.root.end(), L'/', L'\\');
        if (share_end != std::wstring::npos) add_parts(full, p.substr(share_end + 1));
    } else {
        full.root = p.substr(0, 2);
        add_parts(full, p.size() > 2 ? p.substr(3) : std::wstring());
    }
    return full;
}

FullPath resolve(const std::string& path) {
    std::wstring w = without_long_prefix(widen(path));
    bool drive = w.size() >= 2 && w[1] == L':';
    if (drive && (w.size() == 2 || is_separator(w[2]))) return split_absolute(w);
    if (w.size() >= 2 && is_separator(w[0]) && is_separator(w[1])) return split_absolute(w);
    if (drive) {
        // "D:name": relative to that drive's current folder, which only
        // the system knows.
        DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        std::wstring buf(n, L'\0');
        n = GetFullPathNameW(w.c_str(), n, &buf[0], nullptr);
        buf.resize(n);
        return split_absolute(buf);
    }
    FullPath full = split_absolute(current());
    if (!w.empty() && is_separator(w[0])) full.parts.clear();  // "\x": from the drive's root
    add_parts(full, w);
    return full;
}

std::wstring system_path(const std::string& path) { return resolve(path).system(); }

// The last level of a path in the system form.
std::wstring last_level(const std::wstring& p) {
    size_t cut = p.find_last_of(L'\\');
    return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

// ---- Errors ----------------------------------------------------------------

// The error of the last failed call of this layer, and its system number
// for the texts of errors without a kind of their own.
thread_local FsError last_error = FsError::None;
thread_local DWORD last_system_error = 0;

FsError record_error(FsError kind, DWORD err) {
    last_error = kind;
    last_system_error = err;
    return kind;
}

FsError map_error(DWORD err) {
    FsError kind;
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
        kind = FsError::AlreadyExists;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        kind = FsError::AccessDenied;
        break;
    case ERROR_WRITE_PROTECT:
        kind = FsError::ReadOnly;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        kind = FsError::NoSpace;
        break;
    case ERROR_FILE_TOO_LARGE:
        kind = FsError::TooLarge;
        break;
    default:
        kind = FsError::Other;
    }
    return record_error(kind, err);
}

const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names compared without regard to letter case, as the file system does.
bool same_name_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool file_identity(const std::wstring& p, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

bool same_file(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return file_identity(a, &ia) && file_identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Byte order of listings: ASCII letters folded, then plain bytes; the same
// order as the POSIX build gives, so both walk a tree alike.
int compare_folded(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

FsError last_fs_error() { return last_error; }

FsError note_stream_error() {
    // The C runtime's stream functions give an errno, not a system error.
    switch (errno) {
    case EACCES: return record_error(FsError::AccessDenied, ERROR_ACCESS_DENIED);
    case ENOSPC: return record_error(FsError::NoSpace, ERROR_DISK_FULL);
    case EFBIG: return record_error(FsError::TooLarge, ERROR_FILE_TOO_LARGE);
    case EEXIST: return record_error(FsError::AlreadyExists, ERROR_FILE_EXISTS);
    default: return record_error(FsError::Other, 0);
    }
}

const char* fs_error_text(FsError error) {
    switch (error) {
    case FsError::None: return "no error";
    case FsError::AlreadyExists: return "the name is taken";
    case FsError::AccessDenied: return "permission denied";
    case FsError::ReadOnly: return "read-only file system";
    case FsError::NoSpace: return "no space left on device";
    case FsError::TooLarge: return "file size limit exceeded";
    case FsError::Link: return "a symbolic link";
    case FsError::NotRegular: return "not a regular file";
    case FsError::Missing:  // the system's own text
    case FsError::Other: break;
    }
    static thread_local std::string text;
    wchar_t* buf = nullptr;
    DWORD n = last_system_error ? FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                                 nullptr, last_system_error, 0, reinterpret_cast<LPWSTR>(&buf), 0,
                                                 nullptr)
                                : 0;
    text = n ? narrow(buf, n) : "input/output error";
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.c_str();
}

std::string native_path(const std::string& path) { return path; }

std::string program_path(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide || count != argc) {
        if (wide) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; i++) args.push_back(narrow(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
}

void binary_standard_output() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Hands every entry of a folder's listing but "." and ".." to take, in the
// file system's order. False when the folder cannot be listed.
template <typename Take>
static bool find_entries(const std::string& folder, Take take) {
    std::wstring pattern = system_path(folder.empty() ? "." : folder);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
    do {
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0) continue;
        take(fd, narrow(fd.cFileName, wcslen(fd.cFileName)));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

// The kind of a found entry. A reparse point (symbolic link, junction) is
// never taken for the folder it leads to.
static FolderListing::Kind found_kind(const WIN32_FIND_DATAW& fd) {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderListing::Link;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FolderListing::Folder;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return FolderListing::Special;
    return FolderListing::File;
}

static bool found_hidden(const WIN32_FIND_DATAW& fd, const std::string& name) {
    return name[0] == '.' || (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    bool listed = find_entries(folder, [&entries](const WIN32_FIND_DATAW& fd, std::string name) {
        FolderEntry fe;
        FolderListing::Kind kind = found_kind(fd);
        fe.hidden = found_hidden(fd, name);
        fe.is_link = kind == FolderListing::Link;
        fe.is_folder = kind == FolderListing::Folder;
        fe.is_special = kind == FolderListing::Special;
        if (kind == FolderListing::File) fe.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        fe.name = std::move(name);
        entries.push_back(std::move(fe));
    });
    if (!listed) return false;
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        int c = compare_folded(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

// compare_folded for the names of a compact listing.
int compare_listed_names(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

bool list_folder_kinds(const std::string& folder, FolderListing& listing) {
    listing.clear();
    bool listed = find_entries(folder, [&listing](const WIN32_FIND_DATAW& fd, const std::string& name) {
        listing.add(name.c_str(), name.size(), found_kind(fd), found_hidden(fd, name));
    });
    if (listed) listing.sort();
    return listed;
}

bool enter_folder(const std::string& name, FolderReturn* back, FolderListing* listing) {
    std::string here = get_current_folder();
    if (here.empty()) return false;
    DWORD attr = GetFileAttributesW(system_path(name).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (!set_current_folder(name)) return false;
    back->path = here;
    if (listing && !list_folder_kinds(".", *listing)) {
        listing->clear();
        listing->mark_unreadable();
    }
    return true;
}

bool leave_folder(const FolderReturn& back) { return set_current_folder(back.path); }

std::string get_current_folder() { return narrow(current()); }

// Every change of the current folder, counted.
static uint64_t FolderChanges = 0;

uint64_t current_folder_changes() { return FolderChanges; }

bool set_current_folder(const std::string& folder) {
    FolderChanges++;
    FullPath full = resolve(folder);
    DWORD attr = GetFileAttributesW(full.system().c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
    current_folder = full.plain();
    // The system's own record follows where its length allows (a current
    // folder is at most MAX_PATH - 2 characters); nothing of this layer
    // depends on it.
    if (current_folder.size() < MAX_PATH - 1) SetCurrentDirectoryW(current_folder.c_str());
    return true;
}

FsError make_folder(const std::string& path) {
    if (CreateDirectoryW(system_path(path).c_str(), nullptr)) return FsError::None;
    return map_error(GetLastError());
}

// The name a file is stored under, as the folder's listing gives it.
static std::wstring stored_name(const std::wstring& p) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(p.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return std::wstring();
    FindClose(h);
    return fd.cFileName;
}

// Makes the stored name of a file that src names the spelling of dst, which
// differs from it in letter case only. Some file systems (and emulations of
// Windows) keep the old spelling when asked for the new one in one step; the
// file then goes the way round a fresh name of its own, never replacing
// anything.
static FsError respell(const std::wstring& src, const std::wstring& dst) {
    std::wstring wanted = last_level(dst);
    if (stored_name(dst) == wanted) return FsError::None;
    for (unsigned n = 0; n < 100; n++) {
        std::wstring parked = dst + L".{Tidy" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n) + L"}";
        if (!MoveFileExW(src.c_str(), parked.c_str(), 0)) {
            DWORD err = GetLastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) continue;
            return map_error(err);
        }
        if (MoveFileExW(parked.c_str(), dst.c_str(), 0)) return FsError::None;
        DWORD err = GetLastError();
        MoveFileExW(parked.c_str(), src.c_str(), 0);
        return map_error(err);
    }
    return FsError::Other;
}

// After the system reported a move done: a move onto another name of the
// same file (a second hard link) is done by some file systems by doing
// nothing, which leaves the old name in place; that name was taken.
static FsError moved(const std::wstring& src, const std::wstring& dst) {
    if (src == dst) return FsError::None;
    if (same_name_ignoring_case(last_level(src), last_level(dst)) && same_name_ignoring_case(src, dst))
        return respell(src, dst);
    if (GetFileAttributesW(src.c_str()) != INVALID_FILE_ATTRIBUTES && same_file(src, dst)) return FsError::AlreadyExists;
    return FsError::None;
}

// The new name is taken: by another file (AlreadyExists), or by the file
// itself under the same or a differently cased spelling, which succeeds as
// the move onto its own name. A second hard link of the same file is
// another name: taken.
static FsError taken_name(const std::wstring& src, const std::wstring& dst) {
    if (src == dst) return FsError::None;
    std::wstring src_base = last_level(src), dst_base = last_level(dst);
    if (!same_name_ignoring_case(src_base, dst_base) || !same_file(src, dst)) return FsError::AlreadyExists;
    if (src_base == dst_base) return FsError::None;  // the same name, spelt with another path
    return respell(src, dst);  // a case-only respelling the system refused as taken
}

FsError move_file(const std::string& from, const std::string& to) {
    std::wstring src = system_path(from), dst = system_path(to);
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name in
    // the same step as the move; without MOVEFILE_COPY_ALLOWED a move to
    // another volume fails rather than copying.
    if (MoveFileExW(src.c_str(), dst.c_str(), 0)) return moved(src, dst);
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return taken_name(src, dst);
    return map_error(err);
}

// A held folder is a handle opened for listing and traversing without
// FILE_SHARE_DELETE: while the run holds it, the folder cannot be renamed,
// removed or replaced (a handle with attribute access only would not keep
// it: such opens take no part in sharing), nor can the folders above it, so
// its path keeps leading to it and the moves go by that path. Reparse points
// (links, junctions) are opened as themselves and refused.
static std::string held_path(const HeldFolder* folder, const std::string& name) {
    return folder ? join_path(folder->path, name) : name;
}

FsError open_held_folder(const HeldFolder* parent, const std::string& name, HeldFolder* folder) {
    const std::string path = narrow(resolve(held_path(parent, name)).plain());
    HANDLE h = CreateFileW(system_path(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return record_error(FsError::Missing, err);
        return map_error(err);
    }
    BY_HANDLE_FILE_INFORMATION info;
    FsError refused = FsError::None;
    if (!GetFileInformationByHandle(h, &info))
        refused = map_error(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refused = record_error(FsError::Link, 0);
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        refused = record_error(FsError::NotRegular, 0);
    if (refused != FsError::None) {
        CloseHandle(h);
        return refused;
    }
    folder->handle = reinterpret_cast<intptr_t>(h);
    folder->device = info.dwVolumeSerialNumber;
    folder->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    folder->path = path;
    return FsError::None;
}

void close_held_folder(HeldFolder& folder) {
    if (folder.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
    folder.handle = -1;
}

// The handle keeps the folder where it is: no look is needed.
bool held_folder_moved(const HeldFolder& folder) { return folder.handle == -1; }

bool held_folder_at(const HeldFolder& folder, const std::string& path) {
    // A look at the name: a folder still there and no reparse point.
    (void)path;
    DWORD attr = GetFileAttributesW(system_path(folder.path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

int held_kind(const HeldFolder* folder, const std::string& name) { return path_kind(held_path(folder, name)); }

FsError make_held_child(const HeldFolder* parent, const std::string& name) {
    return make_folder(held_path(parent, name));
}

FsError move_between(const HeldFolder* from, const std::string& from_name, const HeldFolder* to,
                     const std::string& to_name) {
    return move_file(held_path(from, from_name), held_path(to, to_name));
}

bool remove_held_child(const HeldFolder* parent, const std::string& name) {
    return remove_folder(held_path(parent, name));
}

bool same_file_at(const std::string& a, const std::string& b) { return same_file(system_path(a), system_path(b)); }

bool remove_file(const std::string& path) { return DeleteFileW(system_path(path).c_str()) != 0; }

bool remove_folder(const std::string& path) { return RemoveDirectoryW(system_path(path).c_str()) != 0; }

// Opens a regular file for a stream mode, never through a reparse point
// (a link) in the last place of the path; INVALID_HANDLE_VALUE, with the
// error recorded, otherwise. Folders are never opened (no backup semantics)
// and a file is emptied for "w" only once it is known to be a regular one.
static HANDLE open_regular(const std::wstring& p, char kind, bool exclusive) {
    DWORD attr = GetFileAttributesW(p.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                                    FILE_ATTRIBUTE_DEVICE))) {
        record_error(attr & FILE_ATTRIBUTE_REPARSE_POINT ? FsError::Link : FsError::NotRegular, 0);
        return INVALID_HANDLE_VALUE;
    }
    DWORD access = kind == 'r' ? GENERIC_READ : GENERIC_WRITE;
    DWORD disposition = kind == 'r' ? OPEN_EXISTING : exclusive ? CREATE_NEW : OPEN_ALWAYS;
    HANDLE h = CreateFileW(p.c_str(), access, ShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        DWORD now = GetFileAttributesW(p.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) record_error(FsError::NotRegular, err);
        else map_error(err);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        bool link = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        CloseHandle(h);
        record_error(link ? FsError::Link : FsError::NotRegular, 0);
        return INVALID_HANDLE_VALUE;
    }
    if (kind == 'w' && !exclusive && !SetEndOfFile(h)) {
        map_error(GetLastError());
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A stream over an open handle, kind 'r', 'w', 'a' or '+' (read and
// write, a new file): text streams store each line end as "\r\n" and read
// either form back.
static FILE* stream_of(HANDLE h, char kind, bool binary) {
    int flags = (binary ? _O_BINARY : _O_TEXT) | (kind == 'r' ? _O_RDONLY : kind == '+' ? _O_RDWR : 0) |
                (kind == 'a' ? _O_APPEND : 0);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        record_error(FsError::Other, ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    const char* mode = kind == 'r'   ? (binary ? "rb" : "r")
                       : kind == 'a' ? (binary ? "ab" : "a")
                       : kind == '+' ? (binary ? "w+b" : "w+")
                                     : (binary ? "wb" : "w");
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        _close(fd);
        record_error(FsError::Other, ERROR_TOO_MANY_OPEN_FILES);
    }
    return f;
}

FILE* open_scratch_file() {
    DWORD length = GetTempPathW(0, nullptr);
    if (length == 0) return nullptr;
    std::wstring folder(length, L'\0');
    length = GetTempPathW(length, &folder[0]);
    if (length == 0 || length >= folder.size()) return nullptr;
    folder.resize(length);
    if (folder.back() != L'\\') folder += L'\\';
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        std::wstring name = folder + L"TidyPSID-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(made++) + L".tmp";
        // Not shared, and removed by the system when the last handle closes.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        return stream_of(h, '+', true);
    }
    return nullptr;
}

bool seek_file(FILE* file, int64_t offset, int whence) { return _fseeki64(file, offset, whence) == 0; }

int64_t tell_file(FILE* file) { return _ftelli64(file); }

FILE* open_file(const std::string& path, const char* mode) {
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') {
        record_error(FsError::Other, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = open_regular(system_path(path), kind, strchr(mode, 'x') != nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return stream_of(h, kind, strchr(mode, 'b') != nullptr);
}

int open_file_descriptor(const std::string& path) {
    HANDLE h = open_regular(system_path(path), 'r', false);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

void close_file_descriptor(int fd) { _close(fd); }


// The walk's open, in three calls: the file opened as it is (a link
// itself, never what it leads to), its attributes and its size asked of the
// open handle. A folder does not open this way at all (it wants backup
// semantics); what it was is asked only then.
bool open_read_file(const std::string& path, OpenedFile* file) {
    std::wstring p = system_path(path);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        DWORD now = GetFileAttributesW(p.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) record_error(FsError::NotRegular, err);
        else if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_REPARSE_POINT)) record_error(FsError::Link, err);
        else map_error(err);
        return false;
    }
    // A handle that is not a file on a disk has no such information.
    FILE_ATTRIBUTE_TAG_INFO tag;
    LARGE_INTEGER size;
    bool known = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0;
    if (!known || (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
        !GetFileSizeEx(h, &size)) {
        bool link = known && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        CloseHandle(h);
        record_error(link ? FsError::Link : FsError::NotRegular, 0);
        return false;
    }
    file->handle = reinterpret_cast<intptr_t>(h);
    file->size = static_cast<uint64_t>(size.QuadPart);
    return true;
}

long read_opened_file(OpenedFile& file, unsigned char* buf, size_t size) {
    HANDLE h = reinterpret_cast<HANDLE>(file.handle);
    size_t got = 0;
    while (got < size) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30)), n = 0;
        if (!ReadFile(h, buf + got, want, &n, nullptr)) return -1;
        if (n == 0) break;
        got += n;
    }
    return static_cast<long>(got);
}

void close_read_file(OpenedFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
}

// An open file cannot be renamed here: each is closed as soon as it is read.
bool read_files_can_close_later() { return false; }

void close_read_files(OpenedFile* files, size_t count) {
    for (size_t i = 0; i < count; i++) close_read_file(files[i]);
}

bool open_read_file_ahead(const std::string&, OpenedFile*, bool) { return false; }

// The open does not refuse a link here (it opens the reparse point): kind
// and size are always asked of the handle.
bool open_read_file_unsized(const std::string& path, OpenedFile* file) { return open_read_file(path, file); }

long read_opened_whole(OpenedFile& file, unsigned char* buf, size_t room, bool* waited) {
    *waited = false;
    return read_opened_file(file, buf, file.size < room ? static_cast<size_t>(file.size) : room);
}

void hint_read_ahead(OpenedFile&, uint64_t) {}

long read_opened_file_noting_wait(OpenedFile& file, unsigned char* buf, size_t size, bool* waited) {
    *waited = false;
    return read_opened_file(file, buf, size);
}

long read_file_start(const std::string& path, unsigned char* buf, size_t size) {
    OpenedFile file;
    if (!open_read_file(path, &file)) return -1;
    long got = read_opened_file(file, buf, size);
    close_read_file(file);
    return got;
}

// The lists (".txt") and the catalogue file (".cat") are text.
static bool text_file_path(const std::string& path) {
    return path.size() >= 4 &&
           (path.compare(path.size() - 4, 4, ".txt") == 0 || path.compare(path.size() - 4, 4, ".cat") == 0);
}

FILE* create_run_file(const std::string& final_path, std::string* own_path) {
    static unsigned serial = 0;
    char tag[48];
    snprintf(tag, sizeof tag, ".%lu-%u.new", static_cast<unsigned long>(GetCurrentProcessId()), serial++);
    std::string own = final_path + tag;
    HANDLE h = open_regular(system_path(own), 'w', true);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // The lists and the catalogue are text, with this system's line ends;
    // the state file is bytes.
    FILE* f = stream_of(h, 'w', !text_file_path(final_path));
    if (!f) {
        DeleteFileW(system_path(own).c_str());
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
    std::wstring own = system_path(own_path), dst = system_path(final_path);
    int saved = errno;
    if (fflush(file) != 0) saved = errno;
    bool failed = ferror(file) != 0;
    FsError result = FsError::None;
    if (failed) {
        errno = saved;
        result = note_stream_error();
    } else if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
        result = map_error(GetLastError());
    }
    if (fclose(file) != 0 && result == FsError::None) result = note_stream_error();
    if (result == FsError::None) {
        DWORD attr = GetFileAttributesW(dst.c_str());
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            result = record_error(attr & FILE_ATTRIBUTE_REPARSE_POINT ? FsError::Link : FsError::NotRegular, 0);
        else if (!MoveFileExW(own.c_str(), dst.c_str(), (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
            result = map_error(GetLastError());
    }
    if (result != FsError::None) DeleteFileW(own.c_str());
    return result;
}

int path_kind(const std::string& path, int64_t* modified) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    if (modified) {
        // 100-nanosecond steps since 1601 -> seconds since 1970.
        uint64_t t = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
        *modified = static_cast<int64_t>(t / 10000000ULL) - 11644473600LL;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return 2;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 3;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return 4;
    return 1;
}

PathFacts path_facts(const std::string& path) {
    PathFacts facts;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return facts;
    uint64_t t = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    facts.modified = static_cast<int64_t>(t / 10000000ULL) - 11644473600LL;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) facts.kind = 2;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) facts.kind = 3;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) facts.kind = 4;
    else facts.kind = 1;
    if (facts.kind == 1) facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return facts;  // no time of the last change of any kind: changed stays -1
}

bool lock_run_folder(const std::string& folder) {
    // A named mutex for the folder's identity (volume and file index): it
    // lasts while this process holds its handle, and another run that
    // asks for the same name learns that it exists.
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_identity(system_path(folder.empty() ? "." : folder), &info)) return true;
    wchar_t name[96];
    _snwprintf(name, 96, L"Local\\TidyPSID-run-%08lx-%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
               static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    name[95] = 0;
    static std::vector<std::wstring> held;
    for (const auto& h : held)
        if (h == name) return true;
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (!m) return true;  // no lock to be had here: the run goes on unlocked
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return false;
    }
    held.push_back(name);  // the handle stays open with the lock
    return true;
}

// Windows has no file size limit signal.
void keep_running_past_size_limit() {}

bool file_size(const std::string& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *size = 0;
        return true;
    }
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

std::string program_file_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return narrow(without_long_prefix(buf));
}

std::string display_path(const std::string& path) { return path; }  // "\\" is this system's own

bool name_exists(const std::string& path) {
    return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string environment_variable(const char* name) {
    std::wstring wide = widen(name);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), &value[0], n));
    return narrow(value);
}

// An absolute folder named by an environment variable ("C:\..." or
// "\\server\share\..."), without a separator at its end; else empty.
static std::string absolute_env(const char* name) {
    std::string v = environment_variable(name);
    bool drive = v.size() >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    bool unc = v.size() >= 3 && (v[0] == '\\' || v[0] == '/') && (v[1] == '\\' || v[1] == '/');
    if (!drive && !unc) return std::string();
    while (v.size() > 3 && (v.back() == '\\' || v.back() == '/')) v.pop_back();
    return v;
}

UserFolders user_folders() {
    UserFolders folders;
    folders.config = absolute_env("APPDATA");
    folders.state = absolute_env("LOCALAPPDATA");
    return folders;
}

FolderAccess folder_access(const std::string& folder) {
    FolderAccess access_of;
    if (folder.empty()) return access_of;
    std::wstring path = system_path(folder);
    DWORD attr = GetFileAttributesW(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return access_of;
    access_of.is_folder = true;
    // The folder's access list decides; trying is the one sure way to ask
    // it. A file of this process's own, gone again when closed.
    std::wstring probe = path;
    if (!probe.empty() && probe.back() != L'\\') probe += L'\\';
    probe += L"TidyPSID-" + std::to_wstring(GetCurrentProcessId()) + L".probe";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        access_of.writable = true;
        CloseHandle(h);
    } else {
        access_of.writable = GetLastError() == ERROR_FILE_EXISTS;
    }
    return access_of;
}

bool private_folder(const std::string& folder) {
    DWORD attr = GetFileAttributesW(system_path(folder).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

void make_private_folders(const std::string& folder) {
    // Each level from the root down; the levels there already are left.
    FullPath full = resolve(folder);
    FullPath level;
    level.root = full.root;
    for (const std::wstring& part : full.parts) {
        level.parts.push_back(part);
        CreateDirectoryW(level.system().c_str(), nullptr);
    }
}

std::string writable_by_others(const std::string&) { return std::string(); }

std::string resolved_path(const std::string& path) { return narrow(resolve(path).plain()); }

void use_utf8_character_type() {
    const char* current = setlocale(LC_CTYPE, nullptr);
    if (current && (strstr(current, "UTF-8") || strstr(current, "utf8"))) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (setlocale(LC_CTYPE, name)) return;
}

static SRWLOCK thread_lock = SRWLOCK_INIT;
static std::vector<HANDLE> threads;
static unsigned thread_error = 0;

static DWORD WINAPI run_thread(LPVOID fn) {
    reinterpret_cast<void (*)()>(fn)();
    return 0;
}

bool start_thread(void (*fn)()) {
    AcquireSRWLockExclusive(&thread_lock);
    HANDLE h = CreateThread(nullptr, 64 * 1024, run_thread, reinterpret_cast<LPVOID>(fn),
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h) threads.push_back(h);
    else thread_error = GetLastError();
    ReleaseSRWLockExclusive(&thread_lock);
    return h != nullptr;
}

static void settle_message_boxes();

void join_threads() {
    AcquireSRWLockExclusive(&thread_lock);
    for (HANDLE h : threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    threads.clear();
    ReleaseSRWLockExclusive(&thread_lock);
    settle_message_boxes();  // a box its threads put up
}

unsigned last_thread_error() { return thread_error; }

namespace {
struct BoxTexts {
    std::wstring caption, text;
    HANDLE shown;
};

// Each box's thread and an event set once its window is up. The program's
// end waits (briefly) for one or the other: a thread ended while it is
// still setting its box up, inside the system's window code, can leave
// the process's own end waiting on what it held (under wine the process
// is then killed half a second later). Once a box is up, or could not be
// shown, the end takes it away as before.
struct BoxThread {
    HANDLE thread, shown;
};
std::vector<BoxThread> box_threads;  // guarded by box_lock
SRWLOCK box_lock = SRWLOCK_INIT;
constexpr DWORD BOX_SETTLE_MS = 2000;     // the longest a run's end waits for the boxes
const DWORD box_slot = TlsAlloc();        // a box thread's own event

LRESULT CALLBACK box_hook(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_ACTIVATE) {
        HANDLE shown = static_cast<HANDLE>(TlsGetValue(box_slot));
        if (shown) SetEvent(shown);
    }
    return CallNextHookEx(nullptr, code, w, l);
}

DWORD WINAPI run_box(LPVOID p) {
    BoxTexts* box = static_cast<BoxTexts*>(p);
    TlsSetValue(box_slot, box->shown);
    HHOOK hook = SetWindowsHookExW(WH_CBT, box_hook, nullptr, GetCurrentThreadId());
    // Not brought to the front: the collector's other windows keep it.
    MessageBoxW(nullptr, box->text.c_str(), box->caption.c_str(), MB_OK | MB_ICONINFORMATION);
    if (hook) UnhookWindowsHookEx(hook);
    delete box;
    return 0;
}

}  // namespace

static void settle_message_boxes() {
    AcquireSRWLockExclusive(&box_lock);
    std::vector<BoxThread> boxes = box_threads;
    ReleaseSRWLockExclusive(&box_lock);
    const ULONGLONG until = GetTickCount64() + BOX_SETTLE_MS;
    for (const BoxThread& b : boxes) {
        const ULONGLONG now = GetTickCount64();
        HANDLE both[2] = {b.thread, b.shown};
        WaitForMultipleObjects(2, both, FALSE, now < until ? static_cast<DWORD>(until - now) : 0);
    }
}

void show_message_box(const char* caption, const char* text) {
    // The box lives on a thread of its own that the run never waits for:
    // the run goes on while it is shown, and the program's end takes it
    // away (once it has settled: join_threads).
    HANDLE shown = box_slot != TLS_OUT_OF_INDEXES ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    BoxTexts* box = new BoxTexts{widen(caption), widen(text), shown};
    HANDLE h = shown ? CreateThread(nullptr, 0, run_box, box, 0, nullptr) : nullptr;
    if (h) {
        AcquireSRWLockExclusive(&box_lock);
        box_threads.push_back({h, shown});
        ReleaseSRWLockExclusive(&box_lock);
        return;
    }
    if (shown) CloseHandle(shown);
    delete box;
    std::string all = std::string("[") + caption + "] " + text;
    if (all.back() != '\n') all += '\n';
    fputs(all.c_str(), stdout);
}

bool console_closes_with_program() {
    // A console that holds this process alone was made for it and closes
    // with it; one started from a prompt holds the prompt too.
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2) == 1;
}

static std::wstring console_title_before;

static void restore_console_title() { SetConsoleTitleW(console_title_before.c_str()); }

void set_console_title(const std::string& text) {
    static bool saved = false;
    if (!saved) {
        wchar_t before[1024];
        DWORD n = GetConsoleTitleW(before, 1024);
        if (n == 0 || n >= 1024) return;  // no console window
        console_title_before.assign(before, n);
        saved = true;
        if (!console_closes_with_program()) atexit(restore_console_title);
    }
    SetConsoleTitleW(widen(text).c_str());
}

void read_console_line(char* buf, int size) {
    if (size <= 0) return;
    buf[0] = 0;
    if (!fgets(buf, size, stdin)) buf[0] = 0;
}

bool is_terminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// The console window behind standard output or standard error, or nullptr
// when the stream goes to a file or pipe (or is another stream): looked up
// once, as the handles do not change during a run.
static HANDLE console_of(FILE* stream) {
    static const HANDLE out = [] {
        HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        return h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode) ? h : nullptr;
    }();
    static const HANDLE err = [] {
        HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode;
        return h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode) ? h : nullptr;
    }();
    return stream == stdout ? out : stream == stderr ? err : nullptr;
}

void write_text(FILE* stream, const char* text, size_t length) {
    HANDLE console = console_of(stream);
    if (!console) {
        fwrite(text, 1, length, stream);
        return;
    }
    // The C library's text mode would hand the console one byte at a time
    // as a character of its code page; the console is given characters.
    std::fflush(stdout);
    if (stream != stdout) std::fflush(stream);
    std::wstring wide = widen(std::string(text, length));
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        DWORD part = left > 16384 ? 16384 : static_cast<DWORD>(left), done = 0;
        if (!WriteConsoleW(console, at, part, &done, nullptr) || done == 0) break;
        at += done;
        left -= done;
    }
}

std::string safe_made_name(const std::string& name) {
    // The system takes the part before the first ".", blanks at its end
    // left out, as the device it names.
    size_t word_end = name.find('.');
    if (word_end == std::string::npos) word_end = name.size();
    size_t end = word_end;
    while (end > 0 && name[end - 1] == ' ') end--;
    std::string word = name.substr(0, end);
    for (char& c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    bool device = word == "CON" || word == "PRN" || word == "AUX" || word == "NUL";
    if (word.size() == 4 && (word.compare(0, 3, "COM") == 0 || word.compare(0, 3, "LPT") == 0) && word[3] >= '1' &&
        word[3] <= '9')
        device = true;
    if (!device) return name;
    return name.substr(0, word_end) + "_" + name.substr(word_end);
}

std::string legacy_text_to_utf8(const std::string& bytes) {
    if (bytes.empty()) return bytes;
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return bytes;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    return narrow(wide);
}

int64_t monotonic_milliseconds() { return static_cast<int64_t>(GetTickCount64()); }

std::string local_date_time() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    return text;
}

void* allocate_large_block(size_t size, size_t* granted) {
    // Large pages need a privilege collectors' accounts do not hold: the
    // block is committed memory of ordinary pages, zeroed by the system.
    if (size == 0) size = 1;
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    *granted = size;
    return block;
}

void free_large_block(void* block, size_t) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

bool code_page_to_utf8(unsigned code_page, const std::string& bytes, std::string* utf8) {
    if (bytes.empty()) {
        utf8->clear();
        return true;
    }
    const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    *utf8 = narrow(wide);
    return true;
}

FILE* open_command_output(const std::string& command) { return _popen(command.c_str(), "rb"); }

int close_command_output(FILE* pipe) { return _pclose(pipe); }
