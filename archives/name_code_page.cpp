// Telling the code page of undeclared member names.
//
// Each candidate page reads the names into characters, and every character
// earns points by how often it turns up in names people write: the letters
// of the languages the page was made for score, the box drawing, Greek and
// mathematical signs that the same bytes mean in another page cost. Then
// each pair of neighbours is weighed, because the mistakes of a wrong page
// show in how characters sit together:
//   - a lone accented letter inside a word of plain ASCII letters is how
//     Western names look ("Für", "Björk"); accented letters in a row are not;
//   - Cyrillic letters come in words of their own, not inside ASCII words;
//   - a small letter followed by a capital breaks a word's case;
//   - a Japanese character inside an ASCII word is the mark of a Western
//     letter and an ASCII one taken for one double-byte character.
// A page that cannot read one of the names at all (a broken Shift_JIS
// sequence, a byte the page leaves unassigned) is out. The highest total
// wins; a tie goes to the page listed first.
#include "archives/name_code_page.h"

#include <cstdint>
#include <cstring>

#include "archives/member_name.h"
#include "platform/platform.h"

namespace {

// Points of one character, by what it is.
constexpr int LATIN_LETTER = 4;
constexpr int CYRILLIC_LETTER = 4;
constexpr int FREQUENT_LETTER = 2;  // added for the letters names use most
constexpr int KANA = 14;             // two bytes, the commonest Japanese characters
constexpr int KANJI_LEVEL1 = 12;     // the common kanji (JIS level 1)
constexpr int KANJI_LEVEL2 = 5;      // the rarer ones (JIS level 2)
constexpr int FULLWIDTH_SIGN = 3;    // Japanese punctuation and full-width letters
constexpr int OTHER_DOUBLE = -4;     // Greek, Cyrillic, box drawing, vendor extensions of Shift_JIS
constexpr int HALFWIDTH_KANA = 1;
constexpr int HALFWIDTH_SIGN = -2;
constexpr int SYMBOL = -6;    // box drawing, Greek, mathematics, currency...
constexpr int CONTROL = -16;  // C1 controls (Latin-1 bytes 0x80 to 0x9F)

// Points of a pair of neighbours.
constexpr int ACCENT_IN_ASCII_WORD = 2;
constexpr int ACCENTS_IN_A_ROW = -3;
constexpr int CYRILLIC_WORD = 2;
constexpr int CYRILLIC_IN_ASCII_WORD = -4;
constexpr int CASE_BREAK = -4;
constexpr int JAPANESE_IN_ASCII_WORD = -6;

// Shift_JIS: lead bytes of double-byte characters and their trail bytes.
constexpr unsigned SJIS_HALFWIDTH_FIRST = 0xA1, SJIS_HALFWIDTH_LAST = 0xDF;
constexpr unsigned SJIS_HALFWIDTH_KANA_FIRST = 0xA6;
constexpr unsigned SJIS_SIGNS = 0x81, SJIS_HIRAGANA = 0x82, SJIS_KATAKANA = 0x83;
constexpr unsigned SJIS_HIRAGANA_TRAIL = 0x9F, SJIS_KATAKANA_TRAIL_LAST = 0x96;
constexpr unsigned SJIS_LEVEL1_FIRST = 0x88, SJIS_LEVEL1_LAST = 0x98;
constexpr unsigned SJIS_LEVEL2_LAST_LOW = 0x9F, SJIS_LEVEL2_FIRST_HIGH = 0xE0, SJIS_LEVEL2_LAST = 0xEA;

bool sjis_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool sjis_trail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// KOI8-R, bytes 0x80 to 0xFF.
constexpr uint16_t KOI8_R_HIGH[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// The letters of Western and Central European names met most, and the
// commonest Russian letters.
const char* const FREQUENT_LATIN = "àáâäåæçèéêëìíîïñòóôöøùúûüÿßÀÁÂÄÅÆÇÈÉÊÍÑÓÖØÜąćęłńśźżčďěňřšťůžőűŁŚŻŽŠČ";
const char* const FREQUENT_CYRILLIC = "оеаинтсрвлкмдпуяыОЕАИНТСРВЛКМДПУЯ";

// The code point of the UTF-8 sequence at *p, moving *p past it.
uint32_t next_code_point(const char*& p) {
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t c = b & (0x3F >> more);
    while (more-- > 0 && *p) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return c;
}

bool listed(const char* letters, uint32_t c) {
    for (const char* p = letters; *p;)
        if (next_code_point(p) == c) return true;
    return false;
}

// A single-byte page: the code points of bytes 0x80 to 0xFF, 0 where the
// page assigns nothing.
struct SingleBytePage {
    bool present = false;
    uint32_t high[128] = {};
};

SingleBytePage from_table(const uint16_t* table) {
    SingleBytePage page;
    page.present = true;
    for (int i = 0; i < 128; i++) page.high[i] = table ? table[i] : static_cast<uint32_t>(0x80 + i);
    return page;
}

// The system's table of the page, one byte at a time.
SingleBytePage from_system(unsigned code_page) {
    SingleBytePage page;
    for (int i = 0; i < 128; i++) {
        std::string utf8;
        if (!code_page_to_utf8(code_page, std::string(1, static_cast<char>(0x80 + i)), &utf8) || utf8.empty()) continue;
        const char* p = utf8.c_str();
        page.high[i] = next_code_point(p);
        page.present = true;
    }
    return page;
}

SingleBytePage from_cp437() {
    SingleBytePage page;
    page.present = true;
    for (int i = 0; i < 128; i++) {
        const unsigned char byte = static_cast<unsigned char>(0x80 + i);
        const std::string utf8 = cp437_to_utf8(&byte, 1);
        const char* p = utf8.c_str();
        page.high[i] = next_code_point(p);
    }
    return page;
}

// The page's table, made once; null for double-byte and unknown pages.
const SingleBytePage* single_byte_page(unsigned code_page) {
    switch (code_page) {
    case CODE_PAGE_US: {
        static const SingleBytePage page = from_cp437();
        return &page;
    }
    case CODE_PAGE_LATIN_DOS: {
        static const SingleBytePage page = from_system(CODE_PAGE_LATIN_DOS);
        return page.present ? &page : nullptr;
    }
    case CODE_PAGE_CENTRAL_EUROPE_DOS: {
        static const SingleBytePage page = from_system(CODE_PAGE_CENTRAL_EUROPE_DOS);
        return page.present ? &page : nullptr;
    }
    case CODE_PAGE_CYRILLIC_DOS: {
        static const SingleBytePage page = from_system(CODE_PAGE_CYRILLIC_DOS);
        return page.present ? &page : nullptr;
    }
    case CODE_PAGE_KOI8_R: {
        static const SingleBytePage page = from_table(KOI8_R_HIGH);
        return &page;
    }
    case CODE_PAGE_LATIN1: {
        static const SingleBytePage page = from_table(nullptr);
        return &page;
    }
    default: return nullptr;
    }
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// What a character is, for weighing it and its neighbours.
enum class Kind { AsciiUpper, AsciiLower, AsciiOther, LatinUpper, LatinLower, CyrillicUpper, CyrillicLower, Japanese, Halfwidth, Other };

struct Glyph {
    Kind kind;
    int points;
};

bool ascii_letter(Kind k) { return k == Kind::AsciiUpper || k == Kind::AsciiLower; }
bool latin(Kind k) { return k == Kind::LatinUpper || k == Kind::LatinLower; }
bool cyrillic(Kind k) { return k == Kind::CyrillicUpper || k == Kind::CyrillicLower; }
bool upper(Kind k) { return k == Kind::AsciiUpper || k == Kind::LatinUpper || k == Kind::CyrillicUpper; }
bool lower(Kind k) { return k == Kind::AsciiLower || k == Kind::LatinLower || k == Kind::CyrillicLower; }

Glyph ascii_glyph(unsigned b) {
    if (b >= 'A' && b <= 'Z') return {Kind::AsciiUpper, 0};
    if (b >= 'a' && b <= 'z') return {Kind::AsciiLower, 0};
    return {Kind::AsciiOther, 0};
}

// A character of a single-byte page above ASCII.
Glyph high_glyph(uint32_t c) {
    if (c >= 0x80 && c < 0xA0) return {Kind::Other, CONTROL};
    const bool latin1_letter = c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7;
    if (latin1_letter || (c >= 0x100 && c <= 0x17F)) {
        bool is_upper;
        if (c <= 0xFF) is_upper = c <= 0xDE;
        else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) is_upper = (c & 1) != 0;
        else is_upper = (c & 1) == 0 && c != 0x138;
        if (c == 0x131) is_upper = false;  // dotless i
        const int points = LATIN_LETTER + (listed(FREQUENT_LATIN, c) ? FREQUENT_LETTER : 0);
        return {is_upper ? Kind::LatinUpper : Kind::LatinLower, points};
    }
    if (c >= 0x400 && c <= 0x45F) {
        const bool is_upper = c < 0x430;
        const int points = CYRILLIC_LETTER + (listed(FREQUENT_CYRILLIC, c) ? FREQUENT_LETTER : 0);
        return {is_upper ? Kind::CyrillicUpper : Kind::CyrillicLower, points};
    }
    return {Kind::Other, SYMBOL};
}

// The characters of a name in a single-byte page; false when a byte is
// unassigned there.
bool single_byte_glyphs(const SingleBytePage& page, const std::string& name, std::vector<Glyph>* glyphs) {
    glyphs->clear();
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            glyphs->push_back(ascii_glyph(b));
        } else {
            const uint32_t c = page.high[b - 0x80];
            if (c == 0) return false;
            glyphs->push_back(high_glyph(c));
        }
    }
    return true;
}

