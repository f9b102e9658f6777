// What one filing run keeps from one tune to the next: the names it met,
// the tune being filed and where it landed, the numbered names found taken,
// the files collected, the folders checked, the journal of its moves. The
// driver makes one for the run and puts it in place for the naming layer;
// a new run is a new value.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archives/archive_kinds.h"
#include "catalogue/collection_state.h"
#include "catalogue/run_copies.h"
#include "naming/filing_names.h"
#include "naming/held_content.h"
#include "naming/landed_names.h"
#include "naming/numbered_targets.h"

// A file a preview parked under a "{Tidy}" name, for the second walk it
// makes over them (they exist only in the preview).
struct ParkedTune {
    int entry;
    std::string name;
    const ArchiveName* archive;
    std::string mark;
};

struct FilingRun {
    // Set when the first walk found a name taken that a second walk may free.
    int second_pass_wanted = 0;
    // 1 during that second walk.
    int second_pass = 0;

    // naming/rename.cpp
    bool folders_prepared = false;  // the run's folders made, its names started
    bool names_started = false;     // the names started before the first filing
    FolderNames case_folded_names;
    PreviewNames preview_moves;
    // The tune being filed: its CRC for its journal lines, its file and,
    // for a plain file read whole, its bytes (its lines measure it from them).
    std::string filed_crc;
    std::string filed_path;
    HeldContent filed_content;
    std::string move_failure;       // why the last move that failed failed, for its message
    int files_filed = 0;            // moved, or found under their name already
    // The names taken in the folders this run moves tune files into, by
    // their paths from the system's root, and the folders whose names were read.
    LandedNames landed;
    std::set<std::string> listed_folders;
    // Where the tune being filed is now (from the current folder), and what
    // became of it: for the places file and the lists of duplicates.
    std::string landed_path;
    CopyRole landed_role = CopyRole::Other;
    bool landed_parked = false;
    bool landed_taken = false;      // landed_path is the last tune's
    // For each numbered target, the last of its names known to be taken:
    // the next copy starts after it, so filing the 50th copy of a tune costs
    // what filing the first did, and a target whose names are all taken is
    // not tried again name by name.
    NumberedTargets taken_numbered;
    std::set<std::string> collected_files;  // by their path
    std::vector<ParkedTune> preview_parked;
    bool collect_folder_ready = false;      // the collect folder is a folder, looked at once
    RunCopies copies;                       // every copy met and what became of it
    FilingRecord record;                    // TidyPSID.db.log, each tune held for the first time

    // naming/move_journal.cpp
    FILE* journal = nullptr;
    bool journal_tried = false;
    bool journal_written = false;
    long journal_run = 0;           // this run's number in the journal

    // naming/sort_folders.cpp: the folders found or made as real folders,
    // and those refused (said once each), as the filing code composes them.
    std::set<std::string> ready_folders, refused_folders;
};

// The filing run in place. Outside a run (tests of one layer) it is a
// spare one.
FilingRun& filing_run();

// Puts a filing run in place for as long as it lives, the one before back
// after.
class FilingRunInPlace {
public:
    explicit FilingRunInPlace(FilingRun& run);
    ~FilingRunInPlace();
    FilingRunInPlace(const FilingRunInPlace&) = delete;
    FilingRunInPlace& operator=(const FilingRunInPlace&) = delete;

private:
    FilingRun* before_;
};
