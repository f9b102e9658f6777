// Canonical tune names: the header texts of a tune cleaned into the
// catalogue's name form, and the rules every catalogue name keeps.
#include "catalogue/canonical_name.h"

#include <algorithm>
#include <cstring>

#include "run/text_case.h"

namespace {

constexpr const char* UntitledWord = "Untitled";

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

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string to_ascii(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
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
    std::string out(s.size(), ' ');
    size_t n = 0;
    for (char c : s) {
        if (c == ' ' && (n == 0 || out[n - 1] == ' ')) continue;
        out[n++] = c;
    }
    while (n > 0 && out[n - 1] == ' ') n--;
    out.resize(n);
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
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '<' || s.compare(i, 3, "<?>") != 0) {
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
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        bool dropped = false;
        // Every face starts with ":" or ";".
        if ((s[i] == ':' || s[i] == ';') && (i == 0 || s[i - 1] == ' ')) {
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
    out.reserve(s.size() + 8);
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
    // Without parentheses nothing below can match: only the blanks change.
    if (s.find_first_of("()") == std::string::npos) return collapse_blanks(s);
    std::string out;
    out.reserve(s.size() + 4);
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

// True when no step below would change the text: printable ASCII that no
// step looks at, single blanks between words, and for a title no dot first.
// Most header texts are such, and are taken as they are.
bool clean_already(const std::string& text, FieldKind kind) {
    static const bool* const looked_at = [] {
        static bool table[256];
        for (int c = 0; c < 256; c++) table[c] = c < 0x20 || c >= 0x7F;
        for (const char* c = "<>?:;[]{}\\/|*\"()"; *c; c++) table[static_cast<unsigned char>(*c)] = true;
        return table;
    }();
    if (text.empty()) return true;
    if (text.front() == ' ' || text.back() == ' ' || (kind == FieldKind::Title && text.front() == '.')) return false;
    char prev = 0;
    for (char c : text) {
        if (looked_at[static_cast<unsigned char>(c)] || (c == ' ' && prev == ' ')) return false;
        prev = c;
    }
    return true;
}

}  // namespace

std::string clean_field(const std::string& latin1, FieldKind kind) {
    if (clean_already(latin1, kind)) return latin1;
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

namespace {

std::string compose(const TuneNameFields& f) {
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

}  // namespace

std::string fit_name(const TuneNameFields& full, size_t limit, bool* shortened) {
    TuneNameFields f = full;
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

// std::string compares its characters as unsigned bytes.
bool byte_order(const std::string& a, const std::string& b) { return a.compare(b) < 0; }

bool name_order(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(fold_case(a[i])), y = static_cast<unsigned char>(fold_case(b[i]));
        if (x != y) return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : byte_order(a, b);
}

namespace {

// What a character of a name may be: a plain one, or one some rule looks
// at (each kind a bit of its own).
enum : unsigned char { PlainChar = 0, NotPrintable = 1, NotInFileNames = 2, Bracket = 4, CapitalH = 8, CapitalZ = 16 };

struct NameCharKinds {
    unsigned char of[256];
};

constexpr NameCharKinds make_name_char_kinds() {
    NameCharKinds k{};
    for (int c = 0; c < 256; c++) k.of[c] = c < 0x20 || c > 0x7E ? NotPrintable : PlainChar;
    for (const char* c = "\\/:*?\"<>|{}"; *c; c++) k.of[static_cast<unsigned char>(*c)] = NotInFileNames;
    k.of[static_cast<unsigned char>('[')] = Bracket;
    k.of[static_cast<unsigned char>('H')] = CapitalH;
    k.of[static_cast<unsigned char>('Z')] = CapitalZ;
    return k;
}
constexpr NameCharKinds NameChars = make_name_char_kinds();

}  // namespace

const char* name_fault(std::string_view name) {
    if (name.size() < 2 || name.size() > MaxNameLength) return "length outside 2..106";
    // One pass gathers the kinds of character the name holds; the rules
    // below look closer only where a kind is there.
    const unsigned char* c = reinterpret_cast<const unsigned char*>(name.data());
    size_t n = name.size(), i = 0;
    unsigned char k0 = 0, k1 = 0, k2 = 0, k3 = 0;  // four at a time, for speed
    for (; i + 4 <= n; i += 4) {
        k0 |= NameChars.of[c[i]];
        k1 |= NameChars.of[c[i + 1]];
        k2 |= NameChars.of[c[i + 2]];
        k3 |= NameChars.of[c[i + 3]];
    }
    for (; i < n; i++) k0 |= NameChars.of[c[i]];
    unsigned char kinds = k0 | k1 | k2 | k3;
    if (kinds & NotPrintable) return "character outside printable ASCII";
    if (kinds & NotInFileNames) return "character no file name may hold";
    if (name.front() == ' ' || name.front() == '.' || name.back() == ' ' || name.back() == '.')
        return "leading or trailing blank or dot";
    // The texts read as tags, each looked for only when its first character
    // is there ("<?>" holds characters refused above).
    const char* const tag = "a text the program reads as a tag";
    if (kinds & Bracket)
        for (const char* t : {"[!]", "[h", "[t", "[b", "[o"})
            if (name.find(t) != std::string_view::npos) return tag;
    if ((kinds & CapitalH) && name.find("Hack)") != std::string_view::npos) return tag;
    if ((kinds & CapitalZ) && name.find("ZZZ_") != std::string_view::npos) return tag;
    return nullptr;
}
