// Command-line words: each known only as it is spelled here, in any letter
// case or after "--"; a near miss is refused with the nearest word.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/release_catalogue.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/text_case.h"
#include "run/texts.h"

// releaseNN: the stem, then the release number.
static constexpr const char* ReleaseWordStem = "release";

// One word of the command line: its text, its length and the word after it.
struct Word {
    const char* text;
    size_t n;
    const char* next;  // nullptr after the last word
};

// One line of the word table. The word as it is spelled: typed in any
// letter case, or in lower case after "--" ("--rename"); a spelling that
// begins with "-" is a dash form of its own, typed exactly. sepX is the
// one word with a free letter: "sep" and any one character. Then the mode
// it names (Mode::None for a switch), the switches it sets to 1 and, for a
// word that does more, its own routine, which returns false for a word that
// is recognised but does not count as known. A word that takes a value
// matches only when a non-empty word follows, and takes that word too.
struct OptionWord {
    const char* spelling;
    Mode mode;
    int32_t RunOptions::*sets[2];
    bool (*apply)(const Word& w) = nullptr;
    bool takes_value = false;
    bool one_letter_more = false;  // sepX
};

static bool clear_changes_all(const Word&) {
    Options.changes_all = 0;
    return true;
}

static bool read_separator(const Word& w) {
    Options.separator = w.text[w.n - 1];
    return true;
}

static bool read_force63(const Word&) {
    Options.forcexbox = 0;
    return true;
}

static bool read_forcexbox(const Word&) {
    Options.force63 = 0;
    return true;
}

static bool read_convert(const Word&) {
    report_problem("Cannot convert this system to other formats\n");
    return false;
}

static bool read_section(const Word& w) {
    // "[" name "]", cut so that it fits the switch's 127 characters.
    size_t room = SECTION_TAG_MAX - 2;
    size_t len = strnlen(w.next, room);
    Options.section_tag[0] = '[';
    memcpy(Options.section_tag + 1, w.next, len);
    Options.section_tag[1 + len] = ']';
    Options.section_tag[2 + len] = 0;
    return true;
}

// In the order of the usage text, which a near miss's nearest word is
// taken in when two are as near.
static const OptionWord OptionWords[] = {
    {"rename", Mode::Rename, {}},
    {"move", Mode::Move, {}},
    {"inplace", Mode::Inplace, {}},
    {"moveit", Mode::Collect, {}},
    {"undo", Mode::Undo, {}},
    {"update", Mode::Update, {}},
    {"scan", Mode::Scan, {}},
    {"scand", Mode::Scan, {&RunOptions::scan_dirs}},
    {"scannew", Mode::Scan, {&RunOptions::scan_new}},
    {"scannewd", Mode::Scan, {&RunOptions::scan_new, &RunOptions::scan_dirs}},
    {"list", Mode::List, {}},
    {"listd", Mode::List, {&RunOptions::list_dirs}},
    {"audit", Mode::Audit, {&RunOptions::audit1}},
    {"audit1", Mode::Audit, {&RunOptions::audit1}},
    {"audit2", Mode::Audit, {&RunOptions::audit2}},
    {"audit3", Mode::Audit, {&RunOptions::audit3}},
    {"audit4", Mode::Audit, {&RunOptions::audit4}},
    {"audit5", Mode::Audit, {&RunOptions::audit5}},
    {"audit+", Mode::Audit, {&RunOptions::audit_plus}},
    {"makecat", Mode::Makecat, {}},
    {"mess_crcs", Mode::Export, {}},
    {"messcrc_raw", Mode::Export, {&RunOptions::export_raw}},
    {"version", Mode::Version, {}},
    {"dirs", Mode::None, {&RunOptions::dirs}},
    {"preview", Mode::None, {&RunOptions::preview}},
    {"unpack", Mode::None, {&RunOptions::unpack}},
    {"unpackall", Mode::None, {&RunOptions::unpack, &RunOptions::unpack_single}},
    {"report", Mode::None, {&RunOptions::report}},
    {"changes", Mode::None, {&RunOptions::changes}},
    {"changes-", Mode::None, {&RunOptions::changes, &RunOptions::changes_reverse}},
    {"changesnew", Mode::None, {&RunOptions::changes}, clear_changes_all},
    {"changesnew-", Mode::None, {&RunOptions::changes, &RunOptions::changes_reverse}, clear_changes_all},
    {"quiet", Mode::None, {&RunOptions::quiet}},
    {"logmsgs", Mode::None, {&RunOptions::logmsgs}},
    {"deep", Mode::None, {&RunOptions::deep}},
    {"sep", Mode::None, {&RunOptions::replace_spaces}, read_separator, false, true},
    {"nosep", Mode::None, {&RunOptions::replace_spaces, &RunOptions::nosep}},
    {"force63", Mode::None, {&RunOptions::force63}, read_force63},
    {"forcexbox", Mode::None, {&RunOptions::forcexbox}, read_forcexbox},
    {"nodb", Mode::None, {&RunOptions::nodb}},
    {"oldformat", Mode::None, {&RunOptions::oldformat}},
    {"builtin", Mode::None, {&RunOptions::builtin_catalogue}},
    {"config", Mode::None, {}, read_section, true},
    {"convert", Mode::None, {}, read_convert},
    // Dash forms of their own.
    {"--help", Mode::None, {&RunOptions::help}},
    {"-h", Mode::None, {&RunOptions::help}},
    {"--version", Mode::Version, {&RunOptions::version_line}},
    {"-V", Mode::Version, {&RunOptions::version_line}},
    {"--dry-run", Mode::None, {&RunOptions::preview}},
    {"-n", Mode::None, {&RunOptions::preview}},
    {"-q", Mode::None, {&RunOptions::quiet}},
};

