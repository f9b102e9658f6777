// A tune file's status in words.
#include "catalogue/status_text.h"

#include <cstdio>

#include "catalogue/tune_status.h"

namespace {

// Header offsets of the fields told (release_history.cpp compares the same).
constexpr size_t VersionAt = 4;               // big-endian, 16 bits
constexpr size_t FlagsAt = 118;               // big-endian, 16 bits, version 2 on
constexpr size_t SecondSidAt = 122, ThirdSidAt = 123;
constexpr size_t TextsAt = 22, TextSize = 32;
constexpr unsigned FlagBasic = 1u << 1;
constexpr unsigned ClockShift = 2, Model1Shift = 4, Model2Shift = 6, Model3Shift = 8;
constexpr size_t FlagsEnd = 124;              // the flags and addresses lie below the data offset 124

unsigned byte_at(const std::string& s, size_t at) { return at < s.size() ? static_cast<unsigned char>(s[at]) : 0u; }

unsigned version_of(const std::string& h) { return byte_at(h, VersionAt) << 8 | byte_at(h, VersionAt + 1); }

// Flags and the SID addresses exist from version 2 on, in a header of 124
// bytes before its data.
bool has_flags(const std::string& h) { return h.size() > FlagsEnd && version_of(h) >= 2; }
unsigned flags_of(const std::string& h) { return byte_at(h, FlagsAt) << 8 | byte_at(h, FlagsAt + 1); }

std::string version_text(const std::string& h) {
    return h.substr(0, 4) + " v" + std::to_string(version_of(h));
}

std::string clock_text(const std::string& h) {
    if (!has_flags(h)) return "unknown";
    static const char* const words[] = {"unknown", "PAL", "NTSC", "PAL and NTSC"};
    return words[flags_of(h) >> ClockShift & 3];
}

std::string model_text(const std::string& h, unsigned shift) {
    if (!has_flags(h)) return "unknown";
    static const char* const words[] = {"unknown", "6581", "8580", "6581 and 8580"};
    return words[flags_of(h) >> shift & 3];
}

std::string address_text(const std::string& h, size_t at) {
    unsigned b = has_flags(h) ? byte_at(h, at) : 0;
    if (b == 0) return "none";
    char text[8];
    snprintf(text, sizeof text, "$%04X", 0xD000u | b << 4);
    return text;
}

std::string basic_text(const std::string& h) {
    return has_flags(h) && (flags_of(h) & FlagBasic) ? "set" : "clear";
}

// A header text (Latin-1, up to its first zero byte) as UTF-8, quoted.
std::string text_of(const std::string& h, int field) {
    std::string out = "\"";
    for (size_t k = 0; k < TextSize; k++) {
        unsigned c = byte_at(h, TextsAt + TextSize * field + k);
        if (c == 0) break;
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out + "\"";
}

void add(std::string& out, const char* what, const std::string& own, const std::string& theirs, int release) {
    if (own == theirs) return;
    if (!out.empty()) out += ", ";
    out += std::string(what) + " " + own + " (release " + std::to_string(release) + ": " + theirs + ")";
}

}  // namespace

std::string update_words(int first, int last) {
    if (first <= 0) return "an update";
    if (last > first) return "one of the updates " + std::to_string(first) + " to " + std::to_string(last);
    return "update " + std::to_string(first);
}

const char* status_word(HistoryStatus status) {
    switch (status) {
    case HistoryStatus::Current: return "current";
    case HistoryStatus::OutdatedHeader: return "outdated header";
    case HistoryStatus::OldRip: return "old rip";
    case HistoryStatus::Withdrawn: return "withdrawn";
    case HistoryStatus::Unknown: break;
    }
    return "unknown";
}

std::string header_field_names(unsigned fields) {
    static const struct {
        unsigned bit;
        const char* name;
    } names[] = {
        {FieldTitle, "title"},          {FieldAuthor, "author"},          {FieldReleased, "released"},
        {FieldVersion, "version"},      {FieldClock, "clock"},            {FieldModel1, "SID model"},
        {FieldModel2, "2nd SID model"}, {FieldModel3, "3rd SID model"},   {FieldSecondSid, "2nd SID address"},
        {FieldThirdSid, "3rd SID address"}, {FieldBasic, "BASIC flag"},   {FieldOther, "other header bytes"},
    };
    std::string out;
    for (const auto& n : names)
        if (fields & n.bit) out += (out.empty() ? "" : ", ") + std::string(n.name);
    return out;
}

std::string header_truth(const std::string& own, const std::string& release_header, int release) {
    std::string out;
    if (own.size() < TextsAt + 3 * TextSize || release_header.size() < TextsAt + 3 * TextSize) return out;
    static const char* const texts[] = {"title", "author", "released"};
    for (int t = 0; t < 3; t++) add(out, texts[t], text_of(own, t), text_of(release_header, t), release);
    add(out, "version", version_text(own), version_text(release_header), release);
    add(out, "clock", clock_text(own), clock_text(release_header), release);
    add(out, "SID model", model_text(own, Model1Shift), model_text(release_header, Model1Shift), release);
    add(out, "2nd SID model", model_text(own, Model2Shift), model_text(release_header, Model2Shift), release);
    add(out, "3rd SID model", model_text(own, Model3Shift), model_text(release_header, Model3Shift), release);
    add(out, "2nd SID address", address_text(own, SecondSidAt), address_text(release_header, SecondSidAt), release);
    add(out, "3rd SID address", address_text(own, ThirdSidAt), address_text(release_header, ThirdSidAt), release);
    add(out, "BASIC flag", basic_text(own), basic_text(release_header), release);
    return out;
}

std::string status_line(const HistoryVerdict& v, const std::string& own, int release) {
    const ReleaseHistory& h = release_history();
    switch (v.status) {
    case HistoryStatus::OutdatedHeader:
    case HistoryStatus::OldRip: {
        std::string line = status_word(v.status);
        if (v.status == HistoryStatus::OutdatedHeader) {
            line += " (" + header_field_names(v.fields) + ")";
        } else {
            line += ", replaced in " + update_words(v.update_first, v.update_last);
            if (!v.reason.empty()) line += " (" + v.reason + ")";
        }
        if (v.current >= 0) {
            HistoryFile now = h.file(static_cast<uint32_t>(v.current));
            std::string truth = header_truth(own, now.header, release);
            if (!truth.empty()) line += ": " + truth;
        }
        return line;
    }
    case HistoryStatus::Withdrawn: {
        std::string line = "withdrawn in " + update_words(v.update_first, v.update_last);
        if (!v.reason.empty()) line += " (" + v.reason + ")";
        return line;
    }
    case HistoryStatus::Current:
    case HistoryStatus::Unknown: break;
    }
    return status_word(v.status);
}
