// File names: the tests of a name's extension, and the path a tune is filed under.
#include "run/file_names.h"

#include <cstring>

#include "platform/platform.h"
#include "run/text_case.h"

// The last tail_len characters of the name against the tail.
static bool ends_with(const char* name, size_t name_len, const char* tail, size_t tail_len) {
    if (tail_len > name_len) return false;
    const char* end = name + name_len - tail_len;
    for (size_t i = 0; i < tail_len; i++)
        if (fold_case(end[i]) != fold_case(tail[i])) return false;
    return true;
}

bool ends_with_any_case(const char* name, const char* tail) {
    return ends_with(name, strlen(name), tail, strlen(tail));
}

bool ends_with_any_case(const char* name, size_t name_length, const char* tail) {
    return ends_with(name, name_length, tail, strlen(tail));
}

bool has_extension(const char* list, const char* name) {
    size_t name_len = strlen(name);
    const char* element = list;
    while (*element) {
        // An element runs from its dot up to the next dot or the end.
        size_t n = 1;
        while (element[n] && element[n] != '.') n++;
        if (n == 1) return true;  // a lone dot matches every name
        if (ends_with(name, name_len, element, n)) return true;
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

std::string escaped_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}
