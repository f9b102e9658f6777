// The journal of moves, undo and preview through the real program: every
// filing mode writes what it moved, the preview before it shows exactly
// that, and undo puts the tree back byte for byte, also after a run killed
// at any system call around its moves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/filing_support.h"
#include <zlib.h>

#include "naming/move_journal.h"
#include "run/file_names.h"
#include "support/archive_fixtures.h"

using namespace filing;
namespace fs = std::filesystem;

using Move = std::tuple<std::string, std::string, std::string>;  // old, new, what

// The journal's lines of the run directory.
static std::vector<JournalLine> journal_of(const TidyRun& run) {
    std::vector<JournalLine> lines;
    for (const std::string& text : split_lines(run.read("PSIDJournal.tsv"))) {
        JournalLine line;
        EXPECT_TRUE(parse_journal_line(text, line)) << text;
        lines.push_back(line);
    }
    return lines;
}

static std::vector<Move> moves_of(const std::vector<JournalLine>& lines) {
    std::vector<Move> moves;
    for (const JournalLine& l : lines)
        if (l.what != JOURNAL_FOLDER) moves.emplace_back(l.old_path, l.new_path, l.what);
    return moves;
}

// The moves a preview printed.
static std::vector<Move> previewed(const std::string& out) {
    std::vector<Move> moves;
    static const std::regex line("^Would move \"(.*)\" to \"(.*)\" \\((.*)\\)$");
    std::smatch m;
    for (const std::string& text : split_lines(out))
        if (std::regex_match(text, m, line)) moves.emplace_back(m[1], m[2], m[3]);
    return moves;
}

// A tree without the program's own lists and logs.
static std::map<std::string, std::string> without_outputs(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
        it = is_output_file(it->first) ? files.erase(it) : std::next(it);
    return files;
}
static std::map<std::string, std::string> collection(const TidyRun& run) { return without_outputs(run.files()); }

// Folders below the start folder.
static std::set<std::string> folders(const TidyRun& run) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(run.work_dir))
        if (e.is_directory()) out.insert(fs::relative(e.path(), run.work_dir).string());
    return out;
}

struct ModeCase {
    std::vector<std::string> words;
    bool inplace = false;
};

static const ModeCase Modes[] = {
    {{"rename"}}, {{"move"}}, {{"inplace"}, true}, {{"rename", "dirs"}}, {{"moveit"}},
};

// A small tree with what every mode meets: a tune, one with its extension
// in capitals, two copies, an unknown tune, names two tunes swap in place,
// a tune in a sub-folder.
static void make_tree(TidyRun& run) {
    run.write("a.sid", tune(0, 1));
    run.write("B.SID", tune(1, 2));
    run.write("copy.sid", tune(0, 3));
    run.write("copy2.sid", tune(0, 4));
    run.write("unknown.sid", tune(-1, 5));
    run.write(target_of(3, {}), tune(4, 6));
    run.write(target_of(4, {}), tune(3, 7));
    run.write("sub/c.sid", tune(2, 8));
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:Sorted\\Deep\n");
    fs::create_directories(run.prog_dir + "/temp");
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        if (windows_program()) GTEST_SKIP() << "the journal's paths are checked in the POSIX form";
        ASSERT_GE(CatalogueSize, 8);
    }
};