static bool is_dash_form(const OptionWord& word) { return word.spelling[0] == '-'; }

// The typed text against a spelling: the whole text, or with
// one_letter_more the spelling and one character after it.
static bool same_text(const char* typed, size_t n, const char* spelling, bool any_case, bool one_letter_more) {
    size_t len = strlen(spelling);
    if (n != len + (one_letter_more ? 1 : 0)) return false;
    for (size_t k = 0; k < len; k++)
        if (any_case ? fold_case(typed[k]) != fold_case(spelling[k]) : typed[k] != spelling[k]) return false;
    return true;
}

static bool word_matches(const OptionWord& word, const Word& w) {
    bool same;
    if (is_dash_form(word))
        same = same_text(w.text, w.n, word.spelling, false, false);
    else if (w.n > 2 && w.text[0] == '-' && w.text[1] == '-')
        same = same_text(w.text + 2, w.n - 2, word.spelling, false, word.one_letter_more);
    else
        same = same_text(w.text, w.n, word.spelling, true, word.one_letter_more);
    return same && (!word.takes_value || (w.next && w.next[0] != 0));
}

// Edits between two texts (a letter put in, left out, changed, or two
// letters swapped), letters compared folded when any_case.
static size_t edits_between(const std::string& a, const std::string& b, bool any_case) {
    const size_t n = a.size(), m = b.size();
    std::vector<size_t> before2(m + 1, 0), before(m + 1, 0), now(m + 1, 0);
    for (size_t j = 0; j <= m; j++) before[j] = j;
    auto same = [&](char x, char y) { return any_case ? fold_case(x) == fold_case(y) : x == y; };
    for (size_t i = 1; i <= n; i++) {
        now[0] = i;
        for (size_t j = 1; j <= m; j++) {
            size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            size_t best = std::min(std::min(before[j] + 1, now[j - 1] + 1), before[j - 1] + cost);
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                best = std::min(best, before2[j - 2] + 1);
            now[j] = best;
        }
        before2.swap(before);
        before.swap(now);
    }
    return before[m];
}

// The word a near miss was most likely meant as, or empty when none is
// near: a word typed plainly is held against the plain words, one with a
// dash against the dash forms ("--" and a plain word among them). One edit
// away for a word of up to four letters, two for a longer one.
static std::string nearest_word(const Word& w) {
    const bool dashed = w.text[0] == '-';
    std::string typed(w.text, w.n);
    size_t core = w.n - (dashed ? (w.n > 1 && w.text[1] == '-' ? 2 : 1) : 0);
    if (core == 0 || w.n > 64) return std::string();
    const size_t near = core <= 4 ? 1 : 2;
    std::string best;
    size_t best_edits = near + 1;
    for (const OptionWord& word : OptionWords) {
        std::string candidate = word.spelling;
        // sepX, whose form is its own, and convert, which is known only to
        // say it is not, are not offered.
        if (word.one_letter_more || word.apply == read_convert) continue;
        if (dashed != is_dash_form(word)) {
            if (is_dash_form(word)) continue;
            candidate = "--" + candidate;
        }
        // A dash form typed in another letter case is that form, nearest of
        // all; config without its name meant no other word.
        const bool same_but_case = same_text(w.text, w.n, candidate.c_str(), true, false);
        if (same_but_case && word.takes_value) continue;
        size_t edits = dashed && same_but_case ? 0 : edits_between(typed, candidate, !dashed);
        if (edits < best_edits) {
            best = candidate;
            best_edits = edits;
        }
    }
    return best;
}

