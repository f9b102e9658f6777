// Files of two releases of the HVSC history bundle mixed in one tree, some
// under other names, some packed alone in a zip or a 7z, some in a
// sub-folder: in every mode the summary counts each status as the bundle
// has it against the built-in HVSC 74 (a file is that release's own when
// its bytes are one of its blobs, an outdated header when another version
// has its tune CRC there, else an old rip or withdrawn), the report agrees,
// nothing is lost and undo gives the tree back; update makes every plain
// outdated file one of HVSC 74's blobs and undo restores every byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/report_reader.h"
#include "support/tool_archives.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string shell_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct BlobAt {
    std::string sha, path;
};

// The tunes of a release: blob and path, in path order.
std::vector<BlobAt> release_tunes(const std::string& git, int release) {
    std::vector<BlobAt> out;
    std::istringstream in(shell_output("git --git-dir='" + git + "' ls-tree -r hvsc-" + std::to_string(release) +
                                       " C64Music"));
    std::string line;
    while (std::getline(in, line)) {
        // "<mode> blob <sha>\t<path>"
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 4 || line.compare(line.size() - 4, 4, ".sid") != 0) continue;
        std::istringstream fields(line.substr(0, tab));
        std::string mode, type, sha;
        fields >> mode >> type >> sha;
        if (type == "blob") out.push_back({sha, line.substr(tab + 1)});
    }
    return out;
}

// The bytes of these blobs, read in one batch.
std::vector<std::string> blob_bytes(const std::string& git, const std::vector<BlobAt>& blobs, const std::string& folder) {
    std::string list;
    for (const BlobAt& b : blobs) list += b.sha + "\n";
    write_file(folder + "/blobs.txt", list);
    const std::string all = shell_output("git --git-dir='" + git + "' cat-file --batch < '" + folder + "/blobs.txt'");
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t k = 0; k < blobs.size(); k++) {
        // "<sha> blob <size>\n<bytes>\n"
        const size_t eol = all.find('\n', at);
        if (eol == std::string::npos) break;
        const size_t space = all.rfind(' ', eol);
        const size_t size = std::stoul(all.substr(space + 1, eol - space - 1));
        out.push_back(all.substr(eol + 1, size));
        at = eol + 1 + size + 1;
    }
    return out;
}

enum Truth { Current, Outdated, OldOrWithdrawn };

struct Placed {
    std::string path;  // below work/
    std::string bytes;
    Truth truth;
    bool packed, in_sub;
};

class MixedReleases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bundle = std::string(TIDY_SOURCE_DIR) + "/../shared/hvsc-history/hvsc-33-74.bundle";
        if (!fs::exists(bundle) || std::system("git --version >/dev/null 2>&1") != 0) return;
        folder = make_temp_folder("mixed-releases");
        const std::string git = folder + "/hvsc.git";
        if (std::system(("git clone -q --bare '" + bundle + "' '" + git + "'").c_str()) != 0) return;
        const std::vector<BlobAt> t43 = release_tunes(git, 43), t74 = release_tunes(git, 74);
        std::set<std::string> shas74;
        for (const BlobAt& b : t74) shas74.insert(b.sha);
        // A sample of each release, a few hundred files in all; the tune
        // CRCs of all of HVSC 74 for the truth of an outdated header.
        std::vector<BlobAt> sample;
        for (size_t k = 0; k < t43.size(); k += 150) sample.push_back(t43[k]);
        for (size_t k = 7; k < t74.size(); k += 400) sample.push_back(t74[k]);
        const std::vector<std::string> bytes = blob_bytes(git, sample, folder);
        const std::vector<std::string> all74 = blob_bytes(git, t74, folder);
        if (bytes.size() != sample.size() || all74.size() != t74.size()) return;
        std::set<uint32_t> crcs74;
        for (const std::string& b : all74) crcs74.insert(tune_crc_of(b));
        std::set<std::string> names;
        for (size_t k = 0; k < sample.size(); k++) {
            Placed p;
            p.bytes = bytes[k];
            p.truth = shas74.count(sample[k].sha) ? Current
                      : crcs74.count(tune_crc_of(p.bytes)) ? Outdated
                                                            : OldOrWithdrawn;
            std::string name = sample[k].path.substr(sample[k].path.rfind('/') + 1);
            if (k % 3 == 1) name = "renamed " + std::to_string(k) + ".sid";  // another name
            while (!names.insert(name).second) name = "_" + name;
            p.in_sub = k % 7 == 3;
            p.packed = k % 10 == 5;
            p.path = (p.in_sub ? "sub/" : "") + name;
            if (p.packed) p.path = p.path.substr(0, p.path.size() - 4) + ((k / 10) % 2 ? ".7z" : ".zip");
            placed.push_back(p);
        }
        ready = true;
    }
    static void TearDownTestSuite() {
        if (!folder.empty()) remove_tree(folder);
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << bundle << " (or git) not present: skipped";
    }

    // The tree in a start folder of its own.
    static void write_tree(TidyRun& run) {
        for (const Placed& p : placed) {
            if (!p.packed) {
                run.write(p.path, p.bytes);
                continue;
            }
            const std::string member = "tune.sid";
            std::string archive;
            if (p.path.size() > 3 && p.path.compare(p.path.size() - 3, 3, ".7z") == 0) {
                for (const ToolArchiveKind& k : tool_archive_kinds())
                    if (std::string(k.extension) == ".7z") archive = make_tool_archive(k, {{member, p.bytes}});
            } else {
                archive = build_zip({{member, p.bytes}});
            }
            ASSERT_FALSE(archive.empty()) << p.path;
            run.write(p.path, archive);
        }
    }

    // ", N current, N outdated headers, N old rips, N withdrawn" of the
    // files a mode walks, by the bundle; old rips and withdrawn together.
    struct Counts {
        long current = 0, outdated = 0, older = 0, plain_outdated = 0;
    };
    static Counts truth(bool subfolders) {
        Counts c;
        for (const Placed& p : placed) {
            if (p.in_sub && !subfolders) continue;
            c.current += p.truth == Current;
            c.outdated += p.truth == Outdated;
            c.older += p.truth == OldOrWithdrawn;
            c.plain_outdated += p.truth == Outdated && !p.packed;
        }
        return c;
    }

    static std::string bundle, folder;
    static bool ready;
    static std::vector<Placed> placed;
};

