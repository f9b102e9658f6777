// Canonical names turned into file-name stems, and the fixed folder names.
#pragma once

#include <string>

// Applies force63 / forcexbox / the separator to stem, in place; returns it.
std::string& build_target_name(std::string& stem);
std::string shorten_for_joliet(const std::string& text);
std::string shorten_for_fatx(const std::string& text);
void apply_separator(std::string& text);
void merge_tag_groups(std::string& text);

// The longest name of one file the file systems take, in bytes.
constexpr size_t MAX_NAME_BYTES = 255;
// A file name of at most MAX_NAME_BYTES: a longer one is shortened as the
// Joliet rule shortens a stem (its head, "..", its tail, in the same
// proportions), its extension kept and no character cut in two.
std::string fit_name_length(const std::string& name);

// "PSIDRen" and "PSIDDupes".
const char* rename_folder_name();
const char* dupes_folder_name();
