// The progress line of a long run: on a terminal only, one line on
// standard error redrawn in place (folders and files done, tunes found);
// never written to a file or a pipe, and not under quiet.
#pragma once

#include <cstdio>

// Redraws the line from Totals when enough time has passed since the last
// drawing (the first call draws at once). Cheap enough for every file.
void show_progress();
// Takes the line off the terminal before a message is written to stream
// (when that stream shows on the terminal too; nullptr: in any case, as at
// the end of the walk), so that the message starts on a clean line. The
// next show_progress draws it again.
void clear_progress(FILE* stream);
