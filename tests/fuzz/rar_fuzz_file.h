// The fuzz input as a file for the RAR reader, which reads only files. The
// file lives in the temp folder under a name of this process and is removed
// at exit; the path is a plain array, so it outlives the exit handler.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline const char* rar_fuzz_path() {
    static char path[256];
    if (!path[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/rar_fuzz_%ld.rar", tmp && *tmp ? tmp : "/tmp", static_cast<long>(getpid()));
        std::atexit([] { std::remove(rar_fuzz_path()); });
    }
    return path;
}

inline bool write_rar_fuzz_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(rar_fuzz_path(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
