// Records and configuration only from places no other user can change.
#include "run/record_trust.h"

#include <set>

#include "platform/platform.h"
#include "run/messages.h"

bool safe_to_read(const std::string& path) {
    if (!name_exists(path)) return true;  // nothing there to read
    std::string open = writable_by_others(path);
    if (open.empty()) return true;
    // The folders are asked for again at each step of a run: the paths
    // said are kept, so that the run says each once.
    static std::set<std::string> said;
    if (said.insert(path).second)
        report_problem("%s is not read: other users can change %s\n", display_path(path).c_str(),
                       display_path(open).c_str());
    return false;
}
