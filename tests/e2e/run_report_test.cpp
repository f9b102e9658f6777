// The run's own report, end to end: PSIDReport.tsv and PSIDReport.jsonl
// read back by a reader of their own and checked against what the run did
// to the files and against its closing counts, in every walking mode.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/archive_e2e_support.h"
#include "e2e/filing_support.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "support/report_reader.h"

namespace {

using archive_e2e::entry;
using filing::n;

// A known tune of usable entry k, its bytes unique through id.
std::string known(int k, int id) { return forge_tune(catalogue_crc(entry(k)), 600 + id, static_cast<uint32_t>(id)); }

// A folder of new arrivals: renamed copies, a copy twice, an unknown tune,
// a file that is no tune, a pack and a single-tune archive, an archive with
// a damaged member, a nested folder, names in Latin, Cyrillic and Japanese,
// a name with a tab and a line feed, and one that is not UTF-8.
const std::string TabName = "tab\there\nnew line.sid";
const std::string NotUtf8Name = std::string("bad \xff\xfe name.sid");

std::string damaged_pack() {
    // Two tunes; the second one's CRC-32 is not that of its bytes.
    ZipMemberSpec a, b;
    a.name = "good.sid", a.data = known(6, 60);
    b.name = "broken.sid", b.data = known(7, 70);
    b.crc = crc32_of(b.data) ^ 1;
    return build_zip_of({a, b});
}

void build_arrivals(TidyRun& run) {
    run.write("track01.sid", known(0, 1));
    run.write("copy of track01.sid", known(0, 1));
    run.write("Ångström café.sid", known(1, 2));
    run.write("Мелодия.sid", known(2, 3));
    run.write("音楽.sid", known(3, 4));
    run.write(TabName, known(4, 5));
    run.write(NotUtf8Name, known(5, 6));
    run.write("mystery.sid", forge_tune(unknown_crc(1), 700));
    run.write("readme.sid", filing::not_a_tune(1));
    run.write("pack.zip", build_zip({{"one.sid", known(8, 8)}, {"two.sid", known(9, 9)}}));
    run.write("single.zip", build_zip({{"only.sid", known(10, 10)}}));
    run.write("damaged.zip", damaged_pack());
    run.write("notes.txt", "not looked at\n");
    run.write("new/deeper/nested.sid", known(11, 11));
    run.write("new/also known.sid", known(0, 1));
}

struct Report {
    std::vector<ReportEntry> lines;
    bool ok = false;
};

// Both files read back: each of the form, and both saying the same.
Report read_report(TidyRun& run) {
    Report r;
    bool tsv_ok = false, json_ok = false;
    EXPECT_TRUE(run.exists("PSIDReport.tsv"));
    EXPECT_TRUE(run.exists("PSIDReport.jsonl"));
    if (!run.exists("PSIDReport.tsv") || !run.exists("PSIDReport.jsonl")) return r;
    r.lines = read_report_tsv(run.read("PSIDReport.tsv"), &tsv_ok);
    std::vector<ReportEntry> json = read_report_jsonl(run.read("PSIDReport.jsonl"), &json_ok);
    EXPECT_EQ(r.lines, json);
    r.ok = tsv_ok && json_ok && r.lines == json;
    return r;
}

const ReportEntry* line_of(const Report& r, const std::string& path, const std::string& member = "") {
    for (const ReportEntry& e : r.lines)
        if (e.path == path && e.member == member) return &e;
    return nullptr;
}

// Every line against the files: one moved is at its new path with the bytes
// it had, one not moved is where it was; every file looked at is there.
void expect_lines_match_files(const Report& r, const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after, bool moves, bool subfolders) {
    std::set<std::string> looked_at;
    for (const auto& f : before) {
        const std::string ext = f.first.size() > 4 ? f.first.substr(f.first.size() - 4) : "";
        if ((ext == ".sid" || ext == ".zip") && (subfolders || f.first.find('/') == std::string::npos))
            looked_at.insert(f.first);
    }
    std::set<std::string> reported;
    for (const ReportEntry& e : r.lines) {
        SCOPED_TRACE(testing::PrintToString(e));
        reported.insert(e.path);
        ASSERT_TRUE(before.count(e.path)) << "a path no file had";
        if (!e.new_path.empty()) {
            EXPECT_TRUE(moves);
            ASSERT_TRUE(after.count(e.new_path)) << "nothing at the new path";
            // A member taken out of its archive is a file of its own bytes.
            const bool taken_out = !e.member.empty() && e.new_path.compare(0, 10, "PSIDPacks/") != 0 &&
                                   e.new_path.substr(e.new_path.size() - 4) == ".sid";
            if (taken_out) {
                EXPECT_EQ(tune_crc_of(after.at(e.new_path)), std::stoul(e.crc, nullptr, 16));
                EXPECT_EQ(after.at(e.new_path).size(), e.size);
            } else {
                EXPECT_EQ(after.at(e.new_path), before.at(e.path));
            }
        } else {
            ASSERT_TRUE(after.count(e.path)) << "gone, but the report says it did not move";
            EXPECT_EQ(after.at(e.path), before.at(e.path));
        }
        if (e.member.empty()) {
            EXPECT_EQ(e.done == "filed" || e.done == "duplicate" || e.done == "kept", !e.new_path.empty());
        }
        if (e.member.empty()) {
            EXPECT_EQ(e.size, before.at(e.path).size());
        }
    }
    EXPECT_EQ(reported, looked_at);
}

TEST(RunReport, ArrivalsScannedLineByLine) {
    TidyRun run;
    if (run.windows) GTEST_SKIP() << "a name with a line feed and one not UTF-8 cannot be made for Windows";
    build_arrivals(run);
    const auto before = run.files();
    RunResult res = run.run({"scand", "report"});
    ASSERT_EQ(res.status, 0) << res.err;
    Report r = read_report(run);
    ASSERT_TRUE(r.ok);
    expect_lines_match_files(r, before, run.files(), false, true);

    const uint32_t crc0 = catalogue_crc(entry(0));
    struct Want {
        std::string path, member, status, crc, name, note;
    } wants[] = {
        {"track01.sid", "", "outdated", crc_text(crc0), n(entry(0)), ""},
        {"copy of track01.sid", "", "outdated", crc_text(crc0), n(entry(0)), ""},
        {"Ångström café.sid", "", "outdated", crc_text(catalogue_crc(entry(1))), n(entry(1)), ""},
        {"Мелодия.sid", "", "outdated", crc_text(catalogue_crc(entry(2))), n(entry(2)), ""},
        {"音楽.sid", "", "outdated", crc_text(catalogue_crc(entry(3))), n(entry(3)), ""},
        {TabName, "", "outdated", crc_text(catalogue_crc(entry(4))), n(entry(4)), ""},
        {NotUtf8Name, "", "outdated", crc_text(catalogue_crc(entry(5))), n(entry(5)), ""},
        {"mystery.sid", "", "unknown", crc_text(unknown_crc(1)), "", ""},
        {"readme.sid", "", "refused", "", "", "not a tune"},
        {"pack.zip", "one.sid", "outdated", crc_text(catalogue_crc(entry(8))), n(entry(8)), ""},
        {"pack.zip", "two.sid", "outdated", crc_text(catalogue_crc(entry(9))), n(entry(9)), ""},
        {"single.zip", "only.sid", "outdated", crc_text(catalogue_crc(entry(10))), n(entry(10)), ""},
        {"damaged.zip", "good.sid", "outdated", crc_text(catalogue_crc(entry(6))), n(entry(6)), ""},
        {"new/deeper/nested.sid", "", "outdated", crc_text(catalogue_crc(entry(11))), n(entry(11)), ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(testing::PrintToString(w.path) + " " + w.member);
        const ReportEntry* e = line_of(r, w.path, w.member);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->status, w.status);
        EXPECT_EQ(e->crc, w.crc);
        EXPECT_EQ(e->name, w.name);
        EXPECT_EQ(e->note, w.note);
        EXPECT_EQ(e->done, "");
    }
    const ReportEntry* broken = line_of(r, "damaged.zip", "broken.sid");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->status, "damaged");
    EXPECT_FALSE(broken->note.empty());
    // In the walk's order: each folder's entries by name without regard to
    // case, a sub-folder's files at its place.
    std::vector<std::string> order;
    for (const ReportEntry& e : r.lines)
        if (order.empty() || order.back() != e.path) order.push_back(e.path);
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(order, sorted);
    EXPECT_EQ(report_counts(r.lines), summary_counts(res.out));

