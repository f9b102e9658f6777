// Identification of one candidate held in ImageBuffer.
#pragma once

#include <cstdint>

// True while ImageBuffer holds bytes taken out of an archive.
extern bool ImageFromArchive;
// ".zip", ".rar", ".gz", ".7z", ".tar.gz" ...: the extension an archive keeps when renamed.
extern char ArchiveExtension[16];

constexpr uint32_t MIN_IMAGE_SIZE = 212;
constexpr uint32_t MAX_IMAGE_SIZE = 66559;

// size valid bytes in ImageBuffer, name as found on disk (archive's name for members).
void identify_image(uint32_t size, const char* name);

// PSID with data offset byte 0x7C or 0x76, or RSID with 0x7C. Needs size >= 8.
bool has_tune_magic(const unsigned char* image, uint32_t size);

// Joins numbered parts (tune.1, tune.2 ... or SFxxxA.078, SFxxxB.078 ...)
// into ImageBuffer and writes NAME.smd; returns the new size.
uint32_t join_multipart(const char* name, uint32_t size);

// True when name ends in one of the dot-separated elements of list.
bool has_extension(const char* list, const char* name);
// The name's extension from its last dot, or "." when there is none.
const char* file_extension(const char* name);

// True in the reading modes: list or scan (and the collect mode).
bool in_reading_mode();

// Closes the scan log if it is open (end of run).
void close_scan_log();
