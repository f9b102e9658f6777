// Stub: the RAR reader lands with the archive work.
#include "archives/rar_reader.h"

int RarVersionUnsupported = 0;

int rar_list(const char*, RarMember** first) {
    *first = nullptr;
    return 0;
}
void rar_free_list(RarMember*) {}
int rar_extract(const char*, const char*, unsigned char** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    return 0;
}
int rar_name_compare(const char*, const char*) { return 1; }
