// A tune candidate that is a file of its own.
#pragma once

#include "scan/tune.h"

// Reads the file `name` of the current folder (when its name is one of
// ExtensionList's) into the image buffer and hands it to `handler` as a
// tune. Kind and size are taken from the open file; a size no tune has is
// handed on unread.
void read_plain_file(const char* name, TuneHandler& handler);
