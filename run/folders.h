// The run's two folders, read at start-up.
#pragma once

#include <string>

// Current folder at start-up (lists are written there), with the system's
// path separators.
extern std::string start_folder;
// Folder of the program file, always ending in the path separator.
extern std::string program_folder;

// The folder where the state file lives (and the program's other files of
// its own), ending in the path separator: beside a portable copy of the program, else the
// per-user state folder (also for a portable copy whose folder it cannot
// write). Empty when there is none to use. With make false an absent
// per-user folder is not made (its path is given all the same).
std::string state_folder(bool make = true);
