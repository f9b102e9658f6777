// libFuzzer target: a gzip file of arbitrary bytes through scan_archive in
// list mode, quiet. The file and the logs live in a temporary folder of the
// target's own; the current folder is left alone for libFuzzer's artifacts.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "actions/tune_action.h"
#include "archives/archive_kinds.h"
#include "fuzz_folder.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/tune_buffer.h"
#include "scan/archive_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_folder("gzfuzz");
    start_folder = program_path(dir);
    Options = RunOptions();
    Options.quiet = 1;
    Options.mode = Mode::List;
    const std::string path = dir + "/input.gz";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    static TuneBuffer buffer;  // one for the whole fuzzing run, as one for a walk
    if (!buffer.heap_block) buffer.ensure(0x1FFFF);
    TuneAction action(buffer);
    scan_archive(path.c_str(), *archive_name_of(path.c_str()), buffer, action);
    return 0;
}
