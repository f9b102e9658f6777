// Stub: target names land with the filing work.
#include "naming/target_name.h"

std::string& build_target_name(std::string& stem) { return stem; }
std::string shorten_for_joliet(const std::string& text) { return text; }
std::string shorten_for_fatx(const std::string& text) { return text; }
void apply_separator(std::string&) {}
void merge_tag_groups(std::string&) {}
std::string lower_case_copy(const std::string& text) { return text; }
const char* rename_folder_name() { return "PSIDRen"; }
const char* dupes_folder_name() { return "PSIDDupes"; }
