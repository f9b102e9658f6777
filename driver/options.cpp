// Command-line words: spelled out, or, for words that change nothing, also
// recognised by their length and a few letter positions.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/texts.h"

// Letter k (from 1) of the word, upper-cased; 0 beyond the end.
static char letter(const char* word, int n, int k) {
    if (k < 1 || k > n) return 0;
    return static_cast<char>(toupper(static_cast<unsigned char>(word[k - 1])));
}

// One word of the command line: its text, length, and the word after it.
struct Word {
    const char* text;
    int n;
    const char* next;  // nullptr after the last word
    char L(int k) const { return letter(text, n, k); }
};

// The letters a word may be typed with: a length range and up to three
// letters at fixed places (from 1, compared upper-cased).
struct LooseForm {
    int min_length, max_length;
    struct { int at; char letter; } letters[3];
};

// One line of the word table: the word spelled out (compared without regard
// to case; a word beginning with "-" as typed), or, for a word that may be
// typed loosely, the letters it is read by (spelling nullptr). Then the
// switches it sets to 1 and, for a word that does more, its own routine,
// which returns false for a word that is recognised but does not count as
// known. A word that takes a value matches only when a non-empty word
// follows, and takes that word too.
//
// A word that selects a mode which moves, renames or changes files is
// spelled out: a slip of the keyboard ("more", "run") is never read as one.
// Loose forms are kept only for words whose modes change nothing.
struct OptionWord {
    const char* spelling;
    LooseForm loose;
    int32_t RunOptions::*sets[2];
    bool (*apply)(const Word& w) = nullptr;
    bool takes_value = false;
};

constexpr int ANY_LENGTH = 1 << 30;
constexpr const char* LOOSE = nullptr;

static bool read_scan(const Word& w) {
    Options.mode_scan = 1;
    if (w.L(5) == 'N') {
        Options.scan_new = 1;
        if (w.L(8) == 'D') Options.scan_dirs = 1;
    } else if (w.L(5) == 'D') {
        Options.scan_dirs = 1;
    }
    return true;
}

static bool read_audit(const Word& w) {
    Options.mode_audit = 1;
    if (w.n == 5) {
        Options.audit1 = 1;
        return true;
    }
    switch (w.text[5]) {
    case '1': Options.audit1 = 1; break;
    case '2': Options.audit2 = 1; break;
    case '3': Options.audit3 = 1; break;
    case '4': Options.audit4 = 1; break;
    case '5': Options.audit5 = 1; break;
    case '+': Options.audit_plus = 1; break;
    default: break;
    }
    return true;
}

