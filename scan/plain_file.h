// A tune candidate that is a file of its own.
#pragma once

#include "run/tune_buffer.h"
#include "scan/files_ahead.h"
#include "scan/tune.h"

// Reads the file `name` of the current folder (when its name is one of
// ExtensionList's) into `buffer` and hands it to `handler` as a
// tune. Kind and size are taken from the open file; a size no tune has is
// handed on unread. With `ahead`, a file it opened ahead of its turn is
// read from there instead of being opened again.
void read_plain_file(const char* name, TuneBuffer& buffer, TuneHandler& handler, FilesAhead* ahead = nullptr);
