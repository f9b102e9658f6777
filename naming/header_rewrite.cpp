// A tune's header rewritten in place through a file of the run's own beside
// it, and laid back by undo; the journal's line is on disk before each.
#include "naming/header_rewrite.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/output_files.h"

namespace {

// No tune is larger; a larger file at the path is none the run wrote.
constexpr size_t LargestRewritten = 1 << 20;
// A header image is at most this long (the journal's text of it twice that).
constexpr size_t LargestHeader = 255;

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool plain_decimal(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 12 || (text[0] == '0' && text.size() > 1)) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
    }
    return *value <= max;
}

// The file of its own a run stopped before its rename left beside path.
void remove_left_copy(const std::string& path) {
    const size_t cut = path.find_last_of(PathSeparator);
    remove_unfinished_outputs(cut == std::string::npos ? "." : path.substr(0, cut),
                              {cut == std::string::npos ? path : path.substr(cut + 1)});
}

// The whole content put in place of the file at path in one step.
FsError replace_file(const std::string& path, const std::string& bytes) {
    remove_left_copy(path);
    std::string own;
    FILE* file = create_run_file(path, &own);
    if (!file) return last_fs_error();
    fwrite(bytes.data(), 1, bytes.size(), file);
    return put_in_place(file, own, path);
}

}  // namespace

std::string bytes_checksum(const std::string& bytes) {
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[9];
    snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
}

std::string rewrite_what(const HeaderRewrite& r) {
    return std::string(JOURNAL_REWRITTEN) + std::to_string(r.old_size) + " " + r.old_checksum + " " +
           std::to_string(r.new_header_size) + " " + hex_of(r.old_header);
}

bool parse_rewrite_what(const std::string& what, HeaderRewrite* r, std::string* why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    const size_t head = strlen(JOURNAL_REWRITTEN);
    if (what.compare(0, head, JOURNAL_REWRITTEN) != 0) return fail("it is no header rewrite");
    std::string fields[4];
    size_t at = head;
    for (int k = 0; k < 4; k++) {
        size_t blank = k < 3 ? what.find(' ', at) : what.size();
        if (blank == std::string::npos) return fail("its rewrite has not the fields this program writes");
        fields[k] = what.substr(at, blank - at);
        at = blank + 1;
    }
    uint64_t size = 0, header = 0;
    if (!plain_decimal(fields[0], LargestRewritten, &size)) return fail("its old size is not a number");
    if (fields[1].size() != 8 || fields[1].find_first_not_of("0123456789abcdef") != std::string::npos)
        return fail("its old checksum is not 8 hex digits");
    if (!plain_decimal(fields[2], LargestHeader, &header)) return fail("its new header size is not a number");
    const std::string& hex = fields[3];
    if (hex.empty() || hex.size() % 2 || hex.size() > 2 * LargestHeader) return fail("its old header is not hex bytes");
    std::string bytes;
    for (size_t k = 0; k < hex.size(); k += 2) {
        int hi = hex_digit(hex[k]), lo = hex_digit(hex[k + 1]);
        if (hi < 0 || lo < 0) return fail("its old header is not hex bytes");
        bytes += static_cast<char>(hi * 16 + lo);
    }
    r->old_size = static_cast<int64_t>(size);
    r->old_checksum = fields[1];
    r->new_header_size = static_cast<size_t>(header);
    r->old_header = std::move(bytes);
    return true;
}

bool read_whole_file(const std::string& path, size_t max_size, std::string* bytes) {
    OpenedFile file;
    if (!open_read_file(path, &file)) return false;
    bytes->clear();
    unsigned char buf[65536];
    long got;
    while ((got = read_opened_file(file, buf, sizeof buf)) > 0 && bytes->size() <= max_size)
        bytes->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(got));
    close_read_file(file);
    return got == 0 && bytes->size() <= max_size;
}

bool rewrite_tune_file(const char* crc, const std::string& path, const std::string& old_bytes, size_t old_header_size,
                       const std::string& new_bytes, size_t new_header_size, std::string* reason) {
    // A text file is written with the system's line ends on some systems:
    // no tune of such a name is rewritten.
    if (ends_with_any_case(path.c_str(), ".txt") || ends_with_any_case(path.c_str(), ".cat")) {
        *reason = "its name is that of a text file";
        return false;
    }
    if (old_header_size > old_bytes.size() || new_header_size > new_bytes.size() || old_header_size > LargestHeader ||
        old_bytes.compare(old_header_size, std::string::npos, new_bytes, new_header_size, std::string::npos) != 0) {
        *reason = "the new file does not keep the old one's data";
        return false;
    }
    HeaderRewrite r;
    r.old_size = static_cast<int64_t>(old_bytes.size());
    r.old_checksum = bytes_checksum(old_bytes);
    r.new_header_size = new_header_size;
    r.old_header = old_bytes.substr(0, old_header_size);
    HeldContent held{reinterpret_cast<const unsigned char*>(new_bytes.data()), static_cast<uint32_t>(new_bytes.size())};
    if (!journal_change(crc, path, path, rewrite_what(r), &held)) {
        *reason = "its journal line could not be written";
        return false;
    }
    FsError e = replace_file(path, new_bytes);
    if (e != FsError::None) {
        *reason = fs_error_text(e);
        return false;
    }
    return true;
}

TakeBack take_back_rewrite(const JournalLine& line, const std::string& path, std::string* reason) {
    HeaderRewrite r;
    std::string why;
    if (!parse_rewrite_what(line.what, &r, &why)) {
        *reason = why;
        return TakeBack::Refused;
    }
    std::string now;
    if (path_kind(path) != 1) {
        *reason = path_kind(path) == 0 ? "it is not there any more" : "it is no regular file";
        return TakeBack::Refused;
    }
    if (!read_whole_file(path, LargestRewritten, &now)) {
        *reason = "it cannot be read";
        return TakeBack::Refused;
    }
    const std::string checksum = bytes_checksum(now);
    if (static_cast<int64_t>(now.size()) == r.old_size && checksum == r.old_checksum) {
        remove_left_copy(path);
        return TakeBack::AlreadyOld;
    }
    if (!line.sealed || static_cast<int64_t>(now.size()) != line.size || checksum != line.checksum) {
        *reason = "it is neither the file the run wrote nor the one it replaced";
        return TakeBack::Refused;
    }
    if (r.new_header_size > now.size()) {
        *reason = "it is shorter than the header the run wrote";
        return TakeBack::Refused;
    }
    const std::string old = r.old_header + now.substr(r.new_header_size);
    if (static_cast<int64_t>(old.size()) != r.old_size || bytes_checksum(old) != r.old_checksum) {
        *reason = "its old bytes do not come out exactly";
        return TakeBack::Refused;
    }
    HeldContent held{reinterpret_cast<const unsigned char*>(old.data()), static_cast<uint32_t>(old.size())};
    if (!journal_change(line.crc.c_str(), path, path, JOURNAL_UNDO + std::to_string(line.run), &held)) {
        *reason = "its journal line could not be written";
        return TakeBack::Refused;
    }
    FsError e = replace_file(path, old);
    if (e != FsError::None) {
        *reason = fs_error_text(e);
        return TakeBack::Refused;
    }
    return TakeBack::Done;
}
