// Stub: the export lands with the catalogue work.
#include "catalogue/crc_export.h"

void export_emulator_crc_list() {}
std::string format_export_line(const char*, bool) { return std::string(); }