// The characters of a name in Shift_JIS, by their bytes; false on a broken
// sequence. (The system's table says later whether it reads them all.)
bool shift_jis_glyphs(const std::string& name, std::vector<Glyph>* glyphs) {
    glyphs->clear();
    for (size_t i = 0; i < name.size(); i++) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            glyphs->push_back(ascii_glyph(b));
        } else if (b >= SJIS_HALFWIDTH_FIRST && b <= SJIS_HALFWIDTH_LAST) {
            glyphs->push_back({Kind::Halfwidth, b >= SJIS_HALFWIDTH_KANA_FIRST ? HALFWIDTH_KANA : HALFWIDTH_SIGN});
        } else if (sjis_lead(b) && i + 1 < name.size() && sjis_trail(static_cast<unsigned char>(name[i + 1]))) {
            const auto t = static_cast<unsigned char>(name[++i]);
            int points = OTHER_DOUBLE;
            if (b == SJIS_SIGNS) points = FULLWIDTH_SIGN;
            else if (b == SJIS_HIRAGANA) points = t >= SJIS_HIRAGANA_TRAIL ? KANA : FULLWIDTH_SIGN;
            else if (b == SJIS_KATAKANA) points = t <= SJIS_KATAKANA_TRAIL_LAST ? KANA : OTHER_DOUBLE;
            else if (b >= SJIS_LEVEL1_FIRST && b <= SJIS_LEVEL1_LAST) points = KANJI_LEVEL1;
            else if (b <= SJIS_LEVEL2_LAST_LOW || (b >= SJIS_LEVEL2_FIRST_HIGH && b <= SJIS_LEVEL2_LAST)) points = KANJI_LEVEL2;
            glyphs->push_back({Kind::Japanese, points});
        } else {
            return false;
        }
    }
    return true;
}

