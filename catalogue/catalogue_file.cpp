// Reading and checking the catalogue file; its header line.
#include "catalogue/catalogue_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/canonical_name.h"
#include "platform/platform.h"
#include "run/text_case.h"

namespace {

constexpr const char* HeaderStart = "TidyPSID catalogue ";
constexpr const char* EntriesWord = " entries, built ";
constexpr const char* FromWord = " from ";
// Longest header line (a tree path of up to 4096 bytes and the words).
constexpr size_t MaxHeaderLength = 4200;
// Longest entry line: 8 hex digits, a blank, the longest name.
constexpr size_t MaxEntryLength = 9 + MaxNameLength;
constexpr size_t ReadPiece = 65536;

// Entry i of the file stands on line i + 2.
long line_of_entry(size_t i) { return static_cast<long>(i) + 2; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int compare_folded(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = fold_case(*a), y = fold_case(*b);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Reads the decimal number at s[*at..] (at most `digits` digits) into *value.
bool read_number(const std::string& s, size_t* at, int digits, long* value) {
    size_t start = *at;
    long v = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9' && static_cast<int>(*at - start) < digits)
        v = v * 10 + (s[(*at)++] - '0');
    *value = v;
    return *at > start && !(*at < s.size() && s[*at] >= '0' && s[*at] <= '9');
}

// A shown piece of a bad line: printable ASCII only, at most 40 characters.
std::string shown(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < 40; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (s.size() > 40) out += "...";
    return out;
}

}  // namespace

bool CatalogueFileReader::fail(long line, const std::string& what) {
    if (!failed_) {
        failed_ = true;
        error_.line = line;
        error_.what = what;
    }
    return false;
}

bool CatalogueFileReader::feed(const char* data, size_t size) {
    while (size > 0 && !failed_) {
        const char* end = static_cast<const char*>(memchr(data, '\n', size));
        size_t piece = end ? static_cast<size_t>(end - data) : size;
        size_t limit = (line_number_ == 0 ? MaxHeaderLength : MaxEntryLength) + 1;  // + a "\r"
        if (line_.size() + piece > limit)
            return fail(line_number_ + 1, "line longer than " + std::to_string(limit - 1) + " characters");
        line_.append(data, piece);
        if (!end) break;
        data += piece + 1;
        size -= piece + 1;
        if (!line_done()) return false;
    }
    return !failed_;
}

bool CatalogueFileReader::line_done() {
    line_number_++;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    bool ok = line_number_ == 1 ? check_header(line_) : check_entry(line_);
    line_.clear();
    return ok;
}

bool CatalogueFileReader::check_header(const std::string& line) {
    std::string expected = std::string(HeaderStart) + std::to_string(CatalogueFileVersion) + ", <N>" + EntriesWord +
                           "<date>" + FromWord + "<folder>";
    if (line.compare(0, strlen(HeaderStart), HeaderStart) != 0)
        return fail(1, "not a catalogue header (\"" + expected + "\" expected)");
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail(1, "control character in the header");
    size_t at = strlen(HeaderStart);
    long version = 0, count = 0;
    if (!read_number(line, &at, 9, &version)) return fail(1, "no version number in the header");
    if (version != CatalogueFileVersion)
        return fail(1, "version " + std::to_string(version) + ", this program reads version " +
                           std::to_string(CatalogueFileVersion));
    if (line.compare(at, 2, ", ") != 0 || !read_number(line, &(at += 2), 9, &count) ||
        line.compare(at, strlen(EntriesWord), EntriesWord) != 0)
        return fail(1, "no entry count in the header (\"" + expected + "\" expected)");
    at += strlen(EntriesWord);
    size_t from = line.find(FromWord, at);
    if (from == std::string::npos || from == at || from + strlen(FromWord) >= line.size())
        return fail(1, "no build date and folder in the header (\"" + expected + "\" expected)");
    if (count < 1) return fail(1, "the header states no entries");
    if (count > MaxCatalogueEntries)
        return fail(1, "the header states " + std::to_string(count) + " entries, more than " +
                           std::to_string(MaxCatalogueEntries));
    stated_ = count;
    // Room for the stated entries at a typical length, so that the text is
    // not copied as it grows (untouched room costs no memory).
    out_.text.reserve(static_cast<size_t>(count) * 64);
    out_.index.reserve(static_cast<size_t>(count));
    offsets_.reserve(static_cast<size_t>(count));
    out_.built = line.substr(at, from - at);
    out_.tree = line.substr(from + strlen(FromWord));
    return true;
}

bool CatalogueFileReader::check_entry(const std::string& line) {
    if (static_cast<long>(offsets_.size()) >= stated_)
        return fail(line_number_, "more entries than the " + std::to_string(stated_) + " the header states");
    if (line.size() < 9 || line[8] != ' ') return fail(line_number_, "not an entry \"" + shown(line) + "\"");
    uint32_t crc = 0;
    for (int i = 0; i < 8; i++) {
        int d = hex_digit(line[static_cast<size_t>(i)]);
        if (d < 0) return fail(line_number_, "bad CRC text \"" + shown(line.substr(0, 8)) + "\"");
        crc = crc << 4 | static_cast<uint32_t>(d);
    }
    std::string_view name(line.data() + 9, line.size() - 9);
    if (const char* fault = name_fault(name))
        return fail(line_number_, std::string("name \"") + shown(std::string(name)) + "\": " + fault);
    out_.index.push_back(CatalogueIndexEntry{crc, static_cast<int32_t>(offsets_.size())});
    offsets_.push_back(out_.text.size());
    out_.text.insert(out_.text.end(), line.begin(), line.end());
    out_.text.push_back('\0');
    return true;
}

bool CatalogueFileReader::finish() {
    if (failed_) return false;
    // Input without any line end is most often no catalogue file at all.
    if (line_number_ == 0 && !line_.empty() && !check_header(line_)) return false;
    if (!line_.empty()) return fail(line_number_ + 1, "cut short: the last line has no line end");
    if (line_number_ == 0) return fail(1, "empty file");
    if (static_cast<long>(offsets_.size()) != stated_)
        return fail(line_number_, "cut short: " + std::to_string(offsets_.size()) + " entries where the header states " +
                                      std::to_string(stated_));

    out_.entries.resize(offsets_.size());
    for (size_t i = 0; i < offsets_.size(); i++) out_.entries[i] = out_.text.data() + offsets_[i];

    std::sort(out_.index.begin(), out_.index.end(), [](const CatalogueIndexEntry& a, const CatalogueIndexEntry& b) {
        return a.crc != b.crc ? a.crc < b.crc : a.index < b.index;
    });
    for (size_t k = 1; k < out_.index.size(); k++) {
        if (out_.index[k].crc != out_.index[k - 1].crc) continue;
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", out_.index[k].crc);
        return fail(line_of_entry(static_cast<size_t>(out_.index[k].index)),
                    std::string("CRC ") + crc + " also on line " +
                        std::to_string(line_of_entry(static_cast<size_t>(out_.index[k - 1].index))));
    }

    std::vector<int32_t> by_name(out_.entries.size());
    for (size_t i = 0; i < by_name.size(); i++) by_name[i] = static_cast<int32_t>(i);
    const std::vector<const char*>& e = out_.entries;
    std::sort(by_name.begin(), by_name.end(), [&](int32_t a, int32_t b) {
        int c = compare_folded(e[a] + 9, e[b] + 9);
        return c != 0 ? c < 0 : a < b;
    });
    for (size_t k = 1; k < by_name.size(); k++) {
        if (compare_folded(e[by_name[k]] + 9, e[by_name[k - 1]] + 9) != 0) continue;
        return fail(line_of_entry(static_cast<size_t>(by_name[k])),
                    std::string("name \"") + (e[by_name[k]] + 9) + "\" also on line " +
                        std::to_string(line_of_entry(static_cast<size_t>(by_name[k - 1]))) +
                        " (letter case aside)");
    }
    return true;
}

bool load_catalogue_file(const std::string& path, CatalogueFile& out, CatalogueFileError* error) {
    out = CatalogueFile();
    FILE* f = open_file(path, "rb");
    if (!f) {
        *error = CatalogueFileError{0, "cannot be read"};
        return false;
    }
    CatalogueFileReader reader(out);
    std::vector<char> piece(ReadPiece);
    bool ok = true;
    size_t n;
    while (ok && (n = fread(piece.data(), 1, piece.size(), f)) > 0) ok = reader.feed(piece.data(), n);
    bool read_error = ferror(f) != 0;
    fclose(f);
    if (ok && read_error) {
        *error = CatalogueFileError{0, "cannot be read"};
        return false;
    }
    if (ok && reader.finish()) return true;
    *error = reader.error();
    out = CatalogueFile();
    return false;
}

std::string catalogue_file_header(size_t entries, const std::string& built, const std::string& tree) {
    // The header is one line of printable text: control characters of a
    // folder name are shown as "?".
    std::string folder;
    for (char c : tree.substr(0, MaxHeaderLength - 100))
        folder += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return std::string(HeaderStart) + std::to_string(CatalogueFileVersion) + ", " + std::to_string(entries) +
           EntriesWord + built + FromWord + folder + "\n";
}
