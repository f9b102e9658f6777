// Undo: the last filing run of the start folder taken back from its journal.
#pragma once

// Puts every file the run moved back under its old path, never replacing
// anything, and removes the folders it made when they are empty. False,
// after saying what could not be undone, when anything stayed (the run
// then fails).
bool undo_last_run();
