// What the collection held at the end of the last run: the state file
// TidyPSID.db beside the program, or else the have-list PSIDHave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Initialises the catalogue arrays, then marks remembered entries. Always 1.
int load_collection_state();
// 1 when a state file with the right magic and system number was read.
int read_state_file();
// The reading part of read_state_file, over an open stream.
int read_state_stream(FILE* file);
// The CRCs of the state file (and filing record) read this run that the
// catalogue in use does not know, each once, in file order: written back
// after the held entries. Cleared by load_collection_state.
const std::vector<uint32_t>& unknown_state_crcs();
void clear_unknown_state_crcs();
// Reads a have-list stream (forward-only search in catalogue order).
void read_have_list(FILE* file);

// The filing record TidyPSID.db.log beside the state file: every tune
// that a filing run holds for the first time is appended to it at once
// (same format as the state file), so that a run that never reaches its
// end is remembered all the same. The next start of any mode folds it in;
// it is removed once a state file holding it has been saved.
void record_filed_tune(uint32_t crc);
void clear_filing_record();
// Closes the record at the end of the run.
void close_filing_record();

// State-file writer: the 8-byte header, then one CRC per held entry.
void write_state_header(FILE* file);
void write_state_crc(FILE* file, uint32_t crc);
