// A tune candidate that is a file of its own.
#pragma once

#include "run/tune_buffer.h"
#include "scan/tune.h"

// Reads the file `name` of the current folder (when its name is one of
// ExtensionList's) into `buffer` and hands it to `handler` as a
// tune. Kind and size are taken from the open file; a size no tune has is
// handed on unread.
void read_plain_file(const char* name, TuneBuffer& buffer, TuneHandler& handler);
