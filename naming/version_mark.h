// The name an older version of a tune is filed under: the tune's canonical
// name and a mark that says which version it is, so that the current
// version keeps the canonical name and no version is taken for a plain
// duplicate of another.
#pragma once

#include <string>

// What filing is told of a tune's version: the catalogue entry of the tune
// it is (its current version's; -1 to keep the tune's own) and the mark
// after its name (empty for the current version, or one the history does
// not know).
struct FiledVersion {
    int entry = -1;
    std::string mark;
};

// " (HVSC 43)" for a file with an outdated header that release 43 held last,
// " (HVSC 43 rip)" for an old rip, the rip HVSC replaced since; release 0
// (not known) gives " (old header)" and " (old rip)".
std::string version_mark(bool old_rip, int release);
