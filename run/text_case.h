// Case folding: names are compared without regard to the case of the ASCII
// letters, whatever the locale; every other byte (Latin-1 letters too)
// stays as it is.
#pragma once

#include <string>

inline char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower_case_copy(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = fold_case(c);
    return out;
}
