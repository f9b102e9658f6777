// The unpack word through the whole program: the tunes of archives taken
// out into files of their own and filed as plain tunes, the archives kept
// whole in PSIDPacks, the preview, undo, and the notices of runs that pass
// packs and sub-folders over.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archives/libarchive_reader.h"
#include "e2e/archive_e2e_support.h"
#include "naming/move_journal.h"
#include "run/file_names.h"
#include "support/archive_fixtures.h"
#include "support/forge.h"
#include "support/harness.h"
#include "support/rar_writer.h"
#include "support/tool_archives.h"

namespace {

using namespace archive_e2e;

std::string name_of(int n, const char* extension = ".sid") { return std::string(catalogue_name(entry(n))) + extension; }

const ToolArchiveKind& tool_kind(const std::string& label) {
    for (const ToolArchiveKind& k : tool_archive_kinds())
        if (k.label == label) return k;
    throw std::runtime_error("no archive kind " + label);
}

std::string rar_of(const std::vector<rarw::Member>& members) {
    rarw::Archive a;
    for (const auto& m : members) a.add(m);
    return a.build().bytes;
}

ZipMemberSpec zip_member(const std::string& name, const std::string& data) {
    ZipMemberSpec m;
    m.name = name;
    m.data = data;
    return m;
}

// Files by path, each shown by its size and CRC-32 (a failure stays readable).
using Tree = std::map<std::string, std::string>;
Tree fingerprints(const Tree& files) {
    Tree out;
    for (const auto& f : files) out[f.first] = std::to_string(f.second.size()) + " bytes, " + crc_text(crc32_of(f.second));
    return out;
}

// Every file below the start folder but the program's lists, logs and journal.
Tree collection(const TidyRun& t) {
    Tree out;
    for (const auto& f : t.files())
        if (f.first.find('/') != std::string::npos || (f.first.compare(0, 4, "PSID") != 0 && f.first.compare(0, 5, "Tidy_") != 0))
            out.insert(f);
    return fingerprints(out);
}

// The preview's line for a journal line: what a preview prints for the
// change the run then made, its paths in the program's form.
std::string preview_line(const TidyRun& t, const JournalLine& line) {
    const std::string from = escaped_path(t.shown(line.old_path)), to = escaped_path(t.shown(line.new_path));
    if (line.what == JOURNAL_FOLDER) return "Would make folder \"" + to + "\"";
    const char* verb = line.what == JOURNAL_UNPACKED ? "Would unpack" : "Would move";
    return std::string(verb) + " \"" + from + "\" to \"" + to + "\" (" + line.what + ")";
}

std::vector<std::string> would_lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, 6, "Would ") == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

#define SKIP_WITHOUT_ARCHIVERS()                                                                           \
    if (!la_available()) GTEST_SKIP() << "this build reads no archives through libarchive";                \
    for (const char* tool : {"7zz", "tar", "xz"})                                                          \
        if (!have_program(tool)) GTEST_SKIP() << tool << " not installed: skipped"

}  // namespace