    // The scan log has a line for every tune of the report, naming it by its
    // path (a member after its archive's), escaped to stay one line.
    auto bare = [](std::string path) {
        const size_t dot = path.find_last_of('.'), level = path.find_last_of('/');
        if (dot != std::string::npos && (level == std::string::npos || dot > level + 1)) path.resize(dot);
        std::string out;
        for (char c : path) {
            if (c == '%') out += "%25";
            else if (c == '\t') out += "%09";
            else if (c == '\r') out += "%0D";
            else if (c == '\n') out += "%0A";
            else out += c;
        }
        return out;
    };
    std::vector<std::string> want_log;
    for (const ReportEntry& e : r.lines)
        if (!e.crc.empty())
            want_log.push_back("\"" + e.crc + " " + (e.member.empty() ? bare(e.path) : e.path + "/" + bare(e.member)) + "\",");
    EXPECT_EQ(split_lines(run.read("PSIDScan.txt")), want_log);

    // The same folder gives the same bytes.
    const std::string tsv = run.read("PSIDReport.tsv"), json = run.read("PSIDReport.jsonl");
    ASSERT_EQ(run.run({"scand", "report"}).status, 0);
    EXPECT_EQ(run.read("PSIDReport.tsv"), tsv);
    EXPECT_EQ(run.read("PSIDReport.jsonl"), json);
}

