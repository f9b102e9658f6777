// The run's two folders, read at start-up.
#pragma once

#include <string>

// Current folder at start-up (lists are written there), "\" separators.
extern std::string start_folder;
// Folder of the program file, always ending in "\".
extern std::string program_folder;
