// The run's own report (the word "report"): every file and member the walk
// looked at, what it was found to be and what was done with it, written at
// the end of a walk that went to its end as PSIDReport.tsv and
// PSIDReport.jsonl in the start folder (see report_lines.h for the forms).
//
// The lines are kept, in the order of the walk, in a scratch file of the
// run's own as the walk makes them: each after the tune's move was made
// (or refused), from what the move did, so that the report says what
// happened. A tune an in-place run parked gets its last place from the
// second walk. Nothing is in the start folder before the end: a run killed
// part way leaves no report, and the earlier one stays as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "actions/report_lines.h"
#include "actions/report_status.h"
#include "run/run_totals.h"
#include "scan/tune.h"

class RunReport {
public:
    RunReport();
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // A file the first walk hands on (name in the folder walked), and its end:
    // every error the readers counted for it that no line of its own told
    // gets a line, and a file that got no line at all gets one.
    void file_begins(const char* name);
    void file_ends();

    // A tune (file or member) that identification looked at, after what the
    // mode did with it; `before` the counts as they were before it was
    // identified, `size` the size it was found with.
    // A member taken out of its archive (unpack) is `placed` when its file
    // was made.
    void tune_seen(const Tune& tune, uint64_t size, const RunTotals& before, bool placed = true);
    // The archive whose tunes were taken out went to `where` (from the
    // current folder): a line of its own and the lines of its members left
    // in it say so.
    void archive_put_away(const std::string& where);
    // Read, but no tune.
    void no_tune(const Tune& tune, uint64_t size);
    // Not taken as a tune, said already on standard error: damaged (an error
    // of the run) or refused, with a few words of why.
    void not_taken(const Tune& tune, bool damaged, const char* why);
    // A name the walk passed over (a link, a pipe ...), from the folder walked.
    void passed_over(const char* name, const char* why);
    // A folder the walk could not read, from the start folder.
    void folder_fault(const std::string& folder, const char* why);
    // A parked tune the second walk (or the preview's) filed: the line of
    // the first walk gets its place. `parked` is its name in the current folder.
    void parked_filed(const char* parked, const RunTotals& before);

    // Writes the two files in the start folder. False (after a message)
    // when either could not be written.
    bool write_files();

private:
    void add(ReportLine line);
    // version: the tune's status against the catalogue's release.
    void outcome(ReportLine& line, bool known, const RunTotals& before, const std::string& own_path,
                 bool placed = true, HistoryStatus version = HistoryStatus::Current);

    FILE* scratch_ = nullptr;
    bool scratch_failed_ = false;
    // The file being handled: its path and what it has been told so far.
    std::string file_name_, file_path_;  // in the folder walked, and from the start folder
    long file_lines_ = 0, file_damaged_ = 0, file_errors_before_ = 0;
    // An archive moved with one of its tunes (moveit), or put away once its
    // tunes were taken out (unpack), has members of other lines that went
    // with it: where it went, and whether it has them.
    std::string file_moved_to_;
    bool file_has_members_left_ = false;
    bool file_put_away_ = false;  // into PSIDPacks, its tunes taken out
    uint64_t file_size_ = 0;      // its size then
    std::map<std::string, std::string> moved_archives_;
    // Where each parked tune went in the second walk, by its parked path.
    struct Landing {
        bool duplicate;
        std::string done, new_path;
    };
    std::map<std::string, Landing> parked_;
};
