// The audit reports over the catalogue names and the sorting configuration:
//   1  names too long for a Joliet CD
//   2  entries that no sorting rule takes
//   3  groups in parentheses, 4  groups in square brackets
//   5  how many entries each sorting rule takes
//   +  every entry split into its fields, with consistency checks
#include "config/audits.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "config/sort_config.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/text_case.h"

// Names longer than this do not fit a Joliet CD.
constexpr size_t JOLIET_NAME_MAX = 60;

static const std::string::size_type npos = std::string::npos;

static std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    return text;
}

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first n characters of a and b agree without regard to case (both at
// least n long).
static bool same_ignoring_case(const std::string& a, const std::string& b, size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (size_t k = 0; k < n; k++)
        if (fold_case(a[k]) != fold_case(b[k])) return false;
    return true;
}

static size_t count_of(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += (x == c);
    return n;
}

// ---- Report 1 ----------------------------------------------------------

static void report_joliet_lengths() {
    report_message("Joliet CD filename length errors:\n");
    bool any = false;
    for (int i = 0; i < CatalogueSize; i++) {
        const char* name = catalogue_name(i);
        size_t len = strlen(name);
        if (len > JOLIET_NAME_MAX) {
            report_message("[%03d] %s\n", static_cast<int>(len), name);
            any = true;
        }
    }
    report_message(any ? "\n" : "No errors found\n");
}

// ---- Report 2 ----------------------------------------------------------

static void report_unmatched_entries() {
    report_message("Unmatched listings in TidyInfo.cfg\n");
    load_sort_config();
    if (SortRules[0].pattern.empty()) {
        report_message("TidyInfo.cfg not found or no entries for %s\n", Options.section_tag);
        return;
    }
    bool any = false;
    for (int i = 0; i < CatalogueSize; i++) {
        if (match_sort_rule(i) == -1) {
            report_message("%s\n", catalogue_name(i));
            any = true;
        }
    }
    report_message(any ? "\n" : "[None found]\n");
}

// ---- Reports 3 and 4 -----------------------------------------------------

GroupScan scan_groups(const char* name, char open, char close, bool show) {
    GroupScan g;
    long depth = 0;
    for (const char* p = name; *p; p++) {
        char c = *p;
        if (c == open) {
            depth++;
            g.count++;
        }
        if (depth != 0 && show) g.shown += c;
        if (c == close) {
            depth--;
            g.count++;
            if (depth == 0 && show) g.shown += '\n';
        }
    }
    g.unmatched = depth != 0;
    return g;
}

// Every outermost group on a line of its own (unless quiet), the names whose
// groups do not close and, with track_max, the names that set a new record
// of bracket characters.
static void report_groups(char open, char close, const char* unmatched_format, bool track_max) {
    long highest = -1;
    for (int i = 0; i < CatalogueSize; i++) {
        const char* name = catalogue_name(i);
        GroupScan g = scan_groups(name, open, close, !Options.quiet);
        // One message per name carries the same text as one per character.
        if (!g.shown.empty()) report_message("%s", g.shown.c_str());
        if (g.unmatched) report_message(unmatched_format, name);
        if (track_max && g.count > highest) {
            highest = g.count;
            report_message("max() %s\n", name);
        }
    }
}

// ---- Report + ------------------------------------------------------------

std::string check_neighbours(const std::string& name, const std::string& next) {
    static const char* const AlternateMarks[] = {" [a2]", " [a3]", " [a4]", " [a5]", " [a6]",
                                                 " [a7]", " [a8]", " [a9]", " [R]"};
    std::string out;
    size_t p = name.find(" [a");
    if (p != npos) {
        std::string base = name.substr(0, p);
        bool fine = next.size() == base.size() && same_ignoring_case(next, base, base.size());
        for (const char* mark : AlternateMarks)
            if (next.find(mark) != npos) fine = true;
        if (!fine) out += "[[" + base + "]]\n[[" + next + "]]\n";
    }
    p = name.find(" (");
    if (p != npos) {
        std::string head = name.substr(0, p);
        if (same_ignoring_case(next, head, head.size()) && next.compare(0, head.size(), head) != 0)
            out += "---" + name + "\n";
    }
    return out;
}

// The name ends at the character before position p, which is dropped (it is
// normally the blank in front of a group). At the very start the name
// becomes empty.
static void cut_before(std::string& s, size_t p) { s.resize(p > 0 ? p - 1 : 0); }

// Step for names holding "))": a publisher group may follow it; the author is
// the group that holds the nested group closed there, and a group in front
// of the author is a note.
static void split_nested_author(std::string& s, size_t close2, NameFields& f) {
    size_t pub = s.find('(', close2 + 2);
    if (pub != npos) f.publisher = s.substr(pub);
    s.resize(close2 + 2);
    // Back from the first ")" of the "))" to the nearest "(", and from there
    // to the next "(": the start of the outer group. With only one "(" in
    // front, that group is the author; with none, there is no author. The
    // search never goes before the start of the name.
    size_t inner = s.rfind('(', close2);
    size_t outer = (inner != npos && inner > 0) ? s.rfind('(', inner - 1) : npos;
    size_t start = outer != npos ? outer : inner;
    if (start != npos) {
        f.author = s.substr(start);
        cut_before(s, start);
    }
    size_t g = s.find(" (");
    if (g != npos) {
        f.note = s.substr(g + 1);
        s.resize(g);
    }
}

// Step for names with a "(19" or "(200" group: that is the publisher, and the
// groups in front of it are the author, or a note and the author.
static void split_dated(std::string& s, size_t dated, NameFields& f) {
    f.publisher = s.substr(dated);
    cut_before(s, dated);
    size_t g1 = s.find(" (");
    if (g1 == npos) return;
    size_t g2 = s.find(" (", g1 + 2);
    if (g2 == npos) {
        f.author = s.substr(g1 + 1);
        s.resize(g1);
        return;
    }
    size_t e = s.find(')');
    if (e == npos) f.impossible = true;  // taken as lying before everything
    if (e == npos || e < g2) {
        f.author = s.substr(g2 + 1);
        s.resize(g2);
        f.note = s.substr(g1 + 1);
        s.resize(g1);
    } else {
        f.author = s.substr(g1 + 1);
        s.resize(g1);
    }
}

// Step for names with undated groups: the first is the author, a second one
// the publisher.
static void split_undated(std::string& s, NameFields& f) {
    size_t g1 = s.find(" (");
    if (g1 == npos) return;
    size_t g2 = s.find(" (", g1 + 2);
    if (g2 != npos) {
        f.publisher = s.substr(g2 + 1);
        s.resize(g2);
    }
    f.author = s.substr(g1 + 1);
    s.resize(g1);
}

// A publisher that begins with a year ("(1987 Name)", "(19??)") gives up the
// year to its own field.
static void split_year(NameFields& f) {
    const std::string& pub = f.publisher;
    char second = pub.size() > 1 ? pub[1] : '\0';
    char fourth = pub.size() > 3 ? pub[3] : '\0';
    if ((second != '1' && second != '2') || is_letter(fourth)) return;
    size_t blank = pub.find(' ');
    if (blank != npos) {
        f.year = pub.substr(0, blank) + ")";
        f.publisher = "(" + pub.substr(blank + 1);
    } else {
        f.year = pub;
        f.publisher.clear();
    }
}

NameFields split_name_fields(const std::string& name) {
    NameFields f;
    std::string s = name;
    size_t p = s.find('[');
    if (p != npos) {
        f.tags = s.substr(p);
        cut_before(s, p);
    }
    if (s.find('(') != npos) {
        p = s.find("(HVSC");
        if (p != npos) {
            f.hvsc = s.substr(p);
            cut_before(s, p);
        }
        if (s.compare(0, 8, "Unknown ") == 0 && count_of(s, '(') == 1) {
            p = s.find('(');
            f.note = s.substr(p);
            cut_before(s, p);
        }
        size_t close2 = s.find("))");
        if (close2 != npos) {
            split_nested_author(s, close2, f);
        } else {
            size_t dated = s.find("(19");
            if (dated == npos) dated = s.find("(200");
            if (dated != npos)
                split_dated(s, dated, f);
            else
                split_undated(s, f);
        }
    }
    split_year(f);
    f.title = s;
    return f;
}

namespace {
// The greatest length of one field so far and the first entry that had it.
struct LongestField {
    long length = -1;
    int entry = 0;
    void note(const std::string& field, int i) {
        if (static_cast<long>(field.size()) > length) {
            length = static_cast<long>(field.size());
            entry = i;
        }
    }
};
}  // namespace

static void report_fields() {
    LongestField title, author, publisher, note;
    for (int i = 0; i < CatalogueSize; i++) {
        std::string name = catalogue_name(i);
        if (i + 1 < CatalogueSize) {
            std::string found = check_neighbours(name, catalogue_name(i + 1));
            if (!found.empty()) report_message("%s", found.c_str());
        }
        NameFields f = split_name_fields(name);
        if (f.impossible) report_message("Impossible!\n");
        std::string crc(Catalogue[i], CRC_TEXT_LENGTH);
        std::string line = format_text("%05ld\t%8s\t%-62s\t%-32s\t%-55s\t%-12s\t%-42s\t%-9s\t%-5s", static_cast<long>(i),
                                       crc.c_str(), f.title.c_str(), f.note.c_str(), f.author.c_str(), f.year.c_str(),
                                       f.publisher.c_str(), f.hvsc.c_str(), f.tags.c_str());
        author.note(f.author, i);
        publisher.note(f.publisher, i);
        note.note(f.note, i);
        title.note(f.title, i);
        for (const std::string* field : {&f.title, &f.note, &f.author, &f.publisher, &f.hvsc})
            if (count_of(*field, '(') != count_of(*field, ')')) report_message("BadParen [%s]\n", line.c_str());
        report_message("%s\n", line.c_str());
    }
    report_message("Long Line: [%ld][%s]\n", title.length, Catalogue[title.entry]);
    report_message("Long Auth: [%ld][%s]\n", author.length, Catalogue[author.entry]);
    report_message("Long DCIN: [%ld][%s]\n", publisher.length, Catalogue[publisher.entry]);
    report_message("Long Note: [%ld][%s]\n", note.length, Catalogue[note.entry]);
}

int run_audits() {
    if (Options.audit1) report_joliet_lengths();
    if (Options.audit2) report_unmatched_entries();
    if (Options.audit3) report_groups('(', ')', "unmatched () %s\n", true);
    if (Options.audit4) report_groups('[', ']', "unmatched [] %s\n", false);
    if (Options.audit5) print_pattern_stats();
    if (Options.audit_plus) report_fields();
    return 0;
}
