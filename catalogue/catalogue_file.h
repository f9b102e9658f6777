// The catalogue file TidyPSID.cat: a catalogue built from a collector's own
// tree of tunes, used in place of the built-in table when it is there.
//
// Plain text, "\n" line ends ("\r\n" is read too):
//   line 1   TidyPSID catalogue 1, <N> entries[, HVSC release <R>], built <date> from <tree>
//   line 2.. one entry a line, as in the built-in table's data: 8 lower-case
//            hex digits of the tune CRC, a blank, the canonical name
// <N> is the number of entry lines; <R> the HVSC release the tree named
// (files built from a tree that named none, and older files, lack that
// part); <date> and <tree> say when and from which folder it was built. Every rule is checked when it is read: the
// header, the count, the CRC text, the name rules, distinct CRCs and names
// (without regard to case), line lengths, the line end of the last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_index.h"
#include "run/file_names.h"

// The format version written and read.
constexpr int CatalogueFileVersion = 1;
// Most entries a catalogue file may state (HVSC holds well under 100,000).
constexpr long MaxCatalogueEntries = 1000000;

// The entry texts of a catalogue file in one block of memory. Its room is
// given once when the size is known beforehand, else it grows by doubling.
// The first touch of each page of a fresh block is what filling it costs
// most: the block is taken from the system in large pages where it can be.
class TextBlock {
public:
    TextBlock() = default;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    TextBlock(TextBlock&& other) noexcept { *this = std::move(other); }
    TextBlock& operator=(TextBlock&& other) noexcept;
    ~TextBlock();

    // False when no memory is left.
    bool reserve(size_t room);
    bool append(const char* bytes, size_t count);
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0, room_ = 0;  // room_: the size of the block, as granted
};

struct CatalogueFile {
    TextBlock text;                         // every entry text in file order, each ending in a NUL
    std::vector<const char*> entries;       // into text, in file order
    std::vector<CatalogueIndexEntry> index;  // ascending by CRC
    std::string release;                    // from the header: the HVSC release number, or empty
    std::string built, tree;                // from the header
};

// What is wrong with a catalogue file, and on which line.
struct CatalogueFileError {
    long line = 0;
    std::string what;
};

// Reads a catalogue file fed in pieces of any size. The memory it takes is
// bounded by the entries the header states, whatever the input holds.
// Lines are checked where they lie in the pieces; only a line split between
// two pieces is gathered first.
class CatalogueFileReader {
public:
    // size_hint: the size of the whole input when known, so that the text
    // is held in one block from the start.
    explicit CatalogueFileReader(CatalogueFile& out, size_t size_hint = 0) : out_(out), size_hint_(size_hint) {}
    // False once the input is known to be bad (error() says why).
    bool feed(const char* data, size_t size);
    // True when the whole input was a good catalogue file; out is then
    // complete, with its index.
    bool finish();
    const CatalogueFileError& error() const { return error_; }

private:
    bool line_done(const char* line, size_t length);
    bool fail(long line, const std::string& what);
    bool check_header(const std::string& line);
    bool check_entry(const char* line, size_t length);
    bool check_distinct_names();

    CatalogueFile& out_;
    CatalogueFileError error_;
    std::string line_;
    long line_number_ = 0;
    long stated_ = -1;
    bool failed_ = false;
    size_t size_hint_;
};

// Reads the file at path (program form). False with *error when it cannot
// be read or breaks a rule.
bool load_catalogue_file(const std::string& path, CatalogueFile& out, CatalogueFileError* error);

// The header line (with its line end) of a file of `entries` entries built
// from a tree of HVSC release `release` (a number; empty: none named).
std::string catalogue_file_header(size_t entries, const std::string& release, const std::string& built,
                                  const std::string& tree);
