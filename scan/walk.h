// The folder walk and the dispatch of every file found.
#pragma once

#include <cstdint>

void scan_folder(const char* path);
// Kind and size are taken from the file once it is open.
void dispatch_file(const char* name);
void read_plain_file(const char* name);
bool has_noscan_marker();
