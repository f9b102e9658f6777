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
// The CRCs of the state file read last that the catalogue in use does not
// know, each once, in file order: written back after the held entries.
const std::vector<uint32_t>& unknown_state_crcs();
// Reads a have-list stream (forward-only search in catalogue order).
void read_have_list(FILE* file);

// State-file writer: the 8-byte header, then one CRC per held entry.
void write_state_header(FILE* file);
void write_state_crc(FILE* file, uint32_t crc);
