// Decoding TidyInfo.cfg as Windows editors save it.
#include "config/config_text.h"

#include "archives/member_name.h"
#include <utility>

#include "platform/platform.h"

namespace {
constexpr unsigned char Utf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char Utf16LittleMark[] = {0xFF, 0xFE};
constexpr unsigned char Utf16BigMark[] = {0xFE, 0xFF};

bool starts_with(const std::string& bytes, const unsigned char* mark, size_t size) {
    if (bytes.size() < size) return false;
    for (size_t i = 0; i < size; i++)
        if (static_cast<unsigned char>(bytes[i]) != mark[i]) return false;
    return true;
}
}  // namespace

std::string config_text(const std::string& bytes) {
    if (starts_with(bytes, Utf8Mark, sizeof Utf8Mark)) return bytes.substr(sizeof Utf8Mark);
    if (starts_with(bytes, Utf16LittleMark, sizeof Utf16LittleMark) ||
        starts_with(bytes, Utf16BigMark, sizeof Utf16BigMark)) {
        std::string units = bytes.substr(2);
        if (bytes[0] == static_cast<char>(Utf16BigMark[0]))
            for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
        return utf16le_to_utf8(reinterpret_cast<const unsigned char*>(units.data()), units.size());
    }
    if (is_valid_utf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return bytes;
    return legacy_text_to_utf8(bytes);
}
