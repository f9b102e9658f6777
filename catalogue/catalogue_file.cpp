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
constexpr const char* EntriesWord = " entries";
constexpr const char* ReleaseWord = ", HVSC release ";
constexpr const char* BuiltWord = ", built ";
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

// Whether name a comes before name b, letter case aside (compare_folded
// below 0). The bytes the two have in common from their start are skipped
// 8 at a time first.
bool folded_before(const char* a, size_t a_length, const char* b, size_t b_length) {
    size_t common = std::min(a_length, b_length), at = 0;
    for (; at + 8 <= common; at += 8) {
        uint64_t x, y;
        memcpy(&x, a + at, 8);
        memcpy(&y, b + at, 8);
        if (x != y) break;
    }
    return compare_folded(a + at, b + at) < 0;
}

// A hash of a name with its ASCII letters folded to lower case, 8 bytes a
// step. Names hold printable ASCII only (checked before), so no byte has
// its top bit set and adding to a byte never carries into the next: a top
// bit then marks the bytes from 'A' (0x41 + 0x3F = 0x80) below '['
// (0x5B + 0x25 = 0x80), and setting 0x20 in them folds them.
uint64_t folded_name_hash(const char* name, size_t length) {
    constexpr uint64_t Ones = 0x0101010101010101u;
    auto mix = [](uint64_t hash, uint64_t word) {
        uint64_t upper = (word + 0x3F * Ones) & ~(word + 0x25 * Ones) & (0x80 * Ones);
        hash = (hash ^ (word | upper >> 2)) * 0x100000001b3u;
        return hash ^ hash >> 29;
    };
    uint64_t hash = 0xcbf29ce484222325u, word;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        memcpy(&word, name + at, 8);
        hash = mix(hash, word);
    }
    if (at < length) {
        word = 0;
        memcpy(&word, name + at, length - at);
        hash = mix(hash, word);
    }
    // Every bit of the result depends on every byte (the table takes the
    // low bits).
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    return hash;
}

// Sorts the index by CRC, least significant digit first, 11 bits a pass.
// Every pass keeps the order of equal digits and the index comes in entry
// order, so equal CRCs stay in entry order.
void sort_by_crc(std::vector<CatalogueIndexEntry>& index) {
    constexpr int DigitBits = 11;
    constexpr uint32_t Digits = 1u << DigitBits;
    std::vector<CatalogueIndexEntry> other(index.size());
    for (int shift = 0; shift < 32; shift += DigitBits) {
        std::vector<size_t> start(Digits + 1, 0);
        for (const CatalogueIndexEntry& e : index) start[((e.crc >> shift) & (Digits - 1)) + 1]++;
        for (uint32_t d = 0; d < Digits; d++) start[d + 1] += start[d];
        for (const CatalogueIndexEntry& e : index) other[start[(e.crc >> shift) & (Digits - 1)]++] = e;
        index.swap(other);
    }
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

TextBlock& TextBlock::operator=(TextBlock&& other) noexcept {
    if (this != &other) {
        free_large_block(data_, room_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        room_ = std::exchange(other.room_, 0);
    }
    return *this;
}

TextBlock::~TextBlock() { free_large_block(data_, room_); }

bool TextBlock::reserve(size_t room) {
    if (room <= room_) return true;
    size_t granted = 0;
    char* block = static_cast<char*>(allocate_large_block(room, &granted));
    if (!block) return false;
    if (size_ > 0) memcpy(block, data_, size_);
    free_large_block(data_, room_);
    data_ = block;
    room_ = granted;
    return true;
}

bool TextBlock::append(const char* bytes, size_t count) {
    if (count > room_ - size_ && !reserve(std::max(size_ + count, room_ * 2))) return false;
    memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
}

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
        if (!end) {
            line_.append(data, piece);
            break;
        }
        bool ok;
        if (line_.empty()) {
            ok = line_done(data, piece);
        } else {
            line_.append(data, piece);
            ok = line_done(line_.data(), line_.size());
            line_.clear();
        }
        data += piece + 1;
        size -= piece + 1;
        if (!ok) return false;
    }
    return !failed_;
}

bool CatalogueFileReader::line_done(const char* line, size_t length) {
    line_number_++;
    if (length > 0 && line[length - 1] == '\r') length--;
    return line_number_ == 1 ? check_header(std::string(line, length)) : check_entry(line, length);
}

bool CatalogueFileReader::check_header(const std::string& line) {
    std::string expected = std::string(HeaderStart) + std::to_string(CatalogueFileVersion) + ", <N>" + EntriesWord +
                           BuiltWord + "<date>" + FromWord + "<folder>";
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
    long release = 0;
    if (line.compare(at, strlen(ReleaseWord), ReleaseWord) == 0) {
        at += strlen(ReleaseWord);
        if (!read_number(line, &at, 9, &release) || release < 1)
            return fail(1, "no HVSC release number in the header");
        out_.release = std::to_string(release);
    }
    if (line.compare(at, strlen(BuiltWord), BuiltWord) != 0)
        return fail(1, "no build date in the header (\"" + expected + "\" expected)");
    at += strlen(BuiltWord);
    size_t from = line.find(FromWord, at);
    if (from == std::string::npos || from == at || from + strlen(FromWord) >= line.size())
        return fail(1, "no build date and folder in the header (\"" + expected + "\" expected)");
    if (count < 1) return fail(1, "the header states no entries");
    if (count > MaxCatalogueEntries)
        return fail(1, "the header states " + std::to_string(count) + " entries, more than " +
                           std::to_string(MaxCatalogueEntries));
    stated_ = count;
    // Room for the text at once, so that it is never copied as it grows:
    // no more than the input holds when its size is known (each line end
    // becomes a NUL), else the stated entries at a typical length. Room not
    // written to costs no memory.
    size_t most = static_cast<size_t>(count) * (MaxEntryLength + 1);
    if (!out_.text.reserve(size_hint_ > 0 ? std::min(size_hint_, most) : static_cast<size_t>(count) * 64))
        return fail(1, "no memory for " + std::to_string(count) + " entries");
    out_.index.reserve(static_cast<size_t>(count));
    out_.built = line.substr(at, from - at);
    out_.tree = line.substr(from + strlen(FromWord));
    return true;
}

