#include "support/corpus.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

namespace fs = std::filesystem;

// TIDY_CORPUS names the corpus: a C64Music folder, a folder holding one or
// the archive hvsc43.tar.xz, or the archive itself. Default: the folder
// ../shared/corpus beside the project.
std::string corpus_sought() {
    const char* named = std::getenv("TIDY_CORPUS");
    return (named && *named) ? std::string(named) : fs::path(TIDY_CORPUS_DIR).lexically_normal().string();
}

std::string corpus_c64music() {
    const std::string where = corpus_sought();
    std::string archive;
    if (fs::is_directory(where)) {
        if (fs::is_directory(where + "/C64Music")) return where + "/C64Music";
        if (fs::is_directory(where + "/MUSICIANS")) return where;
        archive = where + "/hvsc43.tar.xz";
    } else {
        archive = where;
    }
    if (!fs::is_regular_file(archive)) return std::string();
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
