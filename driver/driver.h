// The program's entry and what only the driver uses.
#pragma once

#include <atomic>
#include <cstdio>

// Exit statuses: the run did its job; it could not; the command line was
// not usable (unknown or conflicting words, or none).
constexpr int EXIT_STATUS_DONE = 0;
constexpr int EXIT_STATUS_FAILED = 1;
constexpr int EXIT_STATUS_USAGE = 2;

// The program's entry; returns the exit status.
int tidy_main(int argc, char** argv);

// Reads argv[1..argc-1] into Options. 1 when every word was recognised, 0
// at an unknown word, PARSE_REFUSED at a word that names a file or folder
// of the start folder (each reported).
int parse_options(int argc, char** argv);
constexpr int PARSE_REFUSED = -1;
// The banner and the usage text, on standard output for --help, on
// standard error when no word was given.
void print_usage(FILE* out);
// The two banner lines.
void print_banner(FILE* stream);
// "TidyPSID" and the version, on one line.
void print_version_line(FILE* stream);

// Raised while the information box is shown.
extern std::atomic<int> info_box_shown;

void find_program_folder();
int start_info_thread();
void show_info_box();
