// A known tune taken out of its archive: written to a file of its own and
// filed as a plain tune.
#pragma once

#include "naming/version_mark.h"
#include "scan/tune.h"

// Writes the identified member `tune` (its bytes, its archive as path) to a
// new file beside its archive, named by its catalogue entry (numbered when
// the name is taken), and files that file by the rules of every plain
// tune. The new file's journal line is on disk before a byte of it is
// written, and the file is made under a name of the run's own and then
// given its name, never over an existing file. A preview makes nothing and
// shows the file it would make. False, after a message, when the file
// could not be made: the tune stays in its archive, counted as left in
// place. version, when given, is the member's as rename_image takes it.
bool unpack_member(const Tune& tune, const FiledVersion* version = nullptr);
