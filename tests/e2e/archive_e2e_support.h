// What the archive end-to-end tests share: catalogue entries whose names
// can be file names, and known tunes forged for them.
#pragma once

#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "support/forge.h"

namespace archive_e2e {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Catalogue entries usable as file names here (no folder separators).
inline int entry(int n) {
    for (int i = 0; i < CatalogueSize; i++) {
        const char* name = catalogue_name(i);
        if (strpbrk(name, "/\\:*?\"<>|") || name[strlen(name) - 1] == '.') continue;
        if (n-- == 0) return i;
    }
    return -1;
}

inline std::string known_tune(int n, size_t size = 1024) { return forge_tune(catalogue_crc(entry(n)), size, n + 1); }

}  // namespace archive_e2e
