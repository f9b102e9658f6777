// File names: the names of the run's own files, and extensions.
#include "run/file_names.h"

#include <cstring>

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
