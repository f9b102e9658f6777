// Stub: ZIP members land with the ZIP reader.
#include "scan/archive_members.h"

void scan_zip_archive(const char*) {}
void identify_zip_member(ZipEntry*, const char*, ZipArchive**, bool) {}
