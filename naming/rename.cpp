// Stub: rename and move land with the filing work.
#include "naming/rename.h"

bool FoldersPrepared = false;

int rename_image(const char*, const char*) { return 0; }
void log_change(const char*, const char*) {}
int create_folder(const std::string&) { return 0; }
int move_file_numbered(const std::string&, const std::string&) { return 0; }
bool next_numbered_name(std::string&) { return false; }
void collect_file(const char*) {}
std::string collect_folder() { return std::string(); }
