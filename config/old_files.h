// The list of the files a run met that are older versions of the
// catalogue release's tunes (PSIDOld.txt in the start folder, written with
// the have and missing lists): each file by its path from the start folder,
// what it is, what it has become and what to do.
#pragma once

#include <string>

#include "catalogue/release_history.h"

// Notes a file whose status is an outdated header, an old rip or withdrawn
// (others are passed over). path: from the start folder; name: its
// catalogue entry's name, or empty; header: the file's header image.
void note_old_file(const std::string& path, const std::string& name, const HistoryVerdict& verdict,
                   const std::string& header);
// A file noted at `from` that is now at `to` (a parked tune given its name
// by the second walk).
void moved_old_file(const std::string& from, const std::string& to);
// Forgets every file noted (start of a run).
void clear_old_files();
// Writes the list when the catalogue is a release of the history; says its
// first line.
void write_old_files_list();