// What a word of the command line names here. A folder dropped on the
// program may come with a quote left at its end (a last "\\" before the
// closing quote reads as a quote kept); such a word is taken without its
// quotes when only that names a folder.
struct Thing {
    bool exists = false;
    bool folder = false;
    std::string path;  // the name as taken
};

static Thing thing_named(const char* text) {
    Thing thing;
    thing.path = program_path(text);
    thing.exists = name_exists(thing.path);
    if (!thing.exists) {
        std::string bare = thing.path;
        while (!bare.empty() && bare.back() == '"') bare.pop_back();
        size_t first = bare.find_first_not_of('"');
        bare = first == std::string::npos ? std::string() : bare.substr(first);
        if (bare.empty() || bare == thing.path || !folder_access(bare).is_folder) return thing;
        thing.path = bare;
        thing.exists = true;
    }
    thing.folder = folder_access(thing.path).is_folder;
    return thing;
}

// The word releaseNN (any letter case, or after "--"): the release number,
// 0 when the word is no such word.
static int release_word(const Word& w) {
    const char* text = w.text;
    size_t n = w.n;
    if (n > 2 && text[0] == '-' && text[1] == '-') text += 2, n -= 2;
    const size_t stem = strlen(ReleaseWordStem);
    if (n <= stem || n > stem + 4) return 0;
    for (size_t k = 0; k < stem; k++)
        if (fold_case(text[k]) != ReleaseWordStem[k]) return 0;
    int number = 0;
    for (size_t k = stem; k < n; k++) {
        if (text[k] < '0' || text[k] > '9') return 0;
        number = number * 10 + (text[k] - '0');
    }
    return number;
}

static bool is_option_word(const Word& w) {
    if (release_word(w) > 0) return true;
    for (const OptionWord& word : OptionWords)
        if (word_matches(word, w)) return true;
    return false;
}

// Notes the first two words given that cannot be used together.
static void note_conflict(const char* first, const char* second) {
    if (!Options.conflict_first.empty() || !first || !second) return;
    Options.conflict_first = first;
    Options.conflict_second = second;
}

static bool sets(const OptionWord& word, int32_t RunOptions::*field) {
    return word.sets[0] == field || word.sets[1] == field;
}

