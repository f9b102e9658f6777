// The report's two line forms and their escapes (see report_lines.h).
#include "actions/report_lines.h"

#include <cstdio>

size_t utf8_sequence_length(const std::string& text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07u;
    else return 0;
    if (at + n > text.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char t = static_cast<unsigned char>(text[at + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and what lies past Unicode.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return n;
}

static void put_hex(std::string& out, const char* form, unsigned value) {
    char text[16];
    snprintf(text, sizeof text, form, value);
    out += text;
}

std::string tsv_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t n = utf8_sequence_length(text, at);
        if (n > 1) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        at++;
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (n == 0 || c < 0x20 || c == 0x7F) put_hex(out, "\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

std::string json_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t n = utf8_sequence_length(text, at);
        if (n > 1) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        at++;
        if (n == 0) put_hex(out, "\\udc%02x", c);
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '\b') out += "\\b";
        else if (c == '\f') out += "\\f";
        else if (c < 0x20) put_hex(out, "\\u%04x", c);
        else out += static_cast<char>(c);
    }
    return out;
}

const std::string& report_tsv_header() {
    static const std::string header = "path\tmember\tsize\tcrc\tname\tstatus\tdone\tnew_path\tnote\n";
    return header;
}

std::string report_tsv_line(const ReportLine& l) {
    std::string out;
    for (const std::string* field : {&l.path, &l.member}) out += tsv_escaped(*field) + "\t";
    out += std::to_string(l.size) + "\t";
    for (const std::string* field : {&l.crc, &l.name, &l.status, &l.done, &l.new_path}) out += tsv_escaped(*field) + "\t";
    out += tsv_escaped(l.note) + "\n";
    return out;
}

static void json_field(std::string& out, const char* key, const std::string& value) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":\"" + json_escaped(value) + "\"";
}

std::string report_json_line(const ReportLine& l) {
    std::string out = "{";
    json_field(out, "path", l.path);
    json_field(out, "member", l.member);
    out += ",\"size\":" + std::to_string(l.size);
    json_field(out, "crc", l.crc);
    json_field(out, "name", l.name);
    json_field(out, "status", l.status);
    json_field(out, "done", l.done);
    json_field(out, "new_path", l.new_path);
    json_field(out, "note", l.note);
    out += "}\n";
    return out;
}
