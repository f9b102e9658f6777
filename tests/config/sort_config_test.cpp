// Loading TidyInfo.cfg and matching names against its rules.
#include "config/sort_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/console_capture.h"
#include "support/harness.h"

namespace {

struct Rule {
    std::string pattern, folder, extension;
    int counted;
};

class SortConfig : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = make_temp_folder("cfg");
        reset_run_state();
        program_folder = program_path(dir) + PathSeparator;
        reset_sort_config();
    }
    void TearDown() override {
        reset_sort_config();
        reset_run_state();
        remove_tree(dir);
    }

    // Writes the file, loads it afresh and gives back what was printed.
    std::string load(const std::string& text) {
        write_file(dir + "/TidyInfo.cfg", text);
        reset_sort_config();
        ConsoleCapture console;
        console.start();
        load_sort_config();
        return console.take();
    }

    // The file as messages name it, and one of its lines.
    std::string shown() const { return display_path(program_folder + "TidyInfo.cfg"); }
    std::string at(int line) const { return shown() + ", line " + std::to_string(line) + ": "; }
    std::string no_section(const char* tag = "[PSID]") const {
        return shown() + " has no " + tag + " section, Using Default Settings\n";
    }

    static std::vector<Rule> rules() {
        std::vector<Rule> out;
        for (const SortRule& r : SortRules)
            if (!r.pattern.empty() || !r.folder.empty()) out.push_back({r.pattern, r.folder, r.extension, r.counted});
        return out;
    }
};

// Rule folders are written here with "\\" between levels; loaded, they
// hold the system's separator.
std::string loaded_folder(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = PathSeparator;
    return folder;
}

void expect_rules(const std::vector<Rule>& want) {
    int n = 0;
    for (const Rule& w : want) {
        const SortRule& r = SortRules[n++];
        EXPECT_EQ(r.pattern, w.pattern) << "rule " << n - 1;
        EXPECT_EQ(r.folder, loaded_folder(w.folder)) << "rule " << n - 1;
        EXPECT_EQ(r.extension, w.extension) << "rule " << n - 1;
        EXPECT_EQ(r.counted, w.counted) << "rule " << n - 1;
    }
    for (; n < MAX_SORT_RULES; n++) {
        EXPECT_TRUE(SortRules[n].pattern.empty() && SortRules[n].folder.empty()) << "rule " << n << " not free";
        if (!SortRules[n].pattern.empty() || !SortRules[n].folder.empty()) break;
    }
}

struct LoadCase {
    const char* what;
    std::string file;
    std::string printed;
    std::string extensions;
    std::vector<Rule> rules;
};