int parse_options(int argc, char** argv) {
    // The words that named the mode and the switches that may clash, as typed.
    const char* mode_word = nullptr;
    const char* separator_word = nullptr;
    const char* nosep_word = nullptr;
    const char* dirs_word = nullptr;
    const char* inplace_word = nullptr;
    for (int a = 1; a < argc; a++) {
        Word w{argv[a], strlen(argv[a]), a + 1 < argc ? argv[a + 1] : nullptr};
        // A word that names a folder is the start folder; one that names a
        // file is refused. A word of the program's own that is also a name
        // here is refused too, with the two ways of saying which is meant.
        if (w.n > 0 && w.text[0] != '-') {
            const Thing thing = thing_named(w.text);
            const bool a_word = is_option_word(w);
            if (thing.folder && a_word) {
                report_problem("'%s' is a word of %s and a folder here: write '--%s' for the word or '.%c%s' "
                               "for the folder, so nothing was done\n",
                               w.text, ProgramName, lower_case_copy(w.text).c_str(), PathSeparator, w.text);
                return PARSE_REFUSED;
            }
            if (thing.exists && !thing.folder && !a_word) {
                report_problem("'%s' is not a folder: %s works on a folder (name the folder, or start it in "
                               "that folder), so nothing was done\n",
                               w.text, ProgramName);
                return PARSE_REFUSED;
            }
            if (thing.folder) {
                if (!Options.start_word.empty()) {
                    report_problem("'%s' is a second folder: %s works on one folder a run ('%s' first), so "
                                   "nothing was done\n",
                                   w.text, ProgramName, Options.start_word.c_str());
                    return PARSE_REFUSED;
                }
                Options.start_word = thing.path;
                continue;
            }
        }
        if (int release = release_word(w)) {
            if (!history_has_release(release)) {
                report_problem("Option '%s': HVSC release %d is not in the release history (it holds releases %s)\n", w.text, release,
                               known_releases_text().c_str());
                return 0;
            }
            if (Options.release && Options.release != release) {
                report_problem("'%s': one release a run (release%d first)\n", w.text, Options.release);
                return 0;
            }
            Options.release = release;
            continue;
        }
        int count = 0;
        bool value_taken = false;
        for (const OptionWord& word : OptionWords) {
            if (!word_matches(word, w)) continue;
            if (word.mode != Mode::None) {
                Mode both = combine_modes(Options.mode, word.mode);
                if (both == Mode::None) {
                    note_conflict(mode_word, w.text);
                } else {
                    Options.mode = both;
                    if (word.mode == Mode::Inplace) inplace_word = w.text;
                    if (!mode_word || both == word.mode) mode_word = w.text;
                }
            }
            for (int32_t RunOptions::*field : word.sets)
                if (field) Options.*field = 1;
            if (sets(word, &RunOptions::nosep)) nosep_word = w.text;
            if (sets(word, &RunOptions::dirs)) dirs_word = w.text;
            if (word.apply == read_separator) separator_word = w.text;
            if (!word.apply || word.apply(w)) count++;
            value_taken |= word.takes_value;
        }
        if (value_taken) a++;

        if (count == 0) {
            std::string nearest = w.n > 0 ? nearest_word(w) : std::string();
            if (nearest.empty())
                report_problem("Option '%s' is unknown\n", w.text);
            else
                report_problem("Option '%s' is unknown; did you mean '%s'?\n", w.text, nearest.c_str());
            return 0;
        }
    }

    // Words in the order given.
    auto in_order = [&](const char* a, const char* b) {
        for (int k = 1; k < argc; k++) {
            if (argv[k] == a) return note_conflict(a, b);
            if (argv[k] == b) return note_conflict(b, a);
        }
    };
    if (Options.separator != ' ' && Options.nosep) in_order(separator_word, nosep_word);
    if (Options.dirs && Options.mode == Mode::Inplace) in_order(dirs_word, inplace_word);
    return 1;
}

// Formats a text of the usage and writes it through the platform's
// console output.
static void put(FILE* stream, const char* format, ...) __attribute__((format(TIDY_PRINTF_FORMAT, 2, 3)));
static void put(FILE* stream, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char line[512];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n >= static_cast<int>(sizeof line)) {
        std::string longer(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&longer[0], longer.size(), format, again);
        write_text(stream, longer.data(), static_cast<size_t>(n));
    } else if (n > 0) {
        write_text(stream, line, static_cast<size_t>(n));
    }
    va_end(again);
    va_end(args);
}

void print_banner(FILE* stream) {
    put(stream, "%s%s: C64 PSID/RSID collection organiser, by the TidyTools authors V %s\n", FamilyWord,
            SystemTag, ProgramVersion);
    put(stream, "Keeps your tunes named, sorted and counted - no file is ever lost.\n");
}

void print_version_line(FILE* stream) { put(stream, "%s %s\n", ProgramName, ProgramVersion); }