int pair_points(Kind a, Kind b) {
    int points = 0;
    if ((lower(a) && upper(b)) && !(ascii_letter(a) && ascii_letter(b))) points += CASE_BREAK;
    if ((latin(a) && ascii_letter(b)) || (ascii_letter(a) && latin(b))) points += ACCENT_IN_ASCII_WORD;
    if (latin(a) && latin(b)) points += ACCENTS_IN_A_ROW;
    if (cyrillic(a) && cyrillic(b)) points += CYRILLIC_WORD;
    if ((cyrillic(a) && ascii_letter(b)) || (ascii_letter(a) && cyrillic(b))) points += CYRILLIC_IN_ASCII_WORD;
    const bool japanese_a = a == Kind::Japanese || a == Kind::Halfwidth;
    const bool japanese_b = b == Kind::Japanese || b == Kind::Halfwidth;
    if ((japanese_a && ascii_letter(b)) || (ascii_letter(a) && japanese_b)) points += JAPANESE_IN_ASCII_WORD;
    return points;
}

int glyph_points(const std::vector<Glyph>& glyphs) {
    int points = 0;
    for (size_t i = 0; i < glyphs.size(); i++) {
        points += glyphs[i].points;
        if (i > 0) points += pair_points(glyphs[i - 1].kind, glyphs[i].kind);
    }
    return points;
}

