// The folder walk and the dispatch of every file found.
#pragma once

#include <cstdint>

void scan_folder(const char* path);
void dispatch_file(const char* name, uint32_t size);
void read_plain_file(const char* name, uint32_t size);
bool has_noscan_marker();
