// What a tune file is against the release of the catalogue in use: current,
// an outdated header, an old rip, withdrawn or unknown (release_history.h).
// The one place the rest of the program asks it.
#pragma once

#include <cstdint>

#include "catalogue/release_history.h"

// The release history in use: the built-in one, or one a test hands in
// (nullptr: the built-in one again). One thread at a time.
const ReleaseHistory& release_history();
void use_release_history(const ReleaseHistory* history);

// The position in the history of the catalogue's release, or -1 when the
// catalogue in use is no release the history knows.
int catalogue_release_position();

// The verdict on a tune file's bytes (crc: its tune CRC) against the
// catalogue's release; Unknown when the catalogue is no release of the
// history, or the bytes are too short for a tune header. Without details,
// the status and the files alone (release_history.h): nothing inflated.
HistoryVerdict tune_status(const unsigned char* bytes, uint32_t size, uint32_t crc, bool details = true);

// The catalogue entry of the tune whose tune CRC is crc as the catalogue's
// release holds it: the entry of the CRC itself, else, for an old rip, the
// entry of the tune it has become; -1 when there is none.
int held_entry_of_crc(uint32_t crc);
