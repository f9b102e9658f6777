// The catalogue file in a run: the choice of the catalogue at the start of
// every run, and the run that builds the file.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue_builder.h"

// Where the catalogue file lives: in the state folder, beside the state
// file. Empty when there is no state folder.
std::string catalogue_file_path();

// Makes the catalogue file the catalogue in use when it is there and sound
// (and the built-in one was not asked for); otherwise the built-in table,
// after saying what is wrong with the file and where.
void choose_catalogue();

// The walk that finds a tree's tunes and builds their catalogue.
using TreeCatalogueBuilder = CatalogueBuild (*)(const std::string& root, const std::vector<std::string>& excludes,
                                                void (*note)(const std::string& line));

// Removes what a build stopped while writing left beside the catalogue
// file (its own "TidyPSID.cat.<number>-<number>.new"). Called only while
// the run holds the lock of the state folder.
void remove_unfinished_catalogue();

// Builds the catalogue file from every tune of the tree of the start folder
// with build (the scan layer's build_catalogue_from_tree). A catalogue file
// it replaces is kept beside it under a backup name, said with the way back,
// and a new catalogue of less than half its entries is warned about. 0 when
// it was written, 1 when it could not be.
int run_catalogue_build(TreeCatalogueBuilder build);