TEST_F(SortConfig, LineKinds) {
    const std::string long252(251, 'x');  // with its line end 252 characters: still a line
    const std::string long253(252, 'x');  // with its line end 253 characters: too long
    const std::vector<LoadCase> cases = {
        {"no section", "EXT=mus\n*A:A\n", no_section(), ".sid", {}},
        {"empty section", "[PSID]\n", "", ".sid", {}},
        {"EXT without dot", "[PSID]\nEXT=sid\n", "", ".sid", {}},
        {"EXT with dot", "[PSID]\nEXT=.psid.sid\n", "", ".psid.sid", {}},
        {"EXT empty", "[PSID]\nEXT=\n", "", ".", {}},
        {"later EXT wins", "[PSID]\nEXT=.a\nEXT=.b\n", "", ".b", {}},
        {"EXT cut at control", "[PSID]\nEXT=.sid\t.mus\n", "", ".sid", {}},
        {"EXT outside the section", "EXT=.mus\n[PSID]\n", "", ".sid", {}},
        {"letter class", "[PSID]\n*AB:A-B\n", "", ".sid", {{"*AB", "A-B\\", "", 1}}},
        {"all fields", "[PSID]\nDemo:Demos\\Best;prg;n\n", "", ".sid", {{"Demo", "Demos\\Best\\", "prg", 0}}},
        {"flag other than N", "[PSID]\nDemo:D\\;prg;Yes\n", "", ".sid", {{"Demo", "D\\", "prg", 1}}},
        {"two semicolons then N", "[PSID]\nx:y;;N\n", "", ".sid", {{"x", "y\\", "", 0}}},
        {"semicolons without flag", "[PSID]\nx:y;;\n", "", ".sid", {{"x", "y\\", "", 1}}},
        {"extension too long", "[PSID]\nx:y;toolong\n", at(2) + "Extensions in .cfg file must be < 6 chars\n", ".sid",
         {{"x", "y\\", "", 1}}},
        {"extension of 5", "[PSID]\nx:y;abcde\n", "", ".sid", {{"x", "y\\", "abcde", 1}}},
        {"empty folder", "[PSID]\nx:\n", "", ".sid", {{"x", "\\", "", 1}}},
        {"blanks kept in pattern", "[PSID]\n A b :f\n", "", ".sid", {{" A b ", "f\\", "", 1}}},
        {"folder cut at control", "[PSID]\nx:fo\tld;ext\n", "", ".sid", {{"x", "fo\\", "", 1}}},
        {"first colon splits", "[PSID]\na:b:c\n", "", ".sid", {{"a", "b:c\\", "", 1}}},
        {"not understood inside", "[PSID]\nhello\n", at(2) + "Cannot interpret \"hello\"\n", ".sid", {}},
        {"not understood outside", "hello\n[PSID]\n", "", ".sid", {}},
        {"short lines ignored", "[PSID]\na\n\n", "", ".sid", {}},
        {"three characters are a line", "[PSID]\nab\n", at(2) + "Cannot interpret \"ab\"\n", ".sid", {}},
        {"comments anywhere", "#[PSID]\n*A:no\n[PSID]\n# x:y\n*B:B\n", "", ".sid", {{"*B", "B\\", "", 1}}},
        {"other section ends it", "[PSID]\n*A:A\n[Other]\n*B:B\nhello\n[PSID] again\n*C:C\n", "", ".sid",
         {{"*A", "A\\", "", 1}, {"*C", "C\\", "", 1}}},
        {"repeated header keeps it open", "[PSID]\n*A:A\n[PSID]\n*B:B\n", "", ".sid",
         {{"*A", "A\\", "", 1}, {"*B", "B\\", "", 1}}},
        {"bracket line with colon is a rule", "[PSID]\n[abc]:x\n*B:B\n", "", ".sid",
         {{"[abc]", "x\\", "", 1}, {"*B", "B\\", "", 1}}},
        {"header needs its case", "[psid]\n*A:A\n", no_section(), ".sid", {}},
        {"empty pattern takes a record", "[PSID]\n:first\n*A:A\n", "", ".sid",
         {{"", "first\\", "", 1}, {"*A", "A\\", "", 1}}},
        {"252 characters", "[PSID]\n" + long252 + "\n", at(2) + "Cannot interpret \"" + long252 + "\"\n", ".sid", {}},
        {"253 characters", "[PSID]\n" + long253 + "\n", at(2) + "Line [" + long253 + "] too long in .cfg file\n", ".sid",
         {}},
        {"last line without line end", "[PSID]\n*A:A", "", ".sid", {{"*A", "A\\", "", 1}}},
        // "/" and "\\" both separate levels; a rule whose folder leads out of
        // PSIDRen is refused by name and takes no tune: the next rule takes
        // its record.
        {"slash separates levels", "[PSID]\nx:Games/A\n", "", ".sid", {{"x", "Games\\A\\", "", 1}}},
        {"mixed separators", "[PSID]\nx:a\\b/c/\n", "", ".sid", {{"x", "a\\b\\c\\", "", 1}}},
        {"dots in a name are a name", "[PSID]\nx:a..b/.x\n", "", ".sid", {{"x", "a..b\\.x\\", "", 1}}},
        {"level ..", "[PSID]\nx:..\\..\\escape\n*B:B\n",
         at(2) + "Rule \"x:..\\..\\escape\" leads out of PSIDRen (folder \"..\\..\\escape\"): the rule takes no tune\n", ".sid",
         {{"*B", "B\\", "", 1}}},
        {"level .. inside", "[PSID]\nx:a/../../b;prg\n",
         at(2) + "Rule \"x:a/../../b;prg\" leads out of PSIDRen (folder \"a/../../b\"): the rule takes no tune\n", ".sid", {}},
        {"last level ..", "[PSID]\nx:a/..\n",
         at(2) + "Rule \"x:a/..\" leads out of PSIDRen (folder \"a/..\"): the rule takes no tune\n", ".sid", {}},
        {"absolute path", "[PSID]\nx:/tmp/out\n",
         at(2) + "Rule \"x:/tmp/out\" leads out of PSIDRen (folder \"/tmp/out\"): the rule takes no tune\n", ".sid", {}},
        {"absolute with backslash", "[PSID]\nx:\\out\n",
         at(2) + "Rule \"x:\\out\" leads out of PSIDRen (folder \"\\out\"): the rule takes no tune\n", ".sid", {}},
        {"drive", "[PSID]\nx:C:\\out\n",
         at(2) + "Rule \"x:C:\\out\" leads out of PSIDRen (folder \"C:\\out\"): the rule takes no tune\n", ".sid", {}},
        {"lone separator is PSIDRen itself", "[PSID]\nx:/\n", "", ".sid", {{"x", "\\", "", 1}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.file), c.printed);
        EXPECT_TRUE(SortConfigLoaded);
        EXPECT_EQ(ExtensionList, c.extensions);
        expect_rules(c.rules);
    }
}

