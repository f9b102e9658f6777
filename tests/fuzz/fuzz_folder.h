// A temporary folder of the target's own for the files an input becomes,
// under TMPDIR (else /tmp), made on first use and removed at exit. A target
// that aborts leaves it behind, so the test command gives each target a
// TMPDIR of its own and removes that. The name is kept in a plain array,
// which outlives the exit handler that removes it.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string fuzz_folder(const char* tag) {
    static char folder[4096];
    if (!folder[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(folder, sizeof folder, "%s/tidy-%s-XXXXXX", tmp && *tmp ? tmp : "/tmp", tag);
        if (!mkdtemp(folder)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
    }
    return folder;
}
