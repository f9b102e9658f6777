// The folder walk and the dispatch of every file found.
#pragma once

#include <cstdint>

void scan_folder(const char* path);
void read_plain_file(const char* name);
bool has_noscan_marker();
