// The journal of moves, PSIDJournal.txt in the start folder: every file a
// filing run moves, written down before it is moved, so that the run can be
// read back and undone, even one that was killed half-way.
#pragma once

#include <string>
#include <vector>

// One line of the journal.
struct JournalLine {
    long run = 0;          // the run's number in this start folder, from 1
    std::string time;      // UTC, "2026-12-15T22:35:01Z"
    std::string crc;       // 8 hex digits, "-" for a line about no tune
    std::string old_path;  // from the start folder, "-" when none
    std::string new_path;
    std::string what;      // "filed", "duplicate", ... (see the manual page)
};

// What a line says happened.
constexpr const char* JOURNAL_FILED = "filed";
constexpr const char* JOURNAL_PARKED = "parked";
constexpr const char* JOURNAL_DUPLICATE = "duplicate";
constexpr const char* JOURNAL_NUMBERED = "numbered copy";
constexpr const char* JOURNAL_COLLECTED = "collected";
constexpr const char* JOURNAL_FOLDER = "folder made";
constexpr const char* JOURNAL_LEFT = "left in place: ";  // followed by the reason
constexpr const char* JOURNAL_UNDO = "undo of run ";     // followed by the run's number
constexpr const char* JOURNAL_UNDONE = "undone run ";    // followed by the run's number

// "PSIDJournal.txt".
std::string journal_file_name();

// A path of the current folder's (or an absolute one) as the journal
// writes it: from the start folder, in the system's form.
std::string journal_path(const std::string& path);

// Writes one line of this run and puts it on disk before the caller goes on
// (the first line opens the journal and takes the next run number). False,
// after a message, when the journal cannot be written: the caller must then
// not make the move. In a preview nothing is written: the line is shown as
// the move the run would make.
bool journal_change(const char* crc, const std::string& from, const std::string& to, const std::string& what);

// Every whole line of the journal of the start folder, in file order. False
// when there is no journal to read.
bool read_journal(std::vector<JournalLine>& lines);

// The journal's line for a change, without its line end (the form every
// line takes, also for the preview's comparison in tests).
std::string journal_line_text(const JournalLine& line);
// Parses one line; false for a line that is not whole.
bool parse_journal_line(const std::string& text, JournalLine& line);

// Closes the journal (end of run); a write that failed makes the run fail.
void close_journal();
// True once this run has written a line (or shown one in a preview).
bool journal_written();