TEST_F(SortConfig, CarriageReturnLineEndsReadLikeLineFeeds) {
    std::string unix_text = "[PSID]\nEXT=.sid.mus\nA*B:Fold\\er;prg;N\nx:y\nhello\n[Other]\n*C:C\n";
    std::string dos_text;
    for (char c : unix_text) dos_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string printed_unix = load(unix_text);
    std::vector<Rule> unix_rules = rules();
    std::string printed_dos = load(dos_text);
    EXPECT_EQ(printed_dos, printed_unix);
    EXPECT_EQ(printed_dos, at(5) + "Cannot interpret \"hello\"\n");
    EXPECT_EQ(ExtensionList, ".sid.mus");
    expect_rules(unix_rules);
    EXPECT_EQ(SortRules[0].folder, loaded_folder("Fold\\er\\"));
    EXPECT_EQ(SortRules[1].folder, loaded_folder("y\\"));
    // A carriage return that is not part of a line end is a control character.
    load("[PSID]\nx:a\rb\n");
    EXPECT_EQ(SortRules[0].folder, loaded_folder("a\\"));
}

// The forms editors save a file in: a byte-order mark, UTF-16 of either
// byte order (with CR LF, as Notepad writes it) and a legacy code page,
// which both systems read as Latin-1 does for these letters (Windows' ANSI
// code page 1252, which wine gives).
TEST_F(SortConfig, EditorEncodings) {
    const std::string text = "[PSID]\r\n*A:\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xBD\xD0\xBE\xD0\xB5\r\n*C:Caf\xC3\xA9\r\n";
    auto utf16 = [](const std::string& ascii_and_cyrillic, bool big) {
        // Only the letters used here: ASCII and U+0400-U+04FF, é.
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        const auto* p = reinterpret_cast<const unsigned char*>(ascii_and_cyrillic.data());
        for (size_t i = 0; i < ascii_and_cyrillic.size(); i++) {
            unsigned unit = p[i];
            if (p[i] >= 0xC0) unit = ((p[i] & 0x1F) << 6) | (p[i + 1] & 0x3F), i++;
            char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const std::vector<Rule> want = {{"*A", "\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xBD\xD0\xBE\xD0\xB5\\", "", 1},
                                    {"*C", "Caf\xC3\xA9\\", "", 1}};
    const std::vector<std::pair<const char*, std::string>> forms = {
        {"UTF-8", text},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
        {"UTF-16 little-endian", utf16(text, false)},
        {"UTF-16 big-endian", utf16(text, true)},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.first);
        EXPECT_EQ(load(form.second), "");
        expect_rules(want);
    }
    // Bytes that are not UTF-8: each one a letter of the legacy code page.
    EXPECT_EQ(load("[PSID]\n*C:Caf\xE9\n*D:\xC4rger\n"), "");
    expect_rules({{"*C", "Caf\xC3\xA9\\", "", 1}, {"*D", "\xC3\x84rger\\", "", 1}});
    // A mark alone is an empty file of that form; UTF-16 without its
    // section is said like any other.
    EXPECT_EQ(load("\xEF\xBB\xBF"), no_section());
    EXPECT_EQ(load(utf16("EXT=mus\r\nhello\r\n", false)), no_section());
    EXPECT_EQ(ExtensionList, ".sid");
    // Each line judged on its own: one in a legacy code page among UTF-8 ones.
    EXPECT_EQ(load("[PSID]\n*C:Caf\xC3\xA9\n*D:\xC4rger\n"), "");
    expect_rules({{"*C", "Caf\xC3\xA9\\", "", 1}, {"*D", "\xC3\x84rger\\", "", 1}});
    // A pair of UTF-16 units (U+1F3B5) across the end of a part the reader
    // decodes at once (4096 bytes), after comments: the first unit of the
    // pair is the part's last.
    std::string comments = "[PSID]\r\n";
    for (int i = 0; i < 20; i++) comments += "#" + std::string(97, 'x') + "\r\n";
    comments += "#" + std::string(34, 'x') + "\r\n*:";
    ASSERT_EQ(comments.size() * 2, 4094u);
    EXPECT_EQ(load(utf16(comments, false) + std::string("\x3C\xD8\xB5\xDF\r\0\n\0", 8)), "");
    expect_rules({{"*", "\xF0\x9F\x8E\xB5\\", "", 1}});
    // The line named is the file's own line, the same in UTF-16.
    EXPECT_EQ(load(utf16("# mine\r\n[PSID]\r\n*A:A\r\nhello\r\n", false)), at(4) + "Cannot interpret \"hello\"\n");
}

TEST_F(SortConfig, LongPhysicalLineIsReadInPieces) {
    // 254 characters make the first piece (refused); the rest is a line of its
    // own, here a rule.
    std::string head(254, 'h');
    std::string out = load("[PSID]\n" + head + "*Z:tail\n");
    EXPECT_EQ(out, at(2) + "Line [" + head + "] too long in .cfg file\n");
    expect_rules({{"*Z", "tail\\", "", 1}});

    // A line end split from its carriage return by the piece boundary.
    std::string head253(253, 'h');
    out = load("[PSID]\n" + head253 + "\r\n*Y:y\r\n");
    EXPECT_EQ(out, at(2) + "Line [" + head253 + "] too long in .cfg file\n");
    expect_rules({{"*Y", "y\\", "", 1}});
}

TEST_F(SortConfig, RuleLimit) {
    std::string many = "[PSID]\n";
    for (int i = 0; i < 1005; i++) many += "p" + std::to_string(i) + ":f" + std::to_string(i) + "\n";
    many += "hello\n";
    EXPECT_EQ(load(many), at(1000) + "Only 999 patterns allowed!\n");  // the lines after the 999th are not read
    EXPECT_EQ(SortRules[998].pattern, "p998");
    EXPECT_EQ(SortRules[998].folder, loaded_folder("f998\\"));

    // The 999th rule as the last line still gives the message.
    std::string exact = "[PSID]\n";
    for (int i = 0; i < 999; i++) exact += "q" + std::to_string(i) + ":f\n";
    EXPECT_EQ(load(exact), at(1000) + "Only 999 patterns allowed!\n");
    EXPECT_EQ(SortRules[998].pattern, "q998");

    std::string fewer = "[PSID]\n";
    for (int i = 0; i < 998; i++) fewer += "r" + std::to_string(i) + ":f\n";
    EXPECT_EQ(load(fewer), "");
}

TEST_F(SortConfig, OtherSectionTag) {
    snprintf(Options.section_tag, sizeof Options.section_tag, "[%s]", "Mine");
    load("[PSID]\n*A:A\n[Mine]\nEXT=mus\n*B:B\n");
    EXPECT_EQ(ExtensionList, ".mus");
    expect_rules({{"*B", "B\\", "", 1}});
}

TEST_F(SortConfig, MissingFile) {
    testing::internal::CaptureStdout();
    load_sort_config();
    std::string out = testing::internal::GetCapturedStdout();
    // Named as the system writes it.
    std::string path = native_path(program_folder + "TidyInfo.cfg");
#ifndef _WIN32
    EXPECT_EQ(path.find('\\'), std::string::npos);  // "/" between folders here; Windows keeps "\\"
#endif
    EXPECT_EQ(out, "Cannot open " + path + ", Using Default Settings\n");
    EXPECT_FALSE(SortConfigLoaded);
    EXPECT_EQ(ExtensionList, ".sid");
    expect_rules({});
    EXPECT_EQ(match_sort_rule(0), -1);
    EXPECT_EQ(match_sort_rule_name("anything"), -1);

    // Not loaded: the next call tries again, and finds the file now.
    write_file(dir + "/TidyInfo.cfg", "[PSID]\n*:all\n");
    testing::internal::CaptureStdout();
    load_sort_config();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(SortConfigLoaded);
    EXPECT_EQ(match_sort_rule(0), 0);
}

TEST_F(SortConfig, LoadedOnlyOnce) {
    load("[PSID]\nEXT=mus\n*A:A\n");
    write_file(dir + "/TidyInfo.cfg", "[PSID]\n*B:B\n");
    testing::internal::CaptureStdout();
    load_sort_config();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ExtensionList, ".mus");
    expect_rules({{"*A", "A\\", "", 1}});
}

