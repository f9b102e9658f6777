// A folder of eighteen new arrivals, end to end: plain tunes under any
// name, renamed copies, packs in ZIP, 7z, RAR and tar.xz, copies across
// packs and plain files, unknown tunes, nested folders, names in Latin,
// Cyrillic and Japanese. Filed with unpack and report, then undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archives/libarchive_reader.h"
#include "e2e/archive_e2e_support.h"
#include "e2e/filing_support.h"
#include "naming/move_journal.h"
#include "run/file_names.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "support/rar_writer.h"
#include "support/report_reader.h"
#include "support/tool_archives.h"

namespace {

using archive_e2e::contains;
using archive_e2e::entry;

// A known tune of usable catalogue entry k; its bytes unique through k.
std::string known(int k) { return forge_tune(catalogue_crc(entry(k)), 700 + 13 * k, static_cast<uint32_t>(k + 1)); }
std::string unknown(int n) { return forge_tune(unknown_crc(static_cast<uint32_t>(n)), 800 + n, 100 + n); }

const ToolArchiveKind& tool_kind(const std::string& label) {
    for (const ToolArchiveKind& k : tool_archive_kinds())
        if (k.label == label) return k;
    throw std::runtime_error("no archive kind " + label);
}

using Members = std::vector<std::pair<std::string, std::string>>;

// An archive made by an archiver, once: the same bytes in every test.
std::string tool_archive(const std::string& label, const Members& members) {
    static std::map<std::string, std::string> made;
    if (!made.count(label)) made[label] = make_tool_archive(tool_kind(label), members);
    return made[label];
}

// The arrivals as they were made: every file's bytes, and every archive's
// members, so that where each byte went can be checked.
struct Arrivals {
    std::map<std::string, std::string> files;  // path from the start folder -> bytes
    std::map<std::string, Members> packs;      // archive path -> its members
    bool made = false;                         // every archiver was there
};

Arrivals build_arrivals(TidyRun& t) {
    Arrivals a;
    a.made = la_available() && have_program("7zz") && have_program("tar") && have_program("xz");
    if (!a.made) return a;
    auto add = [&](const std::string& path, const std::string& bytes) {
        a.files[path] = bytes;
        t.write(path, bytes);
    };
    add("COMMANDO.SID", known(0));
    add("Монти на бегу.sid", known(1));
    add("モンティ.sid", known(1));
    add("track01.sid", known(2));
    add("track01 (copy).sid", known(2));
    add("Ångström café.sid", known(3));
    add("my own remix.sid", unknown(1));
    add("not really.sid", filing::not_a_tune(1));
    add("readme.txt", "tunes from the party\n");
    a.packs["hubbard pack.zip"] = {{"Rob Hubbard/Delta.sid", known(4)},
                                   {"Rob Hubbard/Хаббард.sid", known(5)},
                                   {"曲.sid", unknown(2)},
                                   {"readme.txt", "read me"}};
    add("hubbard pack.zip", build_zip(a.packs["hubbard pack.zip"]));
    a.packs["galway.7z"] = {{"Wizball.sid", known(6)}, {"Green Beret.sid", known(7)}, {"commando.sid", known(0)}};
    add("galway.7z", tool_archive("SevenZip", a.packs["galway.7z"]));
    a.packs["daglish.rar"] = {{"ミュージック.sid", known(8)}, {"Delta.sid", known(4)}};
    rarw::Archive rar;
    for (rarw::Member m : {rarw::lz("ミュージック.sid", known(8)), rarw::stored("Delta.sid", known(4))}) {
        m.host = 3;  // written on Unix: the names are UTF-8
        rar.add(m);
    }
    add("daglish.rar", rar.build().bytes);
    a.packs["tunes.tar.xz"] = {{"Games/Arcade/Nemesis.sid", known(9)}, {"Ninja.sid", known(10)}};
    add("tunes.tar.xz", tool_archive("TarXz", a.packs["tunes.tar.xz"]));
    a.packs["single.zip"] = {{"only one.sid", known(11)}};
    add("single.zip", build_zip(a.packs["single.zip"]));
    add("tune.sid.gz", gzip_bytes(known(12)));
    add("new/Хит.sid", known(13));
    a.packs["new/deeper/曲集.zip"] = {{"一.sid", known(14)}, {"二.sid", known(15)}};
    add("new/deeper/曲集.zip", build_zip(a.packs["new/deeper/曲集.zip"]));
    add("new/deeper/nested.sid", known(16));
    for (const auto& f : a.files) a.made = a.made && !f.second.empty();
    return a;
}

// Everything goes to one sort folder; the names are the catalogue's.
const char* const Config = "[PSID]\nEXT=.sid\n*:All\n";

// What the program keeps in a start folder besides the tunes.
bool is_record(const std::string& name) {
    static const std::set<std::string> records = {"PSIDHave.txt",    "PSIDMiss.txt",   "PSIDDupesG.txt",
                                                  "PSIDDupesL.txt",  "PSIDJournal.tsv", "PSIDReport.tsv",
                                                  "PSIDReport.jsonl", "PSIDOld.txt"};
    return records.count(name) != 0;
}

// The tree below the start folder: every file by its bytes, every folder
// as an entry ending in "/".
std::map<std::string, std::string> tree_of(const TidyRun& t) {
    std::map<std::string, std::string> out = t.files();
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(t.work_dir)))
        if (e.is_directory()) out[std::filesystem::relative(e.path(), std::filesystem::u8path(t.work_dir)).u8string() + "/"] = "";
    return out;
}

