// Stub: the ZIP reader lands with the archive work.
#include "archives/zip_reader.h"

struct ZipArchive {};

ZipArchive* zip_open(const char*) { return nullptr; }
ZipEntry* zip_next(ZipArchive*) { return nullptr; }
int zip_read(ZipArchive*, ZipEntry*, unsigned char*) { return ZIP_ERR_UNSUPPORTED; }
void zip_close(ZipArchive*) {}
void report_zip_error(const char*, const char*, const char*) {}
