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
// bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"

namespace {

// Name limits of the catalogue.
constexpr size_t MaxNameLength = 106;
constexpr const char* DefaultExclude = "DEMOS/UNKNOWN/";
constexpr const char* UnknownWord = "Unknown";
constexpr const char* UntitledWord = "Untitled";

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
    "  \"RSID\", whatever its size, except files whose relative path (\"/\"\n"
    "  between folders) starts with an excluded prefix. The default excluded\n"
    "  prefix is DEMOS/UNKNOWN/. --exclude PREFIX (repeatable) replaces the\n"
    "  default; --no-exclude selects everything. A file is skipped, and\n"
    "  reported, when its header is shorter than its data offset or when\n"
    "  byte 7 is one that identification refuses (PSID: 0x7C or 0x76,\n"
    "  RSID: 0x7C).\n"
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

// ---------------------------------------------------------------------------
// Field cleaning

// ASCII spellings of the Latin-1 characters 0xA0..0xFF.
const char* const Latin1Ascii[96] = {
    // A0..AF: nbsp ! cent pound currency yen broken-bar section diaeresis (c) ord-a << not shy (R) macron
    " ", "!", "c", "L", "", "Y", "-", "S", "", "(c)", "a", "'", "-", "", "(R)", "-",
    // B0..BF: degree +- 2 3 acute micro pilcrow middle-dot cedilla 1 ord-o >> 1/4 1/2 3/4 inverted-?
    "deg", "+-", "2", "3", "'", "u", "P", ".", "", "1", "o", "'", "1-4", "1-2", "3-4", "",
    // C0..CF
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    // D0..DF
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "Th", "ss",
    // E0..EF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    // F0..FF
    "d", "n", "o", "o", "o", "o", "o", "-", "o", "u", "u", "u", "u", "y", "th", "y",
};

enum class FieldKind { Title, Author, Released };

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string to_ascii(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c >= 0xA0)
            out += Latin1Ascii[c - 0xA0];
        else if (c < 0x20 || c >= 0x7F)
            out += ' ';
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string collapse_blanks(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

bool is_joiner(char c) { return c == '&' || c == '/' || c == ',' || c == '+'; }

// Step 3: "<?>" inside a field.
std::string resolve_unknown_marks(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 3, "<?>") != 0) {
            out += s[i++];
            continue;
        }
        size_t before = out.find_last_not_of(' ');
        size_t after = s.find_first_not_of(' ', i + 3);
        bool member = (before != std::string::npos && is_joiner(out[before])) ||
                      (after != std::string::npos && is_joiner(s[after]));
        if (member) out += "Unknown";
        i += 3;
    }
    return collapse_blanks(out);
}

// Step 4: "?" in the year word of the released text.
std::string mark_unknown_digits(std::string s) {
    size_t end = s.find(' ');
    if (end == std::string::npos) end = s.size();
    bool digits = false, year_like = end > 0;
    for (size_t i = 0; i < end; i++) {
        if (is_digit(s[i])) digits = true;
        else if (s[i] != '?' && s[i] != '-') year_like = false;
    }
    if (year_like && digits)
        for (size_t i = 0; i < end; i++)
            if (s[i] == '?') s[i] = 'x';
    return s;
}

// Step 5.
std::string drop_emoticons(const std::string& s) {
    static const char* const faces[] = {":-)", ";-)", ":-(", ";-(", ":)", ";)", ":(", ";("};
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        bool dropped = false;
        if (i == 0 || s[i - 1] == ' ') {
            for (const char* face : faces) {
                size_t n = strlen(face);
                if (s.compare(i, n, face) != 0) continue;
                char next = i + n < s.size() ? s[i + n] : ' ';
                if (next != ' ' && next != ')') continue;
                i += n;
                dropped = true;
                break;
            }
        }
        if (!dropped) out += s[i++];
    }
    return out;
}

// Step 6.
std::string replace_brackets(std::string s) {
    s = replace_all(s, "]I[", "III");
    s = replace_all(s, "][", "II");
    for (char& c : s) {
        if (c == '[' || c == '{') c = '(';
        if (c == ']' || c == '}') c = ')';
    }
    return s;
}

