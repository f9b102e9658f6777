#include "support/corpus.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

namespace fs = std::filesystem;

std::string corpus_c64music() {
    std::string archive = std::string(TIDY_CORPUS_DIR) + "/hvsc43.tar.xz";
    if (!fs::exists(archive)) return std::string();
    std::string dest = std::string(TIDY_BINARY_DIR) + "/corpus";
    std::string tree = dest + "/C64Music";
    std::string done = dest + "/.extracted";
    if (fs::exists(done)) return tree;
    fs::create_directories(dest);
    // Test programs run in parallel: one extracts, the others wait for it.
    int lock = open((dest + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    if (!fs::exists(done)) {
        std::string cmd = "tar -xJf '" + archive + "' -C '" + dest + "'";
        if (std::system(cmd.c_str()) == 0) {
            FILE* f = fopen(done.c_str(), "w");
            if (f) fclose(f);
        }
    }
    if (lock >= 0) close(lock);
    return fs::exists(done) ? tree : std::string();
}
