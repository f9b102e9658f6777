// The catalogue file through the real program: built by makecat from every
// tune of a tree, used by every later run, passed over once with builtin,
// refused (with the built-in catalogue used instead) when damaged, and
// never lost to a build over the wrong folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/catalogue_choice.h"

#include "e2e/filing_support.h"
#include "scan/identify.h"
#include "support/corpus.h"

using namespace filing;

namespace {

// A run in the folder "tree" of the work folder, killed after timeout_s.
RunSetup tree_setup(double timeout_s) {
    RunSetup setup;
    setup.timeout_s = timeout_s;
    setup.cwd = "tree";
    return setup;
}

// A tune with its own header texts, of any CRC.
std::string named_tune(uint32_t crc, const std::string& title, const std::string& author, int id) {
    TuneSpec spec;
    spec.crc = crc;
    spec.size = 300;
    spec.title = title;
    spec.author = author;
    spec.released = "2030 Group";
    spec.seed = static_cast<uint32_t>(id);
    return forge_tune(spec);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

const uint32_t NewCrc1 = unknown_crc(1), NewCrc2 = unknown_crc(2);

// A small "release": two tunes the built-in catalogue does not know, one it
// knows (entry 0) under another name, a second copy, a tune where HVSC keeps
// its unidentified ones and a file that is no tune.
void write_release(TidyRun& run) {
    run.write("tree/MUSICIANS/A/one.sid", named_tune(NewCrc1, "New One", "Composer A", 1));
    run.write("tree/MUSICIANS/B/two.sid", named_tune(NewCrc2, "New Two", "Composer B", 2));
    run.write("tree/MUSICIANS/B/two_copy.sid", named_tune(NewCrc2, "Copy", "Composer B", 3));
    run.write("tree/GAMES/classic.sid", named_tune(catalogue_crc(0), "Classic", "Composer C", 4));
    run.write("tree/DEMOS/UNKNOWN/x.sid", named_tune(unknown_crc(3), "Unidentified", "Nobody", 5));
    run.write("tree/DOCUMENTS/readme.txt", "not a tune\n");
}

const char* const Names[] = {"Classic (Composer C) (2030 Group)", "New One (Composer A) (2030 Group)",
                             "New Two (Composer B) (2030 Group)", "Unidentified (Nobody) (2030 Group)"};

TEST(CatalogueFileRun, BuiltFromATreeThenScanListAndRenameUseIt) {
    TidyRun run;
    write_release(run);
    RunResult built = run.run({"makecat"}, "", 120, "tree");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // Paths in the system's form; the file in its line ends ("\r\n" on Windows).
    for (const std::string& said :
         {"left out (no PSID/RSID magic): " + run.shown("DOCUMENTS/readme.txt"),
          "skipped (same CRC " + crc_text(NewCrc2) + " as " + run.shown("MUSICIANS/B/two.sid") + "): " +
              run.shown("MUSICIANS/B/two_copy.sid"),
          std::string("5 PSID/RSID files: 0 excluded by prefix, 0 skipped, 1 with a CRC seen before"),
          std::string("4 entries written"), "Wrote " + run.shown(run.prog_dir + "/TidyPSID.cat")})
        EXPECT_TRUE(has(built.out, said)) << said << "\n" << built.out;
    const std::string raw = read_file(run.prog_dir + "/TidyPSID.cat");
    size_t line_ends = 0, crlf = 0;
    for (size_t i = 0; i < raw.size(); i++)
        if (raw[i] == '\n') line_ends++, crlf += i > 0 && raw[i - 1] == '\r';
    EXPECT_EQ(line_ends, 5u);
    EXPECT_EQ(crlf, run.windows ? line_ends : 0u) << raw;
    std::string cat = run.read_prog("TidyPSID.cat");
    EXPECT_EQ(cat.rfind("TidyPSID catalogue 1, 4 entries, built ", 0), 0u) << cat;
    EXPECT_TRUE(has(first_line(cat), " from " + run.shown(run.work_dir + "/tree"))) << first_line(cat);
    EXPECT_EQ(cat.substr(cat.find('\n') + 1), crc_text(catalogue_crc(0)) + " " + Names[0] + "\n" +
                                                  crc_text(NewCrc1) + " " + Names[1] + "\n" + crc_text(NewCrc2) +
                                                  " " + Names[2] + "\n" + crc_text(unknown_crc(3)) + " " + Names[3] +
                                                  "\n");
    EXPECT_TRUE(run.files().count("tree/DOCUMENTS/readme.txt"));  // the tree is only read
    EXPECT_EQ(run.files().size(), 6u);

    run.write("in/track01.sid", named_tune(NewCrc1, "whatever", "x", 11));
    run.write("in/TRACK02.SID", named_tune(catalogue_crc(0), "whatever", "x", 12));
    run.write("in/other.sid", tune(1, 13));  // known to the built-in catalogue only

    RunResult scan = run.run({"scand"}, "", 120, "in");
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::string catalogue_line = "Catalogue: " + run.shown(run.prog_dir + "/TidyPSID.cat") + ", 4 entries, built ";
    EXPECT_TRUE(has(scan.out, "\nStats: 4 entries, 0 redumps, 0 hacks/trainers, 0 bad/overdumps\n" + catalogue_line))
        << scan.out;

    RunResult list = run.run({"list"}, "", 120, "in");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(run.read("in/PSIDHave.txt"), std::string(" You have 2 of 4 known Commodore 64 PSID Music Images "
                                                       "(0.999.4 BETA)\n\n") +
                                               Names[0] + "\n" + Names[1] + "\n");
    EXPECT_TRUE(has(run.read("in/PSIDMiss.txt"), "You are missing 2 of 4 known"));

    RunResult renamed = run.run({"rename"}, "", 120, "in");
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    auto files = run.files();
    EXPECT_TRUE(files.count(std::string("in/PSIDRen/") + Names[1] + ".sid"));
    EXPECT_TRUE(files.count(std::string("in/PSIDRen/") + Names[0] + ".sid"));
    EXPECT_TRUE(files.count("in/other.sid"));  // unknown to the catalogue in use
}

TEST(CatalogueFileRun, SwitchingCataloguesForgetsNoTune) {
    TidyRun run;
    write_release(run);
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    const std::string cat = run.read_prog("TidyPSID.cat");

    // Filed under the catalogue file: a tune the built-in one does not know.
    run.write("a/new.sid", named_tune(NewCrc1, "x", "y", 21));
    ASSERT_EQ(run.run({"rename"}, "", 120, "a").status, 0);
    EXPECT_EQ(run.read_prog("TidyPSID.db"), db_file({NewCrc1}));

    // Filed under the built-in catalogue: the other's tune is kept.
    run.write("b/old.sid", tune(1, 22));
    RunResult builtin = run.run({"builtin", "rename"}, "", 120, "b");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    EXPECT_TRUE(has(builtin.out, "Using the built-in catalogue, not " + run.shown(run.prog_dir + "/TidyPSID.cat") + "\n"));
    EXPECT_TRUE(has(builtin.out, "Catalogue: built in, " + std::to_string(BUILTIN_CATALOGUE_SIZE) +
                                     " entries, HVSC release 74\n"));
    EXPECT_EQ(run.read_prog("TidyPSID.db"), db_file({catalogue_crc(1), NewCrc1}));
    EXPECT_EQ(run.read_prog("TidyPSID.cat"), cat);

    // Back on the file: the first tune is held still, the second is kept.
    RunResult back = run.run({"list"}, "", 120, "a");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(run.read("a/PSIDHave.txt"),
              std::string(" You have 1 of 4 known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n") + Names[1] +
                  "\n");
    EXPECT_EQ(run.read_prog("TidyPSID.db"), db_file({NewCrc1, catalogue_crc(1)}));

    // And once more on the built-in one: the second tune is held again.
    ASSERT_EQ(run.run({"builtin", "list"}, "", 120, "b").status, 0);
    EXPECT_TRUE(has(run.read("b/PSIDHave.txt"), " You have 1 of " + std::to_string(BUILTIN_CATALOGUE_SIZE)));
    EXPECT_TRUE(has(run.read("b/PSIDHave.txt"), "\n" + n(1) + "\n"));
}

// Damaged files: the run says what and where, uses the built-in catalogue,
// and its lists and state are those of a run without the file.
TEST(CatalogueFileRun, DamagedFileIsPassedOverAndNothingDependsOnIt) {
    const std::string h = "TidyPSID catalogue 1, 2 entries, built 2030-01-01 10:00 from /c64\n";
    const std::string e1 = crc_text(catalogue_crc(0)) + " First Name (A) (1990 B)\n";
    const std::string e2 = crc_text(catalogue_crc(1)) + " Second Name (A) (1990 B)\n";
    struct Case {
        std::string text;
        std::string said;
    } cases[] = {
        {h + e1 + e2.substr(0, 20), "line 3: cut short: the last line has no line end"},
        {h + e1, "line 2: cut short: 1 entries where the header states 2"},
        {h + e1 + e2 + e2, "line 4: more entries than the 2 the header states"},
        {h + e1 + "0000000G " + e2.substr(9), "line 3: bad CRC text \"0000000G\""},
        {h + e1 + crc_text(catalogue_crc(1)) + " Second: Name\n", "line 3: name \"Second: Name\": character no"},
        {h + e1 + crc_text(catalogue_crc(0)) + " Other (A) (1990 B)\n", "line 3: CRC " + crc_text(catalogue_crc(0)) +
                                                                          " also on line 2"},
        {h + e1 + crc_text(catalogue_crc(1)) + " FIRST NAME (A) (1990 B)\n", "line 3: name \"FIRST NAME (A) (1990 B)\" also"},
        {h + e1 + std::string(100000, 'x') + "\n" + e2, "line 3: line longer than 115 characters"},
        {std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(500, '\xff'), "line 1: not a catalogue header"},
    };
    TidyRun reference;
    reference.write("t0.sid", tune(0, 1));
    reference.write("t1.sid", tune(1, 2));
    reference.write_prog("TidyPSID.db", DB_HEADER + be32(catalogue_crc(2)));
    ASSERT_EQ(reference.run({"list"}).status, 0);

    for (const Case& c : cases) {
        TidyRun run;
        run.write("t0.sid", tune(0, 1));
        run.write("t1.sid", tune(1, 2));
        run.write_prog("TidyPSID.db", DB_HEADER + be32(catalogue_crc(2)));
        run.write_prog("TidyPSID.cat", c.text);
        RunResult r = run.run({"list", "quiet"});
        const std::string cat = run.shown(run.prog_dir + "/TidyPSID.cat");
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(has(r.err, "Catalogue file " + cat + " not used: " + c.said)) << r.err;
        EXPECT_TRUE(has(r.err, "It is damaged: kept as " + cat + ".damaged-1; run makecat to build it again\n"
                               "Using the built-in catalogue\n")) << c.said << r.err;
        for (const char* list : {"PSIDHave.txt", "PSIDMiss.txt"})
            EXPECT_EQ(run.read(list), reference.read(list)) << list << ", " << c.said;
        EXPECT_EQ(run.read_prog("TidyPSID.db"), reference.read_prog("TidyPSID.db")) << c.said;
        EXPECT_EQ(run.read_prog("TidyPSID.cat.damaged-1"), c.text);  // kept as it was
        // Every later run says where the catalogue went, until one is built.
        RunResult again = run.run({"scan"});
        EXPECT_EQ(again.status, 1) << c.said;
        EXPECT_TRUE(has(again.err, cat + " is missing: the damaged one is kept as " + cat + ".damaged-1")) << again.err;
        EXPECT_TRUE(has(again.out, "Catalogue: built in, ")) << c.said;
    }
}

// Names that Windows takes for devices (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension) are never made by the Windows program: a catalogue
// name or a sort folder that would give one gets "_" after its device word.
// Names that only begin like one, and the Linux program, keep them as they
// are.
TEST(CatalogueFileRun, DeviceNamesAreNeverMadeOnWindows) {
    const char* const names[] = {"CON", "lpt1", "Aux.Tune (A)", "Conan (A) (1990 B)"};
    std::string cat = "TidyPSID catalogue 1, 4 entries, built 2030-01-01 10:00 from /c64\n";
    for (int i = 0; i < 4; i++) cat += crc_text(unknown_crc(40 + i)) + " " + names[i] + "\n";
    for (bool dirs : {false, true}) {
        SCOPED_TRACE(dirs ? "dirs" : "rename");
        TidyRun run;
        run.write_prog("TidyPSID.cat", cat);
        run.write_prog("TidyInfo.cfg", "[PSID]\n*:Nul/com9\n");
        for (int i = 0; i < 4; i++) run.write("t" + std::to_string(i) + ".sid", named_tune(unknown_crc(40 + i), "t", "a", i));
        RunResult r = dirs ? run.run({"rename", "dirs"}) : run.run({"rename"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string folder = std::string("PSIDRen/") + (!dirs ? "" : run.windows ? "Nul_/com9_/" : "Nul/com9/");
        const std::vector<std::string> want =
            run.windows ? std::vector<std::string>{"CON_.sid", "lpt1_.sid", "Aux_.Tune (A).sid", "Conan (A) (1990 B).sid"}
                        : std::vector<std::string>{"CON.sid", "lpt1.sid", "Aux.Tune (A).sid", "Conan (A) (1990 B).sid"};
        auto files = run.files();
        for (const std::string& name : want) EXPECT_TRUE(files.count(folder + name)) << folder + name;
        size_t filed = 0;
        for (const auto& f : files) filed += f.first.rfind("PSIDRen/", 0) == 0;
        EXPECT_EQ(filed, 4u);
    }
}

TEST(CatalogueFileRun, BuildOverNothingWritesNothing) {
    TidyRun run;
    run.write("tree/readme.txt", "no tunes here\n");
    RunResult r = run.run({"makecat"}, "", 120, "tree");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "No tunes found: " + run.shown(run.prog_dir + "/TidyPSID.cat") + " was not written\n")) << r.err;
    EXPECT_FALSE(run.prog_exists("TidyPSID.cat"));
    EXPECT_FALSE(run.prog_exists("TidyPSID.cat.new"));
}

// The "You are missing" line of a run's missing list.
std::string missing_line(TidyRun& run, const std::string& folder) {
    return first_line(run.read(folder + "/PSIDMiss.txt"));
}

std::string missing_of(size_t entries) {
    return " You are missing 0 of " + std::to_string(entries) + " known Commodore 64 PSID Music Images (0.999.4 BETA)";
}

// Every tune of the tree goes into the catalogue, and a list over the whole
// tree finds every entry, with the built-in catalogue too.
TEST(CatalogueFileRun, BuiltFromTheWholeCorpusEveryEntryIsFound) {
    if (windows_program()) GTEST_SKIP() << "30,000 tunes through wine: the build and the lists are the same code";
    SKIP_WITHOUT_CORPUS(dir);
    TidyRun run;
    // Hard links where the file system allows: the runs only read the tunes.
    std::string tree = run.work_dir + "/C64Music";
    std::string cmd = "cp -al '" + dir + "' '" + tree + "' 2>/dev/null || cp -r '" + dir + "' '" + tree + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::set<uint32_t> distinct;
    for (const auto& item : std::filesystem::recursive_directory_iterator(tree)) {
        if (!item.is_regular_file()) continue;
        std::string bytes = read_file(item.path().string());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        if (has_tune_magic(b, static_cast<uint32_t>(bytes.size())) && tune_size_accepted(b, bytes.size()))
            distinct.insert(tune_crc_of(bytes));
    }
    use_release_catalogue_for_test(43);  // the catalogue of the corpus's own release
    ASSERT_GT(distinct.size(), static_cast<size_t>(CatalogueSize));

    RunResult built = run.run({"makecat"}, "", 600, "C64Music");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_FALSE(has(built.out, "Unrecognized image size")) << built.out;
    std::string cat = run.read_prog("TidyPSID.cat");
    EXPECT_EQ(cat.rfind("TidyPSID catalogue 1, " + std::to_string(distinct.size()) + " entries, HVSC release 43, built ", 0), 0u)
        << first_line(cat);
    std::set<uint32_t> in_file;
    for (const std::string& line : split_lines(cat.substr(cat.find('\n') + 1)))
        in_file.insert(static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
    EXPECT_TRUE(in_file == distinct);
    for (int i = 0; i < CatalogueSize; i++) ASSERT_TRUE(in_file.count(catalogue_crc(i))) << i;

    RunResult listed = run.run({"listd"}, "", 600, "C64Music");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "entries, HVSC release 43, built ")) << listed.out.substr(0, 2000);
    // Built over a release the history holds, the file is that release for
    // the tunes' statuses: every file of the tree is the release's own.
    EXPECT_TRUE(has(listed.out, ", 30743 current, 0 outdated headers, 0 old rips, 0 withdrawn\n"))
        << listed.out.substr(listed.out.size() > 400 ? listed.out.size() - 400 : 0);
    EXPECT_EQ(missing_line(run, "C64Music"), missing_of(distinct.size()));

    RunResult builtin = run.run({"release43", "listd"}, "", 600, "C64Music");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    EXPECT_EQ(missing_line(run, "C64Music"), missing_of(static_cast<size_t>(CatalogueSize)));
    use_catalogue(nullptr);
}

// Tunes of the smallest sizes a header allows are built into the catalogue
// and found by a list; a file identification refuses is passed over by both,
// named by its path from the start folder.
TEST(CatalogueFileRun, TunesOfTheSmallestSizesAreBuiltAndFound) {
    TidyRun run;
    struct Small {
        const char* path;
        const char* magic;
        uint8_t offset;
        uint16_t load;
        size_t size;
    } smallest[] = {
        {"tree/a/v1_own_load.sid", "PSID", 0x76, 0x1000, 119}, {"tree/a/v1.sid", "PSID", 0x76, 0, 121},
        {"tree/b/v2_own_load.sid", "PSID", 0x7C, 0x0801, 125}, {"tree/b/v2.sid", "PSID", 0x7C, 0, 127},
        {"tree/rsid.sid", "RSID", 0x7C, 0, 127},
    };
    int id = 0;
    for (const Small& t : smallest) {
        TuneSpec spec;
        spec.magic = t.magic;
        spec.offset_byte = t.offset;
        spec.crc = unknown_crc(400 + id);  // the bytes the CRC covers differ
        spec.title = "Small " + std::to_string(id++);
        run.write(t.path, small_tune(spec, t.load, t.size));
    }
    TuneSpec cut;
    cut.title = "Cut";
    run.write("tree/b/cut.sid", small_tune(cut, 0, 126));  // one byte short of its smallest size

    RunResult built = run.run({"makecat"}, "", 120, "tree");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_TRUE(has(built.out, "\nUnrecognized image size in b/cut.sid\n")) << built.out;
    EXPECT_TRUE(has(built.out, "6 PSID/RSID files: 0 excluded by prefix, 1 skipped")) << built.out;
    EXPECT_EQ(first_line(run.read_prog("TidyPSID.cat")).rfind("TidyPSID catalogue 1, 5 entries, built ", 0), 0u);

    RunResult listed = run.run({"listd"}, "", 120, "tree");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(missing_line(run, "tree"), missing_of(5));
    EXPECT_TRUE(has(listed.err, "Unrecognized image size in " + run.shown("b/cut.sid") + "\n")) << listed.err;
}

// A build over the wrong folder: the catalogue it replaces is kept under a
// name of its own, the run says where and how to go back, and a much smaller
// catalogue is warned about. Going back as told gives the old one again.
TEST(CatalogueFileRun, AStrayBuildKeepsTheCatalogueItReplaces) {
    TidyRun run;
    for (int i = 0; i < 20; i++)
        run.write("tree/t" + std::to_string(i) + ".sid", named_tune(unknown_crc(100 + i), "Tune " + std::to_string(i), "C", i));
    run.write("small/a.sid", named_tune(unknown_crc(200), "Stray A", "C", 30));
    run.write("small/b.sid", named_tune(unknown_crc(201), "Stray B", "C", 31));
    // An unfinished file of a killed build: removed by the next run.
    run.write_prog("TidyPSID.cat.4321-0.new", "TidyPSID catalogue 1, 900 entries, bu");
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    EXPECT_FALSE(run.prog_exists("TidyPSID.cat.4321-0.new"));
    const std::string big = run.read_prog("TidyPSID.cat");
    const std::string cat = run.shown(run.prog_dir + "/TidyPSID.cat");

    // Twice: a second stray build must not cost the first catalogue either.
    std::vector<std::string> kept;
    for (int round = 0; round < 2; round++) {
        RunResult stray = run.run({"makecat"}, "", 120, "small");
        ASSERT_EQ(stray.status, 0) << stray.out << stray.err;
        EXPECT_TRUE(has(stray.out, "Wrote " + cat + ": 2 entries\n")) << stray.out;
        size_t at = stray.out.find(" is kept as ");
        ASSERT_NE(at, std::string::npos) << stray.out;
        std::string backup = stray.out.substr(at + 12, stray.out.find('\n', at) - at - 12);
        EXPECT_EQ(backup.rfind(cat + ".", 0), 0u) << backup;
        kept.push_back(backup.substr(backup.find_last_of("/\\") + 1));
        EXPECT_TRUE(run.prog_exists(kept.back())) << backup;
        EXPECT_TRUE(has(stray.out, "To go back to it, rename it to " + cat + " (in place of the new one)\n"));
        bool shrinks = round == 0;
        EXPECT_EQ(has(stray.err, "WARNING: the new catalogue holds 2 entries, the one it replaces held 20:\n"), shrinks)
            << stray.err;
        EXPECT_EQ(has(stray.out, "The catalogue it replaces (" + std::string(shrinks ? "20" : "2") + " entries)"), true);
    }
    ASSERT_NE(kept[0], kept[1]);
    EXPECT_EQ(run.read_prog(kept[0]), big);

    // The way back, as the run said.
    ASSERT_EQ(std::rename((run.prog_dir + "/" + kept[0]).c_str(), (run.prog_dir + "/TidyPSID.cat").c_str()), 0);
    RunResult back = run.run({"list"}, "", 120, "small");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(has(back.out, "Catalogue: " + cat + ", 20 entries, built ")) << back.out;
}

// The HVSC release the tree names goes into the header and the catalogue
// line; a damaged or missing release note leaves it out, with a word when
// the note is there but names none.
TEST(CatalogueFileRun, TheReleaseOfTheTreeIsNamed) {
    struct Case {
        const char* file;
        std::string text;
        const char* release;  // empty: none
        const char* said;     // empty: nothing
    } cases[] = {
        {"HVSC.txt", "    THE HIGH VOLTAGE SID COLLECTION\r\n\r\n              Release 74\r\n\r\n  Released: 1999\r\n", "74", ""},
        {"hv_sids.txt", "   T H E   H I G H   V O L T A G E\n\n                release 43\n", "43", ""},
        {"HVSC.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR release notes", 30) + std::string(200, '\xff'), "",
         "DOCUMENTS/HVSC.txt names no release: the catalogue names no HVSC release\n"},
        {"HVSC.txt", "Release 12a\nRelease\nReleased 1999\n", "", "DOCUMENTS/HVSC.txt names no release"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        TidyRun run;
        write_release(run);
        if (*c.file) run.write(std::string("tree/DOCUMENTS/") + c.file, c.text);
        RunResult built = run.run({"makecat"}, "", 120, "tree");
        ASSERT_EQ(built.status, 0) << c.file << built.out;
        std::string header = first_line(run.read_prog("TidyPSID.cat"));
        std::string named = *c.release ? std::string(", HVSC release ") + c.release : std::string();
        EXPECT_EQ(header.rfind("TidyPSID catalogue 1, 4 entries" + named + ", built ", 0), 0u) << header;
        if (*c.said) {
            EXPECT_TRUE(has(built.out, c.said)) << built.out;
        }
        EXPECT_EQ(has(built.out, "names no release"), *c.said != 0) << built.out;
        RunResult listed = run.run({"list"}, "", 120, "tree");
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(has(listed.out, "Catalogue: " + run.shown(run.prog_dir + "/TidyPSID.cat") + ", 4 entries" + named +
                                        ", built "))
            << listed.out;
    }
}

// makecat is a run like the others: it stops when another run holds the
// start folder or the state folder, and reads no more of a file than
// identification would (a sparse file of 2 GiB costs it nothing).
TEST(CatalogueFileRun, TakesTheRunLockAndReadsOnlyWhatIdentificationNeeds) {
    if (windows_program()) GTEST_SKIP() << "the Windows program's lock is a named mutex, and wine's memory is not the program's";
    TidyRun run;
    write_release(run);
    for (const char* name : {"tree/big.sid", "tree/big.bin"}) {
        std::string path = run.work_dir + "/" + name;
        write_file(path, has(name, ".sid") ? forge_tune(unknown_crc(300), 400) : not_a_tune(1));
        ASSERT_EQ(truncate(path.c_str(), 2LL << 30), 0);
    }
    for (const std::string& folder : {run.work_dir + "/tree", run.prog_dir}) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        RunResult r = run.run({"makecat"}, "", 120, "tree");
        close(fd);
        EXPECT_EQ(r.status, 1) << folder;
        EXPECT_TRUE(has(r.err, "Another TidyPSID run is working in " + folder + ", stopping\n")) << r.err;
        EXPECT_FALSE(run.prog_exists("TidyPSID.cat")) << folder;
    }