// Step 7.
std::string replace_forbidden(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        char prev = i > 0 ? s[i - 1] : ' ';
        char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (c) {
            case '\\': case '/': case '|': case '*': out += '-'; break;
            case '"': out += '\''; break;
            case '<': case '>': break;
            case ':':
                if (next == ' ') out += " -";
                else if (next != '\0') out += '-';
                break;
            case '?':
                if (is_alnum(prev) && is_alnum(next)) out += ' ';
                break;
            default: out += c;
        }
    }
    return collapse_blanks(out);
}

// Step 8.
std::string balance_parentheses(const std::string& s) {
    std::string out;
    int depth = 0;
    for (char c : s) {
        if (c == ')') {
            if (depth == 0) continue;
            depth--;
        } else if (c == '(') {
            depth++;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(static_cast<size_t>(depth), ')');
    std::string prev;
    do {
        prev = out;
        out = replace_all(out, "()", "");
        out = replace_all(out, "( ", "(");
        out = replace_all(out, " )", ")");
        out = collapse_blanks(out);
    } while (out != prev);
    return out;
}

// The whole cleaning of one field; empty means unknown.
std::string clean_field(const std::string& latin1, FieldKind kind) {
    std::string s = collapse_blanks(to_ascii(latin1));
    if (s == "<?>") return std::string();
    s = resolve_unknown_marks(s);
    if (kind == FieldKind::Released) s = mark_unknown_digits(s);
    s = drop_emoticons(s);
    s = replace_brackets(s);
    s = replace_forbidden(s);
    s = balance_parentheses(s);
    if (kind == FieldKind::Title) {
        size_t start = s.find_first_not_of(". ");
        s = start == std::string::npos ? std::string() : s.substr(start);
    }
    return s;
}

// A title made from the file name of a tune (path relative, "/" between folders).
std::string title_from_file_name(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name)
        if (c == '_') c = ' ';
    std::string title = clean_field(name, FieldKind::Title);
    return title.empty() ? UntitledWord : title;
}

// ---------------------------------------------------------------------------
// Names

struct Fields {
    std::string title, author, released;  // cleaned; author/released may be "Unknown"
};

std::string compose(const Fields& f) {
    std::string name = f.title + " (" + f.author + ") (" + f.released + ")";
    name = replace_all(name, "Hack)", "hack)");
    name = replace_all(name, "ZZZ_", "ZZZ-");
    return name;
}

// A field cut to n characters, tidied so that it still reads as a field.
std::string cut_field(const std::string& field, size_t n) {
    std::string s = field.substr(0, n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '-' || s.back() == ',' || s.back() == '&' ||
                          s.back() == '+' || s.back() == ';'))
        s.pop_back();
    s = balance_parentheses(s);
    return s.empty() ? field.substr(0, 1) : s;
}

// The name of the fields in at most `limit` characters.
std::string fit_name(const Fields& full, size_t limit, bool* shortened) {
    Fields f = full;
    std::string name = compose(f);
    *shortened = false;
    size_t keep[3] = {f.title.size(), f.author.size(), f.released.size()};
    const std::string* source[3] = {&full.title, &full.author, &full.released};
    std::string* target[3] = {&f.title, &f.author, &f.released};
    while (name.size() > limit) {
        int longest = 0;
        for (int k = 1; k < 3; k++)
            if (target[k]->size() > target[longest]->size()) longest = k;
        if (keep[longest] <= 1) break;  // nothing left to cut
        keep[longest]--;
        *target[longest] = cut_field(*source[longest], keep[longest]);
        name = compose(f);
        *shortened = true;
    }
    return name;
}

