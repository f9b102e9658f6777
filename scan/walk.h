// The folder walk: finds folders and files and hands them on, deciding
// nothing about them.
#pragma once

#include <string>

#include "platform/platform.h"

// A folder the walk could not go through.
enum class WalkFault {
    CannotList,   // its listing could not be read (whole)
    CannotEnter,  // listed, but it cannot be entered
    FolderGone,   // listed, but gone (or no folder any more) when entered
    LostWayBack,  // the way back out of it is lost: the walk ends here
};

// What the walk calls back. The current folder is the one the entry lies
// in, and WalkedFolder its path from the start folder.
class WalkHandler {
public:
    // A sub-folder is about to be entered; `shown` is its path.
    virtual void entering(const std::string& shown) = 0;
    // It was entered and its listing read: false leaves its entries out
    // (the walk still goes in and back out, as for an empty folder).
    virtual bool entered(FolderListing& listing) = 0;
    // An entry of the folder that is not a folder: a file, a link, a pipe...
    virtual void found(const char* name, FolderListing::Kind kind) = 0;
    // The same entry told ahead of its turn, at most WalkAhead entries
    // before it is found, in the same order and while its folder is the
    // current one; every entry told is found before the walk enters or
    // leaves a folder.
    virtual void coming(const char* name, FolderListing::Kind kind) {
        (void)name;
        (void)kind;
    }
    // The folder `shown` could not be walked as the fault says.
    virtual void fault(WalkFault fault, const std::string& shown) = 0;

protected:
    ~WalkHandler() = default;
};

// How many entries of a folder the walk looks ahead of the one it hands on.
constexpr size_t WalkAhead = 16;

// Walks the folder `path` (relative to the current folder) and, when
// subfolders is set, the sub-folders not hidden, depth first in listing
// order; the current folder follows the walk and is back at the start
// when it ends (unless the way back was lost, which ends the walk).
void walk_folder(const char* path, bool subfolders, WalkHandler& handler);