TEST_F(Journal, EveryModePreviewedJournalledAndUndoneByteForByte) {
    for (const ModeCase& mode : Modes) {
        const std::string label = mode.words[0] + (mode.words.size() > 1 ? " " + mode.words[1] : "");
        TidyRun run;
        make_tree(run);
        const auto before = run.files();
        const auto before_folders = folders(run);

        // The preview changes nothing at all, not even beside the program.
        std::vector<std::string> words = mode.words;
        words.push_back("preview");
        RunResult p = run.run(words);
        EXPECT_EQ(p.status, 0) << label << p.err;
        EXPECT_EQ(run.files(), before) << label;
        EXPECT_EQ(folders(run), before_folders) << label;
        EXPECT_FALSE(run.prog_exists("TidyPSID.db")) << label;
        EXPECT_FALSE(run.prog_exists("TidyPSID.db.log")) << label;
        EXPECT_TRUE(fs::is_empty(run.prog_dir + "/temp")) << label;

        RunResult r = run.run(mode.words);
        ASSERT_EQ(r.status, 0) << label << r.err;
        const auto lines = journal_of(run);
        ASSERT_FALSE(lines.empty()) << label;
        for (const JournalLine& l : lines) {
            EXPECT_EQ(l.run, 1) << label;
            EXPECT_TRUE(std::regex_match(l.time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << l.time;
            EXPECT_TRUE(l.what == JOURNAL_FOLDER || std::regex_match(l.crc, std::regex("[0-9a-f]{8}"))) << l.crc;
        }
        // The preview showed exactly the moves the run made.
        EXPECT_EQ(previewed(p.out), moves_of(lines)) << label << "\n" << p.out << run.read("PSIDJournal.tsv");

        // The journal tells the whole story: its moves, made on the old
        // tree, give the tree the run left.
        std::map<std::string, std::string> replayed = before;
        for (const JournalLine& l : lines) {
            if (l.what == JOURNAL_FOLDER) continue;
            std::string to = l.new_path;
            if (to.rfind(run.prog_dir + "/temp/", 0) == 0) to = "<temp>/" + to.substr(run.prog_dir.size() + 6);
            ASSERT_TRUE(replayed.count(l.old_path)) << label << ": " << l.old_path;
            ASSERT_FALSE(replayed.count(to)) << label << ": " << to;
            replayed[to] = replayed[l.old_path];
            replayed.erase(l.old_path);
        }
        auto after = collection(run);
        for (auto& e : fs::directory_iterator(run.prog_dir + "/temp"))
            after["<temp>/" + e.path().filename().string()] = read_file(e.path().string());
        EXPECT_EQ(replayed, after) << label;

        RunResult u = run.run({"undo"});
        EXPECT_EQ(u.status, 0) << label << u.out << u.err;
        EXPECT_EQ(collection(run), before) << label << u.out;
        EXPECT_EQ(folders(run), before_folders) << label;
        EXPECT_TRUE(fs::is_empty(run.prog_dir + "/temp")) << label;
        // The lists say what the collection holds; the run is undone once.
        if (mode.words[0] != "moveit") {
            EXPECT_TRUE(has(run.read("PSIDHave.txt"), " You have ")) << label;
        }
        // An undo with nothing to undo writes no list.
        fs::remove(run.work_dir + "/PSIDHave.txt");
        fs::remove(run.work_dir + "/PSIDMiss.txt");
        RunResult again = run.run({"undo"});
        EXPECT_EQ(again.status, 1) << label;
        EXPECT_TRUE(has(again.out + again.err, "Nothing to undo")) << label << again.out;
        EXPECT_FALSE(run.exists("PSIDHave.txt") || run.exists("PSIDMiss.txt")) << label;
    }
}

// The preview's lines are the journal's, one for one: every move (an
// archive whose first member is damaged included) and every folder made,
// names escaped as the journal escapes them, so that a newline in a name
// keeps to its line.
TEST_F(Journal, PreviewShowsEveryMoveAndFolderAsTheJournalHasThem) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{"rename", "dirs"}, {"moveit"}}) {
        TidyRun run;
        run.write("line\nbreak.sid", tune(0, 1));
        run.write("100%.sid", tune(1, 2));
        ZipSpec pack;
        ZipMemberSpec damaged, good;
        damaged.name = "a.sid", damaged.data = tune(2, 3), damaged.crc = 0x12345678;
        good.name = "b.sid", good.data = tune(3, 4);
        pack.members = {damaged, good};
        run.write("pack.zip", build_zip(pack));
        run.write_prog("TidyInfo.cfg", "[PSID]\n*:Sorted\\Deep\n");
        fs::create_directories(run.prog_dir + "/temp");

        std::vector<std::string> preview_words = words;
        preview_words.push_back("preview");
        RunResult p = run.run(preview_words);
        ASSERT_EQ(p.status, 0) << words[0] << p.err;
        RunResult r = run.run(words);
        ASSERT_EQ(r.status, 0) << words[0] << r.err;

        std::vector<std::string> shown, want;
        for (const std::string& text : split_lines(p.out))
            if (text.rfind("Would ", 0) == 0) shown.push_back(text);
        for (const JournalLine& l : journal_of(run))
            want.push_back(l.what == JOURNAL_FOLDER ? "Would make folder \"" + escaped_path(l.new_path) + "\""
                                                    : "Would move \"" + escaped_path(l.old_path) + "\" to \"" +
                                                          escaped_path(l.new_path) + "\" (" + l.what + ")");
        EXPECT_EQ(shown, want) << words[0] << "\n" << p.out;
        EXPECT_TRUE(has(p.out, "Would move \"line%0Abreak.sid\" to ")) << p.out;
        EXPECT_TRUE(has(p.out, "Would move \"100%25.sid\" to ")) << p.out;
        if (words[0] == "moveit") EXPECT_TRUE(has(p.out, "Would move \"pack.zip\" to ")) << p.out;
        else EXPECT_TRUE(has(p.out, "Would make folder \"PSIDRen/Sorted/Deep\"\n")) << p.out;
    }
}

