// libFuzzer target: a gzip file of arbitrary bytes through scan_gz_file in
// list mode, quiet, in a temporary folder of its own.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "driver/run_options.h"
#include "platform/platform.h"
#include "scan/archive_members.h"

namespace {

std::string& folder() {
    static std::string dir = [] {
        char pattern[] = "/tmp/tidy-gzfuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = folder();
    start_folder = program_path(dir);
    set_current_folder(start_folder);
    Options = RunOptions();
    Options.quiet = 1;
    Options.mode_list = 1;
    Options.mode_rename = 1;
    FILE* f = fopen((dir + "/input.gz").c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (!ImageBuffer.heap_block) ensure_image_buffer(0x1FFFF);
    scan_gz_file("input.gz");
    return 0;
}