static bool read_separator(const Word& w) {
    Options.separator = w.text[3];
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

static bool read_changes(const Word& w) {
    if (w.L(8) == 'N') Options.changes_all = 0;
    if ((w.n == 8 && w.text[7] == '-') || (w.n == 11 && w.L(8) == 'N' && w.text[10] == '-'))
        Options.changes_reverse = 1;
    return true;
}

static bool read_convert(const Word&) {
    report_problem("Cannot convert this system to other formats\n");
    return false;
}

static bool read_moveit(const Word&) {
    Options.collect = 1;
    Options.mode_scan = 1;
    Options.scan_dirs = 1;
    return true;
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

// Every line is tried on every word, in this order; a word is known when
// at least one line counts it.
static const OptionWord OptionWords[] = {
    {"--help", {}, {&RunOptions::help}},
    {"-h", {}, {&RunOptions::help}},
    {"--version", {}, {&RunOptions::mode_version}},
    {"-V", {}, {&RunOptions::mode_version}},
    {LOOSE, {4, ANY_LENGTH, {{1, 'O'}, {3, 'D'}}}, {&RunOptions::oldformat}},
    {LOOSE, {7, 7, {{1, 'L'}, {7, 'S'}}}, {&RunOptions::logmsgs}},
    {LOOSE, {7, 7, {{1, 'V'}, {7, 'N'}}}, {&RunOptions::mode_version}},
    {"list", {}, {&RunOptions::mode_list}},
    {"listd", {}, {&RunOptions::mode_list, &RunOptions::list_dirs}},
    {"rename", {}, {&RunOptions::mode_rename}},
    {LOOSE, {4, 4, {{1, 'D'}, {4, 'S'}}}, {&RunOptions::dirs}},
    {LOOSE, {4, 4, {{1, 'D'}, {4, 'P'}}}, {&RunOptions::deep}},
    {LOOSE, {4, ANY_LENGTH, {{1, 'S'}, {4, 'N'}}}, {}, read_scan},
    {LOOSE, {1, ANY_LENGTH, {{1, 'Q'}}}, {&RunOptions::quiet}},
    {LOOSE, {5, 6, {{1, 'A'}, {5, 'T'}}}, {}, read_audit},
    {LOOSE, {4, 4, {{1, 'N'}, {4, 'B'}}}, {&RunOptions::nodb}},
    {LOOSE, {4, 4, {{1, 'S'}, {3, 'P'}}}, {&RunOptions::replace_spaces}, read_separator},
    {LOOSE, {7, 7, {{1, 'F'}, {7, '3'}}}, {&RunOptions::force63}, read_force63},
    {LOOSE, {9, 9, {{1, 'F'}, {6, 'X'}}}, {&RunOptions::forcexbox}, read_forcexbox},
    {LOOSE, {5, 5, {{1, 'N'}, {5, 'P'}}}, {&RunOptions::replace_spaces, &RunOptions::nosep}},
    {LOOSE, {7, ANY_LENGTH, {{1, 'C'}, {7, 'S'}}}, {&RunOptions::changes}, read_changes},
    {LOOSE, {7, 7, {{1, 'C'}, {7, 'T'}}}, {}, read_convert},
    {"move", {}, {&RunOptions::move, &RunOptions::mode_rename}},
    {"moveit", {}, {&RunOptions::move}, read_moveit},
    {LOOSE, {9, 9, {{1, 'M'}, {9, 'S'}}}, {&RunOptions::mode_export}},
    {LOOSE, {11, 11, {{1, 'M'}, {5, 'C'}}}, {&RunOptions::mode_export, &RunOptions::export_raw}},
    {"makecat", {}, {&RunOptions::mode_build}},
    {LOOSE, {7, 7, {{1, 'B'}, {7, 'N'}}}, {&RunOptions::builtin_catalogue}},
    {"inplace", {}, {&RunOptions::inplace, &RunOptions::mode_rename}},
    {"undo", {}, {&RunOptions::mode_undo}},
    {"preview", {}, {&RunOptions::preview}},
    {LOOSE, {6, 6, {{1, 'C'}, {6, 'G'}}}, {}, read_section, true},
};

static bool same_word(const char* typed, const char* spelling) {
    if (spelling[0] == '-') return strcmp(typed, spelling) == 0;
    for (; *typed && *spelling; typed++, spelling++)
        if (toupper(static_cast<unsigned char>(*typed)) != toupper(static_cast<unsigned char>(*spelling)))
            return false;
    return *typed == *spelling;
}

static bool word_matches(const OptionWord& word, const Word& w) {
    if (word.spelling) {
        if (!same_word(w.text, word.spelling)) return false;
    } else {
        // A word beginning with "-" is never read by its letters.
        const LooseForm& form = word.loose;
        if (w.text[0] == '-' || w.n < form.min_length || w.n > form.max_length) return false;
        for (const auto& l : form.letters)
            if (l.at != 0 && w.L(l.at) != l.letter) return false;
    }
    return !word.takes_value || (w.next && w.next[0] != 0);
}

int parse_options(int argc, char** argv) {
    for (int a = 1; a < argc; a++) {
        Word w{argv[a], static_cast<int>(strlen(argv[a])), a + 1 < argc ? argv[a + 1] : nullptr};
        // Words are read by a few of their letters, so a name could pass for
        // an option ("Modland" for "move"). The program works on the folder
        // it is started in and never on one named to it.
        if (w.n > 0 && w.text[0] != '-' && name_exists(program_path(w.text))) {
            report_problem("'%s' is a file or folder here: %s works on the folder it is started in "
                           "(change into that folder and run it there), so nothing was done\n",
                           w.text, ProgramName);
            return PARSE_REFUSED;
        }
        int count = 0;
        bool value_taken = false;
        for (const OptionWord& word : OptionWords) {
            if (!word_matches(word, w)) continue;
            for (int32_t RunOptions::*field : word.sets)
                if (field) Options.*field = 1;
            if (!word.apply || word.apply(w)) count++;
            value_taken |= word.takes_value;
        }
        if (value_taken) a++;

        if (count == 0) {
            report_problem("Option '%s' is unknown\n", w.text);
            return 0;
        }
    }

    if ((Options.separator != ' ' && Options.nosep) || (Options.dirs && Options.inplace) ||
        (Options.move && Options.inplace))
        Options.mode_export = 2;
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

void print_usage(FILE* out) {
    print_banner(out);
    put(out,
            "Usage: %-8.8s\t[rename|move|scan[d]|scannew[d]|list[d]|audit[1|2|3|4|5]%s|makecat\n\t\t[changes[-]][changesnew[-]]"
            "[quiet][dirs|inplace][deep][sepX][builtin][preview]|undo",
            ProgramName, "");
    put(out, "\n\n");
    static const char* const lines[] = {
        "rename     = Rename files\n",
        "move       = Move files\n",
        "scan       = Generate listing of all files [w/dirs]\n",
        "scannew    = Generate listing of unknown files [w/dirs]\n",
        "list       = Lists files you have/need without renaming [w/dirs]\n",
        "audit      = Various reports (audit1 audit2 etc)\n",
        "inplace    = Renames files in same dir, not making 'Ren' dir\n",
        "changes    = Log rename/move operations (- reverses)\n",
        "changesnew = Log rename/move operations that change a filename\n",
        "dirs       = Rename/move to dirs using Tidyinfo.cfg info\n",
        "quiet      = Suppress most non-error messages\n",
        "sepX       = Replaces space in filenames with char X ('nosep' removes spaces)\n",
        "deep       = Adds more detail to SCAN + SCAN known files\n",
        "force63    = Force all filenames into Joliet CD format\n",
        "forcexbox  = Force all filenames into XBOX FATX format\n",
        "logmsgs    = Log all msgs to file\n",
        "oldformat  = Use old file format (TidyWindows compatibility)\n",
        "makecat    = Build the catalogue file TidyPSID.cat from this folder's tunes\n",
        "builtin    = Use the built-in catalogue this once, not TidyPSID.cat\n",
        "preview    = With rename/move/inplace/dirs/moveit: show the moves, change nothing\n",
        "undo       = Undo the last rename/move run made in this folder (PSIDJournal.txt)\n",
    };
    for (const char* line : lines) put(out, "%s", line);
#if !TIDY_HAVE_LIBARCHIVE
    // A build without libarchive reads only the formats of its own readers.
    put(out, "%s", "Left out of this build (they need libarchive): RAR 5, 7z, ZIP64, ZIP\n"
          "  methods beyond stored, shrink, reduce, implode, deflate and Deflate64,\n"
          "  and tar archives\n");
#endif
    put(out, "%s", "\n");
    put(out, "%s", "Several output files are created (depending on selected options:)\n");
    put(out, "%s", "\n");
    put(out, "%-13s= database of scanned ROMs\n", state_file_name().c_str());
    put(out, "%-13s= catalogue built by 'makecat' (used when present)\n", "TidyPSID.cat");
    put(out, "%-13s= ROMs missing (if in rename/move/list mode)\n", output_file_name("Miss").c_str());
    put(out, "%-13s= ROMS present (if in rename/move/list mode)\n", output_file_name("Have").c_str());
    put(out, "%-13s= log of 'scan' and 'scannew'\n", output_file_name("Scan").c_str());
    put(out, "%-13s= log of 'changes' and 'changesnew'\n", output_file_name("Log").c_str());
    put(out, "%-13s= log of all program msgs\n", output_file_name("Msgs").c_str());
    put(out, "%-13s= log of ZIP errors\n", "Tidy_ZIP");
    put(out, "%-13s= log of RAR errors\n", "Tidy_RAR");
    put(out, "%s", "\n");
}
