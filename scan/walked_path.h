// The folder the walk is in, as the messages about its files name it.
#pragma once

#include <string>

// The folder being walked, relative to the start folder (".", or "./sub"
// below it, ".\sub" on Windows), as it is shown in the messages. Kept by the walk.
extern std::string WalkedFolder;

// A name in the folder being walked as its path from the start folder, in
// the system's form (the bare name in the start folder itself).
std::string walked_path(const char* name);
