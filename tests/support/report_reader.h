// A reader of the run's report, PSIDReport.tsv and PSIDReport.jsonl, written
// from the manual page's description and apart from the program's writer:
// every field unescaped back to its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ReportEntry {
    std::string path, member;
    uint64_t size = 0;
    std::string crc, name, status, done, new_path, note;
    bool operator==(const ReportEntry& o) const {
        return path == o.path && member == o.member && size == o.size && crc == o.crc && name == o.name &&
               status == o.status && done == o.done && new_path == o.new_path && note == o.note;
    }
};
std::ostream& operator<<(std::ostream& os, const ReportEntry& e);

// The lines of each form; a line that is not of the form is a test failure
// (and *ok false).
std::vector<ReportEntry> read_report_tsv(const std::string& text, bool* ok);
std::vector<ReportEntry> read_report_jsonl(const std::string& text, bool* ok);

// The counts of the run's summary line, by the report's own rules (see the
// manual page): keys "looked at", "identified", "filed", "duplicates",
// "unknown", "left in place", "errors"; with statuses (the catalogue is a
// release of the history) also "current", "outdated headers", "old rips",
// "withdrawn".
std::map<std::string, long> report_counts(const std::vector<ReportEntry>& lines, bool statuses = true);
// The same counts read from the "Summary:" line of a run's output (the
// status counts where the line has them); empty when it has none.
std::map<std::string, long> summary_counts(const std::string& output);
