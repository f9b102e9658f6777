// Extensions of file names.
#pragma once

// True when name ends in one of the dot-separated elements of list
// (".sid.dat"), compared without regard to case; a lone "." matches all.
bool has_extension(const char* list, const char* name);
// The name's extension from its last dot, or "." when there is none.
const char* file_extension(const char* name);
