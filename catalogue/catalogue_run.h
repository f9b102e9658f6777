// The catalogue file in a run: the choice of the catalogue at the start of
// every run, and the run that builds the file.
#pragma once

#include <string>

// Where the catalogue file lives: beside the state file.
std::string catalogue_file_path();

// Makes the catalogue file the catalogue in use when it is there and sound
// (and the built-in one was not asked for); otherwise the built-in table,
// after saying what is wrong with the file and where.
void choose_catalogue();

// Builds the catalogue file from the tree of the start folder. 0 when it
// was written, 1 when it could not be.
int run_catalogue_build();
