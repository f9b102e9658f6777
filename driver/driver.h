// The program's entry and what only the driver uses.
#pragma once

#include <atomic>
#include <cstdio>

// The program's entry; always returns 0.
int tidy_main(int argc, char** argv);

// Reads argv[1..argc-1] into Options. 1 when every word was recognised.
int parse_options(int argc, char** argv);
// Usage text on standard error (banner per mode_version), with the ENTER pause.
void print_usage();
// The two banner lines.
void print_banner(FILE* stream);

// Raised while the information box is shown.
extern std::atomic<int> info_box_shown;

void find_program_folder();
int start_info_thread();
void show_info_box();
