// Timings for bench/pipeline_bench.sh: a solid RAR archive of N tune-sized
// members read whole, member after member, the way each scan reads it.
//
//   pipeline_bench make DIR N         writes DIR/solidN.rar (N LZ members, solid)
//   pipeline_bench walk ARCHIVE       one pass through the member source, every member read and checked
//   pipeline_bench each ARCHIVE       the earlier scan's way: the list, then one extraction per member
//
// walk and each print "<ms> <members> <bytes>"; the bytes must agree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archives/member_source.h"
#include "archives/rar_reader.h"
#include "support/rar_writer.h"
#include "support/sample_data.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int walk(const char* path) {
    const double start = now_ms();
    std::unique_ptr<MemberSource> source = make_rar_source();
    if (source->open(path) != ArchiveStatus::Ok) return 1;
    std::vector<unsigned char> buffer(1 << 20);
    SourceMember m;
    uint64_t bytes = 0;
    int members = 0;
    while (source->next(m) == ArchiveStatus::Ok) {
        uint32_t got = 0;
        if (source->read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) != ArchiveStatus::Ok) return 1;
        bytes += got;
        members++;
    }
    std::printf("%.3f %d %llu\n", now_ms() - start, members, static_cast<unsigned long long>(bytes));
    return 0;
}

int each(const char* path) {
    const double start = now_ms();
    RarArchive* archive = rar_new();
    RarMember* list = nullptr;
    if (!archive || rar_list(archive, path, &list) != ArchiveStatus::Ok) return 1;
    uint64_t bytes = 0;
    int members = 0;
    for (RarMember* m = list; m; m = m->next) {
        unsigned char* data = nullptr;
        uint32_t size = 0;
        if (rar_extract(archive, path, m->name, &data, &size) != ArchiveStatus::Ok) return 1;
        bytes += size;
        members++;
        std::free(data);
    }
    rar_free_list(list);
    rar_delete(archive);
    std::printf("%.3f %d %llu\n", now_ms() - start, members, static_cast<unsigned long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        const int n = std::atoi(argv[3]);
        rarw::Archive a;
        a.solid = true;
        for (int i = 0; i < n; i++) a.add(rarw::lz("tune" + std::to_string(i) + ".sid", text(20000, 100 + i)));
        const std::string bytes = a.build().bytes;
        const std::string path = std::string(argv[2]) + "/solid" + argv[3] + ".rar";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        std::fclose(f);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "walk") == 0) return walk(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "each") == 0) return each(argv[2]);
    std::fprintf(stderr, "usage: pipeline_bench make DIR N | walk ARCHIVE | each ARCHIVE\n");
    return 2;
}
