// Archives made by the archivers installed on the machine (7zz, tar, zip),
// for formats the tests cannot write by hand.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// How an archive is made. Every kind names the program it needs.
struct ToolArchiveKind {
    const char* label;      // used in test names and messages
    const char* extension;  // of the archive file (".7z", ".tar.gz" ...)
    const char* program;    // must be in PATH
    const char* command;    // run in the folder of the members; %s is the archive path, the members follow
};

// 7z (LZMA2), tar plain and with gzip, bzip2 and xz, ZIP64 and bzip2 ZIP.
const std::vector<ToolArchiveKind>& tool_archive_kinds();
// Password-protected kinds: 7z with plain headers, 7z with encrypted
// headers, ZIP with AES.
const ToolArchiveKind& seven_zip_encrypted();
const ToolArchiveKind& seven_zip_encrypted_headers();
const ToolArchiveKind& zip_aes();

// The archive of these members (name, bytes), in this order; empty when the
// program failed.
std::string make_tool_archive(const ToolArchiveKind& kind, const std::vector<std::pair<std::string, std::string>>& members);

// For test names and failure messages.
void PrintTo(const ToolArchiveKind& kind, std::ostream* os);
