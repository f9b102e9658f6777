// Member names as the program shows and matches them: UTF-8 with "/"
// between levels, whatever encoding the archive stored them in. A byte or
// code unit that cannot be decoded is kept as a visible escape ("%XX" for a
// byte, "%uXXXX" for a UTF-16 unit), so a member is never left nameless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Valid UTF-8 kept as it is; every byte of an invalid sequence escaped.
std::string utf8_made_valid(const unsigned char* bytes, size_t size);
// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(const unsigned char* bytes, size_t size);
// The length of the well-formed UTF-8 sequence at p (1 to 4, n bytes at
// most left), or 0 when the byte there starts none.
size_t utf8_sequence(const unsigned char* p, size_t n);
// The bytes read as code page 437 (the DOS code page of ZIP names).
std::string cp437_to_utf8(const unsigned char* bytes, size_t size);
// The bytes read as ISO 8859-1 (Latin-1), where every byte is the code
// point of its value.
std::string latin1_to_utf8(const unsigned char* bytes, size_t size);
// UTF-16 units (little-endian bytes, an odd last byte escaped); unpaired
// surrogates escaped.
std::string utf16le_to_utf8(const unsigned char* bytes, size_t size);
// RAR's Unicode name field: the stored name is the DOS name, a zero byte
// and the encoded Unicode name (dos_size bytes before the zero). Gives false
// when the encoded part is absent or ends before it says.
bool rar_unicode_name(const unsigned char* field, size_t size, std::string* name);

// Backslashes turned into "/" (RAR, and DOS-made ZIP names, separate levels
// with "\"); an empty name becomes the escape "%00".
std::string with_slashes(std::string name);
// A leading "/" or "./" (any number of them) dropped, unless nothing would
// be left: members are named relative to where they are unpacked.
std::string without_leading_root(std::string name);
// The name as this system shows it: "\" between levels on Windows.
std::string shown_member_name(const std::string& name);
// True when the names are equal, "/" and "\" counting as the same, and with
// fold_case ASCII letters in either case.
bool same_member_name(const std::string& a, const std::string& b, bool fold_case = false);
