// Fixtures and timings for bench/rar_bench.sh.
//
//   rar_bench make DIR                      writes the bench archives into DIR
//   rar_bench extract ARCHIVE MEMBER OUT    extracts one member to the file OUT
//   rar_bench loop ARCHIVE MEMBER N         extracts it N times, prints ms per run
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archives/rar_reader.h"
#include "support/rar_writer.h"
#include "support/sample_data.h"

namespace {

void save(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void make(const std::string& dir) {
    struct Fixture {
        const char* file;
        rarw::Member member;
    };
    const Fixture fixtures[] = {
        {"lz64k.rar", rarw::lz("tune.sid", text(64 * 1024, 1))},
        {"lz256k.rar", rarw::lz("tune.sid", text(256 * 1024, 2))},
        {"lz1m.rar", rarw::lz("tune.sid", text(1024 * 1024, 3))},
        {"audio1m.rar", rarw::audio("tune.sid", wave(1024 * 1024, 2, 4), 2)},
        {"stored1m.rar", rarw::stored("tune.sid", text(1024 * 1024, 5))},
    };
    for (const auto& f : fixtures) {
        rarw::Archive a;
        a.add(f.member);
        save(dir + "/" + f.file, a.build().bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
        make(argv[2]);
        return 0;
    }
    if (argc == 5 && (std::strcmp(argv[1], "extract") == 0 || std::strcmp(argv[1], "loop") == 0)) {
        const bool loop = argv[1][0] == 'l';
        const int runs = loop ? std::atoi(argv[4]) : 1;
        RarArchive* archive = rar_new();
        if (!archive) return 1;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            unsigned char* data = nullptr;
            uint32_t size = 0;
            if (rar_extract(archive, argv[2], argv[3], &data, &size) != ArchiveStatus::Ok) {
                std::fprintf(stderr, "cannot extract %s from %s\n", argv[3], argv[2]);
                return 1;
            }
            if (!loop) {
                FILE* f = std::fopen(argv[4], "wb");
                if (!f || std::fwrite(data, 1, size, f) != size) return 1;
                std::fclose(f);
            }
            std::free(data);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        rar_delete(archive);
        if (loop) std::printf("%.3f\n", ms / runs);
        return 0;
    }
    std::fprintf(stderr, "usage: rar_bench make DIR | extract ARCHIVE MEMBER OUT | loop ARCHIVE MEMBER N\n");
    return 2;
}