// In every mode that walks, with and without preview: the report's counts
// are the summary's, and its lines are what became of the files.
TEST(RunReport, CountsEqualTheSummaryInEveryMode) {
    const std::vector<std::vector<std::string>> modes = {
        {"scan"},           {"scand"},           {"scannew"},         {"list"},
        {"listd"},          {"rename"},          {"move"},            {"inplace"},
        {"rename", "dirs"}, {"rename", "preview"}, {"move", "preview"}, {"inplace", "preview"},
        {"rename", "dirs", "preview"}, {"rename", "unpack"}, {"inplace", "unpack"},
        {"rename", "dirs", "unpackall"}, {"move", "unpack", "preview"},
    };
    for (const auto& words : modes) {
        std::string what;
        for (const auto& w : words) what += w + " ";
        SCOPED_TRACE(what);
        TidyRun run;
        if (run.windows) GTEST_SKIP() << "a name with a line feed and one not UTF-8 cannot be made for Windows";
        run.write_prog("TidyInfo.cfg", "[PSID]\n" + n(entry(1)) + ":Special\n*:All\n");
        build_arrivals(run);
        const auto before = run.files();
        std::vector<std::string> args = words;
        args.push_back("report");
        RunResult res = run.run(args);
        EXPECT_EQ(res.status, 0) << res.err;
        Report r = read_report(run);
        ASSERT_TRUE(r.ok);
        const bool preview = std::find(words.begin(), words.end(), "preview") != words.end();
        const bool moves = words[0] == "rename" || words[0] == "move" || words[0] == "inplace";
        // A preview moves nothing: its lines say what the run would do.
        const bool subfolders = words[0].back() == 'd';
        if (!preview) expect_lines_match_files(r, before, run.files(), moves, subfolders);
        const auto summary = summary_counts(res.out);
        ASSERT_FALSE(summary.empty()) << res.out;
        EXPECT_EQ(report_counts(r.lines), summary);
        if (moves) {
            EXPECT_GT(report_counts(r.lines)["filed"], 0);
        }
    }
}

// A preview's report is the one the run itself then writes, parked in-place
// renames included.
TEST(RunReport, PreviewReportsWhatTheRunDoes) {
    // In place, "!first.sid" wants the name a later file holds: it is parked
    // until the holder has moved on.
    int wanted = 12;
    while (n(entry(wanted))[0] <= '!') wanted++;
    for (const char* mode : {"rename", "inplace", "move"}) {
        SCOPED_TRACE(mode);
        std::string previewed, done;
        for (bool preview : {true, false}) {
            TidyRun run;
            if (run.windows) GTEST_SKIP() << "a name with a line feed and one not UTF-8 cannot be made for Windows";
            build_arrivals(run);
            run.write("!first.sid", known(wanted, 12));
            run.write(n(entry(wanted)) + ".sid", known(wanted + 1, 13));
            // An unknown tune right after a parked one stays as it was.
            run.write("!second.sid", forge_tune(unknown_crc(2), 700));
            std::vector<std::string> args = {mode, "report"};
            if (preview) args.push_back("preview");
            RunResult res = run.run(args);
            EXPECT_EQ(res.status, 0) << res.err;
            (preview ? previewed : done) = run.read("PSIDReport.tsv");
            if (!preview && std::string(mode) == "inplace") {
                bool ok = false;
                auto lines = read_report_tsv(done, &ok);
                Report r;
                r.lines = lines;
                const ReportEntry* first = line_of(r, "!first.sid");
                ASSERT_NE(first, nullptr);
                EXPECT_NE(res.out.find("{Tidy}"), std::string::npos) << "nothing was parked";
                EXPECT_EQ(first->done, "filed");
                EXPECT_EQ(first->new_path, n(entry(wanted)) + ".sid");
                EXPECT_EQ(run.read(first->new_path), known(wanted, 12));
                const ReportEntry* second = line_of(r, "!second.sid");
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(second->status, "unknown");
                EXPECT_EQ(second->done, "");
                EXPECT_EQ(second->new_path, "");
            }
        }
        EXPECT_EQ(previewed, done);
    }
}