// The CRCs a state file or filing record holds (after its 8-byte header).
static std::set<uint32_t> recorded_crcs(const std::string& bytes) {
    std::set<uint32_t> out;
    for (size_t at = 8; at + 4 <= bytes.size(); at += 4)
        out.insert(static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                   static_cast<unsigned char>(bytes[at + 3]));
    return out;
}

// The system calls around a move: the record and journal lines written
// before it, the folders made, the move itself.
static const char* const MoveCalls[] = {"write", "mkdir", "renameat2"};

// A tree without the unfinished lists a kill leaves (the next run removes them).
static std::map<std::string, std::string> without_unfinished(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
        it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".new") == 0 ? files.erase(it)
                                                                                              : std::next(it);
    return files;
}

TEST_F(Journal, KilledAtEverySystemCallAroundTheMovesEveryTuneIsRememberedAndUndone) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to stop the program at a system call";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own system calls would move the kill points";
    for (const char* mode : {"rename", "inplace"}) {
        // How many of each call a whole run makes up to its last move.
        std::map<std::string, int> calls;
        {
            TidyRun run;
            make_tree(run);
            const std::string trace = run.root + "/trace";
            SpawnOptions traced;
            traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=write,mkdir,renameat2"};
            ASSERT_EQ(spawn_tidy(run, {mode}, traced).status, 0) << mode;
            std::map<std::string, int> seen;
            for (const std::string& line : split_lines(read_file(trace))) {
                size_t open = line.find('(');
                size_t start = line.find_first_not_of("0123456789 ");
                if (open == std::string::npos || start >= open) continue;
                std::string call = line.substr(start, open - start);
                seen[call]++;
                if (call == "renameat2") calls = seen;  // up to and with the last move
            }
            ASSERT_GT(calls["renameat2"], 4) << mode;
        }
        for (const char* call : MoveCalls) {
            for (int n = 1; n <= calls[call]; n++) {
                const std::string what = std::string(mode) + " killed at " + call + " " + std::to_string(n);
                TidyRun run;
                make_tree(run);
                const auto before = run.files();
                SpawnOptions kill;
                kill.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call,
                                "-e", std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)};
                spawn_tidy(run, {mode}, kill);
                const auto killed = without_unfinished(run.files());
                expect_nothing_lost(before, killed, what);
                // Every tune moved is remembered.
                std::set<uint32_t> held = recorded_crcs(run.read_prog("TidyPSID.db"));
                for (uint32_t crc : recorded_crcs(run.read_prog("TidyPSID.db.log"))) held.insert(crc);
                for (const auto& f : before) {
                    if (killed.count(f.first) && killed.at(f.first) == f.second) continue;
                    uint32_t crc = tune_crc_of(f.second);
                    if (crc != unknown_crc(1)) {
                        EXPECT_TRUE(held.count(crc)) << what << ": " << f.first << " moved, not remembered";
                    }
                }
                // And undone as far as the run went.
                RunResult u = run.run({"undo"});
                EXPECT_EQ(without_outputs(run.files()), before) << what << "\n" << u.out << u.err;
                EXPECT_FALSE(run.exists("PSIDRen")) << what;
                EXPECT_FALSE(run.exists("PSIDDupes")) << what;
            }
        }
    }
}

TEST_F(Journal, UndoNeverReplacesAFileAndTriesAgainLater) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("b.sid", tune(1, 2));
    const auto before = run.files();
    ASSERT_EQ(run.run({"rename"}).status, 0);
    run.write("a.sid", "a new file under the old name");
    RunResult u = run.run({"undo"});
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(has(u.out + u.err, "Cannot put back PSIDRen/" + target_of(0, {}) + " as a.sid: its old name is taken, left in place (PSIDJournal.tsv line 2)\n"))
        << u.out << u.err;
    EXPECT_EQ(run.read("a.sid"), "a new file under the old name");
    EXPECT_EQ(run.read("b.sid"), before.at("b.sid"));
    EXPECT_EQ(run.read("PSIDRen/" + target_of(0, {})), before.at("a.sid"));

    // Once the way is clear the same run is undone the rest of the way.
    std::filesystem::remove(run.work_dir + "/a.sid");
    u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(without_outputs(run.files()), before);
    EXPECT_FALSE(run.exists("PSIDRen"));
}

