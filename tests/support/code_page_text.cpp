#include "support/code_page_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "archives/name_code_page.h"

namespace {

uint32_t code_point(const char*& p) {
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t c = b & (0x3F >> more);
    while (more-- > 0 && *p) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return c;
}

std::map<uint32_t, std::string> encoder(unsigned page) {
    std::map<uint32_t, std::string> to_bytes;
    auto learn = [&](const std::string& bytes) {
        std::string utf8;
        if (!code_page_name(page, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &utf8)) return;
        const char* p = utf8.c_str();
        const uint32_t c = code_point(p);
        if (*p == '\0' && !to_bytes.count(c)) to_bytes[c] = bytes;
    };
    for (unsigned b = 0x80; b <= 0xFF; b++) learn(std::string(1, static_cast<char>(b)));
    if (page == CODE_PAGE_JAPANESE)
        for (unsigned lead = 0x81; lead <= 0xFC; lead++)
            for (unsigned trail = 0x40; trail <= 0xFC; trail++)
                learn(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    return to_bytes;
}

}  // namespace

std::string in_code_page(unsigned page, const std::string& utf8) {
    static std::map<unsigned, std::map<uint32_t, std::string>> encoders;
    if (!encoders.count(page)) encoders[page] = encoder(page);
    const std::map<uint32_t, std::string>& to_bytes = encoders[page];
    std::string out;
    for (const char* p = utf8.c_str(); *p;) {
        const uint32_t c = code_point(p);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const auto it = to_bytes.find(c);
        if (it == to_bytes.end()) {
            ADD_FAILURE() << "code page " << page << " has no U+" << std::hex << c << " (" << utf8 << ")";
            return out;
        }
        out += it->second;
    }
    return out;
}
