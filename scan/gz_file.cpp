// Stub: gzip files land with the ZIP reader.
#include "scan/archive_members.h"

void scan_gz_file(const char*) {}
void identify_gz_content(const char*, uint32_t) {}
