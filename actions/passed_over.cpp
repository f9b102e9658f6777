// The notices of what a filing run passed over.
#include "actions/passed_over.h"

#include <string>

#include "actions/collection_walk.h"
#include "archives/archive_kinds.h"
#include "config/sort_config.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_totals.h"
#include "scan/walk.h"
#include "scan/walked_path.h"

namespace {

class UnvisitedCount : public WalkHandler {
public:
    void entering(const std::string&) override {}

    bool entered(FolderListing& listing) override {
        const std::string top = std::string(".") + PathSeparator;
        if (WalkedFolder == top + rename_folder_name() || WalkedFolder == top + dupes_folder_name() ||
            WalkedFolder == top + PacksFolderName)
            return false;
        return !listing_has_noscan_marker(listing);
    }

    void found(const char* name, FolderListing::Kind kind) override {
        if (WalkedFolder == "." || kind != FolderListing::File) return;
        if (archive_name_of(name) || has_extension(ExtensionList.c_str(), name)) files++;
    }

    void fault(WalkFault, const std::string&) override {}

    long files = 0;
};

const char* mode_word() {
    switch (Options.mode) {
    case Mode::Move: return "move";
    case Mode::Inplace: return "inplace";
    default: return "rename";
    }
}

}  // namespace

long count_unvisited_files() {
    if (!unpacks_archives(Options.mode)) return 0;
    UnvisitedCount count;
    // The run's walk starts where this one did, whatever became of it.
    const std::string here = get_current_folder();
    walk_folder(".", true, count);
    set_current_folder(here);
    WalkedFolder = ".";
    return count.files;
}

void report_passed_over(long unvisited_files) {
    const long packs = Totals.packs_passed_over;
    if (packs > 0)
        report_problem("%ld %s of several tunes %s passed over: add the word 'unpack' to take their tunes out\n", packs,
                       packs == 1 ? "archive" : "archives", packs == 1 ? "was" : "were");
    if (unvisited_files > 0)
        report_problem("%ld %s in sub-folders %s not visited (%s files only the folder it is started in): start it in "
                       "each sub-folder to file them\n",
                       unvisited_files, unvisited_files == 1 ? "tune file or archive" : "tune files and archives",
                       unvisited_files == 1 ? "was" : "were", mode_word());
}
