// Identification of one candidate held in ImageBuffer.
#pragma once

#include <cstdint>

constexpr uint32_t MIN_IMAGE_SIZE = 212;
constexpr uint32_t MAX_IMAGE_SIZE = 66559;

// size valid bytes in ImageBuffer, name as found on disk (archive's name for
// members). archive_extension: for a member of an archive, the extension the
// archive keeps when renamed; null for a plain file.
void identify_image(uint32_t size, const char* name, const char* archive_extension = nullptr);

// True in the reading modes: list or scan (and the collect mode).
bool in_reading_mode();

// Closes the scan log if it is open (end of run).
void close_scan_log();
