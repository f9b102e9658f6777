// The version marks of older versions' names.
#include "naming/version_mark.h"

std::string version_mark(bool old_rip, int release) {
    if (release <= 0) return old_rip ? " (old rip)" : " (old header)";
    return " (HVSC " + std::to_string(release) + (old_rip ? " rip)" : ")");
}