// A file filed long after it was written, and untouched since, is put back
// on its look alone (its size, and times that say the move was its last
// change): undo opens none of them. One written since, whatever its size,
// is measured whole and refused when it is not the file moved.
TEST_F(Journal, UndoMeasuresOnlyFilesChangedSinceTheRun) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to see which files undo opens";
    TidyRun run;
    for (int i = 0; i < 4; i++) run.write("t" + std::to_string(i) + ".sid", tune(i, i + 1));
    const auto old_time = fs::last_write_time(run.work_dir + "/t0.sid") - std::chrono::hours(2);
    for (int i = 0; i < 4; i++) fs::last_write_time(run.work_dir + "/t" + std::to_string(i) + ".sid", old_time);
    const auto before = run.files();
    ASSERT_EQ(run.run({"rename"}).status, 0);
    const std::string changed = "PSIDRen/" + target_of(3, {});
    std::string bytes = run.read(changed);
    bytes[bytes.size() - 1] ^= 1;  // the same size, another content
    run.write(changed, bytes);

    const std::string trace = run.root + "/trace";
    RunSetup traced;
    traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=openat"};
    RunResult u = run.run({"undo"}, traced);
    EXPECT_EQ(u.status, 1) << u.out << u.err;
    EXPECT_TRUE(has(u.err, "Cannot put back " + changed + " as t3.sid: it is not the file that was moved (its checksum differs)"))
        << u.err;
    for (int i = 0; i < 3; i++) EXPECT_EQ(run.read("t" + std::to_string(i) + ".sid"), before.at("t" + std::to_string(i) + ".sid"));
    EXPECT_EQ(run.read(changed), bytes);
    std::vector<std::string> opened;
    for (const std::string& line : split_lines(read_file(trace)))
        if (has(line, "PSIDRen/")) opened.push_back(line);
    ASSERT_EQ(opened.size(), 1u) << read_file(trace);
    EXPECT_TRUE(has(opened[0], target_of(3, {}))) << opened[0];
}

// Two runs in one folder: undo takes back the newer one alone, and the next
// undo the older one.
TEST_F(Journal, UndoTakesBackTheNewerRunFirst) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    const auto first = run.files();
    ASSERT_EQ(run.run({"rename"}).status, 0);
    run.write("b.sid", tune(1, 2));
    const auto between = without_outputs(run.files());
    ASSERT_EQ(run.run({"move"}).status, 0);
    ASSERT_TRUE(run.exists("PSIDRen/b.sid"));

    RunResult u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(without_outputs(run.files()), between);
    u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    auto all_back = without_outputs(first);
    all_back["b.sid"] = between.at("b.sid");
    EXPECT_EQ(without_outputs(run.files()), all_back);
}

TEST_F(Journal, PreviewGoesWithAFilingModeOnly) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"preview"}, {"list", "preview"}, {"scan", "preview"}}) {
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        const auto before = run.files();
        RunResult r = run.run(words);
        EXPECT_EQ(r.status, 2) << words[0];
        EXPECT_TRUE(has(r.err, "'preview' goes with rename, move, inplace, dirs, moveit or update")) << words[0] << r.err;
        EXPECT_EQ(run.files(), before) << words[0];
    }
}

// A journal line as this program writes it, sealed over the bytes given
// (empty: a line of the older form, without size and checksum).
static std::string planted_line(long run, const std::string& from, const std::string& to, const std::string& what,
                                const std::string* bytes) {
    JournalLine line;
    line.run = run;
    line.time = "2026-12-15T22:35:01Z";
    line.crc = "00000000";
    line.old_path = from;
    line.new_path = to;
    line.what = what;
    if (bytes) {
        line.sealed = true;
        line.size = static_cast<int64_t>(bytes->size());
        char hex[9];
        snprintf(hex, sizeof hex, "%08x",
                 static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(bytes->data()),
                                             static_cast<uInt>(bytes->size()))));
        line.checksum = hex;
    }
    return journal_line_text(line) + "\n";
}

