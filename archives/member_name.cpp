// Decoding of stored member names into UTF-8.
#include "archives/member_name.h"

#include <cstdio>

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// RAR's Unicode name field: after the zero byte comes one byte, the high
// byte used by the short forms, then groups of four commands, each group led
// by a flag byte whose bit pairs (highest first) pick the command:
//   0  one byte: a character below U+0100
//   1  one byte: a character whose high byte is the high byte above
//   2  two bytes: a character, little-endian
//   3  a run: a length byte L; with L's top bit set a correction byte C
//      follows and (L & 0x7F) + 2 characters are the DOS name's bytes at the
//      same places plus C, with the high byte above; otherwise L + 2
//      characters are the DOS name's bytes at the same places.
constexpr unsigned RAR_RUN_CORRECTED = 0x80;
constexpr unsigned RAR_RUN_LENGTH_MASK = 0x7F;
constexpr unsigned RAR_RUN_MIN = 2;
// More characters than a stored name can hold: the decoding ends there.
constexpr size_t RAR_LONGEST_NAME = 65535;

void append_escape(std::string& out, unsigned byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", byte & 0xFF);
    out += text;
}

void append_unit_escape(std::string& out, unsigned unit) {
    char text[8];
    std::snprintf(text, sizeof text, "%%u%04X", unit & 0xFFFF);
    out += text;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends UTF-16 units, pairing surrogates; an unpaired one is escaped.
void append_utf16(std::string& out, const uint16_t* units, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            i++;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_unit_escape(out, u);
        } else if (u == 0) {
            append_unit_escape(out, u);
        } else {
            append_utf8(out, u);
        }
    }
}

}  // namespace

size_t utf8_sequence(const unsigned char* p, size_t n) {
    const unsigned b = p[0];
    if (b < 0x80) return 1;
    size_t length;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (length > n) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}


bool is_valid_utf8(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size;) {
        const size_t n = utf8_sequence(bytes + i, size - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_made_valid(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        const size_t n = utf8_sequence(bytes + i, size - i);
        if (n == 0) {
            append_escape(out, bytes[i]);
            i++;
        } else {
            out.append(reinterpret_cast<const char*>(bytes + i), n);
            i += n;
        }
    }
    return out;
}

std::string cp437_to_utf8(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] < 0x80)
            out += static_cast<char>(bytes[i]);
        else
            append_utf8(out, CP437_HIGH[bytes[i] - 0x80]);
    }
    return out;
}

std::string latin1_to_utf8(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; i++) append_utf8(out, bytes[i]);
    return out;
}

std::string utf16le_to_utf8(const unsigned char* bytes, size_t size) {
    std::basic_string<uint16_t> units;
    for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    std::string out;
    append_utf16(out, units.data(), units.size());
    if (size % 2) append_escape(out, bytes[size - 1]);
    return out;
}

bool rar_unicode_name(const unsigned char* field, size_t size, std::string* name) {
    size_t dos_size = 0;
    while (dos_size < size && field[dos_size] != 0) dos_size++;
    size_t pos = dos_size + 1;
    if (pos >= size) return false;  // no encoded part
    const unsigned char* dos = field;
    const uint32_t high = uint32_t(field[pos++]) << 8;
    std::basic_string<uint16_t> units;
    unsigned flags = 0, flag_bits = 0;
    while (pos < size && units.size() < RAR_LONGEST_NAME) {
        if (flag_bits == 0) {
            flags = field[pos++];
            flag_bits = 8;
            if (pos >= size) break;
        }
        switch (flags >> 6) {
        case 0:
            units += static_cast<uint16_t>(field[pos++]);
            break;
        case 1:
            units += static_cast<uint16_t>(field[pos++] | high);
            break;
        case 2:
            if (pos + 1 >= size) return false;
            units += static_cast<uint16_t>(field[pos] | (field[pos + 1] << 8));
            pos += 2;
            break;
        default: {
            const unsigned length = field[pos++];
            if (length & RAR_RUN_CORRECTED) {
                if (pos >= size) return false;
                const unsigned correction = field[pos++];
                for (unsigned k = (length & RAR_RUN_LENGTH_MASK) + RAR_RUN_MIN; k > 0; k--) {
                    const size_t at = units.size();
                    if (at >= dos_size) return false;
                    units += static_cast<uint16_t>(((dos[at] + correction) & 0xFF) | high);
                }
            } else {
                for (unsigned k = length + RAR_RUN_MIN; k > 0; k--) {
                    const size_t at = units.size();
                    if (at >= dos_size) return false;
                    units += static_cast<uint16_t>(dos[at]);
                }
            }
            break;
        }
        }
        flags = (flags << 2) & 0xFF;
        flag_bits -= 2;
    }
    // Units past a zero one are padding.
    size_t count = 0;
    while (count < units.size() && units[count] != 0) count++;
    if (count == 0) return false;
    name->clear();
    append_utf16(*name, units.data(), count);
    return true;
}

std::string with_slashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) name = "%00";
    return name;
}

std::string without_leading_root(std::string name) {
    size_t start = 0;
    for (;;) {
        if (name.compare(start, 1, "/") == 0) start += 1;
        else if (name.compare(start, 2, "./") == 0) start += 2;
        else break;
    }
    if (start > 0 && start < name.size()) name.erase(0, start);
    return name;
}

std::string shown_member_name(const std::string& name) {
#ifdef _WIN32
    std::string shown = name;
    for (char& c : shown)
        if (c == '/') c = '\\';
    return shown;
#else
    return name;
#endif
}

bool same_member_name(const std::string& a, const std::string& b, bool fold_case) {
    if (a.size() != b.size()) return false;
    auto fold = [fold_case](char c) {
        if (c == '\\') return '/';
        if (fold_case && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        return c;
    };
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}
