// The table of held folders. A folder is known by its path as the filing
// code composes it; before each use the path is looked at once more, and a
// folder no longer found there (swapped for a link, or moved away) is not
// used: the move fails and the tune stays. Folders held from the current
// folder are let go when the walk changes folder. The table is small: when
// it is full it is emptied and the folders wanted are opened again.
#include "naming/held_folders.h"

#include <deque>

namespace {

// Folders held at most at once; a target needs one for each level.
constexpr size_t MaxHeld = 64;

struct Held {
    std::string path;  // empty once the folder was removed
    HeldFolder folder;
    bool absolute;
    const Held* parent;  // the level above, held too (nullptr: the current folder)
};

// A deque: a parent's place stays put while its children are added.
std::deque<Held> Table;
uint64_t TableChanges = 0;

bool is_absolute(const std::string& path) {
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') return true;
#endif
    return !path.empty() && path[0] == PathSeparator;
}

void close_all(bool relative_only) {
    std::deque<Held> kept;
    for (Held& h : Table) {
        if (relative_only && h.absolute)
            kept.push_back(h);
        else
            close_held_folder(h.folder);
    }
    Table.swap(kept);
}

// A path without its leading "./" levels, repeated separators and a
// separator at its end (the root aside).
std::string plain(std::string path) {
    while (path.size() >= 2 && path[0] == '.' && path[1] == PathSeparator) path.erase(0, 2);
    std::string out;
    for (char c : path)
        if (c != PathSeparator || out.empty() || out.back() != PathSeparator) out += c;
    if (out.size() > 1 && out.back() == PathSeparator) out.pop_back();
    return out;
}

void split(const std::string& path, std::string& folder, std::string& name) {
    size_t cut = path.find_last_of(PathSeparator);
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (cut == 0) folder = std::string(1, PathSeparator);
}

std::string why(FsError e, const std::string& folder) {
    const std::string shown = display_path(folder);
    switch (e) {
    case FsError::Link: return "the folder " + shown + " is a symbolic link";
    case FsError::NotRegular: return shown + " is not a folder";
    case FsError::Missing: return fs_error_text(e);
    default: return "the folder " + shown + " cannot be opened: " + fs_error_text(e);
    }
}

// True when a level of the folder may have moved since it was held: only
// then is its path looked at again.
bool moved_on_the_way(const Held* held) {
    for (; held; held = held->parent)
        if (held_folder_moved(held->folder)) return true;
    return false;
}

// The held folder of path ("" the current folder, nullptr then): opened
// when it is not held yet (its parent first), looked at again when it is.
FsError hold(const std::string& path, const Held** held, std::string* reason) {
    *held = nullptr;
    if (path.empty() || path == ".") return FsError::None;
    for (Held& h : Table) {
        if (h.path != path) continue;
        if (moved_on_the_way(&h) && !held_folder_at(h.folder, path)) {
            *reason = "the folder " + display_path(path) + " was replaced during the run";
            return FsError::Link;
        }
        *held = &h;
        return FsError::None;
    }
    const bool absolute = is_absolute(path);
    const Held* parent = nullptr;
    std::string parent_path, name;
    if (absolute) {
        name = path;
    } else {
        split(path, parent_path, name);
        if (FsError e = hold(parent_path, &parent, reason); e != FsError::None) return e;
    }
    HeldFolder folder;
    if (FsError e = open_held_folder(parent ? &parent->folder : nullptr, name, &folder); e != FsError::None) {
        *reason = why(e, path);
        return e;
    }
    Table.push_back({path, folder, absolute, parent});
    *held = &Table.back();
    return FsError::None;
}

// Before the folders of one request are held: the table belongs to the
// current folder, and has room for the levels of a target.
void ready_table() {
    if (TableChanges != current_folder_changes()) {
        close_all(true);
        TableChanges = current_folder_changes();
    }
    if (Table.size() >= MaxHeld) close_all(false);
}

FsError hold_end(const std::string& given, const HeldFolder** folder, std::string* name, std::string* reason) {
    std::string folder_path;
    split(plain(given), folder_path, *name);
    const Held* held;
    FsError e = hold(folder_path, &held, reason);
    *folder = held ? &held->folder : nullptr;
    return e;
}

}  // namespace

FsError hold_move_ends(const std::string& from, const std::string& to, MoveEnds* ends, std::string* reason) {
    ready_table();
    if (FsError e = hold_end(to, &ends->to, &ends->to_name, reason); e != FsError::None) return e;
    // The target's folders stay held while the source's are found.
    return hold_end(from, &ends->from, &ends->from_name, reason);
}

FsError move_through_folders(const std::string& from, const std::string& to, std::string* reason) {
    MoveEnds ends;
    if (FsError e = hold_move_ends(from, to, &ends, reason); e != FsError::None) return e;
    FsError e = move_between(ends.from, ends.from_name, ends.to, ends.to_name);
    if (e != FsError::None) *reason = fs_error_text(e);
    return e;
}

int kind_through_folders(const std::string& path) {
    ready_table();
    const HeldFolder* folder;
    std::string name, reason;
    if (hold_end(path, &folder, &name, &reason) != FsError::None) return 0;
    return held_kind(folder, name);
}

FsError make_folder_through(const std::string& path, std::string* reason) {
    ready_table();
    const HeldFolder* parent;
    std::string name;
    if (FsError e = hold_end(path, &parent, &name, reason); e != FsError::None) return e;
    FsError e = make_held_child(parent, name);
    if (e != FsError::None) *reason = fs_error_text(e);
    return e;
}

bool remove_folder_through(const std::string& path) {
    ready_table();
    // Let go of the folder itself and what lies below it first: a held
    // folder cannot be removed on Windows.
    // They stay in the table, nameless, for the levels held below them.
    const std::string own = plain(path), below = own + PathSeparator;
    for (Held& h : Table) {
        if (h.path == own || h.path.compare(0, below.size(), below) == 0) {
            close_held_folder(h.folder);
            h.path.clear();
        }
    }
    const HeldFolder* parent;
    std::string name, reason;
    if (hold_end(path, &parent, &name, &reason) != FsError::None) return false;
    return remove_held_child(parent, name);
}

void forget_held_folders() {
    close_all(false);
    TableChanges = current_folder_changes();
}
