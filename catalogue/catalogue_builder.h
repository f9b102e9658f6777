// Builds a catalogue from a tree of tunes (the C64Music folder of an HVSC
// release, or any folder of tunes): one entry per distinct tune CRC, named
// from the tune's own header texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The folder prefix an HVSC tree keeps its unidentified tunes under.
constexpr const char* DefaultCatalogueExclude = "DEMOS/UNKNOWN/";

struct BuiltEntry {
    uint32_t crc = 0;
    std::string name;
};

struct CatalogueBuild {
    bool ok = false;                  // false: the tree could not be read, or a name broke the rules
    std::vector<BuiltEntry> entries;  // in catalogue order
    std::string summary;              // the closing counts, two lines, once the entries are written
};

// Walks root (hidden names and symbolic links passed over, folders in
// unsigned byte order of their relative paths) and builds the catalogue.
// Files whose relative path ("/" between folders) starts with one of
// excludes are left out. Every file passed over, every CRC shared by
// several files is handed to note, one line each (ending in "\n").
CatalogueBuild build_catalogue(const std::string& root, const std::vector<std::string>& excludes,
                               void (*note)(const std::string& line));

// The committed table's line of an entry: 8 lower-case hex digits, a blank,
// the name, "\n".
std::string catalogue_line(const BuiltEntry& entry);
