// The lines of a run's report: one file or member of the walk, written as
// a tab-separated line (PSIDReport.tsv) and as a JSON object (PSIDReport.jsonl).
//
// Both forms carry every name byte for byte:
//   TSV   a backslash is "\\", tab, line feed and carriage return "\t",
//         "\n" and "\r", every other control byte (0x00-0x1F, 0x7F) and
//         every byte that is not part of valid UTF-8 "\xHH" (two upper-case
//         hex digits); all else as it is.
//   JSON  the escapes of JSON ("\"", "\\", "\n", "\r", "\t", "\b", "\f",
//         "\u00XX" for the other control bytes), UTF-8 text as it is, and
//         each byte that is not part of valid UTF-8 as "\udcXX" (XX its
//         value, 80 to ff): a lone low surrogate no valid text holds, so the
//         bytes are given back exactly by a reader that maps it back.
#pragma once

#include <cstdint>
#include <string>

struct ReportLine {
    std::string path;    // the file, from the start folder (a folder that could not be read ends in the separator)
    std::string member;  // the member in its archive; empty for a plain file
    uint64_t size = 0;   // bytes of the file or member (0 when not known)
    std::string crc;     // the tune CRC, eight hex digits; empty for no tune
    std::string name;    // the catalogue's name; empty when it has none
    std::string status;  // known, unknown, duplicate, outdated, damaged, refused
    std::string done;    // filed, duplicate, parked, collected, left, kept; empty for nothing
    std::string new_path;  // where it is now, from the start folder; empty when it did not move
    std::string note;    // why a file was refused, damaged or left; empty else
};

// The header line of the TSV, line end included.
const std::string& report_tsv_header();
// The line of one file or member, line end ("\n") included.
std::string report_tsv_line(const ReportLine& line);
std::string report_json_line(const ReportLine& line);

// A field escaped as each form writes it (the JSON one without its quotes).
std::string tsv_escaped(const std::string& text);
std::string json_escaped(const std::string& text);

// The length of the valid UTF-8 sequence that starts at `at` (1 to 4), 0
// when the byte there starts none (overlong forms, surrogates and code
// points past U+10FFFF are not valid).
size_t utf8_sequence_length(const std::string& text, size_t at);
