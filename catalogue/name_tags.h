// The tags a catalogue name carries, counted for the statistics line: the
// same count whether the build counts the built-in table once or a run
// counts a catalogue file it loaded.
#pragma once

#include <cstring>

struct CatalogueTally {
    int redumps = 0, hacks = 0, bad = 0, unclassed = 0;
};

// Adds one name (the entry's text after its CRC) to the tally.
inline void tally_catalogue_name(const char* name, CatalogueTally& tally) {
    // Each tag starts with "[", "H" or "Z": one pass over the name.
    bool hack = false, redump = false, bad_dump = false, unclassed_name = false;
    for (const char* at = strpbrk(name, "[HZ"); at; at = strpbrk(at + 1, "[HZ")) {
        if (at[0] == '[') {
            if (at[1] == 'h' || at[1] == 't') hack = true;
            if (at[1] == 'b' || at[1] == 'o') bad_dump = true;
            if (at[1] == '!' && at[2] == ']') redump = true;
        } else if (strncmp(at, "Hack)", 5) == 0) {
            hack = true;
        } else if (strncmp(at, "ZZZ_", 4) == 0) {
            unclassed_name = true;
        }
    }
    tally.hacks += hack;
    tally.redumps += redump;
    tally.bad += bad_dump;
    tally.unclassed += unclassed_name;
}