// The folder's part of a tree, its paths from that folder.
std::map<std::string, std::string> below(const std::map<std::string, std::string>& tree, const std::string& folder) {
    if (folder.empty()) return tree;
    std::map<std::string, std::string> out;
    for (const auto& f : tree)
        if (f.first.compare(0, folder.size() + 1, folder + "/") == 0 && f.first.size() > folder.size() + 1)
            out[f.first.substr(folder.size() + 1)] = f.second;
    return out;
}

// A path as the program wrote it (the Windows program with "\"), as the
// tests write paths.
std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::vector<ReportEntry> read_report(const TidyRun& t, const std::string& folder) {
    const std::string at = folder.empty() ? "" : folder + "/";
    bool tsv_ok = false, json_ok = false;
    if (!t.exists(at + "PSIDReport.tsv") || !t.exists(at + "PSIDReport.jsonl")) {
        ADD_FAILURE() << "no report in " << folder;
        return {};
    }
    std::vector<ReportEntry> lines = read_report_tsv(t.read(at + "PSIDReport.tsv"), &tsv_ok);
    EXPECT_TRUE(tsv_ok);
    EXPECT_EQ(read_report_jsonl(t.read(at + "PSIDReport.jsonl"), &json_ok), lines);
    EXPECT_TRUE(json_ok);
    for (ReportEntry& e : lines) {
        e.path = slashed(e.path), e.new_path = slashed(e.new_path);
        // The Windows program's collect folder, on the drive wine gives "/".
        if (t.windows && e.new_path.compare(0, 3, "Z:/") == 0) e.new_path.erase(0, 2);
    }
    return lines;
}

// Where a report line's file or member is now.
std::string now_at(const ReportEntry& e) { return e.new_path.empty() ? e.path : e.new_path; }

// Each line against the arrivals and the files the run left: its path an
// arrival, its member one of its archive's, its name the catalogue's, and
// at its new path the bytes it came from (a member's own bytes where it was
// taken out, else its archive's), or where it was the bytes it had.
void expect_report_is_what_happened(const std::vector<ReportEntry>& lines, const Arrivals& a,
                                    const std::map<std::string, std::string>& after, bool moved) {
    for (const ReportEntry& e : lines) {
        SCOPED_TRACE(testing::PrintToString(e));
        ASSERT_TRUE(a.files.count(e.path)) << "a path no arrival had";
        std::string bytes = a.files.at(e.path);
        if (!e.member.empty()) {
            bool found = false;
            for (const auto& m : a.packs.count(e.path) ? a.packs.at(e.path) : Members{{"tune.sid", known(12)}})
                if (m.first == e.member) found = true, bytes = m.second;
            ASSERT_TRUE(found) << "a member its archive does not have";
        }
        if (!e.crc.empty()) {
            EXPECT_EQ(e.crc, crc_text(tune_crc_of(bytes)));
            EXPECT_EQ(e.size, bytes.size());
        } else if (e.member.empty()) {
            EXPECT_EQ(e.size, bytes.size());
        }
        const int k = [&] {
            for (int i = 0; i < 20; i++)
                if (catalogue_crc(entry(i)) == tune_crc_of(bytes)) return i;
            return -1;
        }();
        EXPECT_EQ(e.name, k < 0 ? "" : catalogue_name(entry(k)));
        if (e.new_path.empty()) {
            // Not moved: the file, or the archive of the member, is where it was.
            ASSERT_TRUE(after.count(e.path)) << "gone, but the report says it did not move";
            EXPECT_TRUE(after.at(e.path) == a.files.at(e.path)) << "changed where it was";
        }
        if (!moved || e.new_path.empty()) continue;
        const bool whole = e.member.empty() || e.new_path.substr(e.new_path.find_last_of('.')) != ".sid" ||
                           e.new_path.compare(0, 10, "PSIDPacks/") == 0;
        const std::string want = whole ? a.files.at(e.path) : bytes;
        if (e.new_path[0] == '/') {
            EXPECT_TRUE(read_file(e.new_path) == want) << "not the bytes it came from";
        } else {
            ASSERT_TRUE(after.count(e.new_path)) << "nothing at its new path";
            EXPECT_TRUE(after.at(e.new_path) == want) << "not the bytes it came from";
        }
    }
}

