// The member names of a ZIP as its central directory stores them, for
// archives another reader walks: that reader hands names already converted
// (on Windows through the OEM code page, with no raw bytes), so the stored
// bytes are read here, ZIP64 records included, in the order of the members'
// local headers, which is the order the archive is walked in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archives/name_code_page.h"

struct ZipDirectoryName {
    uint64_t local_offset = 0;
    std::string raw;          // the name's bytes as stored
    bool undeclared = false;  // neither flag bit 11 nor a Unicode path field says how it is encoded
    NameMaker maker = NameMaker::Other;
};

// The names, by local header offset (one per offset, the first listed); an
// empty list where the directory cannot be found or read whole.
std::vector<ZipDirectoryName> zip_directory_names(const char* path);

// The code page of the names that are undeclared and not UTF-8, judged
// together among those of their makers.
unsigned zip_directory_code_page(const std::vector<ZipDirectoryName>& names);
