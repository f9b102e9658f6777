// Builds a catalogue from the tunes found in a tree (the C64Music folder of
// an HVSC release, or any folder of tunes; the walk is scan/tree_tunes.h):
// one entry per distinct tune CRC, named from the tune's own header texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The folder prefix an HVSC tree keeps its unidentified tunes under.
constexpr const char* DefaultCatalogueExclude = "DEMOS/UNKNOWN/";

// One tune found in the tree. A tree holds tens of thousands: the header
// texts are kept in the record itself.
constexpr size_t TreeTuneTextSize = 32;
struct TreeTune {
    std::string path;  // relative, "/" between folders
    uint32_t crc = 0;
    // The header texts as they are (Latin-1), up to their first zero byte.
    char title[TreeTuneTextSize + 1] = {}, author[TreeTuneTextSize + 1] = {}, released[TreeTuneTextSize + 1] = {};
};

// What the walk counted: files with the tune magic, those excluded by prefix
// and those skipped for their header, and the other files left out.
struct TreeCounts {
    int magic = 0, excluded = 0, skipped = 0, not_tunes = 0;
};

struct BuiltEntry {
    uint32_t crc = 0;
    std::string name;
};

struct CatalogueBuild {
    bool ok = false;                  // false: the tree could not be read, or a name broke the rules
    std::vector<BuiltEntry> entries;  // in catalogue order
    std::string summary;              // the closing counts, two lines, once the entries are written
    std::string release;              // the HVSC release the tree names (a number), or empty
};

// The catalogue of the tunes found, taken in path order (unsigned bytes):
// of several tunes with one CRC the first gives the entry; of tunes whose
// names would be equal the first keeps the name, the others get " [aN]"
// tags. Every CRC shared by several files, and every name that breaks the
// rules, is handed to note, one line each (ending in "\n").
CatalogueBuild build_catalogue(const std::vector<TreeTune>& tunes, const TreeCounts& counts,
                               void (*note)(const std::string& line));

// printf-style: one line handed to note.
void note_line(void (*note)(const std::string&), const char* format, ...) __attribute__((format(printf, 2, 3)));

// The committed table's line of an entry: 8 lower-case hex digits, a blank,
// the name, "\n".
std::string catalogue_line(const BuiltEntry& entry);