bool plain_ascii(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

const std::vector<unsigned>& name_code_pages(NameMaker maker) {
    // Latin-1 and KOI8-R are the character sets of Unix and Amiga machines
    // of their day; DOS and Windows archivers wrote the OEM page.
    static const std::vector<unsigned> dos = {CODE_PAGE_US, CODE_PAGE_LATIN_DOS, CODE_PAGE_CYRILLIC_DOS, CODE_PAGE_JAPANESE,
                                              CODE_PAGE_CENTRAL_EUROPE_DOS};
    static const std::vector<unsigned> other = {CODE_PAGE_US,       CODE_PAGE_LATIN_DOS, CODE_PAGE_LATIN1,
                                                CODE_PAGE_CYRILLIC_DOS, CODE_PAGE_JAPANESE, CODE_PAGE_KOI8_R,
                                                CODE_PAGE_CENTRAL_EUROPE_DOS};
    return maker == NameMaker::DosOrWindows ? dos : other;
}

bool code_page_name(unsigned page, const unsigned char* bytes, size_t size, std::string* utf8) {
    if (const SingleBytePage* table = single_byte_page(page)) {
        std::string out;
        out.reserve(size);
        for (size_t i = 0; i < size; i++) {
            if (bytes[i] < 0x80) {
                out += static_cast<char>(bytes[i]);
            } else {
                const uint32_t c = table->high[bytes[i] - 0x80];
                if (c == 0) return false;
                append_utf8(out, c);
            }
        }
        *utf8 = out;
        return true;
    }
    if (page != CODE_PAGE_JAPANESE) return false;
    std::string out;
    if (!code_page_to_utf8(page, std::string(reinterpret_cast<const char*>(bytes), size), &out)) return false;
    if (!is_valid_utf8(reinterpret_cast<const unsigned char*>(out.data()), out.size())) return false;
    *utf8 = out;
    return true;
}

unsigned detect_name_code_page(const std::vector<std::string>& names, const std::vector<unsigned>& pages) {
    unsigned best = CODE_PAGE_US;
    bool found = false;
    long best_points = 0;
    std::vector<Glyph> glyphs;
    std::string decoded;
    for (const unsigned page : pages) {
        const SingleBytePage* table = single_byte_page(page);
        if (!table && page != CODE_PAGE_JAPANESE) continue;
        long points = 0;
        bool reads_all = true;
        for (const std::string& name : names) {
            if (plain_ascii(name)) continue;
            const bool read = table ? single_byte_glyphs(*table, name, &glyphs)
                                    : shift_jis_glyphs(name, &glyphs) &&
                                          code_page_name(page, reinterpret_cast<const unsigned char*>(name.data()),
                                                         name.size(), &decoded);
            if (!read) {
                reads_all = false;
                break;
            }
            points += glyph_points(glyphs);
        }
        if (!reads_all) continue;
        if (!found || points > best_points) {
            best = page;
            best_points = points;
            found = true;
        }
    }
    return best;
}

std::string undeclared_name(unsigned page, const unsigned char* bytes, size_t size) {
    if (is_valid_utf8(bytes, size)) return std::string(reinterpret_cast<const char*>(bytes), size);
    std::string name;
    if (code_page_name(page, bytes, size, &name)) return name;
    return utf8_made_valid(bytes, size);
}
