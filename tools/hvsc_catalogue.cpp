// Builds the catalogue data file (catalogue/data/catalogue.txt) from the
// C64Music folder of an HVSC release:
//
//   hvsc_catalogue [--exclude PREFIX]... [--no-exclude] C64MUSIC_FOLDER OUTPUT_FILE
//
// Every selected PSID/RSID file gives one line: its tune CRC (the program's
// own tune_crc) as 8 lower-case hex digits, a blank and a canonical name made
// from the title, author and released texts of its header. The rules are
// printed by --help (RulesText below) and repeated in the README. The output
// depends only on the files' paths and bytes: the same tree gives the same
// bytes. The work is done by scan/tree_tunes.cpp and
// catalogue/catalogue_builder.cpp, the same code the program runs when it
// builds its catalogue file.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue_builder.h"
#include "scan/tree_tunes.h"
#include "platform/platform.h"

namespace {

const char* const UsageText =
    "usage: hvsc_catalogue [--exclude PREFIX]... [--no-exclude] C64MUSIC_FOLDER OUTPUT_FILE\n"
    "       hvsc_catalogue --help\n"
    "\n"
    "Writes the catalogue data file (one line per tune: 8 lower-case hex digits\n"
    "of the tune CRC, a blank, the canonical name; \"\\n\" line ends) from the\n"
    "C64Music folder of an HVSC release. Files it leaves out are reported on\n"
    "standard error. Exit status 0 on success, 1 on an error, 2 on bad usage.\n";

const char* const RulesText =
    "Selection\n"
    "  Every file below C64MUSIC_FOLDER whose first four bytes are \"PSID\" or\n"
    "  \"RSID\", except files whose relative path (\"/\" between folders)\n"
    "  starts with an excluded prefix. The default excluded prefix is\n"
    "  DEMOS/UNKNOWN/ (the program's makecat excludes nothing). --exclude\n"
    "  PREFIX (repeatable) replaces the default; --no-exclude selects\n"
    "  everything. A file is skipped, and reported, when identification\n"
    "  would refuse it: a size outside what a tune can have (its header up\n"
    "  to the data offset, the load address when bytes 8-9 are zero, one\n"
    "  byte of data; at most 66,559 bytes: \"Unrecognized image size in\n"
    "  PATH\") or a byte 7 that identification refuses (PSID: 0x7C or 0x76,\n"
    "  RSID: 0x7C). Hidden names (starting with \".\"), symbolic links and\n"
    "  files that are not regular files or cannot be read are passed over and\n"
    "  reported.\n"
    "Path order\n"
    "  Relative paths compared byte by byte (unsigned, upper case before\n"
    "  lower case). Where this order matters it decides: of several files\n"
    "  with the same CRC only the first gives an entry (named from its own\n"
    "  header); of tunes whose names would be equal the first keeps the name.\n"
    "CRC\n"
    "  The tune CRC: zlib crc32 of header bytes 8..21, continued over the\n"
    "  bytes from one after the data offset (124 when byte 7 is 0x7C, 118\n"
    "  when it is 0x76) to the end of the file.\n"
    "Fields\n"
    "  Title, author and released are the texts at offsets 22, 54 and 86\n"
    "  (32 bytes each, ending at the first zero byte), read as Latin-1. Each\n"
    "  is cleaned in this order:\n"
    "  1. Latin-1 letters are spelled in ASCII (a-umlaut -> a, sharp s -> ss,\n"
    "     ae ligature -> ae, thorn -> th, o-slash -> o, ...); other Latin-1\n"
    "     signs become ASCII look-alikes (degree -> deg, copyright -> (c),\n"
    "     registered -> (R), a quarter -> 1-4, guillemets -> ', ...);\n"
    "     control characters become blanks.\n"
    "  2. Runs of blanks become one blank; blanks at both ends go.\n"
    "  3. A field that is empty or just \"<?>\" is unknown. Inside a field a\n"
    "     \"<?>\" next to a list joiner (& / , +) becomes the word \"Unknown\"\n"
    "     (\"A & <?>\" -> \"A & Unknown\"); any other \"<?>\" only marks the\n"
    "     text before it as unconfirmed and is dropped (\"Dave Warhol <?>\"\n"
    "     -> \"Dave Warhol\", \"1988 <?>\" -> \"1988\").\n"
    "  4. Released only: in its first word, when that word holds only digits,\n"
    "     \"?\" and \"-\" (a year or a range), every \"?\" becomes \"x\"\n"
    "     (\"19??\" -> \"19xx\", \"198?\" -> \"198x\").\n"
    "  5. Emoticons :) ;) :( ;( :-) ;-) :-( ;-( standing after a blank or at\n"
    "     the start, and before a blank, a \")\" or the end, are dropped.\n"
    "  6. Brackets: \"]I[\" -> \"III\" and \"][\" -> \"II\" (stylised numerals);\n"
    "     every other \"[\" or \"{\" -> \"(\", \"]\" or \"}\" -> \")\".\n"
    "  7. Characters no file name may hold: \\ / | * -> \"-\"; \" -> ';\n"
    "     < > are dropped; \":\" before a blank -> \" -\", \":\" at the end\n"
    "     is dropped, any other \":\" -> \"-\"; \"?\" between two letters or\n"
    "     digits -> blank, any other \"?\" is dropped.\n"
    "  8. Parentheses are balanced: a \")\" that closes nothing is dropped, a\n"
    "     \"(\" left open is closed at the end of the field; empty \"()\"\n"
    "     groups are dropped; blanks just inside parentheses are dropped;\n"
    "     blanks are collapsed again.\n"
    "  9. Title only: leading dots and blanks are dropped.\n"
    "  A field that is empty after cleaning is unknown.\n"
    "Name\n"
    "  \"Title (Author) (Released)\". An unknown title is made from the file\n"
    "  name: without its extension, \"_\" read as a blank, cleaned as above\n"
    "  (\"Untitled\" if nothing is left). An unknown author or released text is\n"
    "  written as the word \"Unknown\". Then \"Hack)\" is written \"hack)\" and\n"
    "  \"ZZZ_\" is written \"ZZZ-\", because the program reads those as tags.\n"
    "Length\n"
    "  A name longer than 106 characters is shortened: the longest of the three\n"
    "  fields (title first on a tie) loses its last character, and after each\n"
    "  cut the field loses trailing blanks and the joiners - , & + ; and gets\n"
    "  its parentheses balanced again, until the name fits.\n"
    "Distinct names\n"
    "  Names are compared without regard to case (file systems that ignore\n"
    "  case must hold them side by side). Taking the tunes in path order, a\n"
    "  tune whose name is already taken gets the first free \" [aN]\" tag,\n"
    "  N = 1, 2, ..., its name being shortened first to leave room for the tag.\n"
    "Order\n"
    "  Entries are sorted by name with ASCII letters compared as lower case,\n"
    "  then by unsigned byte value (names equal without regard to case cannot\n"
    "  occur, so the second key only makes the order total).\n"
    "Checks before writing\n"
    "  Every name holds 2 to 106 printable ASCII characters, none of\n"
    "  \\ / : * ? \" < > | { }, no tab, no leading or trailing blank or dot,\n"
    "  none of \"[!]\" \"[h\" \"[t\" \"Hack)\" \"[b\" \"[o\" \"ZZZ_\" \"<?>\"; CRCs and\n"
    "  names are distinct. Nothing is written when a check fails.\n";


void to_stderr(const std::string& line) { fputs(line.c_str(), stderr); }

int run(const std::string& root, const std::vector<std::string>& excludes, const std::string& output) {
    CatalogueBuild built = build_catalogue_from_tree(root, excludes, to_stderr);
    if (!built.ok) return 1;
    FILE* out = open_file(program_path(output), "wb");
    if (!out) {
        fprintf(stderr, "hvsc_catalogue: cannot write %s\n", output.c_str());
        return 1;
    }
    for (const BuiltEntry& e : built.entries) fputs(catalogue_line(e).c_str(), out);
    bool written = !ferror(out);
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "hvsc_catalogue: cannot write %s\n", output.c_str());
        return 1;
    }
    fputs(built.summary.c_str(), stderr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> excludes;
    bool exclude_given = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(UsageText, stdout);
            fputs("\n", stdout);
            fputs(RulesText, stdout);
            return 0;
        } else if (a == "--exclude" && i + 1 < argc) {
            excludes.push_back(argv[++i]);
            exclude_given = true;
        } else if (a == "--no-exclude") {
            exclude_given = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            fputs(UsageText, stderr);
            return 2;
        } else {
            words.push_back(a);
        }
    }
    if (words.size() != 2) {
        fputs(UsageText, stderr);
        return 2;
    }
    if (!exclude_given) excludes.push_back(DefaultCatalogueExclude);
    std::string root = words[0];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return run(root, excludes, words[1]);
}
