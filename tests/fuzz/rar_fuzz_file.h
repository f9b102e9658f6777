// The fuzz input as a file for the RAR reader, which reads only files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline const std::string& rar_fuzz_path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::atexit([] { std::remove(rar_fuzz_path().c_str()); });
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/rar_fuzz_" + std::to_string(getpid()) + ".rar";
    }();
    return path;
}

inline bool write_rar_fuzz_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(rar_fuzz_path().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