// Journals that came with a folder: no line of them moves anything out of
// the start folder, into it from outside, or a file that is not the one
// the line moved; each is refused with its line number and reason.
TEST(PlantedJournal, MovesNothingItCannotCheck) {
    struct Case {
        const char* what;
        std::string from, to;  // the line's old and new path; "@" stands for the folder outside
        bool sealed;           // with the size and checksum of the file at `to`
        const char* reason;
        bool older_form = false;  // a line of six fields, without size and checksum
    };
    const std::string evil = "not a tune at all\n";
    const Case cases[] = {
        {"absolute path into a folder outside", "@/autostart/evil.desktop", "evil.sid", true, "its path is absolute"},
        {"../", "../moved-out.sid", "evil.sid", true, "its path leaves the start folder"},
        {"sub/../..", "sub/../../moved-out.sid", "evil.sid", true, "its path leaves the start folder"},
        {"a file pulled in from outside", "stolen.txt", "@/private.txt", true, "its path is absolute"},
        {"a link on the way", "back.sid", "out/evil.sid", true, "a link lies on its way"},
        {"a non-tune of another size", "back.sid", "evil.sid", false, "its size differs"},
        {"a wrong checksum", "back.sid", "evil.sid", false, "its checksum differs"},
        {"a non-tune under a line without a checksum", "back.sid", "evil.sid", false, "it is no tune", true},
        {"a path outside under a line without a checksum", "../moved-out.sid", "evil.sid", false,
         "its path leaves the start folder", true},
    };
    for (const Case& c : cases) {
        TidyRun run;
        const std::string outside = run.root + "/outside";
        fs::create_directories(outside + "/autostart");
        write_file(outside + "/private.txt", "private");
        write_file(outside + "/evil.sid", evil);
        run.write("evil.sid", evil);
        run.mkdir("sub");
        fs::create_directory_symlink(outside, run.work_dir + "/out");
        auto place = [&](std::string p) { return p[0] == '@' ? outside + p.substr(1) : p; };
        std::string sealed_over = c.to[0] == '@' ? "private" : evil;
        if (!c.sealed) sealed_over = std::string(c.reason).find("size") != std::string::npos
                                         ? evil + "more"
                                         : std::string(evil.size(), 'x');
        run.write("PSIDJournal.tsv",
                  planted_line(1, place(c.from), place(c.to), JOURNAL_FILED, c.older_form ? nullptr : &sealed_over));
        const auto inside = run.files();
        RunResult u = run.run({"undo"});
        EXPECT_EQ(u.status, 1) << c.what << u.out << u.err;
        EXPECT_TRUE(has(u.err, "line 1")) << c.what << u.err;
        EXPECT_TRUE(has(u.err, c.reason)) << c.what << u.err;
        EXPECT_EQ(read_file(outside + "/private.txt"), "private") << c.what;
        EXPECT_EQ(read_file(outside + "/evil.sid"), evil) << c.what;
        EXPECT_FALSE(fs::exists(outside + "/autostart/evil.desktop")) << c.what;
        EXPECT_FALSE(fs::exists(run.root + "/moved-out.sid")) << c.what;
        auto after = run.files();
        for (const auto& f : inside) {
            if (f.first != "PSIDJournal.tsv") {
                EXPECT_EQ(after[f.first], f.second) << c.what << ": " << f.first;
            }
        }
        EXPECT_FALSE(run.exists("stolen.txt")) << c.what;
        EXPECT_FALSE(run.exists("back.sid")) << c.what;
        // An undo that put nothing back writes no lists.
        EXPECT_FALSE(run.exists("PSIDHave.txt") || run.exists("PSIDMiss.txt")) << c.what;
    }
}

// A run killed between a move's line and the move, the name it was to take
// filled by another file since: the file is still at its old name, nothing
// is to be put back, and neither file is touched.
TEST(PlantedJournal, AMoveNeverMadeIsNoMoveToUndo) {
    TidyRun run;
    const std::string mine = tune(0, 1), other = tune(1, 2);
    run.write("a.sid", mine);
    run.write("PSIDRen/a.sid", other);
    run.write("PSIDJournal.tsv", planted_line(1, "a.sid", "PSIDRen/a.sid", JOURNAL_FILED, &mine));
    RunResult u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(run.read("a.sid"), mine);
    EXPECT_EQ(run.read("PSIDRen/a.sid"), other);
}

// Lines of a form this program does not write, or out of run order, are
// never acted on: the journal is kept aside as damaged and what reads is used.
TEST_F(Journal, LinesOfAFormItDoesNotWriteAreNeverActedOn) {
    const std::string bytes = "a file\n";
    const std::string good = planted_line(1, "back.sid", "a.sid", JOURNAL_FILED, &bytes);
    struct Case {
        const char* what;
        std::string journal;
    } cases[] = {
        {"an unknown what", good.substr(0, good.find("\tfiled")) + "\tcopied\n"},
        {"a run number with a sign", "+" + good},
        {"a run out of order", planted_line(2, "x.sid", "y.sid", JOURNAL_FILED, nullptr) + good},
    };
    for (const Case& c : cases) {
        TidyRun run;
        run.write("a.sid", bytes);
        run.write("PSIDJournal.tsv", c.journal);
        RunResult u = run.run({"undo"});
        EXPECT_EQ(u.status, 1) << c.what << u.out << u.err;
        EXPECT_TRUE(has(u.err, "PSIDJournal.tsv is damaged (line ")) << c.what << u.err;
        EXPECT_TRUE(run.exists("PSIDJournal.tsv.damaged-1")) << c.what;
        EXPECT_EQ(run.read("PSIDJournal.tsv.damaged-1"), c.journal) << c.what;
        // The line refused is the one of a.sid.
        EXPECT_EQ(run.read("a.sid"), bytes) << c.what;
        EXPECT_FALSE(run.exists("back.sid")) << c.what;
    }
}

