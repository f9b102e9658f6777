// Helpers of the end-to-end filing tests: trees of forged tunes, the
// "nothing is ever lost" check, and a way to run the program that can stop
// it part way (SIGKILL) or run it as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/state_file.h"
#include "naming/target_name.h"
#include "run/run_options.h"
#include "support/forge.h"
#include "support/harness.h"

namespace filing {

// A tune file of catalogue entry `entry` (or of an unknown CRC when entry
// is negative: unknown_crc(-entry)), its bytes unique through `id`.
inline std::string tune(int entry, int id, size_t size = 300) {
    TuneSpec spec;
    spec.crc = entry >= 0 ? catalogue_crc(entry) : unknown_crc(static_cast<uint32_t>(-entry));
    spec.size = size;
    spec.title = "file " + std::to_string(id);
    spec.seed = static_cast<uint32_t>(id) + 1;
    return forge_tune(spec);
}

// Bytes that are no tune at all, unique through id.
inline std::string not_a_tune(int id) { return "plain text " + std::to_string(id) + std::string(300, '.'); }

// The target file name of an entry under the options given to the program.
inline std::string target_of(int entry, const std::vector<std::string>& words, const std::string& ext = ".sid") {
    RunOptions saved = Options;
    Options = RunOptions();
    for (const auto& w : words) {
        if (w == "force63") Options.force63 = 1, Options.forcexbox = 0;
        if (w == "forcexbox") Options.forcexbox = 1, Options.force63 = 0;
        if (w == "nosep") Options.replace_spaces = Options.nosep = 1;
        if (w.size() == 4 && w.compare(0, 3, "sep") == 0) Options.replace_spaces = 1, Options.separator = w[3];
    }
    std::string stem = catalogue_name(entry);
    build_target_name(stem);
    Options = saved;
    return stem + ext;
}

// The program's own output files in the start folder.
inline bool is_output_file(const std::string& rel) {
    static const std::set<std::string> names = {"PSIDHave.txt", "PSIDMiss.txt", "PSIDOld.txt", "PSIDDupesG.txt", "PSIDDupesL.txt",
                                                "PSIDLog.txt",  "PSIDScan.txt", "PSIDMsgs.txt",   "Tidy_ZIP.txt",
                                                "Tidy_RAR.txt", "PSIDJournal.tsv", "PSIDJournal.txt"};
    return names.count(rel) != 0;
}

// Every file that existed before exists exactly once afterwards, under its
// old or a new name, with its bytes unchanged; nothing else appeared but
// the program's own lists. Files with the same bytes are counted together.
inline void expect_nothing_lost(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after, const std::string& what) {
    std::map<std::string, std::pair<int, std::string>> want;  // bytes -> count before, one path
    for (const auto& f : before) {
        auto& w = want[f.second];
        w.first++;
        w.second = f.first;
    }
    std::map<std::string, int> seen;
    for (const auto& f : after) {
        if (want.count(f.second))
            seen[f.second]++;
        else
            EXPECT_TRUE(is_output_file(f.first)) << what << ": unexpected file " << f.first;
    }
    int reported = 0;
    for (const auto& w : want) {
        int now = seen.count(w.first) ? seen[w.first] : 0;
        if (now != w.second.first && reported++ < 5)
            ADD_FAILURE() << what << ": " << w.second.second << " was there " << w.second.first << " time(s), now "
                          << now;
    }
}

// Files of the map whose path holds the text.
inline int count_paths(const std::map<std::string, std::string>& files, const std::string& text) {
    int n = 0;
    for (const auto& f : files)
        if (f.first.find(text) != std::string::npos) n++;
    return n;
}

// Catalogue name of entry i.
inline std::string n(int i) { return catalogue_name(i); }
// Four bytes, most significant first, as the state file stores a CRC.
inline std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}
// A state file of these CRCs as the program writes it (with its checksum).
inline std::string db_file(const std::vector<uint32_t>& crcs) { return state_bytes(crcs); }
// The state file's 8-byte header, as the older form without a checksum
// begins (still read; the journal of tunes keeps this form).
inline const std::string DB_HEADER = std::string("TIDY") + std::string("\0\0\0\x1d", 4);
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where a run keeps its records: beside a portable copy, or, installed
// (staged by the installed configuration that lies beside an installed
// program), in the per-user folder.
inline std::string records_folder(TidyRun& run, bool installed) {
    if (!installed) return run.prog_dir;
    write_file(run.root + "/etc/TidyPSID/TidyInfo.cfg", "[PSID]\nEXT=.sid\n");
    std::filesystem::create_directories(run.state_dir());
    return run.state_dir();
}

// The runs of these tests: TidyRun::run with the extras of RunSetup.
using SpawnOptions = RunSetup;

inline RunResult spawn_tidy(TidyRun& run, const std::vector<std::string>& args, const SpawnOptions& opt = {}) {
    SpawnOptions setup = opt;
    setup.timeout_s = 300;
    return run.run(args, setup);
}

}  // namespace filing
