// Canonical names turned into file-name stems, and the fixed folder names.
#pragma once

#include <string>

// Applies force63 / forcexbox / the separator to stem, in place; returns it.
std::string& build_target_name(std::string& stem);
std::string shorten_for_joliet(const std::string& text);
std::string shorten_for_fatx(const std::string& text);
void apply_separator(std::string& text);
void merge_tag_groups(std::string& text);

// "PSIDRen" and "PSIDDupes".
const char* rename_folder_name();
const char* dupes_folder_name();
