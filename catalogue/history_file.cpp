// Writes and reads the release history's text; the format is described in
// history_file.h. Every field is checked when it is read, so that damaged
// data is refused with its line named, never embedded.
#include "catalogue/history_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <zlib.h>

namespace {

const char Hex[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string to_hex(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) {
        s += Hex[b >> 4];
        s += Hex[b & 15];
    }
    return s;
}

bool from_hex(const std::string& text, std::string* bytes) {
    if (text.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int h = hex_value(text[i]), l = hex_value(text[i + 1]);
        if (h < 0 || l < 0) return false;
        *bytes += static_cast<char>(h << 4 | l);
    }
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool parse_number(const std::string& s, long max, long* value) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max || (s.size() > 1 && s[0] == '0')) return false;
    *value = v;
    return true;
}

std::string trim_zeros(const std::string& field) {
    size_t end = field.size();
    while (end > 0 && field[end - 1] == 0) end--;
    return field.substr(0, end);
}

// "33-45,47" over the release list.
std::string span_text(const std::vector<int>& positions, const std::vector<int>& releases) {
    std::string s;
    for (size_t i = 0; i < positions.size();) {
        size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) j++;
        if (!s.empty()) s += ',';
        s += std::to_string(releases[positions[i]]);
        if (j > i) s += "-" + std::to_string(releases[positions[j]]);
        i = j + 1;
    }
    return s;
}

bool parse_span(const std::string& text, const std::map<long, int>& position, std::vector<int>* out) {
    for (const std::string& part : split(text, ',')) {
        std::vector<std::string> ends = split(part, '-');
        if (ends.size() > 2) return false;
        long first, last;
        if (!parse_number(ends[0], 9999, &first)) return false;
        last = first;
        if (ends.size() == 2 && (!parse_number(ends[1], 9999, &last) || last <= first)) return false;
        auto a = position.find(first), b = position.find(last);
        if (a == position.end() || b == position.end()) return false;
        for (int p = a->second; p <= b->second; p++) {
            if (!out->empty() && out->back() >= p) return false;
            out->push_back(p);
        }
    }
    return !out->empty();
}

// "-", or "R45>DIGEST", "M41-42>DIGEST", "D45".
bool parse_fate(const std::string& text, HistoryRecord* rec) {
    if (text == "-") return true;
    if (text.empty() || (text[0] != 'R' && text[0] != 'M' && text[0] != 'D')) return false;
    rec->fate = text[0];
    std::string rest = text.substr(1);
    size_t gt = rest.find('>');
    if ((gt != std::string::npos) != (rec->fate != 'D')) return false;
    if (gt != std::string::npos) {
        if (!parse_digest_hex(rest.substr(gt + 1), &rec->successor)) return false;
        rec->has_successor = true;
        rest = rest.substr(0, gt);
    }
    std::vector<std::string> ends = split(rest, '-');
    long a, b;
    if (ends.size() > 2 || !parse_number(ends[0], 9999, &a)) return false;
    b = a;
    if (ends.size() == 2 && (!parse_number(ends[1], 9999, &b) || b <= a)) return false;
    rec->update_first = static_cast<int>(a);
    rec->update_last = static_cast<int>(b);
    return true;
}

bool file_before(const HistoryRecord& a, const HistoryRecord& b) {
    if (a.crc != b.crc) return a.crc < b.crc;
    return a.digest < b.digest;
}

}  // namespace

