// The catalogue file through the real program: built by makecat from a tree
// of tunes, used by every later run, passed over once with builtin, and
// refused (with the built-in catalogue used instead) when damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/filing_support.h"
#include "support/corpus.h"

using namespace filing;

namespace {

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
// knows (entry 0) under another name, a second copy, an excluded tune and a
// file that is no tune.
void write_release(TidyRun& run) {
    run.write("tree/MUSICIANS/A/one.sid", named_tune(NewCrc1, "New One", "Composer A", 1));
    run.write("tree/MUSICIANS/B/two.sid", named_tune(NewCrc2, "New Two", "Composer B", 2));
    run.write("tree/MUSICIANS/B/two_copy.sid", named_tune(NewCrc2, "Copy", "Composer B", 3));
    run.write("tree/GAMES/classic.sid", named_tune(catalogue_crc(0), "Classic", "Composer C", 4));
    run.write("tree/DEMOS/UNKNOWN/x.sid", named_tune(unknown_crc(3), "Excluded", "Nobody", 5));
    run.write("tree/DOCUMENTS/readme.txt", "not a tune\n");
}

const char* const Names[] = {"Classic (Composer C) (2030 Group)", "New One (Composer A) (2030 Group)",
                             "New Two (Composer B) (2030 Group)"};

TEST(CatalogueFileRun, BuiltFromATreeThenScanListAndRenameUseIt) {
    TidyRun run;
    write_release(run);
    RunResult built = run.run({"makecat"}, "", 120, "tree");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    for (const char* said : {"left out (no PSID/RSID magic): DOCUMENTS/readme.txt",
                             "skipped (same CRC ", "5 PSID/RSID files: 1 excluded by prefix, 0 skipped, 1 with a CRC seen before", "3 entries written",
                             "Wrote "})
        EXPECT_TRUE(has(built.out, said)) << said << "\n" << built.out;
    std::string cat = run.read_prog("TidyPSID.cat");
    EXPECT_EQ(cat.rfind("TidyPSID catalogue 1, 3 entries, built ", 0), 0u) << cat;
    EXPECT_TRUE(has(first_line(cat), " from " + run.shown(run.work_dir + "/tree"))) << first_line(cat);
    EXPECT_EQ(cat.substr(cat.find('\n') + 1), crc_text(catalogue_crc(0)) + " " + Names[0] + "\n" +
                                                  crc_text(NewCrc1) + " " + Names[1] + "\n" + crc_text(NewCrc2) +
                                                  " " + Names[2] + "\n");
    EXPECT_TRUE(run.files().count("tree/DOCUMENTS/readme.txt"));  // the tree is only read
    EXPECT_EQ(run.files().size(), 6u);

    run.write("in/track01.sid", named_tune(NewCrc1, "whatever", "x", 11));
    run.write("in/TRACK02.SID", named_tune(catalogue_crc(0), "whatever", "x", 12));
    run.write("in/other.sid", tune(1, 13));  // known to the built-in catalogue only

    RunResult scan = run.run({"scand"}, "", 120, "in");
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::string catalogue_line = "Catalogue: " + run.shown(run.prog_dir + "/TidyPSID.cat") + ", 3 entries, built ";
    EXPECT_TRUE(has(scan.out, "\nStats: 3 entries, 0 redumps, 0 hacks/trainers, 0 bad/overdumps\n" + catalogue_line))
        << scan.out;

    RunResult list = run.run({"list"}, "", 120, "in");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(run.read("in/PSIDHave.txt"), std::string(" You have 2 of 3 known Commodore 64 PSID Music Images "
                                                       "(0.999.4 BETA)\n\n") +
                                               Names[0] + "\n" + Names[1] + "\n");
    EXPECT_TRUE(has(run.read("in/PSIDMiss.txt"), "You are missing 1 of 3 known"));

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
    EXPECT_EQ(run.read_prog("TidyPSID.db"), DB_HEADER + be32(NewCrc1));

    // Filed under the built-in catalogue: the other's tune is kept.
    run.write("b/old.sid", tune(1, 22));
    RunResult builtin = run.run({"builtin", "rename"}, "", 120, "b");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    EXPECT_TRUE(has(builtin.out, "Using the built-in catalogue, not " + run.shown(run.prog_dir + "/TidyPSID.cat") + "\n"));
    EXPECT_TRUE(has(builtin.out, "Catalogue: built in, " + std::to_string(BUILTIN_CATALOGUE_SIZE) +
                                     " entries, HVSC release 43\n"));
    EXPECT_EQ(run.read_prog("TidyPSID.db"), DB_HEADER + be32(catalogue_crc(1)) + be32(NewCrc1));
    EXPECT_EQ(run.read_prog("TidyPSID.cat"), cat);

    // Back on the file: the first tune is held still, the second is kept.
    RunResult back = run.run({"list"}, "", 120, "a");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(run.read("a/PSIDHave.txt"),
              std::string(" You have 1 of 3 known Commodore 64 PSID Music Images (0.999.4 BETA)\n\n") + Names[1] +
                  "\n");
    EXPECT_EQ(run.read_prog("TidyPSID.db"), DB_HEADER + be32(NewCrc1) + be32(catalogue_crc(1)));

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
        RunResult r = run.run({"list"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "Catalogue file " + run.shown(run.prog_dir + "/TidyPSID.cat") + " not used: " + c.said)) << r.out;
        EXPECT_TRUE(has(r.out, "Using the built-in catalogue\n")) << c.said;
        EXPECT_TRUE(has(r.out, "Catalogue: built in, ")) << c.said;
        for (const char* list : {"PSIDHave.txt", "PSIDMiss.txt"})
            EXPECT_EQ(run.read(list), reference.read(list)) << list << ", " << c.said;
        EXPECT_EQ(run.read_prog("TidyPSID.db"), reference.read_prog("TidyPSID.db")) << c.said;
        EXPECT_EQ(run.read_prog("TidyPSID.cat"), c.text);  // never changed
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

TEST(CatalogueFileRun, BuiltFromTheCorpusItEqualsTheBuiltInTable) {
    if (windows_program()) GTEST_SKIP() << "runs the program in the corpus folder by its Linux name (the build is the same code in both)";
    SKIP_WITHOUT_CORPUS(dir);
    TidyRun run;
    std::string cmd = "cd '" + dir + "' && '" + run.prog_dir + "/TidyPSID' makecat >'" + run.root + "/out' 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(run.root + "/out");
    std::string cat = run.read_prog("TidyPSID.cat");
    EXPECT_EQ(cat.rfind("TidyPSID catalogue 1, 30365 entries, built ", 0), 0u) << first_line(cat);
    std::string committed = read_file(std::string(TIDY_SOURCE_DIR) + "/catalogue/data/catalogue.txt");
    EXPECT_TRUE(cat.substr(cat.find('\n') + 1) == committed) << "the built file differs from the built-in table";
    EXPECT_TRUE(has(read_file(run.root + "/out"), "skipped (same CRC 49f5ad1e as VARIOUS/S-Z/Wells_Jon/10th_Dan_end.sid"));
}

}  // namespace
