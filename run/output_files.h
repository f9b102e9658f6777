// Files the program writes about the collection: lists and records written
// whole in a folder the caller names, and the failure checks of the logs
// that are appended to.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

// Closes a file opened by open_output_file for appending; a failed write
// is reported (once a run for each name) and counts as a failed run.
bool close_output_file(FILE* file, const char* name);
// True while nothing written to the file failed; the first failure is
// reported as close_output_file does. For logs that stay open.
bool output_file_ok(FILE* file, const char* name);

// A file that is written whole (the lists and the state file): it is made
// under a name of the run's own beside its final name and put in place only
// once it is complete, so that a failure anywhere leaves the earlier file
// as it was.
struct OutputFile {
    FILE* file = nullptr;
    std::string final_path;  // where it goes
    std::string own_path;    // where it is written meanwhile
    bool fell_back = false;  // it goes to the fallback folder, not its own

    // Makes the file `name` (extension included) in `folder`. A list may
    // fall back to the fallback folder when its folder takes nothing (with
    // the notice "Using default log"). False (after a message) when it can
    // be made nowhere.
    bool open(const std::string& folder, const std::string& name, bool may_fall_back);
    // Puts the complete file in place. False, after a message naming the
    // file and the reason, when that failed; the run then counts as failed.
    bool commit();
    // Removes the unfinished file.
    void abandon();

    // The steps of open and commit without their messages, for a writer
    // with a step of its own between them (makecat keeps the file it
    // replaces aside before the new one is put in place) and messages of
    // its own. Each gives the error that stopped it, FsError::None when
    // there was none.
    //
    // Makes the file at path, as open does in its own folder.
    FsError create(const std::string& path);
    // Hands on what was written: an error when not all of it reached the file.
    FsError flush();
    // Puts the complete file in place.
    FsError place();
    ~OutputFile() { abandon(); }
};

// Moves a damaged record aside, to the first free "<path>.damaged-<n>"
// (n from 1 to 999), its new path in *aside. Never replaces a file.
FsError keep_aside(const std::string& path, std::string* aside);

// A folder's path with its separator at the end, ready for a name.
std::string folder_with_separator(const std::string& folder);

// True for the name of a file create_run_file makes for final_name
// ("<final_name>.<number>-<number>.new").
bool is_unfinished_output(const std::string& name, const std::string& final_name);

// Removes what a run stopped while writing a whole file left behind in a
// folder (its own file "<name>.<number>-<number>.new" beside any of the
// final names given). Called only while the run holds the folder's lock.
void remove_unfinished_outputs(const std::string& folder, const std::vector<std::string>& final_names);
