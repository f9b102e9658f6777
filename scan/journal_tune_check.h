// What undo can check of a file moved by a journal line written without
// its size and checksum: that a plain tune is the tune of the line's CRC.
#pragma once

#include <string>

// Why the file at path is not the tune of crc (8 hex digits), or nullptr:
// a file with a tune's header must be that tune; a file that is neither a
// tune nor an archive the walk reads is no file a filing run moves. An
// archive is not looked into (nullptr).
const char* journal_tune_mismatch(const std::string& path, const std::string& crc);