void print_usage(FILE* out) {
    print_banner(out);
    put(out,
            "\nUsage: %s MODE [OPTION...]   in the folder of tunes to work on\n"
            "       %s [MODE] [OPTION...] FOLDER   on that folder (no mode: listd)\n"
            "       %s --help | --version\n\n",
            ProgramName, ProgramName, ProgramName);
    static const char* const modes[] = {
        "Modes (one a run):\n",
        "  rename      File each known tune under its name into PSIDRen (this folder only)\n",
        "  move        File each known tune into PSIDRen under its own name\n",
        "  inplace     Give each known tune its name in its own folder\n",
        "  moveit      Gather every tune of the whole tree, known or not, into the\n"
        "              folder \"temp\": beside a portable copy (which must exist), else\n"
        "              in the per-user state folder\n",
        "  undo        Take back the last filing run made in this folder (PSIDJournal.tsv)\n",
        "  update      Rewrite outdated headers of the whole tree to the newest HVSC's, where\n"
        "              the result is its file exactly; list old rips and withdrawn tunes\n",
        "  scan        List every tune in PSIDScan.txt (scand: sub-folders too)\n",
        "  scannew     List only the tunes the catalogue lacks (scannewd: sub-folders too)\n",
        "  list        Count the tunes you have and miss, moving nothing (listd: sub-folders too)\n",
        "  audit       Reports on the catalogue's names and the sorting rules\n"
        "              (audit1 ... audit5, audit+; audit is audit1)\n",
        "  makecat     Build the catalogue file TidyPSID.cat from this folder's tunes\n",
        "  mess_crcs   Write the catalogue as a CRC list for emulators to standard output\n"
        "              (messcrc_raw: names kept whole)\n",
        "  version     Show the banner (--version: the version alone)\n",
        "\nOptions:\n",
        "  dirs        With rename: file into the sub-folders TidyInfo.cfg names\n",
        "  preview     With rename, move, inplace, dirs, moveit or update: show the\n"
        "              changes, change nothing (-n, --dry-run)\n",
        "  unpack      With rename, move, inplace or dirs: take the tunes out of archives\n"
        "              holding several and file each as a plain tune; the archive goes,\n"
        "              unchanged, to PSIDPacks (unpackall: single-tune archives too)\n",
        "  report      With any mode that walks (scan, list, rename, move, inplace,\n"
        "              moveit): write PSIDReport.tsv and PSIDReport.jsonl, one line for\n"
        "              every file and member looked at and what was done with it\n",
        "  changes     Log renames and moves to PSIDLog.txt (changes-: old name first)\n",
        "  changesnew  Log only those that change a name (changesnew-: old name first)\n",
        "  quiet       Only failures, warnings and the closing counts (-q)\n",
        "  logmsgs     Copy every message to PSIDMsgs.txt\n",
        "  deep        With scannew: list the known tunes too\n",
        "  sepX        Replace the blanks of new names with the character X\n",
        "  nosep       Remove the blanks of new names\n",
        "  force63     Fit new names to a Joliet CD (60 characters)\n",
        "  forcexbox   Fit new names to the XBOX FATX form (38 characters)\n",
        "  nodb        Neither read nor write the state file TidyPSID.db\n",
        "  oldformat   Old header layout of the have and missing lists\n",
        "  builtin     Use the built-in catalogue this once, not TidyPSID.cat\n",
        "  releaseNN   Use the catalogue of HVSC release NN (release43) this once\n",
        "  config NAME Read section [NAME] of TidyInfo.cfg instead of [PSID]\n",
        "\nWords may be typed in any letter case, or in lower case after \"--\" (--rename).\n",
        "Exit status: 0 done, 1 could not do its job, 2 usage error.\n",
    };
    for (const char* line : modes) put(out, "%s", line);
#if !TIDY_HAVE_LIBARCHIVE
    // A build without libarchive reads only the formats of its own readers.
    put(out, "%s", "Left out of this build (they need libarchive): RAR 5, 7z, ZIP64, ZIP\n"
          "  methods beyond stored, shrink, reduce, implode, deflate and Deflate64,\n"
          "  and tar archives\n");
#endif
    put(out, "%s", "\nFiles it writes (depending on the words given):\n");
    const struct {
        std::string name;
        const char* what;
    } files[] = {
        {StateFileName, "the tunes you have, remembered from run to run"},
        {CatalogueFileName, "catalogue built by 'makecat' (used when present)"},
        {std::string(MissListName) + ".txt", "tunes missing (after rename, move, inplace or list)"},
        {std::string(HaveListName) + ".txt", "tunes present (after rename, move, inplace or list)"},
        {std::string(OldListName) + ".txt", "files that are older versions of the release's tunes"},
        {std::string(ScanLogName) + ".txt", "log of 'scan' and 'scannew'"},
        {std::string(ChangesLogName) + ".txt", "log of 'changes' and 'changesnew'"},
        {std::string(MessageLogName) + ".txt", "log of all messages ('logmsgs')"},
        {JournalFileName, "every move of a filing run, for 'undo'"},
        {ReportTsvName, "the run's report ('report'), and PSIDReport.jsonl"},
        {std::string(ZipErrorLogName) + ".txt", "log of ZIP errors"},
        {std::string(RarErrorLogName) + ".txt", "log of RAR errors"},
    };
    for (const auto& f : files) put(out, "  %-16s %s\n", f.name.c_str(), f.what);
}
