// Stub: the folder walk lands with the scanning work.
#include "scan/walk.h"

void scan_folder(const char*) {}
void dispatch_file(const char*, uint32_t) {}
void read_plain_file(const char*, uint32_t) {}
bool has_noscan_marker() { return false; }
