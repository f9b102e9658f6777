// libFuzzer target: the LHA reader over arbitrary bytes. Every member is
// read with the handler's bound (the size gate plus one byte), then the
// handler runs in list mode over the same file. The file and the error logs
// live in a temporary folder of the target's own.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "actions/tune_action.h"
#include "archives/archive_kinds.h"
#include "archives/archive_route.h"
#include "config/sort_config.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/tune_buffer.h"
#include "platform/platform.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

// Set up as the program's driver sets the process up: names converted in UTF-8.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    use_utf8_character_type();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_folder("lhafuzz");
    start_folder = program_path(dir);
    Options = RunOptions();
    Options.quiet = 1;
    const std::string path = dir + "/input.lzh";
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return 0;
    fwrite(data, 1, size, out);
    fclose(out);

    std::unique_ptr<MemberSource> source = route_archive(path.c_str(), ArchiveKind::Lha);
    if (source->open(path.c_str()) == ArchiveStatus::Ok) {
        // Exactly the bound, so any write past it is caught.
        std::vector<unsigned char> dest(MAX_IMAGE_SIZE + 1);
        SourceMember m;
        while (source->next(m) == ArchiveStatus::Ok) {
            uint32_t got = 0;
            source->read(dest.data(), static_cast<uint32_t>(dest.size()), &got);
            if (got > dest.size()) abort();
        }
    }
    source->close();

    Options.mode = Mode::List;
    static TuneBuffer buffer;  // one for the whole fuzzing run, as one for a walk
    if (!buffer.heap_block) buffer.ensure(0x1FFFF);
    TuneAction action(buffer);
    scan_archive(path.c_str(), *archive_name_of(path.c_str()), buffer, action);
    remove((dir + "/Tidy_ZIP.txt").c_str());
    remove((dir + "/Tidy_RAR.txt").c_str());
    return 0;
}
