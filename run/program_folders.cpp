// Where the program's own files live (see program_folders.h).
#include "run/program_folders.h"

#include "platform/platform.h"
#include "run/folders.h"
#include "run/texts.h"

namespace {

// The program's own sub-folder of each per-user folder.
const char* const ProgramSubfolder = ProgramName;

// The installed layout, set by the build (POSIX only): the system-wide
// configuration file and the way from the program's folder to the system
// configuration folder, so that an installation under any prefix finds its
// own.
#ifdef TIDY_BIN_TO_SYSCONF
std::string installed_config_beside() {
    return program_folder + TIDY_BIN_TO_SYSCONF + PathSeparator + ProgramSubfolder + PathSeparator + ConfigFileName;
}
#endif

// An installation (its configuration installed beside it) is never a
// portable copy, also when its folder can be written (root).
bool installed() {
#ifdef TIDY_BIN_TO_SYSCONF
    return name_exists(installed_config_beside());
#else
    return false;
#endif
}

// The folder's path with its closing separator, as the records are named.
std::string with_separator(const std::string& folder) {
    return folder.empty() || folder.back() == PathSeparator ? folder : folder + PathSeparator;
}

}  // namespace

bool portable_copy() {
    if (program_folder.empty() || installed()) return false;
    FolderAccess access = folder_access(program_folder);
    return access.is_folder && !access.open_to_all && (access.writable || access.own);
}

std::string user_state_folder_path() {
    std::string base = user_folders().state;
    return base.empty() ? base : join_path(base, ProgramSubfolder);
}

std::string user_state_folder(bool make) {
    std::string folder = user_state_folder_path();
    if (folder.empty()) return folder;
    if (!make && !name_exists(folder)) return with_separator(folder);
    make_private_folders(folder);
    // Only a real folder of the user's own, which no other user can change
    // nor reach it through a folder they can change.
    if (!private_folder(folder) || !writable_by_others(folder).empty()) return std::string();
    return with_separator(folder);
}

std::string state_folder(bool make) {
    if (portable_copy() && folder_access(program_folder).writable && writable_by_others(program_folder).empty())
        return program_folder;
    return user_state_folder(make);
}

bool state_kept_away_from_program() {
    if (program_folder.empty() || installed()) return false;
    return portable_copy() || !folder_access(program_folder).writable;
}

std::string fallback_folder(bool make) { return user_state_folder(make); }

std::string collect_folder_beside_program() { return program_folder + CollectFolderName + PathSeparator; }

std::string collect_folder_path(bool make) {
    if (portable_copy()) return collect_folder_beside_program();
    std::string base = user_state_folder(make);
    if (base.empty()) return base;
    std::string folder = base + CollectFolderName;
    if (make && !name_exists(folder)) make_private_folders(folder);
    return folder + PathSeparator;
}

std::vector<std::string> config_search_list() {
    if (portable_copy()) return {program_folder + ConfigFileName};
    std::vector<std::string> list;
    std::string config = user_folders().config;
    if (!config.empty()) list.push_back(join_path(join_path(config, ProgramSubfolder), ConfigFileName));
#ifdef TIDY_SYSTEM_CONFIG
    // The installation's own configuration, named without the "..".
    std::string system = program_path(TIDY_SYSTEM_CONFIG);
    std::string beside = resolved_path(installed_config_beside());
    if (!beside.empty() && beside != system) list.push_back(beside);
    list.push_back(system);
#else
    list.push_back(program_folder + ConfigFileName);
#endif
    return list;
}
