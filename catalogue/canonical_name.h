// Canonical tune names: the title, author and released texts of a tune's
// header cleaned into the catalogue's name form "Title (Author) (Released)",
// and the rules every catalogue name keeps. The rules are spelled out in
// the catalogue generator's --help text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest catalogue name.
constexpr size_t MaxNameLength = 106;
// Stands for an author or released text that is unknown.
constexpr const char* UnknownWord = "Unknown";

enum class FieldKind { Title, Author, Released };

// One header text (Latin-1, up to its first zero byte) cleaned; empty when
// the field is unknown.
std::string clean_field(const std::string& latin1, FieldKind kind);
// A title made from the file name of a tune (path relative, "/" between
// folders): without its extension, "_" read as a blank, cleaned.
std::string title_from_file_name(const std::string& path);

// The cleaned fields of one tune; author and released may be UnknownWord.
struct TuneNameFields {
    std::string title, author, released;
};
// The name of the fields in at most `limit` characters; *shortened tells
// whether a field had to be cut.
std::string fit_name(const TuneNameFields& fields, size_t limit, bool* shortened);

// Unsigned byte order.
bool byte_order(const std::string& a, const std::string& b);
// Catalogue order: letter case folded first, then unsigned bytes.
bool name_order(const std::string& a, const std::string& b);
// The reason a name breaks a catalogue rule, or nullptr.
const char* name_fault(std::string_view name);
