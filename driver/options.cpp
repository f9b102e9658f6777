// Command-line words, recognised by their length and a few letter positions.
#include <cctype>
#include <cstring>

#include "driver/messages.h"
#include "driver/run_options.h"
#include "driver/texts.h"
#include "platform/platform.h"

RunOptions Options;

// Letter k (from 1) of the word, upper-cased; 0 beyond the end.
static char letter(const char* word, int n, int k) {
    if (k < 1 || k > n) return 0;
    return static_cast<char>(toupper(static_cast<unsigned char>(word[k - 1])));
}

int parse_options(int argc, char** argv) {
    for (int a = 1; a < argc; a++) {
        const char* w = argv[a];
        int n = static_cast<int>(strlen(w));
        int count = 0;
        auto L = [&](int k) { return letter(w, n, k); };

        if (n >= 4 && L(1) == 'O' && L(3) == 'D') { Options.oldformat = 1; count++; }
        if (n == 7 && L(1) == 'L' && L(7) == 'S') { Options.logmsgs = 1; count++; }
        if (n == 7 && L(1) == 'V' && L(7) == 'N') { Options.mode_version = 1; count++; }
        if ((n == 4 || n == 5) && L(1) == 'L') {
            if (n == 4) { Options.mode_list = 1; count++; }
            else if (L(5) == 'D') { Options.mode_list = 1; Options.list_dirs = 1; count++; }
        }
        if (n >= 3 && n <= 6 && L(1) == 'R' && L(3) == 'N') { Options.mode_rename = 1; count++; }
        if (n == 4 && L(1) == 'D' && L(4) == 'S') { Options.dirs = 1; count++; }
        if (n == 4 && L(1) == 'D' && L(4) == 'P') { Options.deep = 1; count++; }
        if (n >= 4 && L(1) == 'S' && L(4) == 'N') {
            Options.mode_scan = 1;
            if (n >= 5 && L(5) == 'N') {
                Options.scan_new = 1;
                if (L(8) == 'D') Options.scan_dirs = 1;
            } else if (L(5) == 'D') {
                Options.scan_dirs = 1;
            }
            count++;
        }
        if (n >= 1 && L(1) == 'Q') { Options.quiet = 1; count++; }
        if ((n == 5 || n == 6) && L(1) == 'A' && L(5) == 'T') {
            Options.mode_audit = 1;
            if (n == 5) {
                Options.audit1 = 1;
            } else {
                switch (w[5]) {
                case '1': Options.audit1 = 1; break;
                case '2': Options.audit2 = 1; break;
                case '3': Options.audit3 = 1; break;
                case '4': Options.audit4 = 1; break;
                case '5': Options.audit5 = 1; break;
                case '+': Options.audit_plus = 1; break;
                default: break;
                }
            }
            count++;
        }
        if (n == 4 && L(1) == 'N' && L(4) == 'B') { Options.nodb = 1; count++; }
        if (n == 4 && L(1) == 'S' && L(3) == 'P') {
            Options.replace_spaces = 1;
            Options.separator = w[3];
            count++;
        }
        if (n == 7 && L(1) == 'F' && L(7) == '3') { Options.force63 = 1; Options.forcexbox = 0; count++; }
        if (n == 9 && L(1) == 'F' && L(6) == 'X') { Options.forcexbox = 1; Options.force63 = 0; count++; }
        if (n == 5 && L(1) == 'N' && L(5) == 'P') { Options.replace_spaces = 1; Options.nosep = 1; count++; }
        if (n >= 7 && L(1) == 'C' && L(7) == 'S') {
            Options.changes = 1;
            if (n >= 8 && L(8) == 'N') Options.changes_all = 0;
            if ((n == 8 && w[7] == '-') || (n == 11 && L(8) == 'N' && w[10] == '-')) Options.changes_reverse = 1;
            count++;
        }
        if (n == 7 && L(1) == 'C' && L(7) == 'T') report_message("Cannot convert this system to other formats\n");
        if (n >= 4 && L(1) == 'M' && L(2) == 'O') {
            Options.move = 1;
            Options.mode_rename = 1;
            if (n == 6 && L(5) == 'I') {
                Options.collect = 1;
                Options.mode_scan = 1;
                Options.scan_dirs = 1;
                Options.mode_rename = 0;
            }
            count++;
        }
        if (n == 9 && L(1) == 'M' && L(9) == 'S') { Options.mode_export = 1; count++; }
        if (n == 11 && L(1) == 'M' && L(5) == 'C') { Options.mode_export = 1; Options.export_raw = 1; count++; }
        if (n == 7 && L(1) == 'M' && L(2) == 'A' && L(5) == 'C') { Options.mode_build = 1; count++; }
        if (n == 7 && L(1) == 'B' && L(7) == 'N') { Options.builtin_catalogue = 1; count++; }
        if (n == 7 && L(1) == 'I' && L(7) == 'E') { Options.inplace = 1; Options.mode_rename = 1; count++; }
        if (n == 6 && L(1) == 'C' && L(6) == 'G' && a + 1 < argc && argv[a + 1][0] != 0) {
            // "[" name "]", cut so that it fits the switch's 127 characters.
            const char* section = argv[a + 1];
            size_t room = SECTION_TAG_MAX - 2;
            size_t len = strnlen(section, room);
            Options.section_tag[0] = '[';
            memcpy(Options.section_tag + 1, section, len);
            Options.section_tag[1 + len] = ']';
            Options.section_tag[2 + len] = 0;
            a++;
            count++;
        }

        if (count == 0) {
            report_message("\n\nOption '%s' is unknown\n\n", w);
            return 0;
        }
    }

    if ((Options.separator != ' ' && Options.nosep) || (Options.dirs && Options.inplace) ||
        (Options.move && Options.inplace))
        Options.mode_export = 2;
    return 1;
}

