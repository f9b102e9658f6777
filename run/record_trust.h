// Records and configuration are read only from places no other user can
// change.
#pragma once

#include <string>

// False, after a message on standard error naming it and the level that
// other users can change, when the file or folder at path (a configuration,
// state or catalogue file, or their folder) is reached through a folder
// that others can write or is itself theirs to change: it is then not read.
// True when nothing is there. Each path is said once in a run.
bool safe_to_read(const std::string& path);
