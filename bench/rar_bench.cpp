// Fixtures and timings for bench/rar_bench.sh.
//
//   rar_bench make DIR                      writes the bench archives into DIR
//   rar_bench extract ARCHIVE MEMBER OUT    extracts one member to the file OUT
//   rar_bench loop ARCHIVE MEMBER N         extracts it N times, prints ms per run
//   rar_bench la ARCHIVE MEMBER OUT         extracts it through libarchive (the baseline)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <archive.h>
#include <archive_entry.h>

#include <vector>

#include "archives/rar_reader.h"
#include "support/rar29_writer.h"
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
    const std::string data = text(1024 * 1024, 6);
    rarw::Archive v29;
    v29.add(rar29_member("tune.sid", Rar29Packer().pack(data), data, false));
    save(dir + "/lz1m29.rar", v29.build().bytes);
}

// The member through libarchive: 0 when it gave the whole member.
int libarchive_extract(const char* path, const char* member, const char* out) {
    struct archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    int rc = 1;
    if (archive_read_open_filename(a, path, 1 << 16) == ARCHIVE_OK) {
        struct archive_entry* e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (std::strcmp(archive_entry_pathname(e), member) != 0) continue;
            std::vector<char> buf(size_t(archive_entry_size(e)));
            const la_ssize_t got = archive_read_data(a, buf.data(), buf.size());
            if (got == la_ssize_t(buf.size())) {
                FILE* f = std::fopen(out, "wb");
                rc = f && std::fwrite(buf.data(), 1, buf.size(), f) == buf.size() ? 0 : 1;
                if (f) std::fclose(f);
            }
            break;
        }
    }
    archive_read_free(a);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
        make(argv[2]);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "la") == 0) return libarchive_extract(argv[2], argv[3], argv[4]);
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
    std::fprintf(stderr, "usage: rar_bench make DIR | extract ARCHIVE MEMBER OUT | loop ARCHIVE MEMBER N | la ARCHIVE MEMBER OUT\n");
    return 2;
}
