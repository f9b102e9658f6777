// libFuzzer target: a file of arbitrary bytes through our own 7z reader,
// every member walked and read as the program reads members. The file lives
// in a temporary folder of the target's own.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archives/member_source.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_folder("sevenzipfuzz") + "/input.7z";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    std::unique_ptr<MemberSource> source = make_seven_zip_source();
    if (!source || source->open(path.c_str()) != ArchiveStatus::Ok) return 0;
    SourceMember m;
    std::vector<unsigned char> buffer(0x20000);
    while (source->next(m) == ArchiveStatus::Ok) {
        uint32_t got = 0;
        if (m.is_file && m.size <= buffer.size()) source->read(buffer.data(), uint32_t(buffer.size()), &got);
    }
    return 0;
}
