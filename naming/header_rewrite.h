// A tune file's header rewritten where it lies, and laid back by undo.
//
// The journal line comes first: run, time, the tune's CRC, the file's path
// as old and new path, "header rewritten " with what undo needs, and the
// size and checksum of the new bytes. What follows the words is
//
//   old size  old checksum  new header size  old header (hex)
//
// separated by blanks: the old file is the old header followed by the new
// file from its new header's end on, which undo checks against the old
// size and checksum before it writes a byte. The new bytes are written to
// a file of the run's own beside the tune, put on disk, and renamed over
// it in one step: a run stopped anywhere leaves the old file or the new
// one, and the line tells which it is (by size and checksum); the file of
// its own it may leave beside the tune ("NAME.<number>-<number>.new") is
// removed by the next rewrite of that tune or its undo.
#pragma once

#include <cstdint>
#include <string>

#include "naming/move_journal.h"

struct HeaderRewrite {
    int64_t old_size = 0;
    std::string old_checksum;     // CRC-32 of the old bytes, 8 hex digits
    size_t new_header_size = 0;   // where the old file's data starts in the new one
    std::string old_header;       // the bytes the new header replaced
};

std::string rewrite_what(const HeaderRewrite& rewrite);
// False, with the reason in *why, unless what is the journal's text of a
// rewrite as rewrite_what writes it.
bool parse_rewrite_what(const std::string& what, HeaderRewrite* rewrite, std::string* why);

// CRC-32 of bytes, 8 hex digits, as the journal writes a checksum.
std::string bytes_checksum(const std::string& bytes);

// Rewrites the tune file at path (from the current folder), which holds
// old_bytes, to new_bytes, whose header is new_header_size bytes and
// whose rest is old_bytes from old_header_size on. The journal line is on
// disk first. False, with the reason in *reason, when nothing was changed.
bool rewrite_tune_file(const char* crc, const std::string& path, const std::string& old_bytes, size_t old_header_size,
                       const std::string& new_bytes, size_t new_header_size, std::string* reason);

enum class TakeBack { Done, AlreadyOld, Refused };
// Undo of one rewrite line, the file at path (the line's path as the
// program names it): the old bytes laid back and checked, its own undo
// line written first. Refused, with the reason, when the file is neither
// the one the run wrote nor the one it replaced, or when the old bytes do
// not come out exactly.
TakeBack take_back_rewrite(const JournalLine& line, const std::string& path, std::string* reason);

// The whole of a regular file, at most max_size bytes; false when it
// cannot be read or is larger.
bool read_whole_file(const std::string& path, size_t max_size, std::string* bytes);
