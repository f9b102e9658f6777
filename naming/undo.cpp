// Undo: the last filing run of the start folder taken back from its
// journal. Its moves are reversed from the last to the first, each written
// down first like any move and never replacing a file; the folders it made
// are removed when they are empty again. A move whose file is no longer
// where the run put it, or whose old name is taken, is left as it is and
// said; such a run stays the one to undo, so a later undo tries again. On a
// file system that ignores case, a rename that changed only the case finds
// its old name "taken" by the file itself, and is taken back all the same.
//
// A journal may have come with the folder from anyone, so no line is taken
// on trust: both its paths must lie inside the start folder (relative, no
// "..", no drive, no link or anything but a folder on the way) and the file
// at its new path must be the one it moved (the size and checksum of the
// line); a line that fails is refused with its number and the reason.
#include "naming/undo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "naming/header_rewrite.h"
#include "naming/held_folders.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/program_folders.h"
#include "run/run_outcome.h"
#include "run/run_state.h"

static bool starts_with(const std::string& text, const char* head) {
    return text.compare(0, strlen(head), head) == 0;
}

namespace {

// What one undo keeps from one line to the next.
struct UndoRun {
    // The folders of this undo's paths found to be folders (no links):
    // looked at once each. The moves go through folders held open, which
    // refuse a link on the way found later all the same.
    std::set<std::string> folders_on_the_way;
    // The collect folder of this copy and the one beside the program, asked
    // once an undo.
    std::string collect_folder, collect_folder_beside;
    // How a line of the older form, without size and checksum, is checked.
    OlderLineCheck check_older_line = nullptr;
};

}  // namespace

// Why a path of a line is no path inside the start folder, or nullptr: it
// is relative, its levels are names (no "", "." or ".."; on Windows no
// drive and no ":"), and every folder on its way is a folder, not a link.
static const char* outside_reason(UndoRun& undo, const std::string& path) {
    if (path.empty() || path == "-") return "it has no path";
    if (path[0] == PathSeparator || path[0] == '/') return "its path is absolute";
    if (PathSeparator == '\\' && path.find(':') != std::string::npos) return "its path names a drive or a stream";
    std::string way;
    size_t at = 0;
    for (;;) {
        size_t sep = path.find(PathSeparator, at);
        if (PathSeparator == '\\') sep = std::min(sep, path.find('/', at));
        std::string level = path.substr(at, sep == std::string::npos ? std::string::npos : sep - at);
        if (level.empty() || level == "." || level == "..") return "its path leaves the start folder or is not plain";
        if (sep == std::string::npos) return nullptr;
        way = join_path(way, level);
        if (!undo.folders_on_the_way.count(way)) {
            int kind = path_kind(way);
            if (kind == 2) return "a link lies on its way";
            if (kind == 0) return nullptr;  // nothing lies beyond: the move itself tells
            if (kind != 3) return "a file that is no folder lies on its way";
            undo.folders_on_the_way.insert(way);
        }
        at = sep + 1;
    }
}

// Why the new path of a line is not one the run could have moved a file
// to, or nullptr: inside the start folder, or for a file collected a bare
// name in the collect mode's folder beside the program.
static const char* new_path_reason(UndoRun& undo, const JournalLine& line) {
    // The collect folder of this copy, or the one beside the program where
    // an older run of it may have collected.
    std::string folder = undo.collect_folder;
    if (folder.empty() || line.new_path.compare(0, folder.size(), folder) != 0) folder = undo.collect_folder_beside;
    if (line.what == JOURNAL_COLLECTED && line.new_path.compare(0, folder.size(), folder) == 0) {
        std::string name = line.new_path.substr(folder.size());
        if (name.empty() || name == "." || name == ".." || name.find(PathSeparator) != std::string::npos ||
            name.find('/') != std::string::npos)
            return "its path leaves the collect folder or is not plain";
        if (path_kind(folder.substr(0, folder.size() - 1)) != 3) return "the collect folder is not a folder";
        return nullptr;
    }
    return outside_reason(undo, line.new_path);
}

// "2026-12-15T22:35:01Z" as seconds since 1970 (the form is checked when
// the line is read).
static int64_t line_seconds(const std::string& t) {
    auto number = [&](size_t at, size_t digits) {
        int64_t n = 0;
        for (size_t i = at; i < at + digits && i < t.size(); i++) n = n * 10 + (t[i] - '0');
        return n;
    };
    int64_t y = number(0, 4), m = number(5, 2), d = number(8, 2);
    // Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
}

// True when the file at now is, by its look alone, untouched since the
// line's move: its size is the line's, its content was last written before
// the second the line was written in, and its last change of any kind is
// the move itself (a rename sets it, in that second or the next). A file
// written, replaced or changed since, or on a system that keeps no such
// time, is measured whole.
static bool untouched_since_move(const JournalLine& line, const PathFacts& facts) {
    if (facts.changed < 0 || facts.modified < 0 || static_cast<int64_t>(facts.size) != line.size) return false;
    const int64_t moved = line_seconds(line.time);
    return facts.modified < moved && facts.changed >= moved && facts.changed <= moved + 1;
}

