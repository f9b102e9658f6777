// The report's two line forms and their escapes (see report_lines.h).
#include "actions/report_lines.h"

#include <cstdio>

#include "archives/member_name.h"

size_t utf8_sequence_length(const std::string& text, size_t at) {
    return utf8_sequence(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

static void put_hex(std::string& out, const char* form, unsigned value) {
    char text[16];
    snprintf(text, sizeof text, form, value);
    out += text;
}

// Valid UTF-8 sequences of more than one byte kept as they are; every
// other byte handed to escape(out, byte, valid), valid false for a byte
// that starts no valid sequence.
template <typename Escape>
static std::string escaped(const std::string& text, Escape escape) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_sequence_length(text, at);
        if (n > 1) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        escape(out, static_cast<unsigned char>(text[at++]), n != 0);
    }
    return out;
}

std::string tsv_escaped(const std::string& text) {
    return escaped(text, [](std::string& out, unsigned char c, bool valid) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (!valid || c < 0x20 || c == 0x7F) put_hex(out, "\\x%02X", c);
        else out += static_cast<char>(c);
    });
}

std::string json_escaped(const std::string& text) {
    return escaped(text, [](std::string& out, unsigned char c, bool valid) {
        if (!valid) put_hex(out, "\\udc%02x", c);
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '\b') out += "\\b";
        else if (c == '\f') out += "\\f";
        else if (c < 0x20) put_hex(out, "\\u%04x", c);
        else out += static_cast<char>(c);
    });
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
