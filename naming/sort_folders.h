// The folder tree named by the sorting rules, made under PSIDRen.
#pragma once

int make_sort_folders();
