// Feeds arbitrary bytes to the TidyInfo.cfg loader and matches a few names
// against whatever rules it stored. The same bytes also go through the name
// field split of the audits as one name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "catalogue/catalogue.h"
#include "config/audits.h"
#include "config/sort_config.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"

// The folder of the file, in memory where the system offers one. It exists
// only while one input is handled, so nothing stays behind however the
// fuzzer ends.
static std::string config_folder() {
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    if (!(tmp && *tmp) && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    return base + "/sort-config-fuzz-" + std::to_string(getpid());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string native = config_folder();
    static const std::string folder = program_path(native) + PathSeparator;
    make_folder(folder);
    FILE* f = open_file(folder + "TidyInfo.cfg", "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Options.quiet = 1;
    program_folder = folder;
    reset_sort_config();
    load_sort_config();
    remove((native + "/TidyInfo.cfg").c_str());
    rmdir(native.c_str());
    for (int i = 0; i < CatalogueSize && i < 8; i++) match_sort_rule(i);
    match_sort_rule_name("");
    match_sort_rule_name("Title (Composer (Handle)) (1987 Publisher)");

    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));
    split_name_fields(name);
    check_neighbours(name, "Title (Composer (Handle)) (1987 Publisher)");
    check_neighbours("Title [a] (x)", name);
    return 0;
}