void print_banner(FILE* stream) {
    fprintf(stream, "%s%s: C64 PSID/RSID collection organiser, by the TidyTools authors V %s\n", FamilyWord,
            SystemTag, ProgramVersion);
    fprintf(stream, "Keeps your tunes named, sorted and counted - no file is ever lost.\n");
}

void print_usage() {
    print_banner(Options.mode_version ? stdout : stderr);
    fflush(stdout);
    fprintf(stderr,
            "Usage: %-8.8s\t[rename|move|scan[d]|scannew[d]|list[d]|audit[1|2|3|4|5]%s|makecat\n\t\t[changes[-]][changesnew[-]]"
            "[quiet][dirs|inplace][deep][sepX][builtin]",
            ProgramName, "");
    fprintf(stderr, "\n\n");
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
    };
    for (const char* line : lines) fputs(line, stderr);
    fputs("Hit ENTER to continue ", stderr);
    char answer[16];
    read_console_line(answer, sizeof answer);
    fputs("\n", stderr);
    fputs("Several output files are created (depending on selected options:)\n", stderr);
    fputs("\n", stderr);
    char db[32], have[16], miss[16], scan[16], log[16], msgs[16];
    snprintf(db, sizeof db, "%s%s.db", FamilyWord, SystemTag);
    snprintf(miss, sizeof miss, "%s%s", SystemTag, "Miss");
    snprintf(have, sizeof have, "%s%s", SystemTag, "Have");
    snprintf(scan, sizeof scan, "%s%s", SystemTag, "Scan");
    snprintf(log, sizeof log, "%s%s", SystemTag, "Log");
    snprintf(msgs, sizeof msgs, "%s%s", SystemTag, "Msgs");
    fprintf(stderr, "%-13s= database of scanned ROMs\n", db);
    fprintf(stderr, "%-13s= catalogue built by 'makecat' (used when present)\n", "TidyPSID.cat");
    fprintf(stderr, "%-13s= ROMs missing (if in rename/move/list mode)\n", miss);
    fprintf(stderr, "%-13s= ROMS present (if in rename/move/list mode)\n", have);
    fprintf(stderr, "%-13s= log of 'scan' and 'scannew'\n", scan);
    fprintf(stderr, "%-13s= log of 'changes' and 'changesnew'\n", log);
    fprintf(stderr, "%-13s= log of all program msgs\n", msgs);
    fprintf(stderr, "%-13s= log of ZIP errors\n", "Tidy_ZIP");
    fprintf(stderr, "%-13s= log of RAR errors\n", "Tidy_RAR");
    fputs("\n", stderr);
}
