// The journal of moves. Plain text, one line per change, nine fields
// separated by a tab:
//
//   run  time  crc  old path  new path  what  size  checksum  check
//
// run is the filing run's number in this start folder (1, 2, ...), time
// the UTC time of the change, crc the tune's CRC (8 hex digits, "-" for a
// line about no tune), the paths go from the start folder in the system's
// form ("-" when there is none), and what tells what happened. size and
// checksum are those of the file moved, taken just before the move (its
// length and the CRC-32 of its whole content, 8 hex digits; "-" on a line
// about no file), and check is the CRC-32 of the line's text before it, so
// that a byte changed anywhere in a line is found. Journals written before
// the last three fields were added hold lines of the first six only: they
// are read, and undone with what can be checked without them. In a path a
// "%", tab, carriage return or line feed is written as %25, %09, %0D, %0A.
// A line is on disk before the move it tells of is made; a line cut short
// is not read, and makes the journal one to keep aside.
#include "naming/move_journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "naming/filing_run.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "scan/crc32_folded.h"

// The tail of the journal read for the last run number: longer than any line.
constexpr int64_t JOURNAL_TAIL = 2 * static_cast<int64_t>(JOURNAL_MAX_LINE);
// Fields of a line: the first six of the older form, all nine of a sealed one.
constexpr size_t JOURNAL_OLD_FIELDS = 6;
constexpr size_t JOURNAL_FIELDS = 9;
// Run numbers above this are no numbers the program hands out.
constexpr long JOURNAL_MAX_RUN = 999999999;

// The journal of the older name is the journal only while none of the new
// name is there.
std::string journal_file_name() {
    if (path_kind(output_file_path(JournalFileName)) == 0 && path_kind(output_file_path(OldJournalFileName)) == 1)
        return OldJournalFileName;
    return JournalFileName;
}

bool journal_written() { return filing_run().journal_written; }

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path a field holds; false for a "%" that is not one of the four the
// writer makes.
static bool unescape_path(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return false;
        char c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
        if (c != '%' && c != '\t' && c != '\r' && c != '\n') return false;
        out += c;
        i += 2;
    }
    return true;
}

