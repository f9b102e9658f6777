// Files the program writes about the collection, by the rules of
// open_output_file: lists and the state file written whole, and the failure
// checks of the logs that are appended to.
#pragma once

#include <cstdio>
#include <string>

// Closes a file opened by open_output_file for appending; a failed write
// is reported (once a run for each name) and counts as a failed run.
bool close_output_file(FILE* file, const char* name);
// True while nothing written to the file failed; the first failure is
// reported as close_output_file does. For logs that stay open.
bool output_file_ok(FILE* file, const char* name);

// A file that is written whole (the lists and the state file): it is made
// under a name of the run's own beside its final name, by the rules of
// open_output_file, and put in place only once it is complete, so that a
// failure anywhere leaves the earlier file as it was.
struct OutputFile {
    FILE* file = nullptr;
    std::string final_path;  // where it goes
    std::string own_path;    // where it is written meanwhile

    // False (after a message) when it can be made nowhere.
    bool open(const char* name);
    // Puts the complete file in place. False, after a message naming the
    // file and the reason, when that failed; the run then counts as failed.
    bool commit();
    // Removes the unfinished file.
    void abandon();
    ~OutputFile() { abandon(); }
};


// Removes what a run stopped while writing a whole file left behind (its
// own file "<name>.<number>-<number>.new" beside the list or state file).
// Called only while the run holds the locks of both folders.
void remove_unfinished_outputs();
// Whether name is such an unfinished file of final_name.
bool is_unfinished_output(const std::string& name, const std::string& final_name);
