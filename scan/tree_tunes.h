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
                        std::vector<TreeTune>& tunes, TreeCounts& counts, void (*note)(const std::string& line));

// collect_tree_tunes, then build_catalogue.
CatalogueBuild build_catalogue_from_tree(const std::string& root, const std::vector<std::string>& excludes,
                                         void (*note)(const std::string& line));
