// The release history's generator on small release trees made here (what
// became of each file, the update and reason its script gives, extending a
// history, bad input), its embedder on damaged data, and the committed
// history against the HVSC history bundle when that is present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/file_digest.h"
#include "catalogue/history_file.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

struct Result {
    int status = -1;
    std::string err, text;
    HistoryData data;
    const HistoryRecord* at(const std::string& path, int release) const {
        int position = -1;
        for (size_t i = 0; i < data.releases.size(); i++)
            if (data.releases[i] == release) position = static_cast<int>(i);
        for (const HistoryRecord& f : data.files)
            if (f.path_in(position) == path) return &f;
        return nullptr;
    }
};

std::string tune(uint32_t crc, const std::string& title, uint32_t seed = 1) {
    TuneSpec s;
    s.crc = crc;
    s.title = title;
    s.seed = seed;
    s.size = 400;
    return forge_tune(s);
}

FileDigest digest_of(const std::string& bytes) {
    return file_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class Releases : public ::testing::Test {
protected:
    void SetUp() override { root = make_temp_folder("history"); }
    void TearDown() override { remove_tree(root); }

    std::string tree(int release) const { return root + "/" + std::to_string(release) + "/C64Music"; }
    void add(int release, const std::string& rel, const std::string& bytes) {
        write_file(tree(release) + "/" + rel, bytes);
    }
    void script(int release, int update, const std::string& text) {
        char name[32];
        snprintf(name, sizeof name, "DOCUMENTS/Update%02d.hvs", update);
        add(release, name, text);
    }

    Result run(const std::string& args, const std::string& output = "out.txt") const {
        Result r;
        std::string out = root + "/" + output;
        std::string cmd = "cd '" + root + "' && '" + std::string(TIDY_BINARY_DIR) + "/hvsc_history' " + args + " '" +
                          out + "' 2>'" + root + "/err'";
        int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.err = read_file(root + "/err");
        r.text = read_file(out);
        std::string error;
        if (!r.text.empty()) {
            EXPECT_TRUE(parse_history(r.text, &r.data, &error)) << error;
        }
        return r;
    }
    std::string source(int release) const { return std::to_string(release) + "=" + tree(release); }

    // Release 40: four tunes; release 42 (updates 41 and 42): one replaced
    // at its path, one moved and changed, one deleted, one moved unchanged,
    // one new.
    void three_releases() {
        add(40, "MUSICIANS/A/Fixed.sid", tune(0x10000001, "Fixed"));
        add(40, "MUSICIANS/A/Moved.sid", tune(0x10000002, "Moved"));
        add(40, "MUSICIANS/A/Gone.sid", tune(0x10000003, "Gone"));
        add(40, "DEMOS/Same.sid", tune(0x10000004, "Same"));
        add(40, "DOCUMENTS/readme.txt", "not a tune");
        add(42, "MUSICIANS/A/Fixed.sid", tune(0x20000001, "Fixed"));
        add(42, "MUSICIANS/B/Moved_Right.sid", tune(0x10000002, "Moved", 7));
        add(42, "MUSICIANS/B/Same.sid", tune(0x10000004, "Same"));
        add(42, "MUSICIANS/B/New.sid", tune(0x20000005, "New"));
        script(42, 41,
               "# Update 41\n\nREPLACE\n\n# from X: a 100% rip now\n/update/fix/MUSICIANS/A/Fixed.sid\n/MUSICIANS/A/\n");
        script(42, 42,
               "MOVE\n/DEMOS/Same.sid\n/MUSICIANS/B/\n\n/MUSICIANS/A/Moved.sid\n/MUSICIANS/B/Moved_Right.sid\n"
               "REPLACE\n/update/fix/MUSICIANS/B/Moved_Right.sid\n/MUSICIANS/B/\n\n"
               "DELETE\n# same as /MUSICIANS/B/New.sid\n/MUSICIANS/A/Gone.sid\n");
        add(43, "MUSICIANS/A/Fixed.sid", tune(0x20000001, "Fixed"));
        add(43, "MUSICIANS/B/Moved_Right.sid", tune(0x10000002, "Moved", 7));
        add(43, "MUSICIANS/B/Same.sid", tune(0x10000004, "Same"));
        add(43, "MUSICIANS/B/New.sid", tune(0x20000005, "New", 2));  // replaced, no script says so
        script(43, 41, "");
        script(43, 42, "");
        script(43, 43, "CLOCK\n\n/MUSICIANS/A/Fixed.sid\nPAL\n\nCREDITS\n# author found\n/MUSICIANS/B/New.sid\n*\nB\n*\n");
    }

    std::string root;
};

TEST_F(Releases, EveryFileIsFollowedWithTheUpdateAndReasonItsScriptGives) {
    three_releases();
    Result r = run(source(43) + " " + source(40) + " " + source(42));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.data.releases, (std::vector<int>{40, 42, 43}));
    ASSERT_EQ(r.data.files.size(), 8u);
    struct Case {
        const char* path;
        char fate;
        int first, last;
        const char* successor;  // its path in 42 (43 for the last)
        const char* reason;
    } cases[] = {
        {"MUSICIANS/A/Fixed.sid", 'R', 41, 41, "MUSICIANS/A/Fixed.sid", "from X: a 100% rip now"},
        {"MUSICIANS/A/Moved.sid", 'M', 42, 42, "MUSICIANS/B/Moved_Right.sid", ""},
        {"MUSICIANS/A/Gone.sid", 'D', 42, 42, nullptr, "same as /MUSICIANS/B/New.sid"},
        {"DEMOS/Same.sid", '-', 0, 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HistoryRecord* f = r.at(c.path, 40);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->fate, c.fate);
        EXPECT_EQ(f->update_first, c.first);
        EXPECT_EQ(f->update_last, c.last);
        EXPECT_EQ(f->reason, c.reason);
        if (c.successor) {
            ASSERT_TRUE(f->has_successor);
            EXPECT_EQ(f->successor, r.at(c.successor, 42)->digest);
        }
    }
    // Moved unchanged: one file at two places.
    EXPECT_EQ(r.at("DEMOS/Same.sid", 40), r.at("MUSICIANS/B/Same.sid", 43));
    // Replaced in place, named by a header section (CREDITS) of the script.
    const HistoryRecord* n = r.at("MUSICIANS/B/New.sid", 42);
    EXPECT_EQ(n->fate, 'R');
    EXPECT_EQ(n->update_first, 43);
    EXPECT_EQ(n->update_last, 43);
    EXPECT_EQ(n->reason, "author found");
    // The header image and the facts of a file.
    std::string fixed = tune(0x20000001, "Fixed");
    const HistoryRecord* now = r.at("MUSICIANS/A/Fixed.sid", 43);
    EXPECT_EQ(now->crc, 0x20000001u);
    EXPECT_EQ(now->size, fixed.size());
    EXPECT_EQ(now->digest, digest_of(fixed));
    EXPECT_EQ(now->header, fixed.substr(0, 125));

    // The same input gives the same bytes; a history extended by a release
    // is the history built with it.
    EXPECT_EQ(run(source(40) + " " + source(42) + " " + source(43), "again.txt").text, r.text);
    ASSERT_EQ(run(source(40) + " " + source(42), "first.txt").status, 0);
    Result extended = run("--extend first.txt " + source(43), "extended.txt");
    ASSERT_EQ(extended.status, 0) << extended.err;
    EXPECT_EQ(extended.text, r.text);
    // Extended by a release it holds: nothing changes.
    Result held = run("--extend out.txt " + source(42), "held.txt");
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.text, r.text);
}