// A journal of the older six-field form is still undone, with the paths
// checked and a word that the files' content could not be.
TEST_F(Journal, AJournalWithoutSizesAndChecksumsIsUndoneAndSaysSo) {
    TidyRun run;
    run.write("a.sid", tune(0, 1));
    run.write("sub/b.sid", tune(1, 2));
    const auto before = run.files();
    ASSERT_EQ(run.run({"move"}).status, 0);
    std::string old_form;
    for (const std::string& text : split_lines(run.read("PSIDJournal.tsv"))) {
        JournalLine line;
        ASSERT_TRUE(parse_journal_line(text, line)) << text;
        ASSERT_TRUE(line.sealed) << text;
        line.sealed = false;
        old_form += journal_line_text(line) + "\n";
    }
    run.write("PSIDJournal.tsv", old_form);
    RunResult u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_TRUE(has(u.err, "without the size and checksum of their file")) << u.err;
    EXPECT_EQ(collection(run), without_outputs(before));
}

// The journal's older name: undone while it is the only journal (and
// renamed to the new one by the undo's own lines); beside a journal of the
// new name it is left alone, and undo says so.
TEST_F(Journal, AJournalOfTheOlderNameIsUndoneAloneAndLeftAloneBesideANewOne) {
    for (bool both : {false, true}) {
        const std::string what = both ? "both names" : "older name only";
        TidyRun run;
        run.write("a.sid", tune(0, 1));
        const auto before = run.files();
        ASSERT_EQ(run.run({"move"}).status, 0) << what;
        fs::rename(run.work_dir + "/PSIDJournal.tsv", run.work_dir + "/PSIDJournal.txt");
        const std::string old_journal = run.read("PSIDJournal.txt");
        if (both) {
            // The next filing run renames the older journal and goes on in
            // it; an older program then writes one of the older name again.
            run.write("b.sid", tune(1, 2));
            ASSERT_EQ(run.run({"move"}).status, 0) << what;
            EXPECT_FALSE(run.exists("PSIDJournal.txt")) << what;
            run.write("PSIDJournal.txt", old_journal);
        }
        RunResult u = run.run({"undo"});
        EXPECT_EQ(u.status, 0) << what << u.out << u.err;
        EXPECT_EQ(has(u.out, "PSIDJournal.txt is left unread: PSIDJournal.tsv is the journal"), both) << what << u.out;
        if (both) {
            // The new journal's run is the one undone; the older one stays as it was.
            EXPECT_TRUE(run.exists("b.sid")) << what;
            EXPECT_TRUE(run.exists("PSIDRen/a.sid")) << what;
            EXPECT_EQ(run.read("PSIDJournal.txt"), old_journal) << what;
        } else {
            EXPECT_EQ(collection(run), without_outputs(before)) << what;
            EXPECT_FALSE(run.exists("PSIDJournal.txt")) << what;
            EXPECT_TRUE(has(run.read("PSIDJournal.tsv"), old_journal)) << what;
            EXPECT_TRUE(has(run.read("PSIDJournal.tsv"), "\tundone run 1")) << what;
        }
    }
}

// Where line k + 1 of a text starts.
static size_t nth_line(const std::string& text, int k) {
    size_t at = 0;
    for (int i = 0; i < k; i++) at = text.find('\n', at) + 1;
    return at;
}

