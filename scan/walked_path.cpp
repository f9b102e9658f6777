// The folder the walk is in, and the paths of its files as messages show them.
#include "scan/walked_path.h"

#include "platform/platform.h"

std::string WalkedFolder = ".";

std::string walked_path(const char* name) {
    if (WalkedFolder == ".") return name;
    return display_path(join_path(WalkedFolder.substr(2), name));
}
