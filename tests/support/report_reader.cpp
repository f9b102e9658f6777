// The report's reader for the tests (see report_reader.h).
#include "support/report_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <set>

std::ostream& operator<<(std::ostream& os, const ReportEntry& e) {
    return os << "{" << testing::PrintToString(e.path) << " " << testing::PrintToString(e.member) << " " << e.size
              << " " << e.crc << " " << testing::PrintToString(e.name) << " " << e.status << " " << e.done << " "
              << testing::PrintToString(e.new_path) << " " << testing::PrintToString(e.note) << "}";
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool tsv_unescape(const std::string& field, std::string* out) {
    out->clear();
    for (size_t i = 0; i < field.size(); i++) {
        char c = field[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;  // always escaped
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= field.size()) return false;
        switch (field[i]) {
        case '\\': *out += '\\'; break;
        case 't': *out += '\t'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 'x': {
            if (i + 2 >= field.size()) return false;
            int hi = hex_value(field[i + 1]), lo = hex_value(field[i + 2]);
            if (hi < 0 || lo < 0) return false;
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

void put_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A flat JSON object of strings and whole numbers, as the report writes
// one; a lone "\udcXX" is the byte XX.
struct JsonReader {
    const std::string& s;
    size_t i = 0;
    void blank() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    }
    bool take(char c) {
        blank();
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    }
    bool hex4(uint32_t* v) {
        if (i + 4 > s.size()) return false;
        *v = 0;
        for (int k = 0; k < 4; k++) {
            int h = hex_value(s[i + k]);
            if (h < 0) return false;
            *v = *v * 16 + static_cast<uint32_t>(h);
        }
        i += 4;
        return true;
    }
    bool string(std::string* out) {
        out->clear();
        if (!take('"')) return false;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (i >= s.size()) return false;
            char e = s[i++];
            uint32_t cp;
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u':
                if (!hex4(&cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                    i += 2;
                    uint32_t low;
                    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
                    put_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    *out += static_cast<char>(cp - 0xDC00);  // a byte that is no UTF-8
                } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                    return false;
                } else {
                    put_utf8(out, cp);
                }
                break;
            default: return false;
            }
        }
        return take('"');
    }
    bool object(std::map<std::string, std::string>* fields, uint64_t* size) {
        if (!take('{')) return false;
        bool first = true;
        while (!take('}')) {
            if (!first && !take(',')) return false;
            first = false;
            std::string key, value;
            if (!string(&key) || !take(':')) return false;
            blank();
            if (key == "size") {
                size_t start = i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
                if (i == start) return false;
                *size = std::stoull(s.substr(start, i - start));
                (*fields)[key] = "";
            } else {
                if (!string(&value)) return false;
                (*fields)[key] = value;
            }
        }
        blank();
        return i == s.size();
    }
};

std::vector<std::string> lines_of(const std::string& text, bool* ok) {
    std::vector<std::string> lines;
    if (!text.empty() && text.back() != '\n') *ok = false, ADD_FAILURE() << "the report's last line has no end";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<ReportEntry> read_report_tsv(const std::string& text, bool* ok) {
    *ok = true;
    std::vector<ReportEntry> out;
    std::vector<std::string> lines = lines_of(text, ok);
    if (lines.empty() || lines[0] != "path\tmember\tsize\tcrc\tname\tstatus\tdone\tnew_path\tnote") {
        ADD_FAILURE() << "not the report's header: " << testing::PrintToString(lines.empty() ? "" : lines[0]);
        *ok = false;
        return out;
    }
    for (size_t n = 1; n < lines.size(); n++) {
        std::vector<std::string> f;
        size_t at = 0;
        for (;;) {
            size_t tab = lines[n].find('\t', at);
            f.push_back(lines[n].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ReportEntry e;
        bool good = f.size() == 9;
        std::string* to[] = {&e.path, &e.member, nullptr, &e.crc, &e.name, &e.status, &e.done, &e.new_path, &e.note};
        for (size_t k = 0; good && k < 9; k++) {
            if (to[k]) {
                good = tsv_unescape(f[k], to[k]);
            } else {
                good = !f[k].empty() && f[k].find_first_not_of("0123456789") == std::string::npos;
                if (good) e.size = std::stoull(f[k]);
            }
        }
        if (!good) {
            ADD_FAILURE() << "line " << n + 1 << " of the TSV is not of the form: " << testing::PrintToString(lines[n]);
            *ok = false;
            continue;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<ReportEntry> read_report_jsonl(const std::string& text, bool* ok) {
    *ok = true;
    std::vector<ReportEntry> out;
    static const std::vector<std::string> keys = {"path", "member", "size", "crc",  "name",
                                                  "status", "done", "new_path", "note"};
    std::vector<std::string> lines = lines_of(text, ok);
    for (size_t n = 0; n < lines.size(); n++) {
        JsonReader reader{lines[n]};
        std::map<std::string, std::string> f;
        ReportEntry e;
        bool good = reader.object(&f, &e.size) && f.size() == keys.size();
        for (const std::string& k : keys) good = good && f.count(k);
        if (!good) {
            ADD_FAILURE() << "line " << n + 1 << " of the JSONL is not of the form: " << testing::PrintToString(lines[n]);
            *ok = false;
            continue;
        }
        e.path = f["path"], e.member = f["member"], e.crc = f["crc"], e.name = f["name"], e.status = f["status"];
        e.done = f["done"], e.new_path = f["new_path"], e.note = f["note"];
        out.push_back(e);
    }
    return out;
}

std::map<std::string, long> report_counts(const std::vector<ReportEntry>& lines, bool statuses) {
    std::map<std::string, long> c = {{"looked at", 0}, {"identified", 0}, {"filed", 0},  {"duplicates", 0},
                                     {"unknown", 0},   {"left in place", 0}, {"errors", 0}};
    if (statuses) c["current"] = c["outdated headers"] = c["old rips"] = c["withdrawn"] = 0;
    std::set<std::string> files;
    for (const ReportEntry& e : lines) {
        const bool folder = !e.path.empty() && (e.path.back() == '/' || e.path.back() == '\\');
        if (!folder) files.insert(e.path);
        const bool identified = e.status == "known" || e.status == "duplicate" || e.status == "outdated" ||
                                e.status == "old rip";
        if (identified) c["identified"]++;
        if (e.status == "duplicate") c["duplicates"]++;
        if (e.status == "unknown" || (e.status == "refused" && e.note == "not a tune")) c["unknown"]++;
        if (e.status == "damaged") c["errors"]++;
        if (e.done == "filed") c["filed"]++;
        if (e.done == "left") c["left in place"]++;
        if (!statuses || (!identified && e.status != "unknown" && e.status != "withdrawn")) continue;
        // A tune's version: its status word, else its note.
        if (e.status == "outdated" || e.note == "outdated header")
            c["outdated headers"]++;
        else if (e.status == "old rip" || e.note == "old rip")
            c["old rips"]++;
        else if (e.status == "withdrawn" || e.note == "withdrawn")
            c["withdrawn"]++;
        else if (identified)
            c["current"]++;
    }
    c["looked at"] = static_cast<long>(files.size());
    return c;
}

std::map<std::string, long> summary_counts(const std::string& output) {
    static const std::regex line(
        "Summary: (\\d+) files looked at, (\\d+) tunes identified, (\\d+) filed, (\\d+) duplicates, (\\d+) unknown, "
        "(\\d+) left in place, (\\d+) errors(, (\\d+) current, (\\d+) outdated headers, (\\d+) old rips, (\\d+) "
        "withdrawn)?\n");
    std::smatch m;
    if (!std::regex_search(output, m, line)) return {};
    const char* names[] = {"looked at", "identified", "filed",   "duplicates",       "unknown",  "left in place",
                           "errors",    nullptr,      "current", "outdated headers", "old rips", "withdrawn"};
    std::map<std::string, long> c;
    for (int k = 0; k < 12; k++)
        if (names[k] && m[k + 1].matched) c[names[k]] = std::stol(m[k + 1].str());
    return c;
}