// moveit gathers every tune of the tree: each line says where in the
// collect folder its file went, an archive's members where the archive went.
TEST(RunReport, MoveitReportsWhereEachTuneWasCollected) {
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "moveit");
        TidyRun run;
        if (run.windows) GTEST_SKIP() << "a name with a line feed and one not UTF-8 cannot be made for Windows";
        build_arrivals(run);
        run.mkdir("../prog/temp");
        const auto before = run.files();
        std::vector<std::string> args = {"moveit", "report"};
        if (preview) args.push_back("preview");
        RunResult res = run.run(args);
        EXPECT_EQ(res.status, 0) << res.err;
        Report r = read_report(run);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(report_counts(r.lines), summary_counts(res.out));
        int collected = 0;
        for (const ReportEntry& e : r.lines) {
            SCOPED_TRACE(testing::PrintToString(e));
            const bool tune = e.status == "known" || e.status == "outdated" || e.status == "unknown";
            EXPECT_EQ(e.done, tune ? "collected" : "");
            // The damaged member went with its archive, collected for the other.
            if (e.member == "broken.sid") {
                EXPECT_EQ(e.new_path, run.prog_dir + "/temp/damaged.zip");
            }
            if (!tune) continue;
            collected++;
            const std::string name = e.path.substr(e.path.find_last_of('/') + 1);
            EXPECT_EQ(e.new_path, run.prog_dir + "/temp/" + name);
            if (!preview) {
                EXPECT_TRUE(read_file(e.new_path) == before.at(e.path));
            }
        }
        EXPECT_GE(collected, 14);
    }
}

// With unpack a member's line says where the file made of it went, and a
// member left in its archive where the archive was put away; the preview
// says the same.
TEST(RunReport, UnpackedMembersAreWhereTheirFilesWent) {
    std::string previewed, done;
    for (bool preview : {true, false}) {
        TidyRun run;
        if (run.windows) GTEST_SKIP() << "a name with a line feed and one not UTF-8 cannot be made for Windows";
        build_arrivals(run);
        std::vector<std::string> args = {"rename", "unpack", "report"};
        if (preview) args.push_back("preview");
        RunResult res = run.run(args);
        EXPECT_EQ(res.status, 0) << res.err;
        (preview ? previewed : done) = run.read("PSIDReport.tsv");
        if (preview) continue;
        Report r = read_report(run);
        ASSERT_TRUE(r.ok);
        for (const auto& m : {std::make_pair("one.sid", 8), std::make_pair("two.sid", 9)}) {
            const ReportEntry* e = line_of(r, "pack.zip", m.first);
            ASSERT_NE(e, nullptr) << m.first;
            EXPECT_EQ(e->done, "filed");
            EXPECT_EQ(e->new_path, "PSIDRen/" + n(entry(m.second)) + ".sid");
            EXPECT_TRUE(run.read(e->new_path) == known(m.second, m.second)) << e->new_path;
        }
        const ReportEntry* broken = line_of(r, "damaged.zip", "broken.sid");
        ASSERT_NE(broken, nullptr);
        EXPECT_EQ(broken->status, "damaged");
        EXPECT_EQ(broken->new_path, "PSIDPacks/damaged.zip");
        EXPECT_TRUE(run.read("PSIDPacks/damaged.zip") == damaged_pack());
        EXPECT_EQ(report_counts(r.lines), summary_counts(res.out));
    }
    EXPECT_EQ(previewed, done);
}

