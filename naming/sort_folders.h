// Folders made by the filing code: one folder, and the tree named by the
// sorting rules under PSIDRen.
#pragma once

#include <string>

// True when the folder exists afterwards as a real folder (made now or
// already there); false after reporting the error, or when the name is
// taken by a symbolic link or anything but a folder (said once a run; the
// run then fails).
bool create_folder(const std::string& path);
// True when the folder is there as a real folder (made or found this run).
// Not there: false, silently; a link or anything but a folder: false, said
// once a run, and the run fails.
bool folder_usable(const std::string& path);

// 1 when PSIDRen and every level of the rules' folders exist afterwards.
int make_sort_folders();
