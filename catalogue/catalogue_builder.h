// Builds a catalogue from the tunes found in a tree (the C64Music folder of
// an HVSC release, or any folder of tunes; the walk is scan/tree_tunes.h):
// one entry per distinct tune CRC, named from the tune's own header texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/text_blocks.h"

// The folder prefix an HVSC tree keeps its unidentified tunes under.
constexpr const char* DefaultCatalogueExclude = "DEMOS/UNKNOWN/";

// One tune found in the tree: its CRC, its folder (an index into its list's
// folders) and its name, followed by its header texts as they are (Latin-1,
// up to their first zero byte), one after the other in its list's text
// blocks.
constexpr size_t TreeTuneTextSize = 32;
struct TreeTune {
    const char* text = nullptr;
    uint32_t crc = 0;
    uint32_t folder = 0;
    uint16_t name_length = 0;
    unsigned char title_length = 0, author_length = 0, released_length = 0;

    std::string title() const { return std::string(text + name_length, title_length); }
    std::string author() const { return std::string(text + name_length + title_length, author_length); }
    std::string released() const {
        return std::string(text + name_length + title_length + author_length, released_length);
    }
};

// The tunes found in a tree. A tree holds tens of thousands: their texts lie
// in a few large blocks, not in an allocation each, the path of a folder is
// kept once for the tunes found in it as the walk goes, and a record is
// small.
class TreeTuneList {
public:
    // folder is the tune's relative folder ("" or ending in "/"); the header
    // texts end at their first zero byte, or after TreeTuneTextSize.
    void add(uint32_t crc, const std::string& folder, const char* name, const unsigned char* title,
             const unsigned char* author, const unsigned char* released);
    size_t size() const { return tunes_.size(); }
    bool empty() const { return tunes_.empty(); }
    const TreeTune& operator[](size_t i) const { return tunes_[i]; }
    // The tune's relative path ("/" between folders).
    std::string path(const TreeTune& tune) const;
    // Keeps the first count tunes (their texts stay until the list goes).
    void keep_first(size_t count) { tunes_.resize(count); }
    // Puts the tunes from first on in path order (unsigned bytes).
    void sort_by_path(size_t first = 0);

private:
    struct Text {
        const char* at;
        size_t length;
    };
    bool path_before(const TreeTune& a, const TreeTune& b) const;

    std::vector<TreeTune> tunes_;
    std::vector<Text> folders_;
    TextBlocks texts_{size_t(256) << 10};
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
// rules, is handed to note, one line each (ending in "\n"). The list is
// taken, and its memory given back once the names are made.
CatalogueBuild build_catalogue(TreeTuneList tunes, const TreeCounts& counts,
                               void (*note)(const std::string& line));

// printf-style: one line handed to note.
void note_line(void (*note)(const std::string&), const char* format, ...) __attribute__((format(printf, 2, 3)));

// The committed table's line of an entry: 8 lower-case hex digits, a blank,
// the name, "\n".
std::string catalogue_line(const BuiltEntry& entry);