// Why the file at now is not the one the line moved, or nullptr.
static const char* changed_reason(const UndoRun& undo, const JournalLine& line, const std::string& now,
                                  const PathFacts& facts) {
    if (!line.sealed) return undo.check_older_line ? undo.check_older_line(now, line.crc) : nullptr;
    if (line.size < 0) return nullptr;
    if (untouched_since_move(line, facts)) return nullptr;
    int64_t size = 0;
    std::string checksum;
    if (!measure_file(now, &size, &checksum)) return "it cannot be read";
    if (size != line.size) return "it is not the file that was moved (its size differs)";
    if (checksum != line.checksum) return "it is not the file that was moved (its checksum differs)";
    return nullptr;
}

// True when the file at was is the one the line moved (its size and
// checksum): the move was never made.
static bool never_moved(const JournalLine& line, const std::string& was) {
    int64_t size = 0;
    std::string checksum;
    return line.sealed && line.size >= 0 && path_kind(was) == 1 && measure_file(was, &size, &checksum) &&
           size == line.size && checksum == line.checksum;
}

// Puts one file back; false, after a message, when it cannot.
static bool put_back(UndoRun& undo, const JournalLine& line) {
    const char* reason = new_path_reason(undo, line);
    if (!reason) reason = outside_reason(undo, line.old_path);
    if (reason) {
        report_problem("%s line %ld refused: %s; nothing is moved for it\n", journal_file_name().c_str(), line.number,
                       reason);
        return false;
    }
    const std::string now = program_path(line.new_path), was = program_path(line.old_path);
    const PathFacts now_facts = path_facts(now);
    if (now_facts.kind == 0) {
        if (path_kind(was) == 1) return true;  // back already, or never moved (a run killed before it)
        reason = "it is not there any more";
    } else if (now_facts.kind != 1) {
        reason = "it is no regular file";
    } else if ((reason = changed_reason(undo, line, now, now_facts)) && never_moved(line, was)) {
        return true;  // a run killed between the line and its move, the name taken by another file since
    }
    if (!reason) {
        // The file is the one the line sealed: its line takes that seal.
        // The move itself tells an old name taken (by another file: a name
        // that differs only in case is the file's own).
        std::string refusal;
        const std::string what = JOURNAL_UNDO + std::to_string(line.run);
        if (!journal_change(line.crc.c_str(), now, was, what, nullptr, &line)) {
            reason = "its journal line could not be written";
        } else if (FsError e = move_through_folders(now, was, &refusal); e != FsError::None) {
            reason = e == FsError::AlreadyExists ? "its old name is taken" : refusal.c_str();
            journal_change(line.crc.c_str(), now, was, JOURNAL_LEFT + std::string(reason), nullptr, &line);
        }
    }
    if (!reason) return true;
    report_problem("Cannot put back %s as %s: %s, left in place (%s line %ld)\n", line.new_path.c_str(),
                   line.old_path.c_str(), reason, journal_file_name().c_str(), line.number);
    return false;
}

// Lays a rewritten header back; false, after a message, when it cannot.
static bool lay_header_back(UndoRun& undo, const JournalLine& line, int* undone) {
    std::string reason;
    if (const char* outside = outside_reason(undo, line.new_path)) {
        report_problem("%s line %ld refused: %s; nothing is written for it\n", journal_file_name().c_str(),
                       line.number, outside);
        return false;
    }
    switch (take_back_rewrite(line, program_path(line.new_path), &reason)) {
    case TakeBack::Done: ++*undone; return true;
    case TakeBack::AlreadyOld: return true;  // the run stopped before it wrote, or undo did it already
    case TakeBack::Refused: break;
    }
    report_problem("Cannot lay the old header back on %s: %s, left as it is (%s line %ld)\n", line.new_path.c_str(),
                   reason.c_str(), journal_file_name().c_str(), line.number);
    return false;
}

