// The whole-file digest the release history keeps of every file: MD5
// (RFC 1321), 16 bytes. It tells a file byte for byte from every other one
// the history knows, and checks a rebuilt file before it replaces one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using FileDigest = std::array<unsigned char, 16>;

// Fed in pieces of any size; digest() once at the end.
class FileDigester {
public:
    FileDigester();
    void add(const unsigned char* data, size_t size);
    FileDigest digest();

private:
    void block(const unsigned char* p);
    uint32_t state_[4];
    uint64_t length_ = 0;
    unsigned char buffer_[64];
    size_t held_ = 0;
};

FileDigest file_digest(const unsigned char* data, size_t size);
// 32 lower-case hex digits.
std::string digest_hex(const FileDigest& digest);
// False unless text is 32 hex digits.
bool parse_digest_hex(const std::string& text, FileDigest* digest);
