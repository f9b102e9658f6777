// The built-in catalogue of known tunes and the counts kept beside it.
#pragma once

#include <cstdint>

#include "catalogue_size.h"  // generated: CATALOGUE_SIZE

// A tune CRC as text: 8 lower-case hex digits ("%08lx").
constexpr int CRC_TEXT_LENGTH = 8;

// Entry texts: the CRC text, a blank, the name.
extern const char* const Catalogue[CATALOGUE_SIZE];

extern uint32_t CatalogueCrcs[CATALOGUE_SIZE];
// Copies held / copies handled this run. Wider than a byte so that a tune
// held more than 127 times is still counted correctly.
extern int32_t HaveCounts[CATALOGUE_SIZE];
extern int32_t RunCounts[CATALOGUE_SIZE];

// The canonical name of entry i (the text behind the CRC and the blank).
inline const char* catalogue_name(int i) { return Catalogue[i] + CRC_TEXT_LENGTH + 1; }

// Clears both count arrays and fills CatalogueCrcs.
void init_catalogue();

// Index of the first entry whose CRC text equals the first CRC_TEXT_LENGTH
// characters of text, or -1.
int find_entry_by_crc_text(const char* text);

// Index of the first entry at or after `from` whose CRC equals crc, or -1.
int find_entry_by_crc_from(uint32_t crc, int from);

// The statistics line.
void print_catalogue_stats();