// Removes a file the run made, a tune it took out of its archive (which
// is as it was); false, after a message, when it cannot. Only the file
// that was written goes: its size and checksum must be those of the line.
// One that is not there was never written (a run killed before it): what
// such a run left of it unfinished goes.
static bool take_back_unpacked(UndoRun& undo, const JournalLine& line, bool* removed) {
    *removed = false;
    const char* reason = outside_reason(undo, line.new_path);
    if (!reason && (!line.sealed || line.size < 0)) reason = "it does not say what was written";
    if (reason) {
        report_problem("%s line %ld refused: %s; nothing is removed for it\n", journal_file_name().c_str(), line.number,
                       reason);
        return false;
    }
    const std::string made = program_path(line.new_path);
    const int kind = path_kind(made);
    if (kind == 0) {
        const size_t cut = made.find_last_of(PathSeparator);
        remove_unfinished_outputs(cut == std::string::npos ? "." : made.substr(0, cut),
                                  {cut == std::string::npos ? made : made.substr(cut + 1)});
        return true;
    }
    int64_t size = 0;
    std::string checksum;
    if (kind != 1)
        reason = "it is no regular file";
    else if (!measure_file(made, &size, &checksum))
        reason = "it cannot be read";
    else if (size != line.size || checksum != line.checksum)
        reason = "it is not the file that was written (changed since)";
    else if (!journal_change(line.crc.c_str(), made, std::string(), JOURNAL_UNDO + std::to_string(line.run)))
        reason = "its journal line could not be written";
    else if (!remove_file(made))
        reason = "it cannot be removed";
    else
        *removed = true;
    if (!reason) return true;
    report_problem("Cannot remove %s (taken out of %s): %s, left in place (%s line %ld)\n", line.new_path.c_str(),
                   line.old_path.c_str(), reason, journal_file_name().c_str(), line.number);
    return false;
}

bool undo_last_run(OlderLineCheck older_line_check, bool* took_back) {
    UndoRun undo;
    undo.check_older_line = older_line_check;
    undo.collect_folder = collect_folder_path(false);
    undo.collect_folder_beside = collect_folder_beside_program();
    if (journal_file_name() == JournalFileName && path_kind(output_file_path(OldJournalFileName)) == 1)
        report_message("%s is left unread: %s is the journal\n", OldJournalFileName, JournalFileName);
    JournalRun found;
    read_run_to_undo(found);
    const long run = found.run;
    if (run == 0) {
        report_problem("Nothing to undo: no filing run is written in %s here\n", journal_file_name().c_str());
        run_outcome().fail("nothing to undo");
        return false;
    }
    report_message("Undoing run %ld of %s (%zu lines)\n", run, found.lines() == 0 ? "?" : found.first_time.c_str(),
                   found.lines());
    const long unsealed = found.unsealed_moves;
    if (unsealed > 0)
        report_problem("%s: %ld line(s) of run %ld were written without the size and checksum of their file: "
                       "only their tune's CRC is checked, not their whole content\n",
                       journal_file_name().c_str(), unsealed, run);

    // A move that failed is followed by a line saying so: it is not undone.
    std::multiset<std::pair<std::string, std::string>> failed;
    int not_undone = 0, undone = 0, removed = 0;
    int laid_back = 0;  // headers laid back: no file changed its place
    JournalRunLines lines(found);
    JournalLine line;
    std::string fault;
    for (size_t index = found.lines(); index-- > 0;) {
        if (!lines.line(index, line, fault)) {
            // Changed under the run since it was read: nothing is done for it.
            report_problem("%s %s; nothing is done for it\n", journal_file_name().c_str(), fault.c_str());
            not_undone++;
        } else if (starts_with(line.what, JOURNAL_LEFT)) {
            failed.insert({line.old_path, line.new_path});
        } else if (line.what == JOURNAL_UNPACKED) {
            auto hit = failed.find({line.old_path, line.new_path});
            if (hit != failed.end())
                failed.erase(hit);
            else if (bool gone = false; take_back_unpacked(undo, line, &gone))
                removed += gone ? 1 : 0;
            else
                not_undone++;
        } else if (journal_moves_file(line)) {
            auto hit = failed.find({line.old_path, line.new_path});
            if (hit != failed.end()) {
                failed.erase(hit);
            } else if (put_back(undo, line)) {
                undone++;
            } else {
                not_undone++;
            }
        } else if (starts_with(line.what, JOURNAL_REWRITTEN)) {
            if (!lay_header_back(undo, line, &laid_back)) not_undone++;
        } else if (line.what == JOURNAL_FOLDER) {
            // Removed only when empty; one that holds anything stays.
            if (const char* reason = outside_reason(undo, line.new_path)) {
                report_problem("%s line %ld refused: %s; nothing is removed for it\n", journal_file_name().c_str(),
                               line.number, reason);
                not_undone++;
            } else {
                remove_folder_through(program_path(line.new_path));
            }
        }
    }
    if (took_back) *took_back = undone > 0 || removed > 0;
    if (not_undone > 0) {
        report_problem("%d line(s) of run %ld could not be undone; undo again once their way is clear\n", not_undone,
                       run);
        run_outcome().fail("lines not undone");
        return false;
    }
    journal_change(nullptr, std::string(), std::string(), JOURNAL_UNDONE + std::to_string(run));
    if (removed > 0)
        report_message("Run %ld undone: %d file(s) put back, %d taken out of archives removed\n", run,
                       undone + laid_back, removed);
    else
        report_message("Run %ld undone: %d file(s) put back\n", run, undone + laid_back);
    return true;
}
