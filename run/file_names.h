// File names: the names of the run's own files, and extensions.
#pragma once

#include <string>

// A file or folder of the run named by the system tag and a suffix:
// "Have" gives "PSIDHave".
std::string output_file_name(const char* suffix);
// The state file's name, "TidyPSID.db".
std::string state_file_name();

// True when name ends in one of the dot-separated elements of list
// (".sid.dat"), compared without regard to case; a lone "." matches all.
bool has_extension(const char* list, const char* name);
// The name's extension from its last dot, or "." when there is none.
const char* file_extension(const char* name);

// The path a tune is filed under: trailing dots of its last level dropped
// (a name of dots only stays), since a file name cannot end in "." on the
// systems collections come from.
std::string without_trailing_dots(const std::string& path);
