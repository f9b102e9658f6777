// Build steps: bytes written as the lines of a C string literal, 96 bytes a
// line, printable characters as they are and the others as three-digit
// octal escapes (so that no escape runs into the next character).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

inline void write_string_literal(std::ostream& out, const unsigned char* data, size_t size) {
    if (size == 0) out << "    \"\"";
    for (size_t at = 0; at < size; at += 96) {
        out << "    \"";
        for (size_t i = at; i < size && i < at + 96; i++) {
            unsigned char c = data[i];
            if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '?') {
                out << static_cast<char>(c);
            } else {
                char esc[8];
                snprintf(esc, sizeof esc, "\\%03o", c);
                out << esc;
            }
        }
        out << "\"";
        if (at + 96 < size) out << "\n";
    }
}