std::string fold_case(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Unsigned byte order (relative paths, and names once letter case is folded).
bool byte_order(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
}

bool name_order(const std::string& a, const std::string& b) {
    std::string fa = fold_case(a), fb = fold_case(b);
    return fa != fb ? byte_order(fa, fb) : byte_order(a, b);
}

// The reason a name breaks a catalogue rule, or nullptr.
const char* name_fault(const std::string& name) {
    if (name.size() < 2 || name.size() > MaxNameLength) return "length outside 2..106";
    for (char c : name)
        if (c < 0x20 || c > 0x7E) return "character outside printable ASCII";
    if (name.find_first_of("\\/:*?\"<>|{}") != std::string::npos) return "character no file name may hold";
    if (name.front() == ' ' || name.front() == '.' || name.back() == ' ' || name.back() == '.')
        return "leading or trailing blank or dot";
    for (const char* tag : {"[!]", "[h", "[t", "Hack)", "[b", "[o", "ZZZ_", "<?>"})
        if (name.find(tag) != std::string::npos) return "a text the program reads as a tag";
    return nullptr;
}

// ---------------------------------------------------------------------------
// The tree

struct Tune {
    std::string path;  // relative, "/" between folders
    uint32_t crc = 0;
    Fields fields;
    std::string name;
};

void collect_files(const std::string& folder, const std::string& relative, std::vector<std::string>& paths,
                   bool* ok) {
    std::vector<FolderEntry> entries;
    if (!list_folder(program_path(folder), entries)) {
        fprintf(stderr, "hvsc_catalogue: cannot list %s\n", folder.c_str());
        *ok = false;
        return;
    }
    for (const FolderEntry& e : entries) {
        if (e.is_folder)
            collect_files(folder + "/" + e.name, relative + e.name + "/", paths, ok);
        else
            paths.push_back(relative + e.name);
    }
}

bool read_whole_file(const std::string& path, std::string& bytes) {
    FILE* f = open_file(program_path(path), "rb");
    if (!f) return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string text_field(const std::string& bytes, size_t at) {
    std::string s = bytes.substr(at, TUNE_TEXT_FIELD_SIZE);
    size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

struct Counts {
    int magic = 0, excluded = 0, skipped = 0, same_crc = 0, not_tunes = 0;
    int titles_from_file = 0, unknown_authors = 0, unknown_released = 0, shortened = 0, tagged = 0;
};

int run(const std::string& root, const std::vector<std::string>& excludes, const std::string& output) {
    std::vector<std::string> paths;
    bool listed = true;
    collect_files(root, "", paths, &listed);
    if (!listed) return 1;
    std::sort(paths.begin(), paths.end(), byte_order);

    Counts counts;
    std::vector<Tune> tunes;
    for (const std::string& path : paths) {
        std::string bytes;
        if (!read_whole_file(root + "/" + path, bytes)) {
            fprintf(stderr, "hvsc_catalogue: cannot read %s\n", path.c_str());
            return 1;
        }
        if (bytes.size() < TUNE_MAGIC_SIZE ||
            (bytes.compare(0, TUNE_MAGIC_SIZE, PSID_MAGIC) != 0 && bytes.compare(0, TUNE_MAGIC_SIZE, RSID_MAGIC) != 0)) {
            fprintf(stderr, "left out (no PSID/RSID magic): %s\n", path.c_str());
            counts.not_tunes++;
            continue;
        }
        counts.magic++;
        bool excluded = false;
        for (const std::string& prefix : excludes)
            if (path.compare(0, prefix.size(), prefix) == 0) excluded = true;
        if (excluded) {
            counts.excluded++;
            continue;
        }
        if (bytes.size() <= TUNE_OFFSET_BYTE_AT) {
            fprintf(stderr, "skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        unsigned char offset_byte = static_cast<unsigned char>(bytes[TUNE_OFFSET_BYTE_AT]);
        bool psid = bytes.compare(0, TUNE_MAGIC_SIZE, PSID_MAGIC) == 0;
        if (!tune_offset_byte_accepted(psid, offset_byte)) {
            fprintf(stderr, "skipped (data offset byte 0x%02x is refused by identification): %s\n", offset_byte,
                    path.c_str());
            counts.skipped++;
            continue;
        }
        const unsigned char* image = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < tune_data_offset(image)) {
            fprintf(stderr, "skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        uint32_t crc = tune_crc(image, static_cast<uint32_t>(bytes.size()));
        Tune tune;
        tune.path = path;
        tune.crc = crc;
        tune.fields.title = clean_field(text_field(bytes, TUNE_TITLE_AT), FieldKind::Title);
        tune.fields.author = clean_field(text_field(bytes, TUNE_AUTHOR_AT), FieldKind::Author);
        tune.fields.released = clean_field(text_field(bytes, TUNE_RELEASED_AT), FieldKind::Released);
        if (tune.fields.title.empty()) {
            tune.fields.title = title_from_file_name(path);
            counts.titles_from_file++;
        }
        if (tune.fields.author.empty()) {
            tune.fields.author = UnknownWord;
            counts.unknown_authors++;
        }
        if (tune.fields.released.empty()) {
            tune.fields.released = UnknownWord;
            counts.unknown_released++;
        }
        tunes.push_back(tune);
    }

    // One entry per CRC: the first file in path order.
    std::vector<size_t> order(tunes.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tunes[a].crc < tunes[b].crc; });
    std::vector<bool> keep(tunes.size(), true);
    size_t first = 0;
    for (size_t k = 0; k < order.size(); k++) {
        const Tune& tune = tunes[order[k]];
        if (k == 0 || tune.crc != tunes[order[first]].crc) {
            first = k;
            continue;
        }
        keep[order[k]] = false;
        fprintf(stderr, "skipped (same CRC %08x as %s): %s\n", tune.crc, tunes[order[first]].path.c_str(),
                tune.path.c_str());
        counts.same_crc++;
    }

    // Names, first come first served in path order.
    std::set<std::string> taken;
    std::vector<Tune> entries;
    for (size_t i = 0; i < tunes.size(); i++) {
        if (!keep[i]) continue;
        Tune tune = tunes[i];
        bool shortened = false;
        std::string name = fit_name(tune.fields, MaxNameLength, &shortened);
        for (int n = 1; taken.count(fold_case(name)); n++) {
            char tag[16];
            snprintf(tag, sizeof tag, " [a%d]", n);
            name = fit_name(tune.fields, MaxNameLength - strlen(tag), &shortened) + tag;
            if (n == 1) counts.tagged++;
        }
        if (shortened) counts.shortened++;
        taken.insert(fold_case(name));
        tune.name = name;
        entries.push_back(tune);
    }

    bool good = true;
    for (const Tune& t : entries) {
        if (const char* fault = name_fault(t.name)) {
            fprintf(stderr, "hvsc_catalogue: %s: name \"%s\": %s\n", t.path.c_str(), t.name.c_str(), fault);
            good = false;
        }
    }
    if (!good) return 1;

    std::sort(entries.begin(), entries.end(), [](const Tune& a, const Tune& b) { return name_order(a.name, b.name); });

    FILE* out = open_file(program_path(output), "wb");
    if (!out) {
        fprintf(stderr, "hvsc_catalogue: cannot write %s\n", output.c_str());
        return 1;
    }
    for (const Tune& t : entries) fprintf(out, "%08x %s\n", t.crc, t.name.c_str());
    if (fclose(out) != 0) {
        fprintf(stderr, "hvsc_catalogue: cannot write %s\n", output.c_str());
        return 1;
    }

    fprintf(stderr,
            "%d PSID/RSID files: %d excluded by prefix, %d skipped, %d with a CRC seen before; %zu entries written\n"
            "%d titles made from file names, %d unknown authors, %d unknown released texts, %d names shortened, "
            "%d alternate tags; %d other files left out\n",
            counts.magic, counts.excluded, counts.skipped, counts.same_crc, entries.size(), counts.titles_from_file,
            counts.unknown_authors, counts.unknown_released, counts.shortened, counts.tagged, counts.not_tunes);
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
    if (!exclude_given) excludes.push_back(DefaultExclude);
    std::string root = words[0];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return run(root, excludes, words[1]);
}