// Where each chain of moves in the journal ends, by where it began: a
// file's old path, or for a tune taken out its archive's path, "|" and the
// tune's CRC.
std::map<std::string, std::string> journal_ends(const std::vector<JournalLine>& journal) {
    std::map<std::string, std::string> ends;  // start -> where it is
    for (const JournalLine& line : journal) {
        if (line.what == JOURNAL_FOLDER) continue;
        const std::string from = slashed(line.old_path), to = slashed(line.new_path);
        if (line.what == JOURNAL_UNPACKED) {
            EXPECT_EQ(ends.count(from + "|" + line.crc), 0u) << "one tune taken out twice";
            ends[from + "|" + line.crc] = to;
            continue;
        }
        bool moved_on = false;
        for (auto& end : ends)
            if (end.second == from) end.second = to, moved_on = true;
        if (!moved_on) ends[from] = to;
    }
    return ends;
}

// The preview's line for a journal line, as the program prints it.
std::string preview_line(const TidyRun& t, const JournalLine& line) {
    const std::string from = escaped_path(t.shown(slashed(line.old_path)));
    const std::string to = escaped_path(t.shown(slashed(line.new_path)));
    if (line.what == JOURNAL_FOLDER) return "Would make folder \"" + to + "\"";
    const char* verb = line.what == JOURNAL_UNPACKED ? "Would unpack" : "Would move";
    return std::string(verb) + " \"" + from + "\" to \"" + to + "\" (" + line.what + ")";
}

std::vector<std::string> would_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(out))
        if (line.compare(0, 6, "Would ") == 0) lines.push_back(line);
    return lines;
}

#define SKIP_WITHOUT_ARRIVALS(a)                                                                            \
    if (!(a).made) GTEST_SKIP() << "7zz, tar or xz is not installed, or this build reads no archives "     \
                                   "through libarchive: the arrivals cannot be made"

}  // namespace

