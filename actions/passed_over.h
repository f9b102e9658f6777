// What a filing run leaves unopened or unvisited, and the words that reach
// it: archives of several tunes (unpack) and the tunes of sub-folders.
#pragma once

// The files in the start folder's sub-folders that a filing run, which
// walks only the start folder, will not visit: counted by their names
// alone (a name of the walk's list of extensions, or an archive's), each
// folder listed once and no file opened, as the walk would go (hidden
// folders, links and folders with a noscan marker left out), the run's
// own folders (PSIDRen, PSIDDupes) left out. 0 in the other modes.
long count_unvisited_files();

// Said at the end of the walk, on standard error: how many archives of
// several tunes were passed over and how many files of sub-folders were not
// visited, with the word or the way that reaches them.
void report_passed_over(long unvisited_files);
