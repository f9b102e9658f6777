// The folders a run moves tunes into and out of, held open: each is opened
// once, level by level from the current folder and never through a link,
// and every move is made relative to them, so that a folder swapped for a
// link during the run cannot take a tune anywhere else.
#pragma once

#include <string>

#include "platform/platform.h"

// Both ends of one move: the held folder (nullptr: the current folder) and
// the name in it. Valid until the next call of this file.
struct MoveEnds {
    const HeldFolder* from = nullptr;
    std::string from_name;
    const HeldFolder* to = nullptr;
    std::string to_name;
};

// Holds the folders of both paths (from the current folder, or absolute).
// A folder on the way that is a link, no folder, missing, or no longer the
// one held at its path: the error kind, its reason in *reason.
FsError hold_move_ends(const std::string& from, const std::string& to, MoveEnds* ends, std::string* reason);

// move_file through the held folders; the reason of a failure in *reason.
FsError move_through_folders(const std::string& from, const std::string& to, std::string* reason);
// path_kind through the held folders: 0 also when the folder it lies in
// cannot be held.
int kind_through_folders(const std::string& path);
// make_folder through the held folders; *reason as above.
FsError make_folder_through(const std::string& path, std::string* reason);
// remove_folder through the held folders.
bool remove_folder_through(const std::string& path);

// Closes every held folder (a new run).
void forget_held_folders();