TEST_F(Releases, BadInputIsReportedAndWhatCanBeBuiltIsBuilt) {
    three_releases();
    remove_tree(tree(43) + "/DOCUMENTS/Update43.hvs");
    script(42, 42, read_file(tree(42) + "/DOCUMENTS/Update42.hvs") + "DELETE\n/MUSICIANS/Z/Nowhere.sid\n");
    add(43, "MUSICIANS/b/new.sid", tune(0x20000006, "Case"));
    add(43, "MUSICIANS/B/Huge.sid", tune(0x20000007, "Huge") + std::string(70000, 'x'));
    TuneSpec refused;
    refused.crc = 0x20000008;
    refused.offset_byte = 0x10;
    add(43, "MUSICIANS/B/Refused.sid", forge_tune(refused));
    Result r = run(source(40) + " " + source(42) + " " + source(43));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("release 43 lacks DOCUMENTS/Update43.hvs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Update42.hvs:15: names no file of release 40 or 42: /MUSICIANS/Z/Nowhere.sid"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("paths differ only in letter case: MUSICIANS/B/New.sid, MUSICIANS/b/new.sid"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("its size is refused by identification: MUSICIANS/B/Huge.sid"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("its data offset byte is refused by identification: MUSICIANS/B/Refused.sid"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.data.files.size(), 9u);
    // Without the script, the change is the step's, with no reason.
    const HistoryRecord* n = r.at("MUSICIANS/B/New.sid", 42);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->fate, 'R');
    EXPECT_EQ(n->update_first, 43);
    EXPECT_EQ(n->reason, "");
}

TEST_F(Releases, RefusesAReleaseThatIsNotWholeOrNotTheOneItHoldsAndWritesNothing) {
    three_releases();
    ASSERT_EQ(run(source(40) + " " + source(42)).status, 0);
    std::string before = read_file(root + "/out.txt");
    for (int i = 0; i < 6; i++) add(44, "MUSICIANS/C/T" + std::to_string(i) + ".sid", tune(0x30000000 + i, "T"));
    for (int i = 0; i < 20; i++) add(45, "MUSICIANS/C/T" + std::to_string(i) + ".sid", tune(0x30000000 + i, "T"));
    ASSERT_EQ(run(source(44) + " " + source(45)).status, 0);
    std::string grown = read_file(root + "/out.txt");
    remove_tree(root + "/44");
    add(46, "MUSICIANS/C/T0.sid", tune(0x30000000, "T"));
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--extend out.txt " + source(46),
         "release 46 holds 1 tunes, release 45 20: refused, as a tree that is not whole"},
        {source(45) + " " + source(40) + " " + source(42) + " " + source(46), "release 46 holds 1 tunes"},
        {source(40) + " 40=" + tree(42), "release 40 given twice"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(root + "/out.txt"), grown);
    }
    write_file(root + "/first.txt", before);
    add(42, "MUSICIANS/B/New.sid", tune(0x20000005, "New", 3));  // other bytes at a path it holds
    Result r = run("--extend first.txt " + source(42), "first.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("release 42 differs from the one the history holds at MUSICIANS/B/New.sid: refused"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(root + "/first.txt"), before);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.is_regular_file()) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"err", "first.txt", "out.txt"}));  // no half-written file
}

TEST(HistoryEmbed, TheBuildRefusesDamagedDataWithItsLineAndWritesNothing) {
    std::string folder = make_temp_folder("history-embed");
    std::string text = std::string(HistoryFirstLine) + "\nrelease 43\n" +
                       "0000000a\t" + std::string(32, '0') + "\t200\t43:A.sid\t" + std::string(44, '0') + ":00\t\t\t\t-\t\n" +
                       "0000000b\t" + std::string(32, '1') + "\t200\t43:B.sid\t" + std::string(44, '0') + "\t\t\t\t-\t\n";
    write_file(folder + "/history.txt", text);
    std::string cmd = std::string("'") + TIDY_BINARY_DIR + "/embed_history' '" + folder + "/history.txt' '" + folder +
                      "/out.cpp' 2>'" + folder + "/err'";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(folder + "/err"), folder + "/history.txt:4: not a header: " + std::string(44, '0') + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.cpp"));
    // The built-in catalogue, made from the same data, is refused the same way.
    cmd = std::string("'") + TIDY_BINARY_DIR + "/embed_catalogue' '" + folder + "/history.txt' '" + folder +
          "/out.cpp' '" + folder + "/out.h' 2>'" + folder + "/err'";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(folder + "/err"), folder + "/history.txt:4: not a header: " + std::string(44, '0') + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.cpp") || std::filesystem::exists(folder + "/out.h"));
    // Packed as committed, the same fault is found in the same line; packed
    // bytes cut short are refused as such.
    const std::string packed = pack_history_text(text);
    write_file(folder + "/history.txt.gz", packed);
    cmd = std::string("'") + TIDY_BINARY_DIR + "/embed_history' '" + folder + "/history.txt.gz' '" + folder +
          "/out.cpp' 2>'" + folder + "/err'";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(folder + "/err"), folder + "/history.txt.gz:4: not a header: " + std::string(44, '0') + "\n");
    write_file(folder + "/history.txt.gz", packed.substr(0, packed.size() / 2));
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(folder + "/err"), folder + "/history.txt.gz: its packed bytes do not unpack whole\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.cpp"));
    remove_tree(folder);
}

TEST(HistoryBundle, TheCommittedHistoryIsTheOneTheBundleGives) {
    std::string bundle = std::string(TIDY_SOURCE_DIR) + "/../shared/hvsc-history/hvsc-33-74.bundle";
    if (!std::filesystem::exists(bundle)) GTEST_SKIP() << bundle << " not present: skipped";
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not present: skipped";
    std::string folder = make_temp_folder("history-bundle");
    std::string git = folder + "/hvsc.git";
    ASSERT_EQ(std::system(("git clone -q --bare '" + bundle + "' '" + git + "'").c_str()), 0);
    std::string cmd = std::string("'") + TIDY_BINARY_DIR + "/hvsc_history' '" + git + "' '" + folder +
                      "/history.txt.gz' 2>'" + folder + "/err'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(folder + "/err");
    // The same bytes, packed or not.
    std::string made = read_file(folder + "/history.txt.gz");
    std::string committed = read_file(std::string(TIDY_SOURCE_DIR) + "/catalogue/data/history.txt.gz");
    EXPECT_EQ(made.size(), committed.size());
    EXPECT_TRUE(made == committed) << "catalogue/data/history.txt.gz is not what the bundle gives";
    remove_tree(folder);
}

}  // namespace
