// Folders of the filing code: one folder, and the tree of the sorting rules
// made under the rename folder before the first tune is filed, shown to the
// user two folders to a line.
#include "naming/sort_folders.h"

#include <set>
#include <string>

#include "config/sort_config.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_options.h"

// One folder level is composed as "PSIDRen\" and a prefix of the rule's
// folder in 200 bytes; longer folder texts are refused.
constexpr size_t MAX_SORT_FOLDER_TEXT = 191;

bool create_folder(const std::string& path) {
    FsError e = make_folder(path);
    if (e == FsError::None || e == FsError::AlreadyExists) return true;
    if (e == FsError::ReadOnly)
        report_problem("Cannot create dir '%s': %s\n", display_path(path).c_str(), fs_error_text(e));
    else
        report_problem("Error creating dir: '%s'\n", display_path(path).c_str());
    return false;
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

        if (!Options.quiet) {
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
