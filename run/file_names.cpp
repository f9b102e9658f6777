// File names: the names of the run's own files, and extensions.
#include "run/file_names.h"

#include <cstring>

#include "platform/platform.h"
#include "run/text_case.h"
#include "run/texts.h"

std::string output_file_name(const char* suffix) { return std::string(SystemTag) + suffix; }

std::string state_file_name() { return std::string(FamilyWord) + SystemTag + ".db"; }

bool has_extension(const char* list, const char* name) {
    size_t name_len = strlen(name);
    const char* element = list;
    while (*element) {
        // An element runs from its dot up to the next dot or the end.
        size_t n = 1;
        while (element[n] && element[n] != '.') n++;
        if (n == 1) return true;  // a lone dot matches every name
        if (name_len >= n) {
            const char* tail = name + name_len - n;
            size_t i = 0;
            while (i < n && fold_case(tail[i]) == fold_case(element[i])) i++;
            if (i == n) return true;
        }
        element += n;
    }
    return false;
}

const char* file_extension(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot || dot == name) return ".";
    return dot;
}

std::string without_trailing_dots(const std::string& path) {
    size_t cut = path.find_last_of(PathSeparator) + 1;  // start of the last level
    size_t end = path.size();
    while (end > cut && path[end - 1] == '.') end--;
    return end > cut ? path.substr(0, end) : path;
}
