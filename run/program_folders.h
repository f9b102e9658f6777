// Where the program's own files live: the state file and its records, the
// catalogue file, the sorting configuration, and the lists that a start
// folder cannot take. Decided here, the same way on every system, from
// what the system tells of the program's folder, the user's folders and
// the environment.
#pragma once

#include <string>
#include <vector>

#include "run/file_names.h"  // ConfigFileName

// True for a copy of the program in a folder of the user's own, writable
// or not, that is not an installation (on POSIX, no installed configuration
// beside it): its state and configuration beside it are read. On Windows,
// where a folder's owner is not asked, a copy in a folder it can write.
bool portable_copy();

// The private per-user folder of the program's own files, ending in a
// separator: <the system's per-user state folder>/TidyPSID
// ($XDG_STATE_HOME, else ~/.local/state, on POSIX; %LOCALAPPDATA% on
// Windows). Made, private to the user, when absent; empty when it cannot
// be made, is not the user's own, or other users can change it or a folder
// on the way to it. With make false an absent folder is not made: its path
// is given all the same (nothing is there to read).
std::string user_state_folder(bool make = true);
// The path of that folder, without a separator at its end and without a
// look at it; empty when the system gives no per-user state folder.
std::string user_state_folder_path();

// The folder where the state file lives (and the catalogue file), ending
// in a separator: beside a portable copy that can write there and that no
// other user can change the way to, else the per-user state folder. Empty
// when there is none to use.
std::string state_folder(bool make = true);

// True for a copy of the program that is no installation and whose folder
// it cannot write, or that other users can change: its state would live
// beside it, and the run says once where it keeps it instead.
bool state_kept_away_from_program();

// Where the lists of a start folder that cannot take them go: the per-user
// state folder, on every system.
std::string fallback_folder(bool make = true);

// moveit's collect folder, ending in a separator: "temp" beside a portable
// copy (a folder of the user's own, where its state lives too); for an
// installed program, or any other copy, "temp" in the per-user state
// folder, made private to the user when absent (with make). Empty when
// there is no per-user folder to use.
std::string collect_folder_path(bool make = true);
// The collect folder beside the program, where a copy of the program kept
// it before it was a per-user folder for an installed program.
std::string collect_folder_beside_program();

// The sorting configuration files looked for, in this order; the first
// that opens is read. A portable copy reads only the one beside it;
// otherwise the per-user one (<the system's per-user configuration
// folder>/TidyPSID/TidyInfo.cfg), then the installation's: on POSIX the
// system-wide one, on Windows the one beside the program.
std::vector<std::string> config_search_list();
