// Stub: RAR members land with the RAR reader.
#include "scan/archive_members.h"

void scan_rar_archive(const char*) {}
void identify_rar_member(const char*, uint32_t, const char*) {}
void log_rar_error(const char*, const char*) {}
