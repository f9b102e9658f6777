// The one mode of a run, and every question the program asks of it.
//
// A run does one thing, named by one word of the command line. The words
// that only change how it is done (dirs, changes, quiet, preview, ...) are
// switches of RunOptions, not modes. Code elsewhere asks these questions
// and never tests a list of modes of its own.
#pragma once

enum class Mode {
    None,     // no mode word given
    Scan,     // scan, scand, scannew, scannewd: the scan log
    List,     // list, listd: count what is held, move nothing
    Rename,   // rename: file each tune under its name into PSIDRen
    Move,     // move: into PSIDRen under the file's own name
    Inplace,  // inplace (or rename inplace): renamed in its own folder
    Collect,  // moveit: every tune, known or not, into the collect folder
    Audit,    // audit, audit1 ... audit5, audit+
    Export,   // mess_crcs, messcrc_raw: the emulator CRC list
    Makecat,  // makecat: the catalogue file from the start folder's tree
    Undo,     // undo: the last filing run of the start folder taken back
    Version,  // version: the banner
    Update,   // update: outdated headers rewritten to the release's, the whole tree
};

// The mode given by two mode words together: the same mode twice is that
// mode, "rename" with "inplace" is inplace; Mode::None when the two cannot
// be used together.
Mode combine_modes(Mode first, Mode second);

// The walk over the start folder: scan, list, the filing modes, moveit.
bool walks(Mode mode);
// Changes files: the filing modes and moveit, the modes a preview goes with.
bool moves_files(Mode mode);
// Changes files, so that a preview goes with it: the modes that move them
// and update, which rewrites headers.
bool changes_files(Mode mode);
// Hands every identified tune to filing (where list only counts it).
bool files_tunes(Mode mode);
// Writes the whole-collection lists and the places file at its end (undo
// after taking back); a preview writes none, which its callers see to.
bool writes_lists(Mode mode);
// Takes the run locks of the start folder and the state folders.
bool takes_run_locks(Mode mode);
// Removes the unfinished lists and records a killed run left.
bool removes_leftovers(Mode mode);
// Removes the unfinished catalogue file a killed makecat left.
bool removes_unfinished_catalogue(Mode mode);
// Standard output carries the run's data (the export list), so its
// information goes to standard error and start-up notices are left out.
bool output_is_data(Mode mode);
// Takes tunes out of their archives when asked (unpack): the filing modes
// that file known tunes by their names.
bool unpacks_archives(Mode mode);
// Walks sub-folders whatever the other words say.
bool always_walks_subfolders(Mode mode);

// The questions a preview changes the answer to. A preview keeps no scan
// log, and moveit's preview reads and keeps records as the filing modes'
// runs do.
//
// Writes the scan log: scan, and moveit's log of what it gathers.
bool writes_scan_log(Mode mode, bool preview);
// Reads every tune it meets and leaves every file where it is while
// reading: archives read whole, multi-part tunes joined, packs not refused.
bool reads_every_tune(Mode mode, bool preview);
// May keep a damaged record aside at start-up (it holds the run locks).
bool keeps_damaged_records_aside(Mode mode, bool preview);
