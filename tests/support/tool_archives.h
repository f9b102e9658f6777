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

// 7z headers rewritten, for the guard that looks at them before the library
// does. The archive must have a plain header (7zz -mhc=off).
enum class SevenZipHeaderPacking { Lzma, Lzma2, Copy, Bzip2 };
// The archive with every LZMA, LZMA2 or PPMd coder of its folders announcing
// a dictionary (model) of `bytes` (LZMA2: the nearest size it can name at
// or above); its data still unpacks, as a larger dictionary only goes unused.
// Empty when no such coder is found.
std::string seven_zip_with_dictionary(const std::string& archive, uint32_t bytes);
// The archive with its header packed as 7zz packs it (an encoded header
// whose one folder holds the plain header), by `xz` (LZMA, LZMA2), stored
// as it is (Copy), or by `bzip2`. An
// LZMA header coder announces `announced` as its dictionary (0: the 64 KiB
// it used). Empty when the packing program failed.
std::string seven_zip_packed_header(const std::string& archive, SevenZipHeaderPacking packing, uint32_t announced = 0);
