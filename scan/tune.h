// One tune candidate from where it was found to what the run does with it.
#pragma once

#include <cstdint>

#include "archives/archive_kinds.h"
#include "catalogue/release_history.h"

// What was read, where it came from and, once identified, what it is. The
// bytes lie in the run's one reused image buffer: a Tune refers to them and
// is handed on by reference, never copied into a buffer of its own.
struct Tune {
    const unsigned char* bytes = nullptr;  // null when nothing was read
    uint32_t size = 0;                     // bytes held, or the size found for a file never read
    const char* path = nullptr;            // the file in the folder walked (the archive, for a member)
    const char* member = nullptr;          // the member's name in its archive; null for a plain file
    const ArchiveName* archive = nullptr;  // kind and kept extension of its archive; null for a plain file
    bool taken_out = false;                // a member to be taken out of its archive to a file of its own (unpack)
    // Set by identify_tune once the bytes are a tune:
    uint32_t crc = 0;
    int entry = -1;  // its catalogue entry, -1 when the catalogue has none
    // What the file is against the catalogue's release (catalogue/tune_status.h);
    // an old rip has the entry of the tune it has become.
    HistoryVerdict status;
};

// What the walk's readers hand every tune to: the mode's action.
class TuneHandler {
public:
    virtual void take(Tune& tune) = 0;
    // The archive `name` was read whole and every tune of it the catalogue
    // knows was taken out (unpack): it may be put away.
    virtual void taken_out_of(const char* name) { (void)name; }
    // A file or member the readers did not take as a tune, said already on
    // standard error: damaged (counted as an error of the run) or refused,
    // with a few words of why. Its path, member and size as far as known.
    virtual void not_taken(const Tune& tune, bool damaged, const char* why) {
        (void)tune, (void)damaged, (void)why;
    }

protected:
    ~TuneHandler() = default;
};
