// Decoding TidyInfo.cfg as Windows editors save it.
//
// The text is decoded a part at a time: for 8-bit text a line (or, for a
// line longer than a part, that part of it), each judged on its own as
// UTF-8 or legacy code page; for UTF-16 a block of units, a pair split by
// the block's end carried to the next.
#include "config/config_text.h"

#include <algorithm>
#include <utility>

#include "archives/member_name.h"
#include "platform/platform.h"

namespace {
constexpr unsigned char Utf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char Utf16LittleMark[] = {0xFF, 0xFE};
constexpr unsigned char Utf16BigMark[] = {0xFE, 0xFF};
// The most bytes of the file decoded at once.
constexpr size_t PartSize = 4096;
}  // namespace

ConfigTextReader::ConfigTextReader(FILE* file) : file_(file) {
    unsigned char head[3];
    size_t n = fread(head, 1, sizeof head, file);
    size_t skip = 0;
    if (n == 3 && head[0] == Utf8Mark[0] && head[1] == Utf8Mark[1] && head[2] == Utf8Mark[2]) {
        skip = 3;
    } else if (n >= 2 && head[0] == Utf16LittleMark[0] && head[1] == Utf16LittleMark[1]) {
        form_ = Form::Utf16Little, skip = 2;
    } else if (n >= 2 && head[0] == Utf16BigMark[0] && head[1] == Utf16BigMark[1]) {
        form_ = Form::Utf16Big, skip = 2;
    }
    // What follows the mark is the first of the text.
    raw_.assign(reinterpret_cast<const char*>(head) + skip, n - skip);
    if (ferror(file)) failed_ = true;
}

bool ConfigTextReader::read_more() {
    if (failed_ || feof(file_)) return false;
    char block[PartSize];
    size_t n = fread(block, 1, sizeof block, file_);
    raw_.append(block, n);
    if (ferror(file_)) failed_ = true;
    return n > 0;
}

bool ConfigTextReader::fill() {
    text_.clear();
    at_ = 0;
    while (text_.empty()) {
        if (form_ == Form::Bytes) {
            size_t end;
            while ((end = raw_.find('\n')) == std::string::npos && raw_.size() < PartSize && read_more()) {
            }
            if (raw_.empty()) return false;
            size_t take = end != std::string::npos && end < PartSize ? end + 1 : std::min(raw_.size(), PartSize);
            std::string part = raw_.substr(0, take);
            raw_.erase(0, take);
            bool utf8 = is_valid_utf8(reinterpret_cast<const unsigned char*>(part.data()), part.size());
            text_ = utf8 ? part : legacy_text_to_utf8(part);
        } else {
            while (raw_.size() < PartSize && read_more()) {
            }
            if (raw_.empty()) return false;
            size_t take = std::min(raw_.size(), PartSize) & ~static_cast<size_t>(1);
            if (take == 0) take = raw_.size();  // a last odd byte
            std::string units = raw_.substr(0, take);
            if (form_ == Form::Utf16Big)
                for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
            // A leading surrogate at the end waits for its pair, when more follows.
            if (units.size() >= 2 && units.size() == take && raw_.size() > take) {
                unsigned last = static_cast<unsigned char>(units[units.size() - 2]) |
                                (static_cast<unsigned char>(units[units.size() - 1]) << 8);
                if (last >= 0xD800 && last <= 0xDBFF) units.resize(units.size() - 2), take -= 2;
            }
            raw_.erase(0, take);
            text_ = utf16le_to_utf8(reinterpret_cast<const unsigned char*>(units.data()), units.size());
        }
    }
    return true;
}
