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

    while (!levels.empty()) {
        WalkLevel& level = *levels.back();
        if (!level.listing.next()) {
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
        const char* name = level.listing.name();
        FolderListing::Kind kind = level.listing.kind();
        if (kind != FolderListing::Folder) {
            handler.found(name, kind);
            continue;
        }
        if (level.listing.hidden() || !subfolders) continue;
        size_t outer = shown.size();
        shown += PathSeparator;
        shown += name;
        handler.entering(shown);
        std::unique_ptr<WalkLevel> sub(new WalkLevel);
        if (!enter_folder(name, &sub->back, &sub->listing)) {
            // Gone, or no folder any more, since it was listed.
            handler.fault(path_kind(name) == 0 ? WalkFault::FolderGone : WalkFault::CannotEnter, shown);
            shown.resize(outer);
            continue;
        }
        if (!handler.entered(sub->listing)) sub->listing.clear();
        sub->shown_length = shown.size();
        levels.push_back(std::move(sub));
    }
}
