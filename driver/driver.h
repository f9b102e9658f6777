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

// 1 once the run could not do its job (a list or the state not saved,
// another run in the way): the exit status is then 1.
extern int RunFailed;

extern int second_pass_wanted;
extern int second_pass;
extern std::atomic<int> info_box_shown;

void find_program_folder();
int start_info_thread();
void show_info_box();

// The program's entry; always returns 0.
int tidy_main(int argc, char** argv);
