// libFuzzer target: the ZIP reader over arbitrary bytes, then the ZIP
// handler in list mode over the same file. Members larger than 1 MiB are
// listed but not read. The file and the error log (emptied after each
// input) live in a temporary folder of the target's own; the current folder
// is left alone for libFuzzer's artifacts.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "archives/zip_reader.h"
#include "config/sort_config.h"
#include "actions/tune_action.h"
#include "archives/archive_kinds.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/tune_buffer.h"
#include "scan/archive_members.h"

namespace {

constexpr uint32_t LARGEST_READ = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_folder("zipfuzz");
    start_folder = program_path(dir);
    Options = RunOptions();
    Options.quiet = 1;
    const std::string path = dir + "/input.zip";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    ZipArchive* a = nullptr;
    if (zip_open(path.c_str(), &a) == ArchiveStatus::Ok) {
        ZipEntry* e = nullptr;
        while (zip_next(a, &e) == ArchiveStatus::Ok) {
            if (e->uncompressed_size > LARGEST_READ) continue;
            // Exactly the declared size, so any write past it is caught.
            std::vector<unsigned char> dest(e->uncompressed_size ? e->uncompressed_size : 1);
            zip_read(a, e, dest.data());
        }
    }
    zip_close(a);

    // The handler, as the walk calls it in list mode.
    Options.mode = Mode::List;
    static TuneBuffer buffer;  // one for the whole fuzzing run, as one for a walk
    if (!buffer.heap_block) buffer.ensure(0x1FFFF);
    TuneAction action(buffer);
    scan_archive(path.c_str(), *archive_name_of(path.c_str()), buffer, action);

    remove((dir + "/Tidy_ZIP.txt").c_str());
    return 0;
}