std::string MixedReleases::bundle, MixedReleases::folder;
bool MixedReleases::ready = false;
std::vector<Placed> MixedReleases::placed;

TEST_F(MixedReleases, EveryModeCountsEachStatusAsTheBundleHasItAndUndoGivesTheTreeBack) {
    {
        const Counts all = truth(true);
        ASSERT_GT(all.current, 0);
        ASSERT_GT(all.outdated, 0);
        ASSERT_GT(all.older, 0);
    }
    const struct {
        std::vector<std::string> words;
        bool subfolders, files;
    } modes[] = {
        {{"scan"}, false, false},   {{"scand"}, true, false},           {{"list"}, false, false},
        {{"listd"}, true, false},   {{"rename"}, false, true},          {{"move"}, false, true},
        {{"inplace"}, false, true}, {{"rename", "dirs"}, false, true},  {{"moveit"}, true, true},
        {{"rename", "unpack"}, false, true}, {{"rename", "preview"}, false, false},
    };
    for (const auto& m : modes) {
        std::string what;
        for (const auto& w : m.words) what += w + " ";
        SCOPED_TRACE(what);
        TidyRun run;
        run.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.sid\n*:All\n");
        run.mkdir("../prog/temp");
        write_tree(run);
        const auto before = run.fingerprints();
        std::vector<std::string> args = m.words;
        args.push_back("report");
        RunResult r = run.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Counts t = truth(m.subfolders);
        const std::map<std::string, long> said = summary_counts(r.out);
        ASSERT_FALSE(said.empty()) << r.out;
        EXPECT_EQ(said.at("current"), t.current) << r.out;
        EXPECT_EQ(said.at("outdated headers"), t.outdated) << r.out;
        EXPECT_EQ(said.at("old rips") + said.at("withdrawn"), t.older) << r.out;
        EXPECT_EQ(said.at("errors"), 0) << r.out;
        bool ok = true;
        const auto lines = read_report_tsv(run.read("PSIDReport.tsv"), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(report_counts(lines), said);
        if (!m.files) continue;
        // Every byte is somewhere (moveit's collect folder lies outside the
        // start folder), then every file back where it was.
        const bool collects = m.words[0] == "moveit";
        std::multiset<std::string> had, has_now;
        for (const auto& f : before) had.insert(f.second);
        for (const auto& f : run.fingerprints())
            if (f.first.rfind("PSID", 0) != 0 || f.first.find('/') != std::string::npos) has_now.insert(f.second);
        for (const auto& f : had) EXPECT_TRUE(collects || has_now.count(f)) << "a file's bytes are gone";
        RunResult undo = run.run({"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        auto after = run.fingerprints();
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind("PSID", 0) == 0 && it->first.find('/') == std::string::npos ? after.erase(it) : ++it;
        EXPECT_TRUE(after == before) << "undo did not give the tree back";
    }
}

TEST_F(MixedReleases, UpdateMakesEveryPlainOutdatedFileARelease74FileAndUndoRestoresEveryByte) {
    TidyRun run;
    write_tree(run);
    const auto before = run.files();
    const Counts t = truth(true);
    RunResult r = run.run({"update"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Update against HVSC 74: " + std::to_string(t.current) + " current, " +
                               std::to_string(t.outdated) + " outdated headers (" + std::to_string(t.plain_outdated) +
                               " rewritten, 0 left untouched, " + std::to_string(t.outdated - t.plain_outdated) +
                               " inside archives, 0 failed)"))
        << r.out;
    // The rewritten files are HVSC 74's own: the built-in history calls
    // them current now, and every other file is as it was.
    RunResult again = run.run({"update", "preview"});
    EXPECT_TRUE(has(again.out, "Update against HVSC 74: " + std::to_string(t.current + t.plain_outdated) +
                                   " current, " + std::to_string(t.outdated - t.plain_outdated) + " outdated headers"))
        << again.out;
    const auto after = run.files();
    for (const Placed& p : placed) {
        if (p.truth != Outdated || p.packed) {
            EXPECT_EQ(after.at(p.path), before.at(p.path)) << p.path;
        }
    }
    RunResult undo = run.run({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    auto now = run.files();
    for (auto it = now.begin(); it != now.end();)
        it = it->first.rfind("PSID", 0) == 0 && it->first.find('/') == std::string::npos ? now.erase(it) : ++it;
    EXPECT_TRUE(now == before) << "undo did not restore every byte";
}

}  // namespace
