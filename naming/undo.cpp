// Undo: the last filing run of the start folder taken back from its
// journal. Its moves are reversed from the last to the first, each written
// down first like any move and never replacing a file; the folders it made
// are removed when they are empty again. A move whose file is no longer
// where the run put it, or whose old name is taken, is left as it is and
// said; such a run stays the one to undo, so a later undo tries again. On a
// file system that ignores case, a rename that changed only the case finds
// its old name "taken" by the file itself, and is taken back all the same.
#include "naming/undo.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "naming/move_journal.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/run_state.h"

static bool starts_with(const std::string& text, const char* head) {
    return text.compare(0, strlen(head), head) == 0;
}

// The number a line of an undo names ("undo of run 3" gives 3), else 0.
static long run_named(const std::string& what, const char* head) {
    return starts_with(what, head) ? strtol(what.c_str() + strlen(head), nullptr, 10) : 0;
}

// A line that moved a file (or tried to) in a filing run.
static bool is_move(const JournalLine& line) {
    return line.what == JOURNAL_FILED || line.what == JOURNAL_PARKED || line.what == JOURNAL_DUPLICATE ||
           line.what == JOURNAL_NUMBERED || line.what == JOURNAL_COLLECTED;
}

// The last filing run not yet wholly undone; 0 when there is none.
static long run_to_undo(const std::vector<JournalLine>& lines) {
    std::set<long> undone, undo_runs;
    for (const JournalLine& line : lines) {
        if (long r = run_named(line.what, JOURNAL_UNDONE)) undone.insert(r);
        if (run_named(line.what, JOURNAL_UNDO) || starts_with(line.what, JOURNAL_UNDONE)) undo_runs.insert(line.run);
    }
    long last = 0;
    for (const JournalLine& line : lines)
        if (!undo_runs.count(line.run) && !undone.count(line.run) && line.run > last) last = line.run;
    return last;
}

// Puts one file back; false, after a message, when it cannot.
static bool put_back(const JournalLine& line) {
    const std::string now = program_path(line.new_path), was = program_path(line.old_path);
    int now_kind = path_kind(now), was_kind = path_kind(was);
    if (now_kind == 0 && was_kind == 1) return true;  // back already, or never moved (a run killed before it)
    const char* reason = nullptr;
    if (now_kind == 0)
        reason = "it is not there any more";
    else if (now_kind != 1)
        reason = "it is no regular file";
    else if (was_kind != 0 && !(was_kind == 1 && same_file_at(now, was)))
        reason = "its old name is taken";  // by another file: a name that differs only in case is its own
    if (!reason) {
        if (!journal_change(line.crc.c_str(), now, was, JOURNAL_UNDO + std::to_string(line.run)))
            reason = "its journal line could not be written";
        else if (FsError e = move_file(now, was); e != FsError::None)
            reason = fs_error_text(e);
    }
    if (!reason) return true;
    report_problem("Cannot put back %s as %s: %s, left in place\n", line.new_path.c_str(), line.old_path.c_str(),
                   reason);
    return false;
}

bool undo_last_run() {
    std::vector<JournalLine> lines;
    read_journal(lines);
    long run = run_to_undo(lines);
    if (run == 0) {
        report_problem("Nothing to undo: no filing run is written in %s here\n", journal_file_name().c_str());
        RunFailed = 1;
        return false;
    }
    std::vector<JournalLine> moves;
    for (const JournalLine& line : lines)
        if (line.run == run) moves.push_back(line);
    report_message("Undoing run %ld of %s (%zu lines)\n", run, moves.empty() ? "?" : moves.front().time.c_str(),
                   moves.size());

    // A move that failed is followed by a line saying so: it is not undone.
    std::multiset<std::pair<std::string, std::string>> failed;
    int not_undone = 0, undone = 0;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const JournalLine& line = *it;
        if (starts_with(line.what, JOURNAL_LEFT)) {
            failed.insert({line.old_path, line.new_path});
        } else if (is_move(line)) {
            auto hit = failed.find({line.old_path, line.new_path});
            if (hit != failed.end()) {
                failed.erase(hit);
            } else if (put_back(line)) {
                undone++;
            } else {
                not_undone++;
            }
        } else if (line.what == JOURNAL_FOLDER) {
            // Removed only when empty; one that holds anything stays.
            remove_folder(program_path(line.new_path));
        }
    }
    if (not_undone > 0) {
        report_problem("%d file(s) of run %ld could not be put back; undo again once their way is clear\n",
                       not_undone, run);
        RunFailed = 1;
        return false;
    }
    journal_change(nullptr, std::string(), std::string(), JOURNAL_UNDONE + std::to_string(run));
    report_message("Run %ld undone: %d file(s) put back\n", run, undone);
    return true;
}
