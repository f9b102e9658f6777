// The volumes of a RAR set: the name of each volume after the first, and
// whether a file is a later volume (which the walk passes over: its members
// are read through the set's first volume).
#pragma once

#include <string>

// The name of volume `number` (2, 3, ...) of the set whose first volume is
// `first`. New naming (`new_naming`, or a first volume named "*.part1.rar"):
// the last run of digits before the extension counts on, keeping its width
// ("a.part1.rar", "a.part2.rar" ... "a.part10.rar"). Old naming: ".rar",
// then ".r00", ".r01" ... ".r99", ".s00", each letter in the case of the
// first volume's extension. "" when no such name can be made.
std::string rar_volume_name(const std::string& first, unsigned number, bool new_naming);

enum class RarVolume { None, First, Later };

// Where the file at path stands in a RAR set (RAR 1.5-4 or 5). Later: the
// first file header continues a member of an earlier volume, the main
// header says it is not the first, or (a set without that mark) the name is
// "*.partN.rar" with N above 1. First: any other volume. None: no volume,
// a file that cannot be read included.
RarVolume rar_volume(const char* path);

// True when the RAR 5 volume at path says that a volume follows it (its end
// header's flag); false at the set's last volume, and for anything that is
// not a RAR 5 volume with a readable end header.
bool rar5_volume_follows(const char* path);
