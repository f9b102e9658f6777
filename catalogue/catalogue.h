// The catalogue in use: the built-in table, or a catalogue file loaded at
// the start of the run (catalogue/catalogue_file.h); the counts kept beside
// it. Every lookup below works on whichever is in use.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue_size.h"  // generated: BUILTIN_CATALOGUE_SIZE

// A tune CRC as text: 8 lower-case hex digits ("%08lx").
constexpr int CRC_TEXT_LENGTH = 8;

// The built-in table: the newest release of the release history
// (generated from catalogue/data/history.txt.gz), its entry texts where the
// generated block holds them.
extern const char* BuiltinCatalogue[BUILTIN_CATALOGUE_SIZE];

// Entry texts of the catalogue in use: 8 lower-case hex digits of the CRC,
// a blank, the name.
extern const char* const* Catalogue;
extern int CatalogueSize;

extern uint32_t* CatalogueCrcs;
// Copies held / copies handled this run. Wider than a byte so that a tune
// held more than 127 times is still counted correctly.
extern int32_t* HaveCounts;
extern int32_t* RunCounts;

// The canonical name of entry i (the text behind the CRC and the blank).
inline const char* catalogue_name(int i) { return Catalogue[i] + CRC_TEXT_LENGTH + 1; }

// Clears both count arrays and fills CatalogueCrcs.
void init_catalogue();

// Index of the first entry whose CRC text equals the first CRC_TEXT_LENGTH
// characters of text, or -1.
int find_entry_by_crc_text(const char* text);

// Index of the first entry at or after `from` whose CRC equals crc, or -1.
int find_entry_by_crc_from(uint32_t crc, int from);

// The statistics line, then the line naming the catalogue in use.
void print_catalogue_stats();

struct CatalogueFile;
// Makes a loaded catalogue the one in use (nullptr: the built-in table).
// The file must outlive its use; init_catalogue() follows.
void use_catalogue(const CatalogueFile* file, const std::string& shown_path = std::string());
// Makes the catalogue of a release of the built-in history the one in use
// (release_catalogue.h makes it); said as built in, of that release.
void use_release_catalogue(const CatalogueFile* file, int release);
// True while a loaded catalogue file is in use.
bool catalogue_is_loaded();
// Changes each time a catalogue is put in use: what is made from the
// catalogue in use and kept is made again when it has changed.
unsigned catalogue_generation();
// "Catalogue: ..." without the line end: the file, its entries, when and
// from which tree it was built; or the built-in table and its release.
std::string catalogue_description();
// The HVSC release the catalogue in use is (a number), 0 when it names none.
int catalogue_release();
