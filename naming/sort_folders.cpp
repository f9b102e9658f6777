// Stub: sorting folders land with the filing work.
#include "naming/sort_folders.h"

int make_sort_folders() { return 0; }
