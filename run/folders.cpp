// The run's two folders.
#include "run/folders.h"

std::string start_folder;
std::string program_folder;
