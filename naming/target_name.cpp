// Canonical catalogue names turned into file-name stems, and the names of
// the rename and duplicates folders.
//
// A stem is the catalogue name with the user's length and separator options
// applied; the extension is chosen by the filing code and never counts here.
#include "naming/target_name.h"

#include <cstdio>

#include "run/file_names.h"
#include "run/run_options.h"

// Joliet: stems longer than this are shortened...
constexpr size_t JOLIET_TRIGGER = 60;
// ...to at most this many characters: head, "..", tail.
constexpr size_t JOLIET_MAX = 59;
constexpr size_t JOLIET_HEAD = 21;
constexpr size_t JOLIET_TAIL = 36;
// FATX: at most this many characters, head and tail joined directly.
constexpr size_t FATX_MAX = 38;
constexpr size_t FATX_HEAD = 25;
constexpr size_t FATX_TAIL = 13;

// Characters a FATX name cannot hold.
static bool fatx_forbidden(char c) { return c == '+' || c == ',' || c == ';' || c == '='; }

static void remove_blanks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    text.swap(out);
}

void merge_tag_groups(std::string& text) {
    // "][" always goes, searching afresh from the start after each cut, so
    // [a][b][c] becomes [abc].
    for (size_t at = text.find("]["); at != std::string::npos; at = text.find("]["))
        text.erase(at, 2);
}

std::string shorten_for_joliet(const std::string& text) {
    std::string work = text;
    remove_blanks(work);
    if (work.size() >= JOLIET_TRIGGER) merge_tag_groups(work);
    if (work.size() <= JOLIET_MAX) return work;
    return work.substr(0, JOLIET_HEAD) + ".." + work.substr(work.size() - JOLIET_TAIL);
}

std::string shorten_for_fatx(const std::string& text) {
    std::string work;
    work.reserve(text.size());
    for (char c : text)
        if (!fatx_forbidden(c)) work += c;
    if (work.size() <= FATX_MAX) return work;
    remove_blanks(work);
    if (work.size() > FATX_MAX) merge_tag_groups(work);
    if (work.size() <= FATX_MAX) return work;
    return work.substr(0, FATX_HEAD) + work.substr(work.size() - FATX_TAIL);
}

// Where a cut at or before `at` falls between two UTF-8 characters.
static size_t character_start(const std::string& text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at--;
    return at;
}

std::string fit_name_length(const std::string& name) {
    if (name.size() <= MAX_NAME_BYTES) return name;
    size_t dot = name.find_last_of('.');
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    const std::string stem = name.substr(0, name.size() - ext.size());
    const size_t room = MAX_NAME_BYTES - ext.size() - 2;
    size_t head = character_start(stem, room * JOLIET_HEAD / (JOLIET_HEAD + JOLIET_TAIL));
    size_t tail_from = stem.size() - (room - head);
    // The tail starts at a character's start, no earlier than its room allows.
    while (tail_from < stem.size() && (static_cast<unsigned char>(stem[tail_from]) & 0xC0) == 0x80) tail_from++;
    return stem.substr(0, head) + ".." + stem.substr(tail_from) + ext;
}

void apply_separator(std::string& text) {
    if (Options.nosep) {
        remove_blanks(text);
        return;
    }
    for (char& c : text)
        if (c == ' ') c = Options.separator;
}

std::string& build_target_name(std::string& stem) {
    if (Options.force63 && stem.size() > JOLIET_TRIGGER) stem = shorten_for_joliet(stem);
    if (Options.forcexbox) stem = shorten_for_fatx(stem);
    if (Options.replace_spaces) apply_separator(stem);
    return stem;
}

const char* rename_folder_name() {
    return RenameFolderName;
}

const char* dupes_folder_name() {
    return DupesFolderName;
}
