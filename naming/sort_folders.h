// Folders made by the filing code: one folder, and the tree named by the
// sorting rules under PSIDRen.
#pragma once

#include <string>

// True when the folder exists afterwards (made now or already there);
// false after reporting the error.
bool create_folder(const std::string& path);

// 1 when PSIDRen and every level of the rules' folders exist afterwards.
int make_sort_folders();
