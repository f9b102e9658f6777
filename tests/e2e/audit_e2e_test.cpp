// The audit mode of the real program over the built-in catalogue.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "config/audits.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

// What the run printed after the statistics line and the catalogue line,
// i.e. the audits' output.
std::string after_stats(const std::string& out) {
    size_t p = out.find("Stats: ");
    if (p == std::string::npos) return "<no statistics line>";
    size_t e = out.find('\n', p);
    if (e == std::string::npos || out.compare(e + 1, 11, "Catalogue: ") != 0) return "<no catalogue line>";
    e = out.find('\n', e + 1);
    return e == std::string::npos ? "" : out.substr(e + 1);
}

std::string name_of(int i) { return catalogue_name(i); }

std::string fmt(const char* format, long n, const std::string& s) {
    std::vector<char> buf(s.size() + 64);
    snprintf(buf.data(), buf.size(), format, n, s.c_str());
    return buf.data();
}

// A name that can stand as a rule pattern as it is.
bool usable_as_pattern(const std::string& name) {
    return !name.empty() && isalnum(static_cast<unsigned char>(name[0])) && name.size() < 200 &&
           name.find_first_of(":*") == std::string::npos;
}

// A configuration whose two rules are the names of the first and the last
// entry that can stand as a pattern.
struct TwoRuleConfig {
    int first = -1, last = -1;
    std::string text;
    TwoRuleConfig() {
        for (int i = 0; i < CatalogueSize; i++)
            if (usable_as_pattern(name_of(i))) {
                if (first < 0) first = i;
                last = i;
            }
        text = "[PSID]\n# two rules\n" + name_of(first) + ":First\n" + name_of(last) + ":Last;;N\n";
    }
    // The rule that takes a name (plain substring patterns), or -1.
    int rule_for(const std::string& name) const {
        if (name.find(name_of(first)) != std::string::npos) return 0;
        if (name.find(name_of(last)) != std::string::npos) return 1;
        return -1;
    }
};

std::string expected_report1() {
    std::string out = "Joliet CD filename length errors:\n";
    bool any = false;
    for (int i = 0; i < CatalogueSize; i++) {
        std::string n = name_of(i);
        if (n.size() > 60) {
            out += fmt("[%03ld] %s\n", static_cast<long>(n.size()), n);
            any = true;
        }
    }
    return out + (any ? "\n" : "No errors found\n");
}

std::string cannot_open_line(const TidyRun& run) {
    const std::string file = run.shown(std::filesystem::canonical(run.prog_dir).string() + "/TidyInfo.cfg");
    return "Cannot open " + file + ", Using Default Settings\n";
}

std::string expected_report2(const TidyRun& run, const TwoRuleConfig* cfg) {
    std::string out = "Unmatched listings in TidyInfo.cfg\n";
    if (!cfg) return out + cannot_open_line(run) + "TidyInfo.cfg not found or no entries for [PSID]\n";
    bool any = false;
    for (int i = 0; i < CatalogueSize; i++)
        if (cfg->rule_for(name_of(i)) < 0) {
            out += name_of(i) + "\n";
            any = true;
        }
    return out + (any ? "\n" : "[None found]\n");
}

// Reports 3 and 4. The depth left at the end is the count of opening less
// the count of closing characters.
std::string expected_groups(char open, char close, bool quiet) {
    std::string out;
    long highest = -1;
    for (int i = 0; i < CatalogueSize; i++) {
        std::string n = name_of(i);
        long opens = 0, closes = 0;
        for (char c : n) {
            opens += c == open;
            closes += c == close;
        }
        if (!quiet) out += scan_groups(n.c_str(), open, close, true).shown;
        if (opens != closes) out += std::string(open == '(' ? "unmatched () " : "unmatched [] ") + n + "\n";
        if (open == '(' && opens + closes > highest) {
            highest = opens + closes;
            out += "max() " + n + "\n";
        }
    }
    return out;
}

std::string expected_report5(const TwoRuleConfig* cfg) {
    std::string out = "\n Matches  Pattern\n\n";
    long counts[2] = {0, 0}, unmatched = 0;
    for (int i = 0; i < CatalogueSize; i++) {
        int r = cfg ? cfg->rule_for(name_of(i)) : -1;
        if (r < 0)
            unmatched++;
        else
            counts[r]++;
    }
    if (cfg) {
        out += fmt("%5ld     %s\n", counts[0], name_of(cfg->first));
        out += fmt("%5ld     %s\n", counts[1], name_of(cfg->last));
    }
    if (unmatched) out += fmt("\n%ld Unmatched Entries (use audit2 to list)%s\n", unmatched, "");
    return out;
}