// A journal damaged on disk is named with its fault (under quiet too), kept
// aside whole, and the lines that still read are undone; a damaged line
// moves nothing.
TEST_F(Journal, ADamagedJournalIsKeptAsideAndWhatReadsIsUndone) {
    struct Case {
        const char* what;
        std::string (*damage)(const std::string& journal);
        const char* fault;
        int left_filed;  // files whose lines were lost
    };
    const Case cases[] = {
        {"cut inside line 5", [](const std::string& j) { return j.substr(0, nth_line(j, 4) + 20); },
         "line 5 is cut short", 3},
        {"NULs in line 3", [](const std::string& j) { return j.substr(0, nth_line(j, 2) + 10) + std::string(200, '\0') + j.substr(nth_line(j, 2) + 10); },
         "line 3: it holds NUL bytes", 1},
        {"a flipped byte in a path of line 4",
         [](const std::string& j) {
             std::string d = j;
             size_t at = d.find("PSIDRen", nth_line(d, 3));
             d[at + 9] ^= 0x01;
             return d;
         },
         "line 4: its check does not match its text", 1},
        {"junk appended", [](const std::string& j) { return j + "\x01\x02junk\tjunk\n"; }, "line 8:", 0},
        {"a line longer than any it writes", [](const std::string& j) { return j + std::string(70000, 'x') + "\n"; },
         "line 8 is longer than any this program writes", 0},
    };
    for (const Case& c : cases) {
        TidyRun run;
        for (int i = 0; i < 6; i++) run.write("t" + std::to_string(i) + ".sid", tune(i, i + 1));
        const auto before = run.files();
        ASSERT_EQ(run.run({"rename"}).status, 0) << c.what;
        const std::string journal = run.read("PSIDJournal.tsv");
        ASSERT_EQ(split_lines(journal).size(), 7u) << journal;
        const std::string damaged = c.damage(journal);
        run.write("PSIDJournal.tsv", damaged);
        RunResult u = run.run({"undo", "quiet"});
        EXPECT_EQ(u.status, 1) << c.what << u.err;
        EXPECT_TRUE(has(u.err, "PSIDJournal.tsv is damaged (" + std::string(c.fault))) << c.what << "\n" << u.err;
        EXPECT_TRUE(has(u.err, "kept as " + run.shown(run.work_dir + "/PSIDJournal.tsv.damaged-1"))) << c.what << u.err;
        EXPECT_EQ(run.read("PSIDJournal.tsv.damaged-1"), damaged) << c.what;
        auto after = run.files();
        after.erase("PSIDJournal.tsv.damaged-1");
        expect_nothing_lost(before, after, c.what);
        EXPECT_EQ(count_paths(after, "PSIDRen/"), c.left_filed) << c.what << u.err;
        // The journal left reads whole: the next run finds nothing damaged.
        RunResult again = run.run({"undo"});
        EXPECT_FALSE(has(again.err, "damaged")) << c.what << again.err;
    }
}

// Undo killed at every system call of its own (the journal lines written
// before each move, the moves, the folders removed): nothing is lost, and
// the next undo finishes the job, the tree back byte for byte.
TEST_F(Journal, UndoKilledAtEverySystemCallIsFinishedByTheNextUndo) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to stop the program at a system call";
    if (program_sanitized()) GTEST_SKIP() << "the sanitizers' own system calls would move the kill points";
    const char* const calls[] = {"write", "renameat2", "rmdir"};
    std::map<std::string, int> counts;
    {
        TidyRun run;
        make_tree(run);
        ASSERT_EQ(spawn_tidy(run, {"rename", "dirs"}).status, 0);
        const std::string trace = run.root + "/trace";
        SpawnOptions traced;
        traced.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=write,renameat2,rmdir"};
        ASSERT_EQ(spawn_tidy(run, {"undo", "quiet"}, traced).status, 0);
        // Up to its last move or folder removed, and the line that ends it.
        std::map<std::string, int> seen;
        for (const std::string& line : split_lines(read_file(trace))) {
            size_t open = line.find('('), start = line.find_first_not_of("0123456789 ");
            if (open == std::string::npos || start >= open) continue;
            std::string call = line.substr(start, open - start);
            seen[call]++;
            if (call == "renameat2" || call == "rmdir") counts = seen;
        }
        counts["write"] += 1;
        ASSERT_GT(counts["renameat2"], 4);
    }
    for (const char* call : calls) {
        for (int n = 1; n <= counts[call]; n++) {
            const std::string what = std::string("undo killed at ") + call + " " + std::to_string(n);
            TidyRun run;
            make_tree(run);
            const auto before = run.files();
            ASSERT_EQ(spawn_tidy(run, {"rename", "dirs"}).status, 0) << what;
            SpawnOptions kill;
            kill.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call,
                            "-e", std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)};
            spawn_tidy(run, {"undo", "quiet"}, kill);
            expect_nothing_lost(before, without_unfinished(run.files()), what);
            // Killed once its last line was written, it has nothing left to do.
            RunResult again = run.run({"undo"});
            EXPECT_TRUE(again.status == 0 || has(again.err, "Nothing to undo")) << what << "\n" << again.err;
            EXPECT_EQ(without_outputs(run.files()), without_outputs(before)) << what << "\n" << again.out << again.err;
            EXPECT_FALSE(run.exists("PSIDRen")) << what;
        }
    }
}

