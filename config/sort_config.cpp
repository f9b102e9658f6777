// Stub: the sorting configuration lands with the configuration work.
#include "config/sort_config.h"

SortRule SortRules[MAX_SORT_RULES];
bool SortConfigLoaded = false;
std::string ExtensionList = ".sid";

void load_sort_config() {}
void reset_sort_config() {}
int match_sort_rule(int) { return -1; }
int match_sort_rule_name(const char*) { return -1; }
void print_pattern_stats() {}
