// The counts of a run, kept where the events happen and shown in the run's
// last line.
#pragma once

struct RunTotals {
    long looked_at = 0;      // files the walk handed on (tunes by name, archives, names passed over)
    long identified = 0;     // tunes the catalogue knows (files and archive members)
    long filed = 0;          // tunes moved to their place by a filing run
    long duplicates = 0;     // copies sent to the duplicates folder
    long unknown = 0;        // candidates the catalogue does not know (or no tunes at all)
    long left_in_place = 0;  // known tunes a filing run could not move
    long errors = 0;         // files and archives that could not be read, members refused as damaged or unsupported
    long folders = 0;        // folders walked (the progress line)
    long packs_passed_over = 0;  // archives of several tunes a filing run left whole (no unpack)
    // Tunes by their status against the catalogue's release (the unknown
    // ones are among `unknown`).
    long current = 0, outdated = 0, old_rips = 0, withdrawn = 0;
    bool statuses = false;  // the catalogue is a release of the history: the line says them
};

extern RunTotals Totals;
