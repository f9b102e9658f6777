// The release history's data file (catalogue/data/history.txt.gz): every
// distinct tune file of every HVSC release the history holds, as text. The
// generator (tools/hvsc_history.cpp) writes it, the build reads it
// (tools/embed_history.cpp). Plain C++ only: the build machine's generator
// compiles this file on its own.
//
// The text, "\n" line ends:
//   "tidy-release-history 1"
//   "release N" for every release, in ascending order
//   one line per file, fields between tabs, in order of tune CRC, then digest:
//     CRC        8 lower-case hex digits (the tune CRC)
//     DIGEST     32 lower-case hex digits (MD5 of the whole file)
//     SIZE       bytes, decimal
//     PLACES     SPAN ":" PATH, joined by "|": SPAN names releases ("33-45"
//                every release of the list from 33 to 45, "33,40-42"), PATH
//                the file's path below C64Music ("/" between folders)
//     HEADER     hex of header bytes 0..21, ":", hex of bytes 118 to the data
//                offset (the byte at the data offset included)
//     TITLE, AUTHOR, RELEASED  the 32-byte text fields without their
//                trailing zero bytes
//     FATE       "-" while the newest release holds the file; else how the
//                first release without it did without it: "R" replaced at
//                its path, "M" moved and changed, "D" deleted, then the
//                update ("45", or "41-42" when no script of the step names
//                it), then for R and M ">" and the successor's DIGEST
//     REASON     what the update script says of it, or nothing
//   Texts escape "\" as "\\", and tab, "|", and bytes below 0x20 or from
//   0x7f on as "\xHH".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/file_digest.h"

constexpr const char* HistoryFirstLine = "tidy-release-history 1";

// Header image kept of every file: bytes 0 to its data offset (119 or 125).
constexpr size_t HistoryHeaderHead = 22;      // bytes 0..21
constexpr size_t HistoryTextsAt = 22;         // three texts of 32 bytes
constexpr size_t HistoryTailAt = 118;         // bytes 118 to the data offset

struct HistoryRecord {
    uint32_t crc = 0;
    FileDigest digest{};
    uint32_t size = 0;
    // (position in the release list, path), in that order; a release holds
    // a file at one path (a tree may hold one file twice).
    std::vector<std::pair<int, std::string>> places;
    std::string header;  // the header image
    char fate = '-';     // '-', 'R', 'M' or 'D'
    int update_first = 0, update_last = 0;
    bool has_successor = false;
    FileDigest successor{};
    std::string reason;  // UTF-8

    // Positions in the release list, ascending, no repeats.
    std::vector<int> releases() const;
    // The path in the release at this position, or "".
    std::string path_in(int release) const;
};

struct HistoryData {
    std::vector<int> releases;          // release numbers, ascending
    std::vector<HistoryRecord> files;   // in file order (CRC, then digest)
};

// Puts files in file order.
void sort_history(HistoryData& data);
// The file's text, as above.
std::string history_text(const HistoryData& data);
// Reads a history text; on a fault false, with *error "LINE: what".
bool parse_history(const std::string& text, HistoryData* data, std::string* error);

// The file is committed gzip-packed (`history.txt.gz`). The text packed as
// gzip, the same bytes for the same text (no name, no time).
std::string pack_history_text(const std::string& text);
// The text of a history file's bytes, packed or not (told by the gzip
// magic); false, with *error, when the packed bytes do not unpack whole.
bool unpack_history_bytes(const std::string& bytes, std::string* text, std::string* error);

// Escaping of the file's texts.
std::string history_escape(const std::string& bytes);
bool history_unescape(const std::string& text, std::string* bytes);