// A tune that could not be moved is reported left where it is, as the
// summary counts it.
TEST(RunReport, MovesThatFailAreReportedLeft) {
    TidyRun run;
    run.write("PSIDRen", "a file where the rename folder would be\n");
    run.write("a.sid", known(0, 1));
    run.write("b.sid", known(1, 2));
    RunResult res = run.run({"rename", "report"});
    EXPECT_EQ(res.status, 1);
    Report r = read_report(run);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.lines.size(), 2u);
    for (const ReportEntry& e : r.lines) {
        EXPECT_EQ(e.status, "outdated") << e;  // forged headers over tunes of the release
        EXPECT_EQ(e.done, "left") << e;
        EXPECT_EQ(e.new_path, "") << e;
        EXPECT_TRUE(run.exists(e.path)) << e;
    }
    EXPECT_EQ(report_counts(r.lines), summary_counts(res.out));
}

// What the walk could not read is a damaged line each, one for each error
// of the summary: a folder it could not enter (its path ending in the
// separator), a file it could not open, a damaged member.
TEST(RunReport, ErrorsOfTheWalkAreDamagedLines) {
    if (windows_program() || geteuid() != 0) GTEST_SKIP() << "needs root, to run as an unprivileged user";
    TidyRun run;
    run.write("a.sid", known(0, 1));
    run.write("Locked/b.sid", known(1, 2));
    run.write("shut.sid", known(2, 3));
    run.write("damaged.zip", damaged_pack());
    chmod(run.root.c_str(), 0755);
    for (const std::string& path : {run.work_dir, run.work_dir + "/Locked", run.work_dir + "/Locked/b.sid",
                                    run.work_dir + "/a.sid", run.work_dir + "/shut.sid", run.work_dir + "/damaged.zip",
                                    run.prog_dir})
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
    chmod((run.work_dir + "/Locked").c_str(), 0);
    chmod((run.work_dir + "/shut.sid").c_str(), 0);
    RunSetup setup;
    setup.as_nobody = true;
    RunResult res = run.run({"scand", "report"}, setup);
    chmod((run.work_dir + "/Locked").c_str(), 0755);
    EXPECT_EQ(res.status, 1) << res.err;
    Report r = read_report(run);
    ASSERT_TRUE(r.ok);
    std::set<std::pair<std::string, std::string>> damaged;
    for (const ReportEntry& e : r.lines)
        if (e.status == "damaged") damaged.insert({e.path, e.member});
    EXPECT_EQ(damaged, (std::set<std::pair<std::string, std::string>>{
                           {"Locked/", ""}, {"shut.sid", ""}, {"damaged.zip", "broken.sid"}}));
    EXPECT_EQ(report_counts(r.lines), summary_counts(res.out));
    EXPECT_EQ(summary_counts(res.out)["errors"], 3);
}

// Only a run that went to its end writes a report; a word that does not
// walk refuses it; a run without the word writes none.
TEST(RunReport, WrittenOnlyByAWalkThatEnded) {
    TidyRun run;
    run.write("a.sid", known(0, 1));
    ASSERT_EQ(run.run({"scan"}).status, 0);
    EXPECT_FALSE(run.exists("PSIDReport.tsv"));
    EXPECT_FALSE(run.exists("PSIDReport.jsonl"));
    for (const char* mode : {"undo", "audit", "makecat", "mess_crcs"}) {
        RunResult res = run.run({mode, "report"});
        EXPECT_EQ(res.status, 2) << mode;
        EXPECT_NE(res.err.find("'report' goes with"), std::string::npos) << res.err;
        EXPECT_FALSE(run.exists("PSIDReport.tsv")) << mode;
    }
    // A run killed part way leaves the earlier report as it was, and no
    // part of its own.
    ASSERT_EQ(run.run({"scan", "report"}).status, 0);
    const std::string earlier = run.read("PSIDReport.tsv");
    for (int i = 0; i < 4000; i++) run.write("many/t" + std::to_string(i) + ".sid", forge_tune(unknown_crc(i + 10), 300, i));
    RunSetup stop;
    stop.kill_after_bytes = 4096;
    RunResult killed = run.run({"scand", "report"}, stop);
    EXPECT_EQ(killed.status, -1) << "the program was not stopped part way";
    EXPECT_EQ(run.read("PSIDReport.tsv"), earlier);
    for (const auto& f : run.files()) EXPECT_EQ(f.first.find(".new"), std::string::npos) << f.first;
}

}  // namespace