static std::string hex8(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static bool is_hex8(const std::string& text) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

static uint32_t text_crc(const std::string& text) {
    return crc32_folded(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

static std::string utc_now() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

std::string journal_line_text(const JournalLine& line) {
    std::string text = std::to_string(line.run) + "\t" + line.time + "\t" + line.crc + "\t" +
                       escaped_path(line.old_path) + "\t" + escaped_path(line.new_path) + "\t" + line.what;
    if (!line.sealed) return text;
    text += "\t" + (line.size < 0 ? std::string("-") : std::to_string(line.size)) + "\t" + line.checksum;
    return text + "\t" + hex8(text_crc(text));
}

// A positive decimal number as the writer writes it (no sign, no leading
// zero), at most max.
static bool plain_number(const std::string& text, long long max, long long& value) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

// "2026-12-15T22:35:01Z".
static bool utc_time(const std::string& t) {
    static const char form[] = "dddd-dd-ddTdd:dd:ddZ";
    if (t.size() != sizeof form - 1) return false;
    for (size_t i = 0; i < t.size(); i++)
        if (form[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != form[i]) return false;
    return true;
}

// What a line can say: the words of move_journal.h.
static bool known_what(const std::string& what) {
    for (const char* word : {JOURNAL_FILED, JOURNAL_PARKED, JOURNAL_DUPLICATE, JOURNAL_NUMBERED, JOURNAL_COLLECTED,
                             JOURNAL_FOLDER, JOURNAL_UNPACKED, JOURNAL_ARCHIVE_KEPT})
        if (what == word) return true;
    for (const char* head : {JOURNAL_LEFT, JOURNAL_REWRITTEN})
        if (what.compare(0, strlen(head), head) == 0) return what.size() > strlen(head);
    for (const char* head : {JOURNAL_UNDO, JOURNAL_UNDONE}) {
        long long run = 0;
        if (what.compare(0, strlen(head), head) == 0) return plain_number(what.substr(strlen(head)), JOURNAL_MAX_RUN, run);
    }
    return false;
}

bool parse_journal_line(const std::string& text, JournalLine& line, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (text.find('\0') != std::string::npos) return fail("it holds NUL bytes");
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        size_t tab = text.find('\t', at);
        fields.push_back(text.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos || fields.size() > JOURNAL_FIELDS) break;
        at = tab + 1;
    }
    if (fields.size() != JOURNAL_OLD_FIELDS && fields.size() != JOURNAL_FIELDS)
        return fail("it has not the fields of a journal line");
    long long number = 0;
    if (!plain_number(fields[0], JOURNAL_MAX_RUN, number)) return fail("its run number is not one this program writes");
    line.run = static_cast<long>(number);
    line.time = fields[1];
    if (!utc_time(line.time)) return fail("its time is not one this program writes");
    line.crc = fields[2];
    if (line.crc != "-" && !is_hex8(line.crc)) return fail("its CRC is not 8 hex digits");
    if (!unescape_path(fields[3], line.old_path) || !unescape_path(fields[4], line.new_path) ||
        line.old_path.empty() || line.new_path.empty())
        return fail("a path of it is not one this program writes");
    line.what = fields[5];
    if (!known_what(line.what)) return fail("what it says happened is not one this program writes");
    line.sealed = fields.size() == JOURNAL_FIELDS;
    line.size = -1;
    line.checksum = "-";
    if (!line.sealed) return true;
    if (fields[6] != "-" && !plain_number(fields[6], INT64_MAX / 16, number) && fields[6] != "0")
        return fail("its size is not a number");
    line.size = fields[6] == "-" ? -1 : fields[6] == "0" ? 0 : number;
    line.checksum = fields[7];
    if ((line.checksum == "-") != (line.size < 0) || (line.checksum != "-" && !is_hex8(line.checksum)))
        return fail("its checksum is not 8 hex digits");
    if (!is_hex8(fields[8]) || text_crc(text.substr(0, text.size() - 9)) != strtoul(fields[8].c_str(), nullptr, 16))
        return fail("its check does not match its text (bytes changed in it)");
    return true;
}

bool measure_file(const std::string& path, int64_t* size, std::string* checksum) {
    OpenedFile file;
    if (!open_read_file(path, &file)) return false;
    uint32_t crc = 0;
    unsigned char buf[65536];
    int64_t total = 0;
    long got = 0;
    // As far as the size the open file has: a file of a tune's size is read
    // in one call (one that grows meanwhile is measured as it was opened).
    while (static_cast<uint64_t>(total) < file.size) {
        const uint64_t left = file.size - static_cast<uint64_t>(total);
        got = read_opened_file(file, buf, left < sizeof buf ? static_cast<size_t>(left) : sizeof buf);
        if (got <= 0) break;
        crc = crc32_folded(crc, buf, static_cast<size_t>(got));
        total += got;
    }
    close_read_file(file);
    if (got < 0) return false;
    *size = total;
    *checksum = hex8(crc);
    return true;
}

// The paths of a line in this system's form, so that each system undoes
// the other's journal (a collection on a disk both use). The Windows
// program ends its lines with "\r\n" and writes "\\", which no POSIX line
// ends with or holds as a separator: "\\" stays a letter of a name in a
// line written here, where a name may hold one. No Windows name holds "/".
static void paths_in_this_form(JournalLine& line, bool windows_line) {
    const char other = PathSeparator == '/' ? '\\' : '/';
    if (PathSeparator == '/' && !windows_line) return;
    for (std::string* path : {&line.old_path, &line.new_path})
        for (char& c : *path)
            if (c == other) c = PathSeparator;
}

namespace {

// Reads a journal line by line from a source of bytes, with at most one
// line (of at most JOURNAL_MAX_LINE bytes) held: a longer one is read
// through and dropped. Each line is told with its number and the offset it
// starts at, and checked: its form, and its run number not below the one
// before it (runs are written one after the other).
class LineReader {
public:
    using Source = size_t (*)(void* from, char* buf, size_t size);
    LineReader(Source source, void* from, int64_t offset) : source_(source), from_(from), offset_(offset) {}

    // The next line; false at the end. A line that is not read whole gives
    // *fault (its reason) and no line.
    bool next(JournalLine& line, std::string& fault) {
        fault.clear();
        std::string text;
        bool too_long = false;
        int64_t start = offset_;
        for (;;) {
            if (at_ == got_) {
                got_ = source_(from_, buf_, sizeof buf_);
                at_ = 0;
                if (got_ == 0) {
                    if (text.empty() && !too_long) return false;
                    line_number_++;
                    fault = "line " + std::to_string(line_number_) + " is cut short";
                    return true;
                }
            }
            const char* end = static_cast<const char*>(memchr(buf_ + at_, '\n', got_ - at_));
            size_t take = end ? static_cast<size_t>(end - (buf_ + at_)) : got_ - at_;
            if (!too_long && text.size() + take < JOURNAL_MAX_LINE) text.append(buf_ + at_, take);
            else too_long = true, text.clear();
            at_ += take + (end ? 1 : 0);
            offset_ += static_cast<int64_t>(take + (end ? 1 : 0));
            if (end) break;
        }
        line_number_++;
        if (too_long) {
            fault = "line " + std::to_string(line_number_) + " is longer than any this program writes";
            return true;
        }
        const bool windows_line = !text.empty() && text.back() == '\r';
        if (windows_line) text.pop_back();
        std::string why;
        if (!parse_journal_line(text, line, &why)) {
            fault = "line " + std::to_string(line_number_) + ": " + why;
            return true;
        }
        paths_in_this_form(line, windows_line);
        if (line.run < last_run_) {
            fault = "line " + std::to_string(line_number_) + ": its run " + std::to_string(line.run) +
                    " comes after run " + std::to_string(last_run_);
            return true;
        }
        last_run_ = line.run;
        line.number = line_number_;
        line_start_ = start;
        return true;
    }
    // Where the last whole line began.
    int64_t line_start() const { return line_start_; }
    // Where the next line begins.
    int64_t offset() const { return offset_; }
    void set_line_number(long n) { line_number_ = n; }

private:
    Source source_;
    void* from_;
    char buf_[65536];
    size_t at_ = 0, got_ = 0;
    int64_t offset_ = 0, line_start_ = 0;
    long line_number_ = 0, last_run_ = 0;
};

size_t read_from_file(void* from, char* buf, size_t size) { return fread(buf, 1, size, static_cast<FILE*>(from)); }

struct Bytes {
    const std::string* text;
    size_t at;
};
size_t read_from_bytes(void* from, char* buf, size_t size) {
    Bytes* b = static_cast<Bytes*>(from);
    size_t n = std::min(size, b->text->size() - b->at);
    memcpy(buf, b->text->data() + b->at, n);
    b->at += n;
    return n;
}

}  // namespace

JournalCheck check_journal_bytes(const std::string& bytes) {
    JournalCheck out;
    Bytes from{&bytes, 0};
    LineReader reader(read_from_bytes, &from, 0);
    JournalLine line;
    std::string fault;
    while (reader.next(line, fault)) {
        if (fault.empty()) {
            out.lines.push_back(line);
        } else {
            if (out.fault.empty()) out.fault = fault;
            out.bad_lines++;
        }
    }
    return out;
}

static std::string journal_file_path() { return output_file_path(journal_file_name().c_str()); }

static std::string lines_text(long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// A journal that does not read whole: kept aside, and its readable lines
// written in its place whole, so that the runs they tell of can still be
// undone. The run fails either way. False when the journal could not be
// put right (it is then not used).
static bool keep_damaged_journal(const std::string& fault, long bad_lines) {
    run_outcome().fail("the journal was damaged");
    const std::string path = journal_file_path();
    const std::string shown = display_path(path);
    std::string aside;
    FsError error = keep_aside(path, &aside);
    if (error != FsError::None) {
        report_problem("%s is damaged (%s) and cannot be kept aside: %s; it is not used\n", shown.c_str(),
                       fault.c_str(), fs_error_text(error));
        return false;
    }
    FILE* from = open_file(aside, "rb");
    OutputFile back;
    size_t cut = path.find_last_of(PathSeparator);
    if (!from || !back.open(cut == std::string::npos ? "." : path.substr(0, cut + 1), journal_file_name(), false)) {
        if (from) fclose(from);
        report_problem("%s is damaged (%s): kept as %s, nothing of it could be read back\n", shown.c_str(),
                       fault.c_str(), display_path(aside).c_str());
        return false;
    }
    LineReader reader(read_from_file, from, 0);
    JournalLine line;
    std::string line_fault;
    long kept = 0;
    while (reader.next(line, line_fault)) {
        if (!line_fault.empty()) continue;
        // The line as it was read: sealed lines keep their check.
        std::string text = journal_line_text(line) + "\n";
        fwrite(text.data(), 1, text.size(), back.file);
        kept++;
    }
    fclose(from);
    bool put = back.commit();
    report_problem("%s is damaged (%s, %s not read): kept as %s, %s read from it\n", shown.c_str(), fault.c_str(),
                   lines_text(bad_lines).c_str(), display_path(aside).c_str(), lines_text(kept).c_str());
    return put;
}

// Reads the journal from `offset` (the start of a line) on through a
// reader; the first fault found and how many lines failed. Calls take for
// every readable line, with where it starts and where the next begins.
template <typename Take>
static bool scan_journal(int64_t offset, std::string& fault, long& bad_lines, Take take) {
    fault.clear();
    bad_lines = 0;
    FILE* file = open_file(journal_file_path(), "rb");
    if (!file) return false;
    if (offset > 0) seek_file(file, offset, SEEK_SET);
    LineReader reader(read_from_file, file, offset);
    JournalLine line;
    std::string line_fault;
    while (reader.next(line, line_fault)) {
        if (!line_fault.empty()) {
            if (fault.empty()) fault = line_fault;
            bad_lines++;
        } else if (!take(line, reader.line_start(), reader.offset())) {
            break;
        }
    }
    if (ferror(file) && fault.empty())
        fault = std::string("it could not be read to its end: ") + fs_error_text(note_stream_error()), bad_lines++;
    fclose(file);
    return true;
}

static bool starts_with(const std::string& text, const char* head) {
    return text.compare(0, strlen(head), head) == 0;
}

bool read_run_to_undo(JournalRun& out) {
    out = JournalRun();
    if (path_kind(journal_file_path()) == 0) return false;
    // The runs not undone, in order: each with where its first line starts
    // and that line's number. An undo run undoes the last of them.
    struct Pending {
        long run;
        int64_t offset;
        long number;
    };
    std::vector<Pending> pending;
    std::string fault;
    long bad_lines = 0;
    long last_run = 0;
    bool last_is_undo = false;
    // The lines of the last run read, which is most often the one to undo.
    JournalRun latest;
    auto take_line = [](JournalRun& into, const JournalLine& line, int64_t start, int64_t end) {
        if (into.starts.empty()) {
            into.first_time = line.time;
            into.starts.push_back(start);
        }
        into.starts.push_back(end);
        if (journal_moves_file(line) && !line.sealed) into.unsealed_moves++;
    };
    auto note = [&](const JournalLine& line, int64_t start, int64_t end) {
        bool undo_line = starts_with(line.what, JOURNAL_UNDO) || starts_with(line.what, JOURNAL_UNDONE);
        if (line.run != latest.run) {
            latest.run = line.run;
            latest.first_number = line.number;
            latest.first_time.clear();
            latest.unsealed_moves = 0;
            latest.starts.clear();
        }
        take_line(latest, line, start, end);
        if (line.run != last_run) {
            last_run = line.run;
            last_is_undo = undo_line;
            if (!undo_line) pending.push_back({line.run, start, line.number});
        } else if (undo_line && !last_is_undo) {
            // A run that undoes is no run to undo.
            last_is_undo = true;
            if (!pending.empty() && pending.back().run == line.run) pending.pop_back();
        }
        if (starts_with(line.what, JOURNAL_UNDONE)) {
            long undone = strtol(line.what.c_str() + strlen(JOURNAL_UNDONE), nullptr, 10);
            for (size_t k = pending.size(); k-- > 0;)
                if (pending[k].run == undone) {
                    pending.erase(pending.begin() + static_cast<long>(k));
                    break;
                }
        }
        return true;
    };
    if (!scan_journal(0, fault, bad_lines, note)) {
        report_problem("Cannot read %s: %s\n", display_path(journal_file_path()).c_str(),
                       fs_error_text(last_fs_error()));
        run_outcome().fail("the journal could not be read");
        return true;
    }
    if (!fault.empty()) {
        if (!keep_damaged_journal(fault, bad_lines)) return true;
        pending.clear();
        last_run = 0;
        latest = JournalRun();
        if (!scan_journal(0, fault, bad_lines, note)) return true;
    }
    if (pending.empty()) return true;
    const Pending run = pending.back();
    if (run.run == latest.run) {
        out = std::move(latest);
        return true;
    }
    out.run = run.run;
    out.first_number = run.number;
    // The lines of that run follow one another from its first on.
    scan_journal(run.offset, fault, bad_lines, [&](const JournalLine& line, int64_t start, int64_t end) {
        if (line.run != run.run) return false;
        take_line(out, line, start, end);
        return true;
    });
    return true;
}

bool journal_moves_file(const JournalLine& line) {
    return line.what == JOURNAL_FILED || line.what == JOURNAL_PARKED || line.what == JOURNAL_DUPLICATE ||
           line.what == JOURNAL_NUMBERED || line.what == JOURNAL_COLLECTED || line.what == JOURNAL_ARCHIVE_KEPT;
}

// The piece of the journal read at a time when its lines are read back:
// from the line asked for back to the lines before it, which undo asks
// for next.
constexpr int64_t JOURNAL_PIECE = 256 * 1024;

JournalRunLines::JournalRunLines(const JournalRun& run) : run_(run) {}

bool JournalRunLines::line(size_t index, JournalLine& line, std::string& fault) {
    const long number = run_.first_number + static_cast<long>(index);
    fault = "line " + std::to_string(number) + " no longer reads as it did";
    if (index >= run_.lines()) return false;
    const int64_t start = run_.starts[index], end = run_.starts[index + 1];
    const int64_t piece_end = piece_start_ + static_cast<int64_t>(piece_.size());
    if (start < piece_start_ || end > piece_end) {
        const int64_t from = std::min(start, std::max(run_.starts.front(), end - JOURNAL_PIECE));
        piece_.resize(static_cast<size_t>(end - from));
        piece_start_ = from;
        // Opened for each piece, not held: the undo's own lines go to the
        // journal meanwhile, which may first be renamed to its newer name.
        FILE* file = open_file(journal_file_path(), "rb");
        bool read = file && seek_file(file, from, SEEK_SET) && fread(&piece_[0], 1, piece_.size(), file) == piece_.size();
        if (file) fclose(file);
        if (!read) {
            piece_.clear();
            return false;
        }
    }
    std::string text = piece_.substr(static_cast<size_t>(start - piece_start_), static_cast<size_t>(end - start));
    if (text.empty() || text.back() != '\n') return false;
    text.pop_back();
    const bool windows_line = !text.empty() && text.back() == '\r';
    if (windows_line) text.pop_back();
    std::string why;
    if (!parse_journal_line(text, line, &why)) {
        fault += " (" + why + ")";
        return false;
    }
    if (line.run != run_.run) return false;
    paths_in_this_form(line, windows_line);
    line.number = number;
    fault.clear();
    return true;
}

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

// The journal's tail: the last run number in it, and whether it reads
// whole there (its last line ended, every line of it whole).
static bool read_tail(long& last_run, std::string& fault, long& bad_lines) {
    last_run = 0;
    FILE* file = open_file(journal_file_path(), "rb");
    if (!file) return false;
    seek_file(file, 0, SEEK_END);
    int64_t size = tell_file(file);
    int64_t from = size > JOURNAL_TAIL ? size - JOURNAL_TAIL : 0;
    seek_file(file, from, SEEK_SET);
    if (from > 0) {
        // The first piece may start inside a line: read to its end.
        int c;
        while ((c = fgetc(file)) != EOF && c != '\n') from++;
        from++;
    }
    LineReader reader(read_from_file, file, from);
    JournalLine line;
    std::string line_fault;
    fault.clear();
    bad_lines = 0;
    while (reader.next(line, line_fault)) {
        if (!line_fault.empty()) {
            if (fault.empty()) fault = from > 0 ? "a line near its end is not whole" : line_fault;
            bad_lines++;
        } else if (line.run > last_run) {
            last_run = line.run;
        }
    }
    fclose(file);
    return true;
}

// Opens the journal for this run and takes the run number after the last
// one written. A journal whose end does not read whole (cut short, or
// damaged there) is read through and put right first.
static bool open_journal() {
    FilingRun& filing = filing_run();
    if (filing.journal) return true;
    if (filing.journal_tried) return false;
    filing.journal_tried = true;
    if (journal_file_name() == OldJournalFileName) {
        // A journal of the older name becomes the journal of the new one
        // before a line is added, so that its runs stay undoable in order.
        const std::string old_path = output_file_path(OldJournalFileName), new_path = output_file_path(JournalFileName);
        FsError e = move_file(old_path, new_path);
        if (e != FsError::None) {
            report_problem("Could not rename %s to %s: %s, nothing is moved\n", OldJournalFileName, JournalFileName,
                           fs_error_text(e));
            run_outcome().fail("the journal could not be renamed");
            return false;
        }
        report_message("%s renamed %s\n", OldJournalFileName, JournalFileName);
    }
    std::string path = journal_file_path();
    long last = 0;
    std::string fault;
    long bad_lines = 0;
    if (path_kind(path) == 1 && read_tail(last, fault, bad_lines) && !fault.empty()) {
        // The whole file, for the fault and the count of what is lost.
        if (scan_journal(0, fault, bad_lines, [](const JournalLine&, int64_t, int64_t) { return true; }) && !fault.empty() &&
            !keep_damaged_journal(fault, bad_lines)) {
            report_problem("Could not write %s: it is damaged, nothing is moved\n", journal_file_name().c_str());
            return false;
        }
        read_tail(last, fault, bad_lines);
    }
    filing.journal_run = last + 1;
    // Text mode: lines end as the system's text files end them ("\r\n" on
    // Windows); either end is read back.
    if (!passed_over(path)) filing.journal = open_file(path, "a");
    if (!filing.journal) {
        report_problem("Could not write %s: %s, nothing is moved\n", journal_file_name().c_str(),
                       fs_error_text(last_fs_error()));
        run_outcome().fail("the journal could not be written");
        return false;
    }
    return true;
}

bool journal_change(const char* crc, const std::string& from, const std::string& to, const std::string& what,
                    const HeldContent* held, const JournalLine* measured) {
    JournalLine line;
    line.crc = crc && *crc ? crc : "-";
    line.old_path = from.empty() ? "-" : journal_path(from);
    line.new_path = to.empty() ? "-" : journal_path(to);
    line.what = what;
    if (Options.preview) {
        filing_run().journal_written = true;
        // Names escaped as the journal writes them: one line a move, whatever a name holds.
        if (what == JOURNAL_FOLDER)
            report_message("Would make folder \"%s\"\n", escaped_path(line.new_path).c_str());
        else if (what == JOURNAL_UNPACKED)
            report_message("Would unpack \"%s\" to \"%s\" (%s)\n", escaped_path(line.old_path).c_str(),
                           escaped_path(line.new_path).c_str(), what.c_str());
        else
            report_message("Would move \"%s\" to \"%s\" (%s)\n", escaped_path(line.old_path).c_str(),
                           escaped_path(line.new_path).c_str(), what.c_str());
        return true;
    }
    if (!open_journal()) return false;
    line.run = filing_run().journal_run;
    line.time = utc_now();
    line.sealed = true;
    if (held && held->bytes) {
        line.size = held->size;
        line.checksum = hex8(crc32_folded(0, held->bytes, held->size));
    } else if (measured && measured->sealed && measured->size >= 0) {
        line.size = measured->size;
        line.checksum = measured->checksum;
    } else if (!from.empty() && !to.empty() && what != JOURNAL_FOLDER && !measure_file(from, &line.size, &line.checksum) &&
               !measure_file(to, &line.size, &line.checksum)) {
        line.size = -1, line.checksum = "-";
    }
    std::string text = journal_line_text(line) + "\n";
    if (text.size() + 1 > JOURNAL_MAX_LINE) {
        report_problem("Could not write %s: the line for %s is longer than a journal line may be\n",
                       journal_file_name().c_str(), line.old_path.c_str());
        return false;
    }
    fwrite(text.data(), 1, text.size(), filing_run().journal);
    // On disk before the move: a run killed after it is read back whole.
    fflush(filing_run().journal);
    // Open, the journal bears its own name (an older one was renamed).
    if (!output_file_ok(filing_run().journal, JournalFileName)) {
        fclose(filing_run().journal);
        filing_run().journal = nullptr;
        return false;
    }
    filing_run().journal_written = true;
    return true;
}

void close_journal() {
    FilingRun& filing = filing_run();
    if (filing.journal) close_output_file(filing.journal, journal_file_name().c_str());
    filing.journal = nullptr;
    filing.journal_tried = false;
    filing.journal_written = false;
}