    RunResult empty_run;
    TidyRun empty;
    empty.mkdir("tree");
    RunSetup in_tree;
    in_tree.cwd = "tree";
    long baseline_kib = peak_kib_of_run(empty, {"makecat"}, in_tree, &empty_run);
    RunResult r;
    long peak_kib = peak_kib_of_run(run, {"makecat"}, in_tree, &r);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "\nUnrecognized image size in big.sid\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nleft out (no PSID/RSID magic): big.bin\n")) << r.out;
    EXPECT_TRUE(has(r.out, "4 entries written")) << r.out;
    ASSERT_GT(baseline_kib, 0);
    if (!program_sanitized()) {
        EXPECT_LT(peak_kib - baseline_kib, 8 * 1024);
    }
    std::printf("peak memory of makecat: %ld KiB (empty tree: %ld KiB)\n", peak_kib, baseline_kib);
}

// makecat killed at every system call of putting the new catalogue in
// place (the writes of the new file and of the old one's copy, their
// flushes to disk, the renames): the catalogue in use is always there,
// whole, the old one or the new one, and the next run uses it.
TEST(CatalogueFileRun, MakecatKilledAtEveryStepLeavesACatalogueInPlace) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to stop the program at a system call";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own system calls would move the kill points";
    auto prepare = [](TidyRun& run) {
        write_release(run);
        run.write("small/a.sid", named_tune(unknown_crc(200), "Stray A", "C", 30));
        ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    };
    const char* const calls[] = {"write", "fsync", "rename", "renameat2"};
    std::map<std::string, int> counts;
    std::string old_cat, new_cat;
    {
        TidyRun run;
        prepare(run);
        old_cat = run.read_prog("TidyPSID.cat");
        const std::string trace = run.root + "/trace";
        RunSetup traced;
        traced.timeout_s = 120;
        traced.cwd = "small";
        traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=write,fsync,rename,renameat2"};
        ASSERT_EQ(run.run({"makecat"}, traced).status, 0);
        new_cat = run.read_prog("TidyPSID.cat");
        for (const std::string& line : split_lines(read_file(trace)))
            for (const char* call : calls)
                if (line.find(std::string(" ") + call + "(") != std::string::npos ||
                    line.find(std::string(call) + "(") == line.find_first_not_of("0123456789 "))
                    counts[call]++;
        std::printf("makecat calls: %d write, %d fsync, %d rename\n", counts["write"], counts["fsync"], counts["rename"]);
        ASSERT_GE(counts["rename"], 2);
        ASSERT_GE(counts["fsync"], 2);
    }
    ASSERT_NE(old_cat, new_cat);
    ASSERT_EQ(split_lines(new_cat).size(), 2u) << new_cat;
    for (const char* call : calls) {
        for (int n = 1; n <= counts[call]; n++) {
            const std::string what = std::string("makecat killed at ") + call + " " + std::to_string(n);
            TidyRun run;
            prepare(run);
            const std::string before = run.read_prog("TidyPSID.cat");
            RunSetup kill;
            kill.timeout_s = 120;
            kill.cwd = "small";
            kill.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call,
                            "-e", std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)};
            run.run({"makecat"}, kill);
            // The old one, or the new one of the one tune of small/ whole.
            const std::string now = run.read_prog("TidyPSID.cat");
            EXPECT_TRUE(now == before || (split_lines(now).size() == 2 && now.rfind("TidyPSID catalogue 1, 1 entries", 0) == 0 &&
                                          now.back() == '\n'))
                << what << "\n" << now;
            RunResult next = run.run({"list"}, "", 120, "small");
            EXPECT_EQ(next.status, 0) << what << next.err;
            EXPECT_FALSE(has(next.out, "Catalogue: built in")) << what << next.out;
            // A backup there is the old catalogue whole.
            for (const auto& e : std::filesystem::directory_iterator(run.prog_dir)) {
                std::string name = e.path().filename().string();
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0) {
                    EXPECT_EQ(read_file(e.path().string()), before) << what << ": " << name;
                }
            }
        }
    }
}

