// The catalogue of any release of the built-in history, chosen by the word
// releaseNN: the release's tunes as the built-in table would hold them had
// it been made from that release. The newest release is the built-in table
// itself; an older one is built from the history when it is asked for.
#pragma once

#include <string>

struct CatalogueFile;

// The release numbers the history holds, "33, 40, 42, ... 74".
std::string known_releases_text();
// True when the history holds release number.
bool history_has_release(int release);

// The prefix of the tunes a release's catalogue leaves out: DEMOS/UNKNOWN/
// up to release 43 (the built-in catalogue of those releases left it out),
// nothing from release 44 on (the built-in catalogue holds every tune, as
// makecat makes it).
bool release_leaves_out_unknown(int release);

// Makes the catalogue of release (one the history holds) in *out; false
// when it could not be made (no memory).
bool make_release_catalogue(int release, CatalogueFile* out);