// unpack dirs report in the start folder, then, as its closing notice says,
// in each sub-folder: every tune filed (the packs' tunes taken out, the
// packs put away whole), nothing lost, the report and the journal saying
// the same as the files, the preview saying what the run then did, and
// undo giving the folder back byte for byte.
TEST(Arrivals, FiledReportedPreviewedAndUndone) {
    TidyRun t;
    t.write_prog("TidyInfo.cfg", Config);
    const Arrivals a = build_arrivals(t);
    SKIP_WITHOUT_ARRIVALS(a);
    ASSERT_EQ(a.files.size(), 18u);
    const auto before = tree_of(t);
    const std::vector<std::string> words = {"rename", "dirs", "unpack", "report"};
    struct Folder {
        std::string path;
        int not_visited;  // tune files and archives in its sub-folders
    } folders[] = {{"", 3}, {"new", 2}, {"new/deeper", 0}};
    for (const Folder& f : folders) {
        SCOPED_TRACE("started in ./" + f.path);
        RunSetup in;
        in.cwd = f.path;
        const std::string at = f.path.empty() ? "" : f.path + "/";
        // The arrivals this run walks, from its start folder.
        Arrivals here;
        for (const auto& file : below(a.files, f.path))
            if (file.first.find('/') == std::string::npos) here.files[file.first] = file.second;
        for (const auto& p : a.packs)
            if (p.first.compare(0, at.size(), at) == 0 && here.files.count(p.first.substr(at.size())))
                here.packs[p.first.substr(at.size())] = p.second;
        here.files.erase("readme.txt");

        std::vector<std::string> preview_words = words;
        preview_words.push_back("preview");
        const auto unchanged = tree_of(t);
        RunResult preview = t.run(preview_words, in);
        ASSERT_EQ(preview.status, 0) << preview.err;
        const std::string previewed = t.read(at + "PSIDReport.tsv");
        auto after_preview = tree_of(t);
        after_preview.erase(at + "PSIDReport.tsv"), after_preview.erase(at + "PSIDReport.jsonl");
        auto unchanged_but_report = unchanged;
        unchanged_but_report.erase(at + "PSIDReport.tsv"), unchanged_but_report.erase(at + "PSIDReport.jsonl");
        EXPECT_EQ(after_preview, unchanged_but_report) << "the preview changed the folder";

        RunResult r = t.run(words, in);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto after = below(tree_of(t), f.path);
        const std::vector<ReportEntry> lines = read_report(t, f.path);
        EXPECT_EQ(t.read(at + "PSIDReport.tsv"), previewed) << "the preview's report is not the run's";

        // Every tune filed: one copy under its catalogue name, the rest in
        // PSIDDupes; every arrival looked at.
        std::set<std::string> looked_at, held;
        for (const ReportEntry& e : lines) {
            SCOPED_TRACE(testing::PrintToString(e));
            looked_at.insert(e.path);
            // A tune held in any version is filed as the tune it is.
            const bool held_one = e.status == "known" || e.status == "outdated" || e.status == "old rip";
            if (held_one || e.status == "duplicate") {
                EXPECT_EQ(e.done, held_one ? "filed" : "duplicate");
                if (held_one) {
                    EXPECT_TRUE(held.insert(e.crc).second) << "two copies held";
                    // A pack's tune is a .sid of its own; an archive of one
                    // tune is filed whole.
                    const bool pack = here.packs.count(e.path) && here.packs.at(e.path).size() > 1;
                    std::string ext = ".sid";
                    if (!e.member.empty() && !pack) ext = e.path.substr(e.path.find('.'));
                    EXPECT_EQ(e.new_path, "PSIDRen/All/" + filing::target_of(find_entry_by_crc_text(e.crc.c_str()), {}, ext));
                } else {
                    EXPECT_EQ(e.new_path.compare(0, 10, "PSIDDupes/"), 0) << e.new_path;
                }
            }
        }
        std::set<std::string> arrivals;
        for (const auto& file : here.files) arrivals.insert(file.first);
        EXPECT_EQ(looked_at, arrivals);
        expect_report_is_what_happened(lines, here, after, true);

        // Nothing lost: the files now are the arrivals and the tunes taken
        // out of the packs, byte for byte, and the program's records.
        std::multiset<std::string> want, have;
        for (const auto& file : below(before, f.path))
            if (file.first.back() != '/' && !is_record(file.first)) want.insert(file.second);
        for (const auto& p : here.packs)
            for (const auto& m : p.second)
                if (p.second.size() > 1 && find_entry_by_crc_from(tune_crc_of(m.second), 0) >= 0)
                    want.insert(m.second);
        for (const auto& file : after)
            if (file.first.back() != '/' && !is_record(file.first)) have.insert(file.second);
        EXPECT_TRUE(have == want) << "files gone or made: " << have.size() << " now, " << want.size() << " wanted";

        // The journal's moves end where the report says each file went,
        // and it made no move the report does not tell.
        const JournalCheck journal = check_journal_bytes(t.read(at + "PSIDJournal.tsv"));
        ASSERT_EQ(journal.fault, "");
        std::map<std::string, std::string> ends = journal_ends(journal.lines), reported;
        // Each pack was put away whole, and its line says where.
        for (const auto& p : here.packs) {
            if (p.second.size() < 2) continue;
            EXPECT_EQ(ends[p.first], "PSIDPacks/" + p.first);
            const ReportEntry* kept = nullptr;
            for (const ReportEntry& e : lines)
                if (e.path == p.first && e.member.empty()) kept = &e;
            ASSERT_NE(kept, nullptr) << p.first << " has no line of its own";
            EXPECT_EQ(kept->status + " " + kept->done + " " + kept->new_path, "refused kept PSIDPacks/" + p.first);
            EXPECT_EQ(kept->size, here.files.at(p.first).size());
        }
        for (const ReportEntry& e : lines) {
            if (e.new_path.empty()) continue;
            const bool taken_out = !e.member.empty() && e.new_path.compare(0, 10, "PSIDPacks/") != 0 &&
                                   e.new_path.substr(e.new_path.find_last_of('.')) == ".sid";
            reported[taken_out ? e.path + "|" + e.crc : e.path] = e.new_path;
        }
        EXPECT_EQ(ends, reported);
        // The preview printed those moves, in their order.
        std::vector<std::string> made;
        for (const JournalLine& line : journal.lines) made.push_back(preview_line(t, line));
        EXPECT_EQ(would_lines(preview.out), made);

        EXPECT_EQ(report_counts(lines), summary_counts(r.out));
        if (f.not_visited) {
            EXPECT_TRUE(contains(r.err, std::to_string(f.not_visited) +
                                            " tune files and archives in sub-folders were not visited"))
                << r.err;
        } else {
            EXPECT_FALSE(contains(r.err, "not visited")) << r.err;
        }
        EXPECT_FALSE(contains(r.err, "passed over")) << r.err;
    }

    // Undone folder by folder, the tree is as it was: every file and every
    // folder, and nothing more than the records of each start folder.
    for (int k = 2; k >= 0; k--) {
        RunSetup in;
        in.cwd = folders[k].path;
        RunResult undo = t.run({"undo"}, in);
        EXPECT_EQ(undo.status, 0) << undo.err;
    }
    auto now = tree_of(t);
    for (auto it = now.begin(); it != now.end();) {
        const std::string name = it->first.substr(it->first.find_last_of('/') + 1);
        const std::string folder = it->first.size() > name.size() ? it->first.substr(0, it->first.size() - name.size() - 1) : "";
        if (is_record(name) && (folder.empty() || folder == "new" || folder == "new/deeper"))
            it = now.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(now.size(), before.size());
    for (const auto& f : before) {
        ASSERT_TRUE(now.count(f.first)) << f.first << " is gone";
        EXPECT_TRUE(now.at(f.first) == f.second) << f.first << " is changed";
    }
    for (const auto& f : now) EXPECT_TRUE(before.count(f.first)) << f.first << " was left";
}

namespace {

// The first line of a list, and its entries: "NAME [K copies]", then each
// copy's path on a line of its own (the held copy first).
struct DupesList {
    std::string heading;
    std::map<std::string, std::vector<std::string>> copies;  // name -> paths
    std::map<std::string, int> said;                         // name -> K
};

DupesList read_dupes(const std::string& text) {
    DupesList d;
    const std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return d;
    d.heading = lines[0];
    std::string name;
    for (size_t k = 1; k < lines.size(); k++) {
        const std::string& line = lines[k];
        if (line.empty()) continue;
        if (line.compare(0, 2, "  ") == 0) {
            d.copies[name].push_back(slashed(line.substr(2)));
            continue;
        }
        const size_t open = line.rfind(" [");
        EXPECT_NE(open, std::string::npos) << line;
        if (open == std::string::npos) continue;
        name = line.substr(0, open);
        d.said[name] = std::stoi(line.substr(open + 2));
    }
    return d;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// In every mode that walks, with and without unpack and preview, over the
// same arrivals: the summary's counts are the report's, the have and
// missing lists count the tunes the report names, the duplicate lists list
// every copy the report has of each tune held more than once, where the
// report says it is, and a preview's report is the run's.
TEST(Arrivals, CountsOfTheSummaryTheListsAndTheReportAgree) {
    const std::vector<std::vector<std::string>> modes = {
        {"scan"}, {"scand"}, {"list"}, {"listd"},
        {"rename"}, {"move"}, {"inplace"}, {"rename", "dirs"}, {"moveit"},
        {"rename", "unpack"}, {"move", "unpack"}, {"inplace", "unpack"}, {"rename", "dirs", "unpack"},
        {"rename", "dirs", "unpackall"},
        {"rename", "preview"}, {"move", "preview"}, {"inplace", "preview"}, {"rename", "dirs", "preview"},
        {"moveit", "preview"}, {"rename", "unpack", "preview"}, {"move", "unpack", "preview"},
        {"inplace", "unpack", "preview"}, {"rename", "dirs", "unpack", "preview"},
        {"rename", "dirs", "unpackall", "preview"},
    };
    std::map<std::vector<std::string>, std::vector<ReportEntry>> reports;  // a run's report by its words
    for (const auto& words : modes) {
        std::string what;
        for (const auto& w : words) what += w + " ";
        SCOPED_TRACE(what);
        TidyRun t;
        t.write_prog("TidyInfo.cfg", Config);
        t.mkdir("../prog/temp");
        const Arrivals a = build_arrivals(t);
        SKIP_WITHOUT_ARRIVALS(a);
        std::vector<std::string> args = words;
        args.push_back("report");
        RunResult r = t.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<ReportEntry> lines = read_report(t, "");
        const auto summary = summary_counts(r.out);
        ASSERT_FALSE(summary.empty()) << r.out;
        EXPECT_EQ(report_counts(lines), summary);

        const std::string& mode = words[0];
        const bool preview = words.back() == "preview";
        const bool walks_all = mode == "scand" || mode == "listd" || mode == "moveit";
        const bool files = mode == "rename" || mode == "move" || mode == "inplace" || mode == "moveit";
        std::set<std::string> looked_at, arrivals;
        for (const ReportEntry& e : lines) looked_at.insert(e.path);
        for (const auto& f : a.files)
            if (f.first != "readme.txt" && (walks_all || f.first.find('/') == std::string::npos)) arrivals.insert(f.first);
        EXPECT_EQ(looked_at, arrivals);

        // A preview's report is the one its run writes.
        std::vector<ReportEntry> said = lines;
        for (ReportEntry& e : said)
            if (e.new_path.compare(0, t.root.size(), t.root) == 0) e.new_path.replace(0, t.root.size(), "ROOT");
        std::vector<std::string> run_words(words.begin(), words.end() - (preview ? 1 : 0));
        if (preview) {
            ASSERT_TRUE(reports.count(run_words)) << "the table has no run of this preview";
            EXPECT_EQ(said, reports[run_words]);
        } else {
            reports[words] = said;
        }
        expect_report_is_what_happened(lines, a, t.files(), files && !preview);

        // The lists: written by a list or filing run that went to its end.
        const bool lists = !preview && mode != "scan" && mode != "scand" && mode != "moveit";
        if (!lists) {
            for (const char* list : {"PSIDHave.txt", "PSIDMiss.txt", "PSIDDupesG.txt", "PSIDDupesL.txt"})
                EXPECT_FALSE(t.exists(list)) << list;
            continue;
        }
        std::map<std::string, std::vector<const ReportEntry*>> by_crc;
        for (const ReportEntry& e : lines)
            if (e.status == "known" || e.status == "duplicate" || e.status == "outdated" || e.status == "old rip") by_crc[e.crc].push_back(&e);
        const std::string total = std::to_string(CatalogueSize);
        const std::string have = first_line(t.read("PSIDHave.txt")), miss = first_line(t.read("PSIDMiss.txt"));
        const std::string held = " You have " + std::to_string(by_crc.size()) + " of " + total + " known ";
        const std::string missing = " You are missing " + std::to_string(CatalogueSize - by_crc.size()) + " of " + total + " known ";
        EXPECT_EQ(have.substr(0, held.size()), held);
        EXPECT_EQ(miss.substr(0, missing.size()), missing);
        std::map<std::string, std::set<std::string>> want;  // name -> where its copies are
        for (const auto& c : by_crc)
            if (c.second.size() > 1)
                for (const ReportEntry* e : c.second) want[e->name].insert(now_at(*e));
        const long dupes = summary.at("duplicates");
        for (const char* list : {"PSIDDupesL.txt", "PSIDDupesG.txt"}) {
            SCOPED_TRACE(list);
            ASSERT_EQ(t.exists(list), !want.empty());
            if (want.empty()) continue;
            const DupesList d = read_dupes(t.read(list));
            const std::string tunes = std::to_string(want.size()) + (want.size() == 1 ? " tune" : " tunes");
            EXPECT_EQ(d.heading, std::string(list) == "PSIDDupesL.txt"
                                     ? std::to_string(dupes) + (dupes == 1 ? " duplicate of " : " duplicates of ") +
                                           tunes + " (this session)"
                                     : tunes + " are held in more than one copy (previous + this session)");
            std::map<std::string, std::set<std::string>> listed;
            for (const auto& c : d.copies) {
                listed[c.first] = std::set<std::string>(c.second.begin(), c.second.end());
                EXPECT_EQ(d.said.at(c.first), static_cast<int>(c.second.size())) << c.first;
                EXPECT_NE(c.second[0].compare(0, 10, "PSIDDupes/"), 0) << "the held copy is not first";
            }
            EXPECT_EQ(listed, want);
        }
    }
}
