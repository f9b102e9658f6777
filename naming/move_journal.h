// The journal of moves, PSIDJournal.tsv in the start folder: every file a
// filing run moves, written down before it is moved, so that the run can be
// read back and undone, even one that was killed half-way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "naming/held_content.h"

// One line of the journal.
struct JournalLine {
    long run = 0;          // the run's number in this start folder, from 1
    std::string time;      // UTC, "2026-12-15T22:35:01Z"
    std::string crc;       // 8 hex digits, "-" for a line about no tune
    std::string old_path;  // from the start folder, "-" when none
    std::string new_path;
    std::string what;      // "filed", "duplicate", ... (see the manual page)
    // The file moved, taken just before the move: its size and the CRC-32
    // of its whole content (8 hex digits); -1 and "-" on a line about no
    // file. A line of the older six-field form has neither (sealed false).
    int64_t size = -1;
    std::string checksum = "-";
    bool sealed = false;   // written with size, checksum and the line's own check
    long number = 0;       // its line number in the file, from 1 (when read)
};

// What a line says happened.
constexpr const char* JOURNAL_FILED = "filed";
constexpr const char* JOURNAL_PARKED = "parked";
constexpr const char* JOURNAL_DUPLICATE = "duplicate";
constexpr const char* JOURNAL_NUMBERED = "numbered copy";
constexpr const char* JOURNAL_COLLECTED = "collected";
constexpr const char* JOURNAL_FOLDER = "folder made";
// A tune taken out of its archive (the old path) into a new file (the new
// path); size and checksum are those of the bytes written. Undo removes
// the file, its line the undo's own with "-" for the new path.
constexpr const char* JOURNAL_UNPACKED = "unpacked";
// An archive whose tunes were taken out, moved whole to PSIDPacks.
constexpr const char* JOURNAL_ARCHIVE_KEPT = "archive kept";
constexpr const char* JOURNAL_LEFT = "left in place: ";  // followed by the reason
constexpr const char* JOURNAL_UNDO = "undo of run ";     // followed by the run's number
constexpr const char* JOURNAL_UNDONE = "undone run ";    // followed by the run's number
// A file's header rewritten where it lies, followed by what undo needs to
// lay the old header back (naming/header_rewrite.h).
constexpr const char* JOURNAL_REWRITTEN = "header rewritten ";

// The longest line the journal ever holds, its line end included: a line
// longer than this is no line of the program's, and a change whose line
// would be longer is not made.
constexpr size_t JOURNAL_MAX_LINE = 65536;

// "PSIDJournal.tsv"; "PSIDJournal.txt", the journal's older name, while
// only a journal of that name is in the start folder (the next line
// written renames it "PSIDJournal.tsv" first). With both there the ".tsv"
// is the journal and the ".txt" is left alone.
std::string journal_file_name();

// A path of the current folder's (or an absolute one) as the journal
// writes it: from the start folder, in the system's form.
std::string journal_path(const std::string& path);

// Writes one line of this run and puts it on disk before the caller goes on
// (the first line opens the journal and takes the next run number). The
// file at `from` (at `to` when `from` is no file: a move already made) is
// measured for the line, from `held` when given. False, after a message,
// when the journal cannot be written: the caller must then not make the
// move. In a preview nothing is written: the line is shown as the move the
// run would make.
// With `measured`, the file is the one that line sealed (checked by the
// caller): its size and checksum are taken from there.
bool journal_change(const char* crc, const std::string& from, const std::string& to, const std::string& what,
                    const HeldContent* held = nullptr, const JournalLine* measured = nullptr);

// The journal's line for a change, without its line end (the form every
// line takes, also for the preview's comparison in tests); sealed with its
// size, checksum and check fields when line.sealed is set.
std::string journal_line_text(const JournalLine& line);
// Parses one line (without its line end); false, with the reason in *why,
// for a line of a form this program does not write.
bool parse_journal_line(const std::string& text, JournalLine& line, std::string* why = nullptr);

// The size and whole-content CRC-32 of a regular file; false when it
// cannot be read.
bool measure_file(const std::string& path, int64_t* size, std::string* checksum);

// A line that moved a file (or tried to) in a filing run.
bool journal_moves_file(const JournalLine& line);

// The last filing run of the journal not yet undone, found for undo: its
// number (0 when there is none), how many lines it has, and where each of
// them starts in the journal (the lines of a run follow one another), so
// that they are read back one at a time and not held. The journal is read
// through once, line by line. A journal that is not read whole (a line cut
// short, of a form this program does not write, out of run order, too
// long, NUL bytes) is named with its first fault, kept aside as
// "PSIDJournal.tsv.damaged-N" and replaced by its readable lines, and the
// run counts as failed. False when there is no journal to read.
struct JournalRun {
    long run = 0;
    long first_number = 0;      // the line number of its first line
    std::string first_time;     // the time of its first line
    long unsealed_moves = 0;    // moves written without size and checksum
    std::vector<int64_t> starts;  // where each line starts, then where the last ends
    size_t lines() const { return starts.empty() ? 0 : starts.size() - 1; }
};
bool read_run_to_undo(JournalRun& out);

// Reads the lines of a run back from the journal, in any order (undo goes
// from the last to the first), a large piece of the file at a time. Each
// line is checked again as when it was found; false, with the reason in
// *fault, for a line that no longer reads as it did.
class JournalRunLines {
public:
    explicit JournalRunLines(const JournalRun& run);
    bool line(size_t index, JournalLine& line, std::string& fault);

private:
    const JournalRun& run_;
    std::string piece_;      // the bytes of the journal from piece_start_ on
    int64_t piece_start_ = 0;
};

// Every readable line of a journal's bytes, in order, and the first fault
// found (empty when it reads whole). For tests and the fuzz target.
struct JournalCheck {
    std::vector<JournalLine> lines;
    std::string fault;
    long bad_lines = 0;
};
JournalCheck check_journal_bytes(const std::string& bytes);

// Closes the journal (end of run); a write that failed makes the run fail.
void close_journal();
// True once this run has written a line (or shown one in a preview).
bool journal_written();