// A catalogue missing beside what a stopped build left: said, with what to
// do, on standard error and in the exit status; the finished file is kept.
TEST(CatalogueFileRun, AMissingCatalogueBesideAStoppedBuildIsSaid) {
    TidyRun run;
    write_release(run);
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    const std::string cat = run.shown(run.prog_dir + "/TidyPSID.cat");
    const std::string whole = run.read_prog("TidyPSID.cat");
    std::filesystem::remove(run.prog_dir + "/TidyPSID.cat");
    run.write_prog("TidyPSID.cat.4321-1.new", whole);
    run.write_prog("TidyPSID.cat.4321-2.new", whole.substr(0, 100));
    RunResult r = run.run({"list", "quiet"}, "", 120, "tree");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, cat + " is missing: " + cat + ".4321-1.new, a whole catalogue of 4 entries, was left by a "
                                "makecat run that was stopped. Rename it to " + cat + " to use it"))
        << r.err;
    EXPECT_TRUE(has(r.err, cat + " is missing: " + cat + ".4321-2.new was left unfinished")) << r.err;
    EXPECT_TRUE(run.prog_exists("TidyPSID.cat.4321-1.new"));
    // makecat clears them away.
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    EXPECT_FALSE(run.prog_exists("TidyPSID.cat.4321-1.new"));
    EXPECT_EQ(run.run({"list"}, "", 120, "tree").status, 0);
}

