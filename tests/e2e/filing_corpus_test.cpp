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

TEST(FilingCorpus, RenameFilesEveryKnownTuneAndListdAgrees) {
    SKIP_WITHOUT_CORPUS(c64music);
    use_release_catalogue_for_test(43);  // the corpus's own release, named by release43 in every run

    // One flat folder with every tune of the tree, named after its path.
    TidyRun run;
    std::map<std::string, std::string> origin;  // flat name -> path in the tree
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

    // Known tunes are in PSIDRen under their names, an older version of a
    // tune than the newest release's under its name and the mark of its
    // version (a second copy of the same version in PSIDDupes); the rest
    // stay where they were.
    std::map<std::string, std::set<std::string>> where;  // bytes -> paths after
    for (const auto& f : after) where[f.second].insert(f.first);
    const std::regex marked(" \\(HVSC [0-9]+( rip)?\\)");
    int misplaced = 0;
    long versions = 0;
    for (const auto& o : entry_of) {
        const std::set<std::string>& now = where[before[o.first]];
        bool ok = true;
        if (o.second < 0) {
            ok = now.count(o.first) != 0;
        } else {
            const std::string stem = "PSIDRen/" + target_of(o.second, {}, "");
            for (const auto& p : now) {
                const bool as_version = p.size() > stem.size() + 4 && p.compare(0, stem.size(), stem) == 0 &&
                                        std::regex_match(p.substr(stem.size(), p.size() - stem.size() - 4), marked);
                versions += as_version;
                ok = ok && (p == stem + ".sid" || as_version || p.rfind("PSIDDupes/", 0) == 0);
            }
        }
        if (!ok && misplaced++ < 10) ADD_FAILURE() << o.first << " ended as " << *now.begin();
    }
    // HVSC 43 against the history's newest release: most of its files
    // outside DEMOS/UNKNOWN are outdated headers or old rips, filed beside
    // the tunes' names, never in their place.
    EXPECT_GT(versions, 15000);
    EXPECT_GE(static_cast<long>(std::distance(fs::directory_iterator(run.work_dir + "/PSIDRen"), fs::directory_iterator())),
              static_cast<long>(expected_held.size()));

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