// A journal as the Windows program writes it ("\\" and "\r\n") is undone
// here; in a line written here a "\\" is a letter of a name.
TEST_F(Journal, AWindowsJournalIsUndoneAndABackslashOfANameHereStaysOne) {
    TidyRun run;
    if (run.windows) GTEST_SKIP() << "the Linux program's reading of the other system's journal";
    const std::string t0 = tune(0, 1), t1 = tune(1, 2), t2 = tune(2, 3);
    run.write("PSIDRen/A-M/Tune.sid", t0);
    run.write("old/b.sid", t1);
    run.write("x\\y.sid", t2);
    // As the Windows program ends its lines.
    auto windows_line = [](std::string line) { return line.insert(line.size() - 1, "\r"); };
    run.write("PSIDJournal.tsv",
              windows_line(planted_line(1, "-", "PSIDRen", JOURNAL_FOLDER, nullptr)) +
                  windows_line(planted_line(1, "-", "PSIDRen\\A-M", JOURNAL_FOLDER, nullptr)) +
                  windows_line(planted_line(1, "old\\deeper\\TUNE.SID", "PSIDRen\\A-M\\Tune.sid", JOURNAL_FILED, &t0)) +
                  planted_line(2, "b.sid", "old/b.sid", JOURNAL_FILED, &t1) +
                  planted_line(2, "a\\b.sid", "x\\y.sid", JOURNAL_FILED, &t2));
    run.mkdir("old/deeper");
    RunResult u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_TRUE(run.exists("b.sid") && run.exists("a\\b.sid")) << u.out << u.err;
    u = run.run({"undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_TRUE(run.exists("old/deeper/TUNE.SID")) << u.out << u.err;
    EXPECT_FALSE(run.exists("PSIDRen"));

    // Its paths are checked in this system's form: "..\\" leaves the folder.
    TidyRun out;
    out.write("a.sid", t0);
    out.write("PSIDJournal.tsv", windows_line(planted_line(1, "..\\outside.sid", "a.sid", JOURNAL_FILED, &t0)));
    u = out.run({"undo"});
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(has(u.err, "line 1 refused: its path leaves the start folder")) << u.err;
    EXPECT_TRUE(out.exists("a.sid"));
    EXPECT_FALSE(fs::exists(out.root + "/outside.sid"));
}

// A folder on a file system that ignores letter case: a vfat image mounted
// at `at` (which needs root, mkfs.vfat and a loop device), unmounted again
// when the test ends. The Windows program under wine needs none: wine
// ignores case in every folder.
struct CaselessFolder {
    std::string at, image, why;
    bool mounted = false;
    bool stage(const std::string& folder, const std::string& image_path) {
        at = folder;
        image = image_path;
        if (geteuid() != 0) {
            why = "a file system that ignores case is staged as a mounted vfat image, which needs root";
            return false;
        }
        fs::create_directories(at);
        const std::string cmd = "truncate -s 16M '" + image + "' && mkfs.vfat '" + image +
                                "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + at + "' 2>/dev/null";
        mounted = std::system(cmd.c_str()) == 0;
        if (!mounted) why = "could not mount a vfat image at " + at + " (mkfs.vfat, a loop device and vfat needed)";
        return mounted;
    }
    ~CaselessFolder() {
        if (mounted) std::system(("umount '" + at + "'").c_str());
        if (!image.empty()) fs::remove(image);
    }
};

// A rename that changed only the letter case of a name (DOS-era upper-case
// names) finds its old name "taken" by the file itself on such a file
// system: undo takes it back all the same, beside the run's other moves.
TEST(CaseOnlyUndo, ARenameThatChangedOnlyTheCaseIsTakenBack) {
    TidyRun run;
    CaselessFolder caseless;
    std::string at;
    if (!run.windows) {
        at = "caseless";
        if (!caseless.stage(run.work_dir + "/" + at, run.root + "/caseless.img")) GTEST_SKIP() << caseless.why;
    }
    const std::string prefix = at.empty() ? "" : at + "/";
    // The tunes below the folder, spelt as the folder holds them.
    auto tunes = [&] {
        std::map<std::string, std::string> files;
        for (const auto& [rel, bytes] : run.files())
            if (rel.compare(0, prefix.size(), prefix) == 0 && !is_output_file(rel.substr(prefix.size())))
                files[rel] = bytes;
        return files;
    };
    std::string upper = target_of(0, {});
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, target_of(0, {}));
    run.write(prefix + upper, tune(0, 1));
    run.write(prefix + "b.sid", tune(1, 2));
    const auto before = tunes();
    RunResult r = run.run({"inplace"}, "", 120, at);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(tunes().count(prefix + target_of(0, {}))) << r.out;
    ASSERT_FALSE(tunes().count(prefix + upper));

    RunResult u = run.run({"undo"}, "", 120, at);
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_FALSE(has(u.err, "left in place")) << u.err;
    EXPECT_EQ(tunes(), before);
}