struct MatchCase {
    const char* name;
    int rule;
};

TEST_F(SortConfig, MatchSortRuleName) {
    const std::string long_pattern = std::string(60, 'L') + std::string(60, 'M') + "!";  // 121 characters
    load("[PSID]\n"
         "*AB:A-B\n"
         "Demo*Part:Demos\n"
         "plain text:Plain\n"
         "x*:X\n" +
         long_pattern +
         ":Long\n"
         "*:Rest\n");
    const std::vector<MatchCase> cases = {
        {"Apple", 0},
        {"apple", 0},
        {"banana (Demo Part)", 0},  // only the first character counts for a letter class
        {"Cherry", 5},
        {"Part 2 of the Demo", 1},   // segments in either order
        {"Demo Part", 1},
        {"demo part", 5},            // segments are case-sensitive
        {"My plain text tune", 2},
        {"My Plain tune", 5},
        {"Zax", 3},                  // "x*": the segments "x" and ""
        {"", 5},                     // an empty name is matched by "*" only
    };
    for (const MatchCase& c : cases) EXPECT_EQ(match_sort_rule_name(c.name), c.rule) << c.name;

    // A pattern longer than 99 characters is matched whole.
    EXPECT_EQ(match_sort_rule_name(("z " + long_pattern + " z").c_str()), 4);
    EXPECT_EQ(match_sort_rule_name(("z " + long_pattern.substr(0, 99)).c_str()), 5);
}

