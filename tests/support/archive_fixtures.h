// Archive fixtures for tests: ZIP files written by hand (every field can be
// set wrong on purpose), raw deflate and gzip data, and the independent
// readers that well-formed fixtures are checked against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Raw deflate data (no zlib header or trailer).
std::string deflate_raw(const std::string& data, int level = 9);
// A gzip file holding data (RFC 1952, written by zlib).
std::string gzip_bytes(const std::string& data);
// zlib's crc32 of data.
uint32_t crc32_of(const std::string& data);

struct ZipMemberSpec {
    std::string name;
    std::string data;     // the member's uncompressed bytes
    uint16_t method = 8;  // 0 stored, 8 deflated; any other: data written as it is
    uint16_t flags = 0;   // general purpose flags (bit 0: encrypted)
    uint8_t version_needed = 20;
    uint8_t host_needed = 0;
    uint8_t made_by_host = 0;  // of "version made by": 0 MS-DOS, 3 Unix, 11 NTFS...
    uint16_t disk_start = 0;
    std::string local_extra;  // extra field of the local header only
    std::string dir_extra;    // extra field of the directory record only
    std::string comment;      // file comment of the directory record
    // Overrides of what the directory record would otherwise say.
    std::optional<std::string> raw;  // the bytes written as the member's data
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_header_offset;
    std::optional<uint16_t> name_length;
};

struct ZipSpec {
    std::vector<ZipMemberSpec> members;
    std::string comment;  // the archive comment behind the end record
    uint16_t this_disk = 0;
    uint16_t directory_disk = 0;
    std::optional<uint16_t> records_on_disk;
    std::optional<uint16_t> total_records;
    std::optional<uint32_t> directory_size;
    std::optional<uint32_t> directory_offset;
};

std::string build_zip(const ZipSpec& spec);
// The same for these members and nothing else set.
std::string build_zip_of(const std::vector<ZipMemberSpec>& members);
// A well-formed archive of deflated members.
std::string build_zip(const std::vector<std::pair<std::string, std::string>>& members);

// True when the program can be run (found in PATH).
bool have_program(const char* name);
// Output of a shell command (its standard output only); status in *status.
std::string run_command(const std::string& command, int* status = nullptr);
// The member's bytes as `unzip -p` gives them.
std::string unzip_member(const std::string& archive, const std::string& member);
// The gzip file's content as zlib's gzip file reader gives it.
std::string gunzip_file(const std::string& path);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

// An LHA archive of one stored (-lh0-) member with a level 0 header: the
// header size, its byte sum, the method, packed and original size, time,
// attribute, level, name and the data's CRC-16, then the data and an end byte.
std::string build_lha_stored(const std::string& name, const std::string& data);

// One member of an LHA archive written by build_lha: stored (-lh0-) unless
// method says otherwise (data is then written as it is). name and folder are
// the stored bytes; folder (levels 1 and 2 only) goes in extension 0x02,
// where 0xFF separates levels. extensions are further raw extension
// headers (type, data, no size) written after the name's.
struct LhaMemberSpec {
    LhaMemberSpec(std::string name_, std::string data_, int level_ = 0, unsigned char os_ = 'M', std::string folder_ = "",
                  std::string method_ = "-lh0-")
        : name(std::move(name_)), data(std::move(data_)), level(level_), os(os_), folder(std::move(folder_)),
          method(std::move(method_)) {}
    std::string name;
    std::string data;
    int level;
    unsigned char os;  // levels 1 and 2
    std::string folder;
    std::string method;
    std::optional<uint16_t> crc;            // the data's CRC-16 unless set
    std::optional<uint32_t> original_size;  // the data's size unless set
    std::vector<std::string> extensions;
    // Copies with one field set.
    LhaMemberSpec with_crc(uint16_t v) const { LhaMemberSpec c = *this; c.crc = v; return c; }
    LhaMemberSpec with_original_size(uint32_t v) const { LhaMemberSpec c = *this; c.original_size = v; return c; }
    LhaMemberSpec with_extensions(std::vector<std::string> v) const { LhaMemberSpec c = *this; c.extensions = std::move(v); return c; }
};
// The members, each behind its header, and the end byte.
std::string build_lha(const std::vector<LhaMemberSpec>& members);

// The folder of real archives for reader tests: TIDY_ARCHIVES when set, else
// shared/archives beside the source tree or beside the folder holding it
// (a worktree); "" when none is found (or TIDY_ARCHIVES names no folder).
std::string shared_archives_folder();
// For a skip message: that folder, or where it was looked for.
std::string shared_archives_where();
