// The walk of the catalogue builder: every tune of a tree, in path order.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue_builder.h"

// Walks root (hidden names passed over; symbolic links, pipes and devices
// and unreadable files passed over and reported) and collects every file
// with the PSID/RSID magic whose relative path ("/" between folders) starts
// with none of excludes and whose header identification accepts, sorted by
// relative path in unsigned byte order. Files passed over are handed to
// note with the reason. False when a folder cannot be listed.
bool collect_tree_tunes(const std::string& root, const std::vector<std::string>& excludes,
                        TreeTuneList& tunes, TreeCounts& counts, void (*note)(const std::string& line));

// The HVSC release a tree names: the number of the line "Release N" (any
// letter case, blanks around) near the top of DOCUMENTS/HVSC.txt, or of
// DOCUMENTS/hv_sids.txt, its name in older releases. Empty when neither is
// there, or when the one there cannot be read or names no release (said
// through note).
std::string hvsc_release(const std::string& root, void (*note)(const std::string& line));

// collect_tree_tunes, then build_catalogue; the release from hvsc_release.
CatalogueBuild build_catalogue_from_tree(const std::string& root, const std::vector<std::string>& excludes,
                                         void (*note)(const std::string& line));