// A portable copy whose folder became read-only keeps its state elsewhere,
// but its catalogue is still the one beside it.
TEST(CatalogueFileRun, AReadOnlyPortableCopyUsesTheCatalogueBesideIt) {
    if (windows_program()) GTEST_SKIP() << "needs an unprivileged user, which the Windows program under wine cannot be";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as an unprivileged user";
    TidyRun run;
    write_release(run);
    ASSERT_EQ(run.run({"makecat"}, "", 120, "tree").status, 0);
    const std::string cat = run.shown(run.prog_dir + "/TidyPSID.cat");
    chmod(run.root.c_str(), 0755);
    for (auto& e : std::filesystem::recursive_directory_iterator(run.work_dir))
        chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    chmod(run.work_dir.c_str(), 0777);
    ASSERT_EQ(chown(run.prog_dir.c_str(), 65534, 65534), 0);
    chmod(run.prog_dir.c_str(), 0555);
    RunSetup setup;
    setup.timeout_s = 120;
    setup.cwd = "tree";
    setup.as_nobody = true;
    RunResult r = run.run({"list"}, setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Catalogue: " + cat + ", 4 entries")) << r.out;
    chmod(run.prog_dir.c_str(), 0755);
}

// Makes a chain of `depth` folders "d" below folder, a tune at its bottom,
// folder by folder (the whole path is far longer than the system takes).
void make_deep_tree(const std::string& folder, int depth, const std::string& tune_bytes) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; i++) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    int file = openat(fd, "bottom.sid", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, tune_bytes.data(), tune_bytes.size()), static_cast<ssize_t>(tune_bytes.size()));
    close(file);
    close(fd);
}

