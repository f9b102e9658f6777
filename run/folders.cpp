// The run's two folders.
#include "run/folders.h"

#include "platform/platform.h"

std::string start_folder;
std::string program_folder;

std::string state_folder(bool make) { return state_folder_for(program_folder, make); }
