// The collection's records, read and written here alone: the state file
// TidyPSID.db, its filing record TidyPSID.db.log, the places
// file TidyPSID.db.places and the have-list PSIDHave.txt.
//
// Where they live: the state file, filing record and places file in the state
// folder (beside a portable copy of the program, else the per-user state
// folder, also for a portable copy whose folder cannot be written). A
// portable copy reads the records beside it and those of the per-user
// folder, when it holds any, and merges them. The have-list lives in the
// start folder, or in the fallback folder when the start folder takes
// nothing: such a list names its start folder and is read by no other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/state_file.h"

// Initialises the catalogue arrays, then marks remembered entries. Always 1.
int load_collection_state();
// Reads a state file's bytes from a stream and marks the entries it holds.
// 1 when it was read whole; otherwise 0, with what could be read marked all
// the same.
int read_state_stream(FILE* file);
// The CRCs of the state file (and filing record) read this run that the
// catalogue in use does not know, each once, in file order: written back
// after the held entries. Cleared by load_collection_state.
const std::vector<uint32_t>& unknown_state_crcs();
void clear_unknown_state_crcs();
// Reads a have-list stream (forward-only search in catalogue order).
void read_have_list(FILE* file);

class FilingRecord;

// Writes the have-list (with the have header, also printed) and the state
// file of every held entry, then the places file, and empties the filing record
// once the state file holding it is saved. False when the have-list could
// not be written.
bool save_collection_state(const char* have_header, FilingRecord& record);

// The folders holding the collection's records that exist now (the state
// folder first): the run takes their locks.
std::vector<std::string> record_folders();
// Removes what runs that were stopped while writing a list or a record
// left behind, in the start folder and every record folder. Called only
// while the run holds their locks.
void remove_leftovers();

// The filing record TidyPSID.db.log beside the state file: every tune
// that a filing run holds for the first time is appended to it at once
// (same format as the state file), so that a run that never reaches its
// end is remembered all the same. The next start of any mode folds it in;
// it is removed once a state file holding it has been saved.
// One run's record, kept by its filing (naming/filing_run.h).
class FilingRecord {
public:
    void record(uint32_t crc);
    // Closes the record at the end of the run.
    void close();
    // Once a saved state file holds them, the filing records read are emptied.
    void clear();

private:
    FILE* file_ = nullptr;
    bool tried_ = false;
};
