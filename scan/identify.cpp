// Stub: identification lands with the scanning work.
#include "scan/identify.h"

bool ImageFromArchive = false;
char ArchiveExtension[8] = "";

void identify_image(uint32_t, const char*) {}
bool has_tune_magic(const unsigned char*, uint32_t) { return false; }
uint32_t join_multipart(const char*, uint32_t size) { return size; }
bool has_extension(const char*, const char*) { return false; }
const char* file_extension(const char*) { return "."; }
bool in_reading_mode() { return false; }
void close_scan_log() {}