std::vector<int> HistoryRecord::releases() const {
    std::vector<int> out;
    for (const auto& p : places) out.push_back(p.first);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string HistoryRecord::path_in(int release) const {
    for (const auto& p : places)
        if (p.first == release) return p.second;
    return "";
}

std::string history_escape(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            s += "\\\\";
        } else if (c < 0x20 || c >= 0x7f || c == '|') {
            s += "\\x";
            s += Hex[c >> 4];
            s += Hex[c & 15];
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

bool history_unescape(const std::string& text, std::string* bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '|') return false;
        if (c != '\\') {
            *bytes += static_cast<char>(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *bytes += '\\';
            i++;
            continue;
        }
        if (i + 3 >= text.size() + 0 || text[i + 1] != 'x') return false;
        int h = hex_value(text[i + 2]), l = hex_value(text[i + 3]);
        if (h < 0 || l < 0) return false;
        *bytes += static_cast<char>(h << 4 | l);
        i += 3;
    }
    return true;
}

void sort_history(HistoryData& data) { std::sort(data.files.begin(), data.files.end(), file_before); }

std::string history_text(const HistoryData& data) {
    std::string out = std::string(HistoryFirstLine) + "\n";
    for (int r : data.releases) out += "release " + std::to_string(r) + "\n";
    char crc[16];
    for (const HistoryRecord& f : data.files) {
        snprintf(crc, sizeof crc, "%08x", f.crc);
        out += crc;
        out += '\t' + digest_hex(f.digest) + '\t' + std::to_string(f.size) + '\t';
        // Paths with the releases that hold them, in order of first release.
        std::vector<std::pair<std::string, std::vector<int>>> paths;
        for (const auto& p : f.places) {
            auto it = std::find_if(paths.begin(), paths.end(), [&](const auto& q) { return q.first == p.second; });
            if (it == paths.end()) paths.push_back({p.second, {p.first}});
            else it->second.push_back(p.first);
        }
        for (size_t i = 0; i < paths.size(); i++) {
            std::sort(paths[i].second.begin(), paths[i].second.end());
            if (i) out += '|';
            out += span_text(paths[i].second, data.releases) + ":" + history_escape(paths[i].first);
        }
        out += '\t' + to_hex(f.header.substr(0, HistoryHeaderHead)) + ":" + to_hex(f.header.substr(HistoryTailAt));
        for (int t = 0; t < 3; t++)
            out += '\t' + history_escape(trim_zeros(f.header.substr(HistoryTextsAt + 32 * t, 32)));
        out += '\t';
        if (f.fate == '-') {
            out += '-';
        } else {
            out += f.fate + std::to_string(f.update_first);
            if (f.update_last != f.update_first) out += "-" + std::to_string(f.update_last);
            if (f.has_successor) out += ">" + digest_hex(f.successor);
        }
        out += '\t' + history_escape(f.reason) + "\n";
    }
    return out;
}

bool parse_history(const std::string& text, HistoryData* data, std::string* error) {
    *data = HistoryData();
    std::map<long, int> position;
    std::set<FileDigest> digests;
    std::vector<std::pair<int, size_t>> successors;  // line, file
    int number = 0;
    size_t at = 0;
    bool first = true;
    auto fail = [&](const std::string& what) {
        *error = std::to_string(number) + ": " + what;
        return false;
    };
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        number++;
        if (first) {
            if (line != HistoryFirstLine) return fail(std::string("not a release history (first line is not \"") +
                                                      HistoryFirstLine + "\")");
            first = false;
            continue;
        }
        if (line.compare(0, 8, "release ") == 0) {
            long r;
            if (!data->files.empty()) return fail("release line after the files");
            if (!parse_number(line.substr(8), 9999, &r)) return fail("not a release number: " + line.substr(8));
            if (!data->releases.empty() && r <= data->releases.back()) return fail("releases out of order");
            position[r] = static_cast<int>(data->releases.size());
            data->releases.push_back(static_cast<int>(r));
            continue;
        }
        std::vector<std::string> f = split(line, '\t');
        if (f.size() != 10) return fail("not a file line (10 fields between tabs)");
        HistoryRecord rec;
        bool ok = f[0].size() == 8;
        for (char c : f[0]) ok = ok && hex_value(c) >= 0;
        if (!ok) return fail("not a CRC: " + f[0]);
        rec.crc = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
        if (!parse_digest_hex(f[1], &rec.digest)) return fail("not a digest: " + f[1]);
        if (!digests.insert(rec.digest).second) return fail("digest given twice: " + f[1]);
        long size;
        if (!parse_number(f[2], 0x7fffffff, &size)) return fail("not a size: " + f[2]);
        rec.size = static_cast<uint32_t>(size);
        for (const std::string& place : split(f[3], '|')) {
            size_t colon = place.find(':');
            std::vector<int> spans;
            std::string path;
            if (colon == std::string::npos || !parse_span(place.substr(0, colon), position, &spans))
                return fail("not a span of the releases: " + place);
            if (!history_unescape(place.substr(colon + 1), &path) || path.empty() || path[0] == '/')
                return fail("not a path: " + place.substr(colon + 1));
            for (int s : spans) rec.places.push_back({s, path});
        }
        std::sort(rec.places.begin(), rec.places.end());
        std::vector<std::string> hdr = split(f[4], ':');
        std::string head, tail;
        if (hdr.size() != 2 || !from_hex(hdr[0], &head) || !from_hex(hdr[1], &tail) ||
            head.size() != HistoryHeaderHead || (tail.size() != 1 && tail.size() != 7))
            return fail("not a header: " + f[4]);
        rec.header = head;
        for (int t = 0; t < 3; t++) {
            std::string field;
            if (!history_unescape(f[5 + t], &field) || field.size() > 32) return fail("not a header text: " + f[5 + t]);
            field.resize(32, '\0');
            rec.header += field;
        }
        rec.header += tail;
        if (rec.size < rec.header.size()) return fail("size smaller than the header");
        if (!parse_fate(f[8], &rec)) return fail("not a fate: " + f[8]);
        if (!history_unescape(f[9], &rec.reason)) return fail("not a reason: " + f[9]);
        if (rec.has_successor) successors.push_back({number, data->files.size()});
        if (rec.places.empty()) return fail("a file in no release");
        if (rec.fate == '-' && rec.places.back().first != static_cast<int>(data->releases.size()) - 1)
            return fail("a file the newest release lacks has no fate");
        if (rec.fate != '-' && rec.places.back().first == static_cast<int>(data->releases.size()) - 1)
            return fail("a file of the newest release has a fate");
        if (!data->files.empty() && !file_before(data->files.back(), rec)) return fail("files out of order");
        data->files.push_back(std::move(rec));
    }
    if (first) return fail("empty");
    if (data->releases.empty()) return fail("no release");
    std::map<FileDigest, size_t> index;
    for (size_t i = 0; i < data->files.size(); i++) index[data->files[i].digest] = i;
    for (const auto& s : successors) {
        number = s.first;
        const HistoryRecord& from = data->files[s.second];
        auto it = index.find(from.successor);
        if (it == index.end()) return fail("the successor is not a file of the history: " + digest_hex(from.successor));
        // The file that took its place is in the first release without it,
        // so that following successors always leads to later releases.
        int after = from.places.back().first + 1;
        const auto& places = data->files[it->second].places;
        if (std::none_of(places.begin(), places.end(), [&](const auto& p) { return p.first == after; }))
            return fail("the successor is not in the first release without the file");
    }
    return true;
}

std::string pack_history_text(const std::string& text) {
    z_stream z{};
    // 15 bits of window, +16 for the gzip form; a header without name or time.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

bool unpack_history_bytes(const std::string& bytes, std::string* text, std::string* error) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b) {
        *text = bytes;
        return true;
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        *error = "no memory to unpack it";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    text->clear();
    char buf[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        status = inflate(&z, Z_NO_FLUSH);
        text->append(buf, sizeof buf - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) *error = "its packed bytes do not unpack whole";
    return whole;
}
