// The option words: one table of words and the switches they set.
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
                                        "moveit", "audit", "export", "build",  "undo", "version"};
    s = modes[static_cast<int>(o.mode)];
    add("list_dirs", o.list_dirs); add("scan_dirs", o.scan_dirs); add("scan_new", o.scan_new);
    add("a1", o.audit1); add("a2", o.audit2); add("a3", o.audit3); add("a4", o.audit4); add("a5", o.audit5);
    add("a+", o.audit_plus); add("dirs", o.dirs);
    add("deep", o.deep); add("quiet", o.quiet); add("logmsgs", o.logmsgs); add("oldformat", o.oldformat);
    add("nodb", o.nodb); add("changes", o.changes); add("no_all", !o.changes_all);
    add("reverse", o.changes_reverse); add("replace", o.replace_spaces); add("nosep", o.nosep);
    add("force63", o.force63); add("forcexbox", o.forcexbox); add("raw", o.export_raw);
    add("builtin", o.builtin_catalogue); add("preview", o.preview);
    if (o.separator != ' ') s += std::string(" sep=") + o.separator;
    if (o.conflict_first) s += std::string(" conflict=") + o.conflict_first + "," + o.conflict_second;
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
        // undo and preview: the words themselves only, in any letter case.
        {{"undo"}, 1, "undo"},
        {{"UnDo"}, 1, "undo"},
        {{"undx"}, 0, ""},
        {{"unda"}, 0, ""},
        {{"undos"}, 0, ""},
        {{"preview"}, 1, "preview"},
        {{"PREVIEW"}, 1, "preview"},
        {{"previex"}, 0, ""},
        {{"rename", "preview"}, 1, "rename preview"},
        {{"scand"}, 1, "scan scan_dirs"},
        {{"scannew"}, 1, "scan scan_new"},
        {{"scannewd"}, 1, "scan scan_dirs scan_new"},
        {{"scann"}, 1, "scan scan_new"},
        {{"sepn"}, 1, "scan replace sep=n"},
        {{"sep_"}, 1, "replace sep=_"},
        {{"nosep"}, 1, "replace nosep"},
        {{"sep_", "nosep"}, 1, "replace nosep sep=_ conflict=sep_,nosep"},
        {{"dirs"}, 1, "dirs"},
        {{"deep"}, 1, "deep"},
        {{"quiet"}, 1, "quiet"},
        {{"q"}, 1, "quiet"},
        {{"audit"}, 1, "audit a1"},
        {{"audit1"}, 1, "audit a1"},
        {{"audit3"}, 1, "audit a3"},
        {{"audit5"}, 1, "audit a5"},
        {{"audit+"}, 1, "audit a+"},
        {{"audit7"}, 1, "audit"},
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
        {{"oldf"}, 1, "oldformat"},
        {{"version"}, 1, "version"},
        {{"makecat"}, 1, "build"},
        {{"MakeCat"}, 1, "build"},
        {{"makecats"}, 0, ""},
        {{"builtin"}, 1, "builtin"},
        {{"BUILTIN", "list"}, 1, "list builtin"},
        {{"builtins"}, 0, ""},
        {{"config", "scan"}, 1, ""},
        {{"config"}, 0, ""},
        {{"config", ""}, 0, ""},
        {{"rename", "inplace"}, 1, "inplace"},
        {{"inplace", "rename"}, 1, "inplace"},
        {{"rename", "rename"}, 1, "rename"},
        {{"scan", "scand"}, 1, "scan scan_dirs"},
        {{"quiet", "bogus", "rename"}, 0, "quiet"},
        {{""}, 0, ""},
        {{"--help"}, 1, ""},
        {{"-V"}, 1, "version"},
        {{"--HELP"}, 0, ""},
        {{"-v"}, 0, ""},
        {{"-quiet"}, 0, ""},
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
        {{"scan", "auditx"}, 1, "scan conflict=scan,auditx"},
        {{"list", "rename", "undo"}, 1, "list conflict=list,rename"},
        {{"version", "makecat"}, 1, "version conflict=version,makecat"},
        {{"nosep", "sep_"}, 1, "replace nosep sep=_ conflict=nosep,sep_"},
        {{"inplace", "dirs"}, 1, "inplace dirs conflict=inplace,dirs"},
        {{"dirs", "rename", "inplace"}, 1, "inplace dirs conflict=dirs,inplace"},
        {{"rename", "inplace", "dirs", "move"}, 1, "inplace dirs conflict=inplace,move"},
        {{"move", "dirs"}, 1, "move dirs"},
    };
    expect_cases(cases);
}

// A word that would select a mode which moves, renames or changes files is
// known only spelled out: its loose forms (typing slips, other words of the
// same letters) are unknown, and set nothing. Words of modes that change
// nothing keep their loose forms.
TEST(Options, WordsThatChangeFilesAreNeverGuessed) {
    for (const char* slip : {"modes", "more", "mount", "MOVES", "movie", "moveix", "run", "rank", "rxn", "renam",
                             "ren", "lost", "lxyz", "lisd", "inplacE!", "inpxxxe", "makecxt", "maxxcat"}) {
        EXPECT_EQ(parse({slip}), 0) << slip;
        EXPECT_EQ(switches(), "") << slip;
    }
    const Case kept[] = {
        {{"scxn"}, 1, "scan"},
        {{"auxxt3"}, 1, "audit a3"},
        {{"mxxxxxxxs"}, 1, "export"},
        {{"vxxxxxn"}, 1, "version"},
        {{"dxxs"}, 1, "dirs"},
        {{"cxxxxxs"}, 1, "changes"},
    };
    expect_cases(kept);
}

// "builtin" is told by length 7 and B-?-?-?-?-?-N: no other word's loose
// form has those letters there, so any word of that shape sets its own
// switch and nothing else.
TEST(Options, BuiltinSharesNoFormWithOtherWords) {
    const std::string fill = "abcdeilmnopqrstuvwxyz0-+";
    for (char x : fill) {
        for (char y : fill) {
            std::string builtin = std::string("b") + x + y + x + y + x + "n";
            EXPECT_EQ(parse({builtin}), 1) << builtin;
            EXPECT_EQ(switches(), "builtin") << builtin;
        }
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
