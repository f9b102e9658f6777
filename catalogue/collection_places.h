// Where the collection's tunes are: the path of every file a run found a
// known tune in (where a filing run left it), kept beside the state file
// in TidyPSID.db.places.
// A tune found again in a file where it was found before is the same copy,
// not a second one.
//
// File format, raw bytes: "TIDYPLC1", then one record a place: the tune's
// 32-bit big-endian CRC, a 32-bit big-endian length and the path (UTF-8,
// as the system writes it), sorted by CRC and path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Forgets every place (start of a run).
void clear_places();
// The memory the places are put in order in, in bytes, before they go to
// a scratch file (tests make it small); forgets every place.
void set_places_budget(size_t bytes);
// The places file's bytes, merged into what is known. False when they
// could not be read whole (what was read before the fault is kept).
bool add_places_bytes(const std::string& bytes);
// The same, read from an open places file record by record (the file is
// never held whole). Without keep, the file is only read through: a run
// that does not write the places file again needs no place, only to know
// whether the file is whole.
// With kept_open, a whole file in order (as written) is kept open and read
// again at each pass instead of being put in order once more: *kept_open
// then says it is no longer the caller's to close (write_places closes it).
bool add_places_from(FILE* file, bool keep = true, std::string* fault = nullptr, bool* kept_open = nullptr);
// Notes the file, from the current folder, that holds an entry this run
// found: where a filing run left it (its new path after a move).
void note_found_copy(int entry, const char* file_name);
// The known places with this run's added, as the file holds them: handed
// to write piece by piece (never the whole file held at once), or whole.
// False when not every place could be read back from the scratch file:
// what was handed on is then not the whole file.
bool write_places(void (*write)(const std::string& bytes, void* to), void* to);
std::string places_bytes();
// After the collection state is loaded: which entries were remembered.
void note_remembered_places();
// The copies of an entry held: the copies found in this run, and one more
// for a remembered tune held in a file this run did not find it in. A list
// run, which moves nothing, counts no such file below the start folder
// that is gone from the disk (a file elsewhere is taken as recorded: the
// run looks only at the folder it lists), nor a tune remembered from
// before places were kept.
long held_copies(int entry);
// The place of the copy held_copies counts beyond this run's, as the
// places file holds it (a full path); empty when there is none or its
// place is not known.
std::string held_elsewhere_place(int entry);
