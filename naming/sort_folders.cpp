// Folders of the filing code: one folder, and the tree of the sorting rules
// made under the rename folder before the first tune is filed, shown to the
// user two folders to a line.
#include "naming/sort_folders.h"

#include <set>
#include <string>

#include "config/sort_config.h"
#include "naming/filing_run.h"
#include "naming/held_folders.h"
#include "naming/move_journal.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_outcome.h"

// One folder level is composed as "PSIDRen", the path separator and a
// prefix of the rule's folder in 200 bytes; longer folder texts are refused.
constexpr size_t MAX_SORT_FOLDER_TEXT = 191;

// A name that is a link or anything but a folder is refused, once.
static bool refuse_folder(const std::string& path, int kind) {
    report_problem("Cannot use '%s': it is %s, nothing is moved into it\n", display_path(path).c_str(),
                   kind == 2 ? "a symbolic link" : "not a folder");
    filing_run().refused_folders.insert(path);
    run_outcome().fail("a folder could not be used");
    return false;
}

bool folder_usable(const std::string& path) {
    FilingRun& filing = filing_run();
    if (filing.ready_folders.count(path)) return true;
    if (filing.refused_folders.count(path)) return false;
    int kind = kind_through_folders(path);
    if (kind == 0) return false;
    if (kind != 3) return refuse_folder(path, kind);
    filing.ready_folders.insert(path);
    return true;
}

bool create_folder(const std::string& path) {
    FilingRun& filing = filing_run();
    if (filing.ready_folders.count(path)) return true;
    if (filing.refused_folders.count(path)) return false;
    // A preview makes nothing: a folder it would make is as good as made.
    // Looked at and made in its parent as held for the run: never through
    // a link swapped in on the way.
    int kind = kind_through_folders(path);
    FsError e = FsError::AlreadyExists;
    std::string reason;
    if (kind == 0) {
        // Written down before it is made, so that undo removes it again
        // (when it is left empty) whenever the run stopped.
        if (Options.preview) {
            journal_change(nullptr, std::string(), path, JOURNAL_FOLDER);
            e = FsError::None;
        } else if (!journal_change(nullptr, std::string(), path, JOURNAL_FOLDER)) {
            // Said by the journal: nothing is moved without it.
            filing.refused_folders.insert(path);
            return false;
        } else
            e = make_folder_through(path, &reason);
    }
    if (e == FsError::AlreadyExists) kind = kind_through_folders(path);
    if (e == FsError::None) {
        // made (or, in a preview, as good as made)
    } else if (e == FsError::AlreadyExists && kind == 3) {
        // there already, a real folder
    } else if (e == FsError::AlreadyExists) {
        return refuse_folder(path, kind);
    } else {
        if (e == FsError::ReadOnly)
            report_problem("Cannot create dir '%s': %s\n", display_path(path).c_str(), fs_error_text(e));
        else
            report_problem("Error creating dir: '%s': %s\n", display_path(path).c_str(),
                           reason.empty() ? fs_error_text(e) : reason.c_str());
        filing.refused_folders.insert(path);
        run_outcome().fail("a folder could not be made");
        return false;
    }
    filing.ready_folders.insert(path);
    return true;
}

int make_sort_folders() {
    const std::string base = rename_folder_name();
    if (!create_folder(base)) return 0;

    int on_line = 0;
    std::set<std::string> made;  // levels already made by this call
    for (int i = 0; i < MAX_SORT_RULES; i++) {
        const std::string& folder = SortRules[i].folder;
        if (folder.empty()) continue;
        bool seen = false;
        for (int j = 0; j < i && !seen; j++) seen = SortRules[j].folder == folder;
        if (seen) continue;
        if (folder.size() > MAX_SORT_FOLDER_TEXT) {
            report_problem("Folder name too long, not created: '%s'\n", display_path(folder).c_str());
            continue;
        }

        // A preview makes none of them: it says "Would make folder" of each instead.
        if (!Options.quiet && !Options.preview) {
            report_message("Creating %-25s  %s", display_path(folder).c_str(), on_line ? "\n" : "");
            on_line = 1 - on_line;
        }
        for (size_t at = folder.find(PathSeparator); at != std::string::npos; at = folder.find(PathSeparator, at + 1)) {
            std::string level = join_path(base, folder.substr(0, at));
            if (!made.insert(level).second) continue;
            if (!create_folder(level)) return 0;
        }
    }
    if (on_line) report_message("\n");
    return 1;
}
