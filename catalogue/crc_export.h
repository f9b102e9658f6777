// The catalogue as a CRC list for an emulator, on standard output.
#pragma once

#include <string>

void export_emulator_crc_list();
// The entry line for one catalogue entry text (with its line end).
std::string format_export_line(const char* entry, bool raw);