// Removes such a chain from the bottom up.
void remove_deep_tree(const std::string& folder) {
    std::string here = std::filesystem::current_path().string();
    if (chdir(folder.c_str()) != 0) return;
    int depth = 0;
    while (chdir("d") == 0) depth++;
    unlink("bottom.sid");
    for (; depth > 0; depth--)
        if (chdir("..") != 0 || rmdir("d") != 0) break;
    if (chdir(here.c_str()) != 0) ADD_FAILURE() << "chdir back";
}

// makecat's memory grows with the depth of the tree, not its square.
TEST(CatalogueFileRun, ADeepTreeIsBuiltInMemoryLinearInItsDepth) {
    if (windows_program()) GTEST_SKIP() << "wine's memory is not the program's";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    long kib[2] = {0, 0};
    const int depths[2] = {100, 20000};
    for (int k = 0; k < 2; k++) {
        TidyRun run;
        run.mkdir("tree");
        make_deep_tree(run.work_dir + "/tree", depths[k], named_tune(NewCrc1, "Deep", "Composer", 1));
        RunResult r;
        kib[k] = peak_kib_of_run(run, {"makecat"}, tree_setup(300), &r);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "1 entries written")) << r.out.substr(0, 2000);
        remove_deep_tree(run.work_dir + "/tree");
    }
    ASSERT_GT(kib[0], 0);
    EXPECT_LT(kib[1] - kib[0], 16 * 1024);
    std::printf("peak memory of makecat: %ld KiB %d folders deep, %ld KiB %d deep\n", kib[1], depths[1], kib[0],
                depths[0]);
}

}  // namespace
