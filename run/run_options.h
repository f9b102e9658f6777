// Process-wide switches read from the command line.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_mode.h"

struct RunOptions {
    Mode mode = Mode::None;
    // Two words given that cannot be used together, as typed, in the order
    // given; empty when there are none.
    std::string conflict_first, conflict_second;
    // The folder named on the command line, as given (empty: the folder the
    // program was started in); listed_by_default when no mode word came
    // with it and the run lists it.
    std::string start_word;
    int32_t listed_by_default = 0;
    int32_t help = 0;          // --help or -h: the usage text on standard output
    int32_t version_line = 0;  // --version or -V: the version alone, on one line
    int32_t list_dirs = 0;
    int32_t scan_dirs = 0;
    int32_t scan_new = 0;
    int32_t audit1 = 0, audit2 = 0, audit3 = 0, audit4 = 0, audit5 = 0, audit_plus = 0;
    int32_t dirs = 0;
    int32_t deep = 0;
    int32_t quiet = 0;
    int32_t logmsgs = 0;
    int32_t oldformat = 0;
    int32_t nodb = 0;
    int32_t changes = 0;
    int32_t changes_all = 1;
    int32_t changes_reverse = 0;
    char separator = ' ';
    int32_t replace_spaces = 0;
    int32_t nosep = 0;
    int32_t force63 = 0;
    int32_t forcexbox = 0;
    int32_t export_raw = 0;
    int32_t preview = 0;  // show the moves of a filing run, change nothing
    int32_t report = 0;   // write the run's report, PSIDReport.tsv and PSIDReport.jsonl
    int32_t unpack = 0;         // take the tunes out of archives holding several, each filed as a plain tune
    int32_t unpack_single = 0;  // and out of archives holding one (unpackall)
    int32_t builtin_catalogue = 0;   // this run uses the built-in catalogue, not the catalogue file
    int32_t release = 0;             // releaseNN: the catalogue of that release of the history (0: none asked)
    char section_tag[128] = "[PSID]";
};

extern RunOptions Options;

// Longest section tag kept (the buffer holds this many characters + NUL).
constexpr int SECTION_TAG_MAX = 127;
