// The run's two folders, read at start-up.
#pragma once

#include <string>

// Current folder at start-up (lists are written there), with the system's
// path separators.
extern std::string start_folder;
// Folder of the program file, always ending in the path separator.
extern std::string program_folder;
