// The report's line forms: every name read back byte for byte by the
// tests' own reader, the escapes as documented, and the status of a tune
// from its facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/report_lines.h"
#include "actions/report_status.h"
#include "support/report_reader.h"

namespace {

// Names that a file system or an archive may hand on.
const std::vector<std::string> Names = {
    "",
    "plain name.sid",
    "back\\slash and \\x41 and \\t as text",
    "tab\there, line\nfeed, return\r",
    std::string("control \x01 \x1f \x7f and NUL \0 inside", 33),
    "quote \" and \\udc80 as text",
    "Ångström café, Мелодия, 音楽, \xf0\x9f\x8e\xb5",
    "bad byte \xff and \x80 alone",
    "overlong \xc0\xaf, surrogate \xed\xa0\x80, past Unicode \xf4\x90\x80\x80, cut short \xe3\x81",
};

TEST(ReportLines, EveryNameReadsBackInBothForms) {
    std::string tsv = report_tsv_header(), json;
    std::vector<ReportEntry> want;
    for (const std::string& name : Names) {
        ReportLine line;
        line.path = name;
        line.member = name;
        line.size = name.size();
        line.crc = "0badcafe";
        line.name = name;
        line.status = "known";
        line.done = "filed";
        line.new_path = "PSIDRen/" + name;
        line.note = name;
        tsv += report_tsv_line(line);
        json += report_json_line(line);
        want.push_back({name, name, name.size(), "0badcafe", name, "known", "filed", "PSIDRen/" + name, name});
    }
    bool ok = false;
    EXPECT_EQ(read_report_tsv(tsv, &ok), want);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_report_jsonl(json, &ok), want);
    EXPECT_TRUE(ok);
}

TEST(ReportLines, EscapesAsDocumented) {
    struct Case {
        std::string text, tsv, json;
    } cases[] = {
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e", "a\\tb\\nc\\rd\\\\e"},
        {"\x01\x7f\"", "\\x01\\x7F\"", "\\u0001\x7f\\\""},
        {"\xff\xc3\xa9", "\\xFF\xc3\xa9", "\\udcff\xc3\xa9"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\\udced\\udca0\\udc80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tsv_escaped(c.text), c.tsv) << testing::PrintToString(c.text);
        EXPECT_EQ(json_escaped(c.text), c.json) << testing::PrintToString(c.text);
    }
    // The forms are valid UTF-8 whatever the names were.
    for (const std::string& name : Names)
        for (const std::string& form : {tsv_escaped(name), json_escaped(name)})
            for (size_t at = 0; at < form.size(); at += utf8_sequence_length(form, at))
                ASSERT_NE(utf8_sequence_length(form, at), 0u) << testing::PrintToString(form);
}

TEST(ReportStatus, OneFunctionOfTheFacts) {
    // The version (outdated header, old rip, withdrawn) goes to the note
    // where the status word cannot say it.
    enum Version { Current, Outdated, OldRip, Withdrawn };
    struct Case {
        ReadOutcome read;
        bool known, duplicate;
        Version version;
        ReportStatus want;
        const char* note;
    } cases[] = {
        {ReadOutcome::Tune, true, false, Current, ReportStatus::Known, nullptr},
        {ReadOutcome::Tune, false, false, Current, ReportStatus::Unknown, nullptr},
        {ReadOutcome::Tune, true, true, Current, ReportStatus::Duplicate, nullptr},
        {ReadOutcome::Tune, true, false, Outdated, ReportStatus::Outdated, nullptr},
        {ReadOutcome::Tune, true, true, Outdated, ReportStatus::Duplicate, "outdated header"},  // counted as the duplicate it is
        {ReadOutcome::Tune, true, false, OldRip, ReportStatus::OldRip, nullptr},
        {ReadOutcome::Tune, true, true, OldRip, ReportStatus::Duplicate, "old rip"},
        {ReadOutcome::Tune, false, false, OldRip, ReportStatus::Unknown, "old rip"},  // its new version not catalogued
        {ReadOutcome::Tune, false, false, Withdrawn, ReportStatus::Withdrawn, nullptr},
        {ReadOutcome::Tune, true, false, Withdrawn, ReportStatus::Known, "withdrawn"},
        {ReadOutcome::NoTune, false, false, Current, ReportStatus::Refused, nullptr},
        {ReadOutcome::Refused, false, false, Current, ReportStatus::Refused, nullptr},
        {ReadOutcome::Damaged, false, false, Current, ReportStatus::Damaged, nullptr},
    };
    for (const Case& c : cases) {
        TuneFacts facts;
        facts.read = c.read, facts.known = c.known, facts.duplicate = c.duplicate;
        facts.outdated = c.version == Outdated, facts.old_rip = c.version == OldRip;
        facts.withdrawn = c.version == Withdrawn;
        SCOPED_TRACE(report_status_word(c.want));
        EXPECT_EQ(report_status(facts), c.want);
        const char* note = report_version_note(facts);
        EXPECT_EQ(std::string(note ? note : "-"), std::string(c.note ? c.note : "-"));
    }
}

}  // namespace