bool CatalogueFileReader::check_entry(const char* line, size_t length) {
    // The index gains one element per entry read: its size is the count.
    if (static_cast<long>(out_.index.size()) >= stated_)
        return fail(line_number_, "more entries than the " + std::to_string(stated_) + " the header states");
    if (length < 9 || line[8] != ' ')
        return fail(line_number_, "not an entry \"" + shown(std::string(line, length)) + "\"");
    uint32_t crc = 0;
    for (int i = 0; i < 8; i++) {
        int d = hex_digit(line[i]);
        if (d < 0) return fail(line_number_, "bad CRC text \"" + shown(std::string(line, 8)) + "\"");
        crc = crc << 4 | static_cast<uint32_t>(d);
    }
    std::string_view name(line + 9, length - 9);
    if (const char* fault = name_fault(name))
        return fail(line_number_, std::string("name \"") + shown(std::string(name)) + "\": " + fault);
    out_.index.push_back(CatalogueIndexEntry{crc, static_cast<int32_t>(out_.index.size())});
    // The line end (at line[length], or a "\r" there) becomes the NUL.
    static const char Nul = '\0';
    if (!out_.text.append(line, length) || !out_.text.append(&Nul, 1))
        return fail(line_number_, "no memory for the entries");
    return true;
}

bool CatalogueFileReader::finish() {
    if (failed_) return false;
    // Input without any line end is most often no catalogue file at all.
    if (line_number_ == 0 && !line_.empty() && !check_header(line_)) return false;
    if (!line_.empty()) return fail(line_number_ + 1, "cut short: the last line has no line end");
    if (line_number_ == 0) return fail(1, "empty file");
    size_t count = out_.index.size();
    if (static_cast<long>(count) != stated_)
        return fail(line_number_, "cut short: " + std::to_string(count) + " entries where the header states " +
                                      std::to_string(stated_));

    // The texts lie one after another, each ending in its NUL (a NUL inside
    // an entry is refused above).
    out_.entries.resize(count);
    const char* at = out_.text.data();
    for (size_t i = 0; i < count; i++) {
        out_.entries[i] = at;
        at += strlen(at) + 1;
    }

    sort_by_crc(out_.index);
    for (size_t k = 1; k < out_.index.size(); k++) {
        if (out_.index[k].crc != out_.index[k - 1].crc) continue;
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", out_.index[k].crc);
        return fail(line_of_entry(static_cast<size_t>(out_.index[k].index)),
                    std::string("CRC ") + crc + " also on line " +
                        std::to_string(line_of_entry(static_cast<size_t>(out_.index[k - 1].index))));
    }
    return check_distinct_names();
}

bool CatalogueFileReader::check_distinct_names() {
    // A file in catalogue order, as built, has each name after the one
    // before it, letter case aside: then no name repeats. Else a hash table
    // of the folded names tells whether any name repeats. Only then are the
    // names sorted, so that the repeat reported is the first in name order,
    // whatever the table met first.
    const std::vector<const char*>& e = out_.entries;
    const char* text_end = out_.text.data() + out_.text.size();
    // Name i and its length: each text is followed by its NUL, then the next.
    auto name_length = [&](size_t i) {
        return static_cast<size_t>((i + 1 < e.size() ? e[i + 1] : text_end) - 1 - (e[i] + 9));
    };
    size_t ascending = 1;
    while (ascending < e.size() &&
           folded_before(e[ascending - 1] + 9, name_length(ascending - 1), e[ascending] + 9, name_length(ascending)))
        ascending++;
    if (ascending >= e.size()) return true;

    size_t slots = 1;
    while (slots < e.size() * 2) slots <<= 1;
    std::vector<int32_t> table(slots, -1);
    bool repeat = false;
    for (size_t i = 0; i < e.size() && !repeat; i++) {
        uint64_t hash = folded_name_hash(e[i] + 9, name_length(i));
        for (size_t k = hash & (slots - 1);; k = (k + 1) & (slots - 1)) {
            if (table[k] < 0) {
                table[k] = static_cast<int32_t>(i);
                break;
            }
            if (compare_folded(e[static_cast<size_t>(table[k])] + 9, e[i] + 9) == 0) {
                repeat = true;
                break;
            }
        }
    }
    if (!repeat) return true;
    std::vector<int32_t>().swap(table);

    std::vector<int32_t> by_name(e.size());
    for (size_t i = 0; i < by_name.size(); i++) by_name[i] = static_cast<int32_t>(i);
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
    uint64_t size = 0;
    size_t hint = file_size(path, &size) && size < MaxCatalogueEntries * 128 ? static_cast<size_t>(size) : 0;
    CatalogueFileReader reader(out, hint);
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

std::string catalogue_file_header(size_t entries, const std::string& release, const std::string& built,
                                  const std::string& tree) {
    // The header is one line of printable text: control characters of a
    // folder name are shown as "?".
    std::string folder;
    for (char c : tree.substr(0, MaxHeaderLength - 100))
        folder += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    std::string named = release.empty() ? std::string() : ReleaseWord + release;
    return std::string(HeaderStart) + std::to_string(CatalogueFileVersion) + ", " + std::to_string(entries) +
           EntriesWord + named + BuiltWord + built + FromWord + folder + "\n";
}
