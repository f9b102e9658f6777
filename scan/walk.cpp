// The folder walk: every entry of the current folder (and of its
// sub-folders, when asked) is handed to the caller's handler.
#include "scan/walk.h"

#include <memory>
#include <vector>

#include "scan/walked_path.h"

namespace {

// One folder of the walk: its listing, read in order, and the way back to
// the folder above.
struct WalkLevel {
    FolderListing listing;
    size_t shown_length = 0;  // of the shown path, for this folder
    FolderReturn back;
    bool listed_all = false;  // the listing's last entry was read
};

// The entries read from the listing but not yet handed on: a ring of at
// most WalkAhead. It is filled up to a sub-folder the walk will enter and
// no further, so that it is empty whenever a folder is entered or left and
// one window serves every level.
class Window {
public:
    struct Entry {
        std::string name;
        FolderListing::Kind kind = FolderListing::File;
        bool hidden = false;
    };

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == WalkAhead || ends_at_folder_; }
    Entry& push(const char* name, FolderListing::Kind kind, bool hidden, bool enters) {
        Entry& entry = entries_[(first_ + count_++) % WalkAhead];
        entry.name.assign(name);
        entry.kind = kind;
        entry.hidden = hidden;
        ends_at_folder_ = enters;
        return entry;
    }
    Entry& front() { return entries_[first_]; }
    void pop() {
        first_ = (first_ + 1) % WalkAhead;
        if (--count_ == 0) ends_at_folder_ = false;
    }

private:
    Entry entries_[WalkAhead];
    size_t first_ = 0, count_ = 0;
    bool ends_at_folder_ = false;
};

}  // namespace

// Without recursion: a level costs its listing and a few numbers, and the
// folder being walked is shown by one path (relative to the start folder)
// that grows and shrinks with the walk.
void walk_folder(const char* path, bool subfolders, WalkHandler& handler) {
    std::vector<std::unique_ptr<WalkLevel>> levels;
    // The messages about the files name them by this path too.
    std::string& shown = WalkedFolder;
    shown = ".";
    levels.emplace_back(new WalkLevel);
    if (!list_folder_kinds(path, levels.back()->listing)) {
        handler.fault(WalkFault::CannotList, path);
        return;
    }
    levels.back()->shown_length = shown.size();
    Window window;

    while (!levels.empty()) {
        WalkLevel& level = *levels.back();
        // The entries ahead are told before the first of them is handed on.
        while (!window.full() && !level.listed_all) {
            if (!level.listing.next()) {
                level.listed_all = true;
                break;
            }
            FolderListing::Kind kind = level.listing.kind();
            bool hidden = level.listing.hidden();
            bool enters = kind == FolderListing::Folder && subfolders && !hidden;
            Window::Entry& entry = window.push(level.listing.name(), kind, hidden, enters);
            if (kind != FolderListing::Folder) handler.coming(entry.name.c_str(), kind);
        }
        if (window.empty()) {
            if (level.listing.failed()) handler.fault(WalkFault::CannotList, shown);
            bool top = levels.size() == 1;
            FolderReturn back = level.back;
            levels.pop_back();
            if (top) break;
            // Lost on the way back: the rest of the walk would be looked for
            // in the wrong folder.
            if (!leave_folder(back)) {
                handler.fault(WalkFault::LostWayBack, shown);
                return;
            }
            shown.resize(levels.back()->shown_length);
            continue;
        }
        Window::Entry& entry = window.front();
        const char* name = entry.name.c_str();
        if (entry.kind != FolderListing::Folder) {
            handler.found(name, entry.kind);
            window.pop();
            continue;
        }
        if (entry.hidden || !subfolders) {
            window.pop();
            continue;
        }
        size_t outer = shown.size();
        shown += PathSeparator;
        shown += name;
        handler.entering(shown);
        std::unique_ptr<WalkLevel> sub(new WalkLevel);
        const bool entered = enter_folder(name, &sub->back, &sub->listing);
        if (!entered) {
            // Gone, or no folder any more, since it was listed.
            handler.fault(path_kind(name) == 0 ? WalkFault::FolderGone : WalkFault::CannotEnter, shown);
            shown.resize(outer);
        }
        window.pop();
        if (!entered) continue;
        if (!handler.entered(sub->listing)) sub->listing.clear();
        sub->shown_length = shown.size();
        levels.push_back(std::move(sub));
    }
}
