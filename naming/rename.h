// Filing of one identified tune: rename, move, collisions, the changes log.
#pragma once

#include <string>

#include "naming/version_mark.h"
#include "run/run_totals.h"
#include "scan/tune.h"

// Files one identified tune: its path, and for a tune taken out of an
// archive the archive's kept extension (".zip", ".tar.gz" ...), its CRC and
// its catalogue entry. 1 when the tune has an entry (always in the collect
// mode), else 0. version, when given, tells an older version of a tune:
// it is filed as the tune it is, under its canonical name and mark.
int rename_image(const Tune& tune, const FiledVersion* version = nullptr);
// Where the tune rename_image last took up is now (from the current
// folder); empty when it took none up (no entry, or the collect mode).
std::string landed_path();
void log_change(const char* file_name, const char* catalogue_name);
// Moves existing to new_path, or to the first free numbered name after it.
int move_file_numbered(const std::string& new_path, const std::string& existing);
// Next name of the .si0 ... .s99 sequence; false when exhausted.
bool next_numbered_name(std::string& name);
void collect_file(const char* file_name);
// Whether a new file may not take path (from the current folder): a name
// there already, or one the preview's moves took; in another letter case
// too where the names are meant for file systems that ignore case.
bool filing_name_taken(const std::string& path);
// A file the run made at path (a tune taken out of its archive): its name
// is taken from now on, also for the preview's moves, which make nothing.
void note_made_file(const std::string& path);
// Moves an archive whose tunes were taken out into PSIDPacks, unchanged and
// under its own name, journalled as every move; where that name is taken
// there, or the folder cannot be used, it stays where it is (said). Gives
// where it went (from the current folder), empty when it stayed.
std::string file_emptied_archive(const char* archive_name);
// The collect mode's folder, ending in the path separator (see
// collect_folder_path); empty when there is none.
std::string collect_folder();
// A preview's second walk: the files it parked under "{Tidy}" names (which
// exist only in the preview) are filed as the second walk would file them,
// each handed to `filed` after, with the counts as they were before.
void preview_second_pass(void (*filed)(const Tune& tune, const RunTotals& before, void* context), void* context);
// Where the tune rename_image handled last is now, from the current folder
// (its own path when it was not moved), and whether it waits parked under a
// "{Tidy}" name for the second walk.
const std::string& filed_tune_place();
bool filed_tune_parked();