TEST_F(SortConfig, EmptyPatternStopsMatching) {
    load("[PSID]\n"
         "zzz:a\n"
         ":b\n"
         "*:c\n");
    EXPECT_EQ(match_sort_rule_name("zzz"), 0);
    EXPECT_EQ(match_sort_rule_name("anything else"), -1);
}

TEST_F(SortConfig, LetterClassIsNotASegment) {
    // "*" alone is a segment rule matching everything; "**" is a letter class
    // of the character "*".
    load("[PSID]\n**:star\n");
    EXPECT_EQ(match_sort_rule_name("*name"), 0);
    EXPECT_EQ(match_sort_rule_name("name*"), -1);
}

TEST_F(SortConfig, MatchSortRuleUsesTheCatalogueName) {
    std::string name = catalogue_name(CatalogueSize - 1);
    ASSERT_EQ(name.find(':'), std::string::npos);
    load("[PSID]\n" + name + ":last\n");
    EXPECT_EQ(match_sort_rule(CatalogueSize - 1), 0);
    EXPECT_EQ(match_sort_rule(-1), -1);
    EXPECT_EQ(match_sort_rule(CatalogueSize), -1);
    // The CRC digits are not part of the name.
    load(std::string("[PSID]\n") + std::string(Catalogue[0], 8) + ":crc\n");
    EXPECT_EQ(match_sort_rule(0), -1);
}

TEST_F(SortConfig, PatternStatistics) {
    load("[PSID]\n*:all\nNo such text in any name:none\n");
    testing::internal::CaptureStdout();
    print_pattern_stats();
    char line[64];
    snprintf(line, sizeof line, "%5d     *\n", CatalogueSize);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("\n Matches  Pattern\n\n") + line + "    0     No such text in any name\n");

    // Rules behind an empty pattern show with 0; the empty one is not shown.
    load("[PSID]\nNo such text in any name:none\n:stop\n*:all\n");
    testing::internal::CaptureStdout();
    print_pattern_stats();
    char tail[80];
    snprintf(tail, sizeof tail, "\n%d Unmatched Entries (use audit2 to list)\n", CatalogueSize);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("\n Matches  Pattern\n\n") +
                                                          "    0     No such text in any name\n" +
                                                          "    0     *\n" + tail);
}

}  // namespace
