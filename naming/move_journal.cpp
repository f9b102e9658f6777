// The journal of moves. Plain text, one line per change, six fields
// separated by a tab:
//
//   run  time  crc  old path  new path  what
//
// run is the filing run's number in this start folder (1, 2, ...), time
// the UTC time of the change, crc the tune's CRC (8 hex digits, "-" for a
// line about no tune), the paths go from the start folder in the system's
// form ("-" when there is none), and what tells what happened. In a path a
// "%", tab, carriage return or line feed is written as %25, %09, %0D, %0A.
// A line is on disk before the move it tells of is made; a line cut short
// by a kill (no line end) is not read.
#include "naming/move_journal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"

// The tail of the journal read for the last run number: longer than any line.
constexpr int64_t JOURNAL_TAIL = 65536;

static FILE* Journal = nullptr;
static bool JournalTried = false;
static bool JournalWritten = false;
static long JournalRun = 0;

std::string journal_file_name() { return JournalFileName; }

bool journal_written() { return JournalWritten; }

static std::string escape_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

static std::string unescape_path(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

static std::string utc_now() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

std::string journal_line_text(const JournalLine& line) {
    return std::to_string(line.run) + "\t" + line.time + "\t" + line.crc + "\t" + escape_path(line.old_path) + "\t" +
           escape_path(line.new_path) + "\t" + line.what;
}

bool parse_journal_line(const std::string& text, JournalLine& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        size_t tab = text.find('\t', at);
        fields.push_back(text.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    if (fields.size() != 6) return false;
    char* end = nullptr;
    line.run = strtol(fields[0].c_str(), &end, 10);
    if (fields[0].empty() || *end != 0 || line.run <= 0) return false;
    line.time = fields[1];
    line.crc = fields[2];
    line.old_path = unescape_path(fields[3]);
    line.new_path = unescape_path(fields[4]);
    line.what = fields[5];
    if (!line.what.empty() && line.what.back() == '\r') line.what.pop_back();
    return !line.what.empty();
}

// Reads the journal's whole lines from offset on (a first piece that may
// start inside a line is dropped when offset is not 0).
static bool read_journal_from(int64_t offset, std::vector<JournalLine>& lines) {
    FILE* file = open_file(output_file_path(journal_file_name().c_str()), "rb");
    if (!file) return false;
    if (offset > 0) {
        seek_file(file, 0, SEEK_END);
        int64_t size = tell_file(file);
        if (size > offset) seek_file(file, size - offset, SEEK_SET);
        else offset = 0, seek_file(file, 0, SEEK_SET);
    }
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, got);
    fclose(file);
    size_t at = 0;
    if (offset > 0) {
        size_t first = text.find('\n');
        at = first == std::string::npos ? text.size() : first + 1;
    }
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // cut short by a kill
        JournalLine line;
        size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
        if (parse_journal_line(text.substr(at, stop - at), line)) lines.push_back(line);
        at = end + 1;
    }
    return true;
}

bool read_journal(std::vector<JournalLine>& lines) { return read_journal_from(0, lines); }

std::string journal_path(const std::string& path) {
    std::string p = path;
    while (p.size() >= 2 && p[0] == '.' && p[1] == PathSeparator) p.erase(0, 2);
    bool absolute = (!p.empty() && p[0] == PathSeparator) || (PathSeparator == '\\' && p.size() >= 2 && p[1] == ':');
    if (!absolute) {
        std::string here = get_current_folder();
        std::string start = start_folder;
        if (!here.empty() && here != start) {
            if (start.empty() || start.back() != PathSeparator) start += PathSeparator;
            p = join_path(here.compare(0, start.size(), start) == 0 ? here.substr(start.size()) : here, p);
        }
    }
    return display_path(p);
}

// Opens the journal for this run and takes the run number after the last
// one written.
static bool open_journal() {
    if (Journal) return true;
    if (JournalTried) return false;
    JournalTried = true;
    std::vector<JournalLine> tail;
    read_journal_from(JOURNAL_TAIL, tail);
    JournalRun = 1;
    for (const JournalLine& line : tail)
        if (line.run >= JournalRun) JournalRun = line.run + 1;
    std::string path = output_file_path(journal_file_name().c_str());
    // Text mode: lines end as the system's text files end them ("\r\n" on
    // Windows); either end is read back.
    if (!passed_over(path)) Journal = open_file(path, "a");
    if (!Journal) {
        report_problem("Could not write %s: %s, nothing is moved\n", journal_file_name().c_str(),
                       fs_error_text(last_fs_error()));
        RunFailed = 1;
        return false;
    }
    // A line cut short by a kill is ended, so that this run's first line is
    // read as a line of its own.
    seek_file(Journal, 0, SEEK_END);
    if (tell_file(Journal) > 0) {
        FILE* check = open_file(path, "rb");
        if (check) {
            seek_file(check, -1, SEEK_END);
            int last = fgetc(check);
            fclose(check);
            if (last != '\n') fputc('\n', Journal);
        }
    }
    return true;
}

bool journal_change(const char* crc, const std::string& from, const std::string& to, const std::string& what) {
    JournalLine line;
    line.crc = crc && *crc ? crc : "-";
    line.old_path = from.empty() ? "-" : journal_path(from);
    line.new_path = to.empty() ? "-" : journal_path(to);
    line.what = what;
    if (Options.preview) {
        JournalWritten = true;
        report_message("Would move \"%s\" to \"%s\" (%s)\n", line.old_path.c_str(), line.new_path.c_str(),
                       what.c_str());
        return true;
    }
    if (!open_journal()) return false;
    line.run = JournalRun;
    line.time = utc_now();
    std::string text = journal_line_text(line) + "\n";
    fwrite(text.data(), 1, text.size(), Journal);
    // On disk before the move: a run killed after it is read back whole.
    fflush(Journal);
    if (!output_file_ok(Journal, journal_file_name().c_str())) {
        fclose(Journal);
        Journal = nullptr;
        return false;
    }
    JournalWritten = true;
    return true;
}

void close_journal() {
    if (Journal) close_output_file(Journal, journal_file_name().c_str());
    Journal = nullptr;
    JournalTried = false;
    JournalWritten = false;
}
