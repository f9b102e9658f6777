// The sorting configuration TidyInfo.cfg: candidate extensions and rules.
#pragma once

#include <string>

constexpr int MAX_SORT_RULES = 999;

struct SortRule {
    std::string pattern;    // empty: a free record
    std::string folder;     // relative to PSIDRen, ends in the path separator once loaded
    std::string extension;  // without a dot, at most 5 characters
    int counted = 1;        // 0: left out of the missing list
};

extern SortRule SortRules[MAX_SORT_RULES];
extern bool SortConfigLoaded;
// Dot-separated extensions of candidates; ".sid" by default.
extern std::string ExtensionList;

void load_sort_config();
// Clears the loaded configuration (used by tests).
void reset_sort_config();
// Index of the first rule whose pattern matches entry's name, or -1.
int match_sort_rule(int entry);
// Rule matching on any name (the same rules as match_sort_rule).
int match_sort_rule_name(const char* name);
void print_pattern_stats();
