// Run control: the image buffer, the run's folders and flags, the entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The one growable buffer that holds the file or member being identified.
// The block is always requested_size + 65,536 bytes.
struct ImageBufferState {
    unsigned char* heap_block = nullptr;
    uint32_t requested_size = 0;
};
extern ImageBufferState ImageBuffer;
constexpr uint32_t IMAGE_BUFFER_SLACK = 65536;

void ensure_image_buffer(uint32_t size);
void release_image_buffer();

// Current folder at start-up (lists are written there), "\" separators.
extern std::string start_folder;
// Folder of the program file, always ending in "\".
extern std::string program_folder;

extern int second_pass_wanted;
extern int second_pass;
extern std::atomic<int> info_box_shown;

void find_program_folder();
int start_info_thread();
void show_info_box();

// 1 once anything finds that the run could not do its job (exit status 1).
extern int RunFailed;

// The folder where the state file lives (and the program's other files of
// its own), ending in "\": beside a portable copy of the program, else the
// per-user state folder. Empty when there is none to use.
std::string state_folder();

// Exit statuses: the run did its job; it could not; the command line was
// not usable (unknown or conflicting words, or none).
constexpr int EXIT_STATUS_DONE = 0;
constexpr int EXIT_STATUS_FAILED = 1;
constexpr int EXIT_STATUS_USAGE = 2;

// The program's entry; returns the exit status.
int tidy_main(int argc, char** argv);
