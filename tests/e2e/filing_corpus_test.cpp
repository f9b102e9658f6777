// The real tune collection through rename, then listd: every known tune is
// filed under its catalogue name, the unknown ones stay, and both runs end
// with the same have-list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "catalogue/catalogue.h"
#include "e2e/filing_support.h"
#include "run/file_names.h"
#include "scan/identify.h"
#include "scan/tune_header.h"
#include "support/catalogue_choice.h"
#include "support/corpus.h"

using namespace filing;
namespace fs = std::filesystem;

namespace {

// One flat folder with every tune of the tree, named after its path:
// flat name -> path in the tree.
std::map<std::string, std::string> flat_folder(const std::string& c64music, TidyRun& run) {
    std::map<std::string, std::string> origin;
    for (auto& e : fs::recursive_directory_iterator(c64music)) {
        if (!e.is_regular_file() || !has_extension(".sid", e.path().filename().c_str())) continue;
        std::string flat = fs::relative(e.path(), c64music).string();
        for (char& ch : flat)
            if (ch == '/') ch = '_';
        while (origin.count(flat)) flat = "_" + flat;
        std::string dest = run.work_dir + "/" + flat;
        // A hard link is enough: the program only ever renames.
        if (link(e.path().c_str(), dest.c_str()) != 0) fs::copy_file(e.path(), dest);
        origin[flat] = e.path().string();
    }
    return origin;
}

}  // namespace

TEST(FilingCorpus, RenameFilesEveryKnownTuneAndListdAgrees) {
    SKIP_WITHOUT_CORPUS(c64music);
    use_release_catalogue_for_test(43);  // the corpus's own release, named by release43 in every run

    TidyRun run;
    std::map<std::string, std::string> origin = flat_folder(c64music, run);
    ASSERT_GT(origin.size(), 30000u);

    // What the program should make of each file.
    std::map<std::string, int> entry_of;  // flat name -> entry, -1 unknown or refused
    std::set<int> expected_held;
    int below_gate = 0;
    for (const auto& o : origin) {
        std::string bytes = read_file(o.second);
        int entry = -1;
        bool in_gate = bytes.size() >= MIN_IMAGE_SIZE && bytes.size() <= MAX_IMAGE_SIZE;
        if (!in_gate) below_gate += bytes.size() < MIN_IMAGE_SIZE;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        if (in_gate && has_tune_magic(b, static_cast<uint32_t>(bytes.size())) && tune_size_accepted(b, bytes.size()))
            entry = find_entry_by_crc_text(crc_text(tune_crc_of(bytes)).c_str());
        entry_of[o.first] = entry;
        if (entry >= 0) expected_held.insert(entry);
    }
    EXPECT_EQ(below_gate, 0);  // every real tune passes the size gate
    EXPECT_EQ(expected_held.size(), 30365u);

    auto before = run.fingerprints();
    RunResult r = run.run({"release43", "rename", "quiet"}, "", 1200);
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = run.fingerprints();
    expect_nothing_lost(before, after, "rename over the collection");

    // Known tunes are in PSIDRen under their names (a second copy of the
    // same tune in PSIDDupes); the rest stay where they were. Every file is
    // release 43's own: no version mark.
    std::map<std::string, std::set<std::string>> where;  // bytes -> paths after
    for (const auto& f : after) where[f.second].insert(f.first);
    int misplaced = 0;
    for (const auto& o : entry_of) {
        const std::set<std::string>& now = where[before[o.first]];
        bool ok = true;
        if (o.second < 0) {
            ok = now.count(o.first) != 0;
        } else {
            for (const auto& p : now)
                ok = ok && (p == "PSIDRen/" + target_of(o.second, {}) || p.rfind("PSIDDupes/", 0) == 0);
        }
        if (!ok && misplaced++ < 10) ADD_FAILURE() << o.first << " ended as " << *now.begin();
    }
    EXPECT_EQ(static_cast<int>(expected_held.size()),
              static_cast<int>(std::distance(fs::directory_iterator(run.work_dir + "/PSIDRen"), fs::directory_iterator())));

    std::string have = " You have " + std::to_string(expected_held.size()) + " of 30365 known Commodore 64 PSID Music "
                       "Images (0.999.4 BETA)\n\n";
    for (int e : expected_held) have += std::string(catalogue_name(e)) + "\n";
    EXPECT_EQ(run.read("PSIDHave.txt"), have);

    // Counting what is now held, sub-folders and all, says the same.
    std::string have_after_rename = run.read("PSIDHave.txt");
    r = run.run({"release43", "listd", "quiet"}, "", 1200);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run.read("PSIDHave.txt"), have_after_rename);
    expect_nothing_lost(before, run.fingerprints(), "listd after rename");
}

// The same folder against the default catalogue, HVSC 74: every file of
// HVSC 43 has a status (the counts the history gives), each older version
// is filed beside its tune's name under its version's mark, the withdrawn
// stay where they were, and nothing is lost.
TEST(FilingCorpus, RenameAgainstTheNewestReleaseFilesEveryVersionUnderItsMark) {
    SKIP_WITHOUT_CORPUS(c64music);
    TidyRun run;
    const std::map<std::string, std::string> origin = flat_folder(c64music, run);
    ASSERT_EQ(origin.size(), 30743u);
    const auto before = run.fingerprints();
    RunResult r = run.run({"rename", "quiet"}, "", 1200);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Summary: 30743 files looked at, 29671 tunes identified, 29670 filed, 1 duplicates, 0 unknown, "
                     "0 left in place, 0 errors, 13963 current, 10251 outdated headers, 5457 old rips, 1072 withdrawn\n");
    const auto after = run.fingerprints();
    expect_nothing_lost(before, after, "rename against HVSC 74");

    // PSIDRen: the 13,963 current files under their names, the 10,251
    // outdated headers and 5,456 of the old rips under their marks; the
    // one duplicate is an old rip of a tune whose other rip came first.
    const std::regex outdated(".* \\(HVSC [0-9]+\\)\\.sid"), rip(".* \\(HVSC [0-9]+ rip\\)\\.sid");
    long plain = 0, outdated_marks = 0, rip_marks = 0, dupes = 0, stayed = 0;
    for (const auto& f : after) {
        const std::string& p = f.first;
        if (p.rfind("PSIDRen/", 0) == 0) {
            const std::string name = p.substr(8);
            ASSERT_EQ(name.find('/'), std::string::npos) << p;
            if (std::regex_match(name, rip))
                rip_marks++;
            else if (std::regex_match(name, outdated))
                outdated_marks++;
            else
                plain++;
        } else if (p.rfind("PSIDDupes/", 0) == 0) {
            dupes++;
            EXPECT_TRUE(std::regex_match(p, rip)) << p;
        } else if (origin.count(p)) {
            stayed++;
        }
    }
    EXPECT_EQ(plain, 13963);
    EXPECT_EQ(outdated_marks, 10251);
    EXPECT_EQ(rip_marks, 5456);
    EXPECT_EQ(dupes, 1);
    EXPECT_EQ(stayed, 1072);  // the withdrawn tunes, where they were
}
