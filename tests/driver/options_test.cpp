// The option words: one table of words, the mode and the switches they set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/run_options.h"

namespace {

int parse(std::vector<std::string> words) {
    Options = RunOptions();
    std::vector<char*> argv;
    static char prog[] = "TidyPSID";
    argv.push_back(prog);
    for (auto& w : words) argv.push_back(&w[0]);
    return parse_options(static_cast<int>(argv.size()), argv.data());
}

std::string switches() {
    const RunOptions& o = Options;
    std::string s;
    auto add = [&](const char* name, int v) {
        if (v) s += std::string(s.empty() ? "" : " ") + name + (v == 1 ? "" : "=" + std::to_string(v));
    };
    static const char* const modes[] = {"",      "scan",  "list",   "rename", "move", "inplace",
                                        "moveit", "audit", "export", "build",  "undo", "version", "update"};
    s = modes[static_cast<int>(o.mode)];
    add("list_dirs", o.list_dirs); add("scan_dirs", o.scan_dirs); add("scan_new", o.scan_new);
    add("a1", o.audit1); add("a2", o.audit2); add("a3", o.audit3); add("a4", o.audit4); add("a5", o.audit5);
    add("a+", o.audit_plus); add("dirs", o.dirs);
    add("deep", o.deep); add("quiet", o.quiet); add("logmsgs", o.logmsgs); add("oldformat", o.oldformat);
    add("nodb", o.nodb); add("changes", o.changes); add("no_all", !o.changes_all);
    add("reverse", o.changes_reverse); add("replace", o.replace_spaces); add("nosep", o.nosep);
    add("force63", o.force63); add("forcexbox", o.forcexbox); add("raw", o.export_raw);
    add("builtin", o.builtin_catalogue); add("preview", o.preview); add("version_line", o.version_line);
    if (o.separator != ' ') s += std::string(" sep=") + o.separator;
    if (!o.conflict_first.empty()) s += " conflict=" + o.conflict_first + "," + o.conflict_second;
    return s;
}

struct Case {
    std::vector<std::string> words;
    int result;
    const char* expected;
};

template <size_t N>
void expect_cases(const Case (&cases)[N]) {
    for (const auto& c : cases) {
        std::string label;
        for (const auto& w : c.words) label += "'" + w + "' ";
        EXPECT_EQ(parse(c.words), c.result) << label;
        EXPECT_EQ(switches(), c.expected) << label;
    }
}

TEST(Options, TableOfWords) {
    const Case cases[] = {
        {{"rename"}, 1, "rename"},
        {{"RENAME"}, 1, "rename"},
        {{"Rename"}, 1, "rename"},
        {{"renames"}, 0, ""},
        {{"list"}, 1, "list"},
        {{"LIST"}, 1, "list"},
        {{"lists"}, 0, ""},
        {{"listd"}, 1, "list list_dirs"},
        {{"scan"}, 1, "scan"},
        {{"undo"}, 1, "undo"},
        {{"UnDo"}, 1, "undo"},
        {{"undos"}, 0, ""},
        {{"Update", "preview"}, 1, "update preview"},
        {{"preview"}, 1, "preview"},
        {{"PREVIEW"}, 1, "preview"},
        {{"rename", "preview"}, 1, "rename preview"},
        {{"scand"}, 1, "scan scan_dirs"},
        {{"scannew"}, 1, "scan scan_new"},
        {{"scannewd"}, 1, "scan scan_dirs scan_new"},
        {{"ScanNewD"}, 1, "scan scan_dirs scan_new"},
        {{"scann"}, 0, ""},
        {{"sepn"}, 1, "replace sep=n"},
        {{"sep_"}, 1, "replace sep=_"},
        {{"SEPx"}, 1, "replace sep=x"},  // the character as typed
        {{"sep"}, 0, ""},
        {{"sep__"}, 0, ""},
        {{"nosep"}, 1, "replace nosep"},
        {{"dirs"}, 1, "dirs"},
        {{"deep"}, 1, "deep"},
        {{"quiet"}, 1, "quiet"},
        {{"audit"}, 1, "audit a1"},
        {{"audit1"}, 1, "audit a1"},
        {{"audit3"}, 1, "audit a3"},
        {{"audit5"}, 1, "audit a5"},
        {{"audit+"}, 1, "audit a+"},
        {{"audit2", "audit4"}, 1, "audit a2 a4"},
        {{"audit7"}, 0, ""},
        {{"nodb"}, 1, "nodb"},
        {{"force63"}, 1, "force63"},
        {{"forcexbox"}, 1, "forcexbox"},
        {{"force63", "forcexbox"}, 1, "forcexbox"},
        {{"forcexbox", "force63"}, 1, "force63"},
        {{"changes"}, 1, "changes"},
        {{"changes-"}, 1, "changes reverse"},
        {{"changesnew"}, 1, "changes no_all"},
        {{"changesnew-"}, 1, "changes no_all reverse"},
        {{"convert"}, 0, ""},
        {{"move"}, 1, "move"},
        {{"moveit"}, 1, "moveit"},
        {{"MoveIt"}, 1, "moveit"},
        {{"mess_crcs"}, 1, "export"},
        {{"messcrc_raw"}, 1, "export raw"},
        {{"inplace"}, 1, "inplace"},
        {{"INPLACE"}, 1, "inplace"},
        {{"logmsgs"}, 1, "logmsgs"},
        {{"oldformat"}, 1, "oldformat"},
        {{"version"}, 1, "version"},
        {{"makecat"}, 1, "build"},
        {{"MakeCat"}, 1, "build"},
        {{"builtin"}, 1, "builtin"},
        {{"BUILTIN", "list"}, 1, "list builtin"},
        {{"config", "scan"}, 1, ""},
        {{"config"}, 0, ""},
        {{"config", ""}, 0, ""},
        {{"rename", "inplace"}, 1, "inplace"},
        {{"inplace", "rename"}, 1, "inplace"},
        {{"rename", "rename"}, 1, "rename"},
        {{"scan", "scand"}, 1, "scan scan_dirs"},
        {{"quiet", "bogus", "rename"}, 0, "quiet"},
        {{""}, 0, ""},
        // Every word after "--", in lower case; the dash forms of their own.
        {{"--rename", "--dirs"}, 1, "rename dirs"},
        {{"--sep_", "--listd"}, 1, "list list_dirs replace sep=_"},
        {{"--config", "X", "--audit+"}, 1, "audit a+"},
        {{"--Rename"}, 0, ""},
        {{"--help"}, 1, ""},
        {{"-h"}, 1, ""},
        {{"--HELP"}, 0, ""},
        {{"--version"}, 1, "version version_line"},
        {{"-V"}, 1, "version version_line"},
        {{"-v"}, 0, ""},
        {{"rename", "-n"}, 1, "rename preview"},
        {{"rename", "--dry-run"}, 1, "rename preview"},
        {{"-q", "scan"}, 1, "scan quiet"},
        {{"--quiet", "scan"}, 1, "scan quiet"},
        {{"-quiet"}, 0, ""},
        {{"-rename"}, 0, ""},
    };
    expect_cases(cases);
}

// Two words that cannot be used together are noted as typed, in the order
// given, whichever clashes: two modes, the separator with nosep, dirs with
// inplace. The first clash is the one told.
TEST(Options, WordsThatCannotGoTogetherAreNotedAsTyped) {
    const Case cases[] = {
        {{"move", "inplace"}, 1, "move conflict=move,inplace"},
        {{"Rename", "MOVE"}, 1, "rename conflict=Rename,MOVE"},
        {{"moveit", "inplace"}, 1, "moveit conflict=moveit,inplace"},
        {{"rename", "inplace", "move"}, 1, "inplace conflict=inplace,move"},
        {{"scan", "audit3"}, 1, "scan a3 conflict=scan,audit3"},
        {{"list", "rename", "undo"}, 1, "list conflict=list,rename"},
        {{"version", "makecat"}, 1, "version conflict=version,makecat"},
        {{"--move", "--inplace"}, 1, "move conflict=--move,--inplace"},
        {{"nosep", "sep_"}, 1, "replace nosep sep=_ conflict=nosep,sep_"},
        {{"inplace", "dirs"}, 1, "inplace dirs conflict=inplace,dirs"},
        {{"dirs", "rename", "inplace"}, 1, "inplace dirs conflict=dirs,inplace"},
        {{"rename", "inplace", "dirs", "move"}, 1, "inplace dirs conflict=inplace,move"},
        {{"move", "dirs"}, 1, "move dirs"},
    };
    expect_cases(cases);
}

// No word is guessed: the loose forms the older program read words by
// (length and a few letters: "scxn" for scan, "oldf" for oldformat, "q"
// for quiet) are unknown and set nothing, and so is a slip that would move
// files.
TEST(Options, NoWordIsReadBySomeOfItsLetters) {
    for (const char* loose : {"modes", "more", "mount", "MOVES", "movie", "moveix", "run", "rank", "rxn", "renam",
                              "ren", "lost", "lxyz", "lisd", "inplacE!", "inpxxxe", "makecxt", "maxxcat", "scxn",
                              "auxxt3", "mxxxxxxxs", "vxxxxxn", "dxxs", "cxxxxxs", "oldf", "q", "bxxxxxn", "nxxb",
                              "fxxxxx3", "sxpn", "configs"}) {
        EXPECT_EQ(parse({loose}), 0) << loose;
        EXPECT_EQ(switches(), "") << loose;
    }
}

// A near miss is told with the word it was most likely meant as: one edit
// away (a letter changed, put in, left out, or two swapped) for a word of
// up to four letters, two for a longer one; a dashed word against the
// dashed forms, where another letter case is nearest of all. A word far
// from every word is told without one.
TEST(Options, ANearMissIsToldWithTheNearestWord) {
    const struct {
        const char* typed;
        const char* said;
    } cases[] = {
        {"dris", "Option 'dris' is unknown; did you mean 'dirs'?\n"},
        {"sacn", "Option 'sacn' is unknown; did you mean 'scan'?\n"},
        {"chnages", "Option 'chnages' is unknown; did you mean 'changes'?\n"},
        {"RENAMES", "Option 'RENAMES' is unknown; did you mean 'rename'?\n"},
        {"scannewdd", "Option 'scannewdd' is unknown; did you mean 'scannewd'?\n"},
        {"prevue", "Option 'prevue' is unknown; did you mean 'preview'?\n"},
        {"-move", "Option '-move' is unknown; did you mean '--move'?\n"},
        {"--HELP", "Option '--HELP' is unknown; did you mean '--help'?\n"},
        {"-v", "Option '-v' is unknown; did you mean '-V'?\n"},
        {"--dryrun", "Option '--dryrun' is unknown; did you mean '--dry-run'?\n"},
        {"confg", "Option 'confg' is unknown; did you mean 'config'?\n"},
        {"config", "Option 'config' is unknown\n"},
        {"run", "Option 'run' is unknown\n"},
        {"bogus", "Option 'bogus' is unknown\n"},
        {"q", "Option 'q' is unknown\n"},
        {"--", "Option '--' is unknown\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse({c.typed}), 0) << c.typed;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

TEST(Options, ConfigNameBecomesTheSectionTagAndIsCut) {
    parse({"config", "scan"});
    EXPECT_STREQ(Options.section_tag, "[scan]");
    EXPECT_EQ(Options.mode, Mode::None);
    std::string longname(1000, 'x');
    parse({"config", longname, "scan"});
    EXPECT_EQ(strlen(Options.section_tag), static_cast<size_t>(SECTION_TAG_MAX));
    EXPECT_EQ(Options.section_tag[0], '[');
    EXPECT_EQ(Options.section_tag[SECTION_TAG_MAX - 1], ']');
    EXPECT_EQ(Options.mode, Mode::Scan);
}

TEST(Options, UnknownWordStopsTheParseWithItsMessage) {
    testing::internal::CaptureStderr();
    int r = parse({"convert", "rename"});
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "Cannot convert this system to other formats\nOption 'convert' is unknown\n");
    EXPECT_EQ(Options.mode, Mode::None);  // later words are not read
}

TEST(Options, OddWordsAreRefusedSafely) {
    std::string high = "\xE4\xF6\xFC\xFF";
    std::string huge(1000, 'z');
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse({high}), 0);
    EXPECT_EQ(parse({huge}), 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Option '" + huge + "' is unknown"), std::string::npos);
}

}  // namespace