// A folder of new arrivals: plain tunes and packs of every kind, names in
// three scripts, copies across packs and plain files, an unknown tune, a
// damaged member, a pack of one tune, a tune in a sub-folder. unpack dirs
// files every tune; the preview said exactly what the run did; a second
// run finds nothing to do; undo gives the folder back byte for byte.
TEST(UnpackE2E, ArrivalsAreFiledWholeAndUndoneByteForByte) {
    SKIP_WITHOUT_ARCHIVERS();
    TidyRun t;
    t.write_prog("TidyInfo.cfg", "[PSID]\nEXT=.sid\n*:All\n");
    const std::string zip = build_zip_of({zip_member("Хаббард/один.sid", known_tune(2)), zip_member("two.sid", known_tune(0)),
                                          zip_member("曲.sid", forge_tune(unknown_crc(1))),
                                          zip_member("readme.txt", "read me")});
    const std::string seven = make_tool_archive(tool_kind("SevenZip"), {{"a.sid", known_tune(3)}, {"b.sid", known_tune(4)}});
    const std::string rar = rar_of({rarw::lz("ミュージック.sid", known_tune(5)), rarw::stored("c.sid", known_tune(3))});
    const std::string tar = make_tool_archive(tool_kind("TarXz"), {{"d.sid", known_tune(6)}, {"e.sid", known_tune(7)}});
    ZipMemberSpec bad = zip_member("y.sid", known_tune(9));
    bad.crc = crc32_of(bad.data) ^ 1;
    const std::string damaged = build_zip_of({zip_member("x.sid", known_tune(8)), bad});
    const std::string single = build_zip_of({zip_member("only.sid", known_tune(10))});
    ASSERT_FALSE(seven.empty());
    ASSERT_FALSE(tar.empty());
    t.write("COMMANDO.SID", known_tune(0));
    t.write("Монти.sid", known_tune(1));
    t.write("old/モンティ.sid", known_tune(1));
    t.write("hubbard pack.zip", zip);
    t.write("more.7z", seven);
    t.write("rar pack.rar", rar);
    t.write("tunes.tar.xz", tar);
    t.write("damaged.zip", damaged);
    t.write("single.zip", single);
    const auto before = collection(t);

    RunResult preview = t.run({"rename", "dirs", "unpack", "preview"});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(t.files().count("PSIDJournal.tsv"), 0u);
    EXPECT_EQ(collection(t), before);

    RunResult r = t.run({"rename", "dirs", "unpack"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> want = {
        {"old/モンティ.sid", known_tune(1)},
        {"PSIDDupes/" + name_of(0), known_tune(0)},
        {"PSIDDupes/" + name_of(3), known_tune(3)},
        {"PSIDRen/All/" + name_of(10, ".zip"), single},
        {"PSIDPacks/hubbard pack.zip", zip},
        {"PSIDPacks/more.7z", seven},
        {"PSIDPacks/rar pack.rar", rar},
        {"PSIDPacks/tunes.tar.xz", tar},
        {"PSIDPacks/damaged.zip", damaged},
    };
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8}) want["PSIDRen/All/" + name_of(n)] = known_tune(n);
    EXPECT_EQ(collection(t), fingerprints(want));
    EXPECT_TRUE(contains(r.out, "Summary: 8 files looked at, 12 tunes identified, 10 filed, 2 duplicates, 1 unknown, "
                                "0 left in place, 1 errors"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "hubbard pack.zip: 2 tunes taken out, 1 left in it (1 not known or no tune)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "damaged.zip: 1 tune taken out, 1 left in it (1 damaged or refused)\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "1 tune file or archive in sub-folders was not visited")) << r.err;
    EXPECT_FALSE(contains(r.err, "passed over")) << r.err;

    // The preview listed every change of the run, in its order.
    const JournalCheck journal = check_journal_bytes(t.read("PSIDJournal.tsv"));
    ASSERT_EQ(journal.fault, "");
    std::vector<std::string> made;
    for (const JournalLine& line : journal.lines) made.push_back(preview_line(t, line));
    EXPECT_EQ(would_lines(preview.out), made);

    // The packs are put away: a second run has nothing more to take out.
    RunResult again = t.run({"rename", "dirs", "unpack"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(collection(t), fingerprints(want));

    RunResult undo = t.run({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(collection(t), before);
}

// Each filing mode files the tunes taken out where it files a plain tune;
// a pack of one tune is filed whole unless unpackall takes it out too.
TEST(UnpackE2E, EveryFilingModeFilesTheTunesTakenOut) {
    const std::string pack =
        build_zip_of({zip_member("a.sid", known_tune(0)), zip_member("b.sid", known_tune(1)),
                      zip_member("c.sid", forge_tune(unknown_crc(2)))});
    const std::string one = build_zip_of({zip_member("one.sid", known_tune(2))});
    const std::string gz = gzip_bytes(known_tune(3));
    struct Case {
        std::vector<std::string> words;
        std::map<std::string, std::string> want;
    } cases[] = {
        {{"rename", "unpack"},
         {{"PSIDRen/" + name_of(0), known_tune(0)}, {"PSIDRen/" + name_of(1), known_tune(1)},
          {"PSIDRen/" + name_of(2, ".zip"), one}, {"PSIDRen/" + name_of(3, ".sid.gz"), gz}, {"PSIDPacks/pack.zip", pack}}},
        {{"move", "unpack"},
         {{"PSIDRen/" + name_of(0), known_tune(0)}, {"PSIDRen/" + name_of(1), known_tune(1)},
          {"PSIDRen/one.zip", one}, {"PSIDRen/t.sid.gz", gz}, {"PSIDPacks/pack.zip", pack}}},
        {{"inplace", "unpack"},
         {{name_of(0), known_tune(0)}, {name_of(1), known_tune(1)}, {name_of(2, ".zip"), one},
          {name_of(3, ".sid.gz"), gz}, {"PSIDPacks/pack.zip", pack}}},
        {{"rename", "unpackall"},
         {{"PSIDRen/" + name_of(0), known_tune(0)}, {"PSIDRen/" + name_of(1), known_tune(1)},
          {"PSIDRen/" + name_of(2), known_tune(2)}, {"PSIDRen/" + name_of(3), known_tune(3)},
          {"PSIDPacks/pack.zip", pack}, {"PSIDPacks/one.zip", one}, {"PSIDPacks/t.sid.gz", gz}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        TidyRun t;
        t.write("pack.zip", pack);
        t.write("one.zip", one);
        t.write("t.sid.gz", gz);
        const auto before = collection(t);
        RunResult r = t.run(c.words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(collection(t), fingerprints(c.want)) << r.out << r.err;
        RunResult undo = t.run({"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(collection(t), before);
    }
}

// Without unpack a filing run says how many packs it passed over and which
// word takes them out, and how many tune files of sub-folders it did not
// visit: counted by name, the program's own folders and noscan folders
// left out. Runs that read everything or walk the sub-folders say neither.
TEST(UnpackE2E, RunsSayWhatTheyPassedOver) {
    const std::string two = build_zip_of({zip_member("a.sid", known_tune(0)), zip_member("b.sid", known_tune(1))});
    TidyRun t;
    t.write("one pack.zip", two);
    t.write("two pack.zip", two);
    t.write("sub/x.sid", known_tune(2));
    t.write("sub/deeper/y.zip", two);
    t.write("sub/readme.txt", "no tune");
    t.write("PSIDRen/z.sid", known_tune(3));
    t.write("PSIDPacks/p.zip", two);
    t.write("skip/_noscan.Tidy", "");
    t.write("skip/w.sid", known_tune(4));
    for (const char* mode : {"rename", "move", "inplace"}) {
        SCOPED_TRACE(mode);
        RunResult r = t.run({mode, "preview"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "Multiple ROMS found in one pack.zip ... skipping\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "2 archives of several tunes were passed over: add the word 'unpack' to take "
                                    "their tunes out\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "2 tune files and archives in sub-folders were not visited (" + std::string(mode) +
                                        " files only the folder it is started in)"))
            << r.err;
    }
    for (const char* mode : {"listd", "scand"}) {
        RunResult r = t.run({mode});
        EXPECT_FALSE(contains(r.err, "passed over")) << r.err;
        EXPECT_FALSE(contains(r.err, "not visited")) << r.err;
    }
    RunResult r = t.run({"scan", "unpack"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "'unpack' goes with rename, move, inplace or dirs\n")) << r.err;
}

// A run killed between a tune's journal line and its file: the file is not
// there (only the unfinished copy under the run's own name), or it is there
// whole, or it was changed since. Undo removes only what the run wrote,
// whole and unchanged, and what it left unfinished; the archive and any
// file it did not write stay.
TEST(UnpackE2E, UndoAfterAKilledRunRemovesOnlyWhatItWrote) {
    const std::string bytes = known_tune(0);
    const std::string pack = build_zip_of({zip_member("a.sid", bytes), zip_member("b.sid", known_tune(1))});
    JournalLine line;
    line.run = 1;
    line.time = "2026-12-15T22:35:01Z";
    line.crc = crc_text(catalogue_crc(entry(0)));
    line.old_path = "pack.zip";
    line.new_path = name_of(0);
    line.what = JOURNAL_UNPACKED;
    line.sealed = true;
    line.size = static_cast<int64_t>(bytes.size());
    line.checksum = crc_text(crc32_of(bytes));
    const std::string journal = journal_line_text(line) + "\n";
    const std::string unfinished = name_of(0) + ".4242-0.new";
    struct Case {
        const char* what;
        std::map<std::string, std::string> left_by_kill;  // beside the pack
        int status;
        std::map<std::string, std::string> after;  // beside the pack
    } cases[] = {
        {"killed before its file was made", {{unfinished, bytes.substr(0, 100)}}, 0, {}},
        {"killed once its file was made", {{name_of(0), bytes}}, 0, {}},
        {"its file changed since", {{name_of(0), bytes + "x"}}, 1, {{name_of(0), bytes + "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TidyRun t;
        t.write("pack.zip", pack);
        t.write("PSIDJournal.tsv", journal);
        for (const auto& f : c.left_by_kill) t.write(f.first, f.second);
        RunResult r = t.run({"undo"});
        EXPECT_EQ(r.status, c.status) << r.err;
        auto want = c.after;
        want["pack.zip"] = pack;
        EXPECT_EQ(collection(t), fingerprints(want));
    }
}

// A run killed part way through taking tunes out (SIGKILL, wherever the
// full pipe of its console stops it): undo gives the folder back as it
// was, every archive whole where it lay and nothing it took out left.
TEST(UnpackE2E, UndoOfARunKilledPartWayGivesTheFolderBack) {
    const int packs = 60, per_pack = 25;
    ASSERT_GE(CatalogueSize, packs * per_pack + 100);
    TidyRun t;
    for (int p = 0; p < packs; p++) {
        std::vector<ZipMemberSpec> members;
        for (int k = 0; k < per_pack; k++)
            members.push_back(zip_member("t" + std::to_string(k) + ".sid", known_tune(p * per_pack + k, 300)));
        t.write("pack" + std::to_string(100 + p) + ".zip", build_zip_of(members));
    }
    const auto before = collection(t);
    RunSetup whole;
    whole.timeout_s = 300;
    const size_t total = t.run({"rename", "unpack", "changes"}, whole).out.size();
    ASSERT_EQ(t.run({"undo"}).status, 0);
    ASSERT_EQ(collection(t), before);
    ASSERT_GT(total, 150000u) << "too little output to stop the program part way";

    RunSetup stop;
    stop.timeout_s = 300;
    stop.kill_after_bytes = static_cast<long>(total) / 3;
    RunResult killed = t.run({"rename", "unpack", "changes"}, stop);
    EXPECT_EQ(killed.status, -1) << "the program was not stopped part way";
    EXPECT_NE(collection(t), before);
    RunResult undo = t.run({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(collection(t), before);
}

// Where a tune taken out lands is the catalogue's to say: a member's path
// (leaving the folder, absolute, with folders of its own) decides nothing,
// and a file already holding the catalogue name beside the archive is
// never written over (the tune goes under a numbered name, then is filed).
TEST(UnpackE2E, MemberNamesDecideNothingAndNoFileIsWrittenOver) {
    TidyRun t;
    const std::string pack = build_zip_of({zip_member("../../out.sid", known_tune(0)),
                                           zip_member("/abs/x.sid", known_tune(1)),
                                           zip_member("a/b/../../c.SID", known_tune(2))});
    const std::string squatter = "not a tune, under the name the first tune would take";
    t.write("pack.zip", pack);
    t.write(name_of(0), squatter);
    RunResult r = t.run({"rename", "unpack"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Tree want = {{"PSIDRen/" + name_of(0), known_tune(0)}, {"PSIDRen/" + name_of(1), known_tune(1)},
                       {"PSIDRen/" + name_of(2), known_tune(2)}, {name_of(0), squatter},
                       {"PSIDPacks/pack.zip", pack}};
    EXPECT_EQ(collection(t), fingerprints(want));
    for (const char* outside : {"/out.sid", "/../out.sid", "/abs/x.sid"})
        EXPECT_FALSE(std::filesystem::exists(t.work_dir + outside)) << outside;
    EXPECT_TRUE(contains(t.read("PSIDJournal.tsv"), "\t" + std::string(catalogue_name(entry(0))) + " (2).sid\tunpacked\t")) << t.read("PSIDJournal.tsv");
}
