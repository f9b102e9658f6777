// libFuzzer target: the libarchive path over arbitrary bytes. The first byte
// picks the format (ZIP, RAR, 7z, tar), the rest is the archive. Every
// member is read with the handler's bound (the size gate plus one byte),
// then the handler runs in list mode over the same file. The file and the
// error logs live in a temporary folder of the target's own.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "archives/libarchive_reader.h"
#include "config/sort_config.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/tune_buffer.h"
#include "actions/tune_action.h"
#include "archives/archive_kinds.h"
#include "platform/platform.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

namespace {

struct FuzzFormat {
    LaFormat format;
    const char* extension;
};
const FuzzFormat FuzzFormats[] = {
    {LaFormat::Zip, ".zip"}, {LaFormat::Rar, ".rar"}, {LaFormat::SevenZip, ".7z"}, {LaFormat::Tar, ".tar.gz"}};

}  // namespace

// Set up as the program's driver sets the process up: names converted in UTF-8.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    use_utf8_character_type();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const FuzzFormat& f = FuzzFormats[data[0] % 4];
    const std::string dir = fuzz_folder("lafuzz");
    start_folder = program_path(dir);
    Options = RunOptions();
    Options.quiet = 1;
    const std::string path = dir + "/input" + f.extension;
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return 0;
    fwrite(data + 1, 1, size - 1, out);
    fclose(out);

    LaArchive* a = nullptr;
    if (la_open(path.c_str(), f.format, &a) == ArchiveStatus::Ok) {
        LaMember m;
        // Exactly the bound, so any write past it is caught.
        std::vector<unsigned char> dest(MAX_IMAGE_SIZE + 1);
        while (la_next(a, &m) == ArchiveStatus::Ok) {
            uint32_t got = 0;
            la_read(a, dest.data(), static_cast<uint32_t>(dest.size()), &got);
            if (got > dest.size()) abort();
        }
    }
    la_close(a);

    Options.mode = Mode::List;
    static TuneBuffer buffer;  // one for the whole fuzzing run, as one for a walk
    if (!buffer.heap_block) buffer.ensure(0x1FFFF);
    TuneAction action(buffer);
    scan_archive(path.c_str(), *archive_name_of(f.extension), buffer, action);
    remove((dir + "/Tidy_ZIP.txt").c_str());
    remove((dir + "/Tidy_RAR.txt").c_str());
    return 0;
}