TEST(AuditE2e, EveryReportWithAndWithoutConfiguration) {
    TwoRuleConfig cfg;
    ASSERT_GE(cfg.first, 0);
    for (bool with_cfg : {false, true}) {
        for (const char* word : {"audit", "audit1", "audit2", "audit3", "audit4", "audit5"}) {
            SCOPED_TRACE(std::string(word) + (with_cfg ? " with TidyInfo.cfg" : " without TidyInfo.cfg"));
            TidyRun run;
            if (with_cfg) run.write_prog("TidyInfo.cfg", cfg.text);
            RunResult r = run.run({word});
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.status, 0);
            // The configuration is read once at start.
            std::string before = r.out.substr(0, r.out.find("Stats: "));
            EXPECT_EQ(before.find(cannot_open_line(run)) != std::string::npos, !with_cfg);
            const TwoRuleConfig* c = with_cfg ? &cfg : nullptr;
            std::string want;
            switch (word[5] ? word[5] : '1') {
                case '1': want = expected_report1(); break;
                case '2': want = expected_report2(run, c); break;
                case '3': want = expected_groups('(', ')', false); break;
                case '4': want = expected_groups('[', ']', false); break;
                case '5': want = expected_report5(c); break;
            }
            EXPECT_EQ(after_stats(r.out), want);
        }
    }
}

TEST(AuditE2e, ConfigWordChoosesTheSection) {
    TidyRun run;
    run.write_prog("TidyInfo.cfg", "[PSID]\n*:All\n[Mine]\n# nothing here\n");
    RunResult r = run.run({"config", "Mine", "audit2"});
    EXPECT_EQ(after_stats(r.out), "Unmatched listings in TidyInfo.cfg\nTidyInfo.cfg not found or no entries for [Mine]\n");

    r = run.run({"audit2"});
    EXPECT_EQ(after_stats(r.out), "Unmatched listings in TidyInfo.cfg\n[None found]\n");
}

TEST(AuditE2e, QuietLeavesOnlyTheFindingsOfReport3InTheLog) {
    TidyRun run;
    RunResult r = run.run({"quiet", "logmsgs", "audit3", "audit4"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(after_stats(run.read("PSIDMsgs.txt")), expected_groups('(', ')', true) + expected_groups('[', ']', true));
}

TEST(AuditE2e, FieldReportHasOneLinePerEntry) {
    TidyRun run;
    RunResult r = run.run({"audit+"});
    ASSERT_FALSE(r.timed_out);
    std::vector<std::string> lines = split_lines(after_stats(r.out));
    ASSERT_GE(lines.size(), 4u);

    int composed = 0;
    for (const std::string& line : lines) {
        if (line.size() > 6 && isdigit(static_cast<unsigned char>(line[0])) && line[5] == '\t') {
            ASSERT_LT(composed, CatalogueSize);
            int i = composed++;
            NameFields f = split_name_fields(name_of(i));
            char want[2048];
            snprintf(want, sizeof want, "%05ld\t%8s\t%-62s\t%-32s\t%-55s\t%-12s\t%-42s\t%-9s\t%-5s", static_cast<long>(i),
                     std::string(Catalogue[i], 8).c_str(), f.title.c_str(), f.note.c_str(), f.author.c_str(),
                     f.year.c_str(), f.publisher.c_str(), f.hvsc.c_str(), f.tags.c_str());
            EXPECT_EQ(line, want);
        } else if (line.rfind("Long ", 0) != 0) {
            // The only other lines: findings of the checks.
            bool finding = line.rfind("[[", 0) == 0 || line.rfind("---", 0) == 0 || line.rfind("BadParen [", 0) == 0 ||
                           line == "Impossible!";
            EXPECT_TRUE(finding) << line;
        }
    }
    EXPECT_EQ(composed, CatalogueSize);
    size_t n = lines.size();
    EXPECT_EQ(lines[n - 4].rfind("Long Line: [", 0), 0u);
    EXPECT_EQ(lines[n - 3].rfind("Long Auth: [", 0), 0u);
    EXPECT_EQ(lines[n - 2].rfind("Long DCIN: [", 0), 0u);
    EXPECT_EQ(lines[n - 1].rfind("Long Note: [", 0), 0u);
    // Each names a whole catalogue entry.
    for (size_t k = n - 4; k < n; k++) {
        size_t open = lines[k].find("][");
        ASSERT_NE(open, std::string::npos);
        std::string entry = lines[k].substr(open + 2, lines[k].size() - open - 3);
        bool known = false;
        for (int i = 0; i < CatalogueSize && !known; i++) known = entry == Catalogue[i];
        EXPECT_TRUE(known) << lines[k];
    }
}

TEST(AuditE2e, SeveralReportsRunInTheirOwnOrder) {
    TidyRun run;
    RunResult r = run.run({"audit+", "audit5", "audit1"});
    std::string out = after_stats(r.out);
    size_t r1 = out.find("Joliet CD filename length errors:\n");
    size_t r5 = out.find(" Matches  Pattern\n");
    size_t rp = out.find("00000\t");
    ASSERT_NE(r1, std::string::npos);
    ASSERT_NE(r5, std::string::npos);
    ASSERT_NE(rp, std::string::npos);
    EXPECT_EQ(r1, 0u);
    EXPECT_LT(r1, r5);
    EXPECT_LT(r5, rp);
}

// A report number that is none is a word that is not known: no report runs.
TEST(AuditE2e, UnknownReportNumberRunsNoReport) {
    TidyRun run;
    RunResult r = run.run({"audit7"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Option 'audit7' is unknown; did you mean 'audit'?\n"), 0u) << r.err;
}

}  // namespace
