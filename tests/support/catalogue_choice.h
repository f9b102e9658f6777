// Puts the catalogue of one release of the built-in history in use, as the
// word releaseNN does: tests of HVSC 43's own files take its names from it.
#pragma once

// The catalogue of release (one the history holds) made once and kept for
// the test program's life; use_catalogue(nullptr) goes back to the default.
void use_release_catalogue_for_test(int release);
