// The sorting configuration TidyInfo.cfg: the candidate extensions and the
// rules that file catalogue entries into sub-folders.
//
// The file is read line by line. Lines that open this system's section begin
// with Options.section_tag; inside the section a line is, tested in this
// order, a comment ("#..."), a section end ("[...]" without ":"), the
// extension list ("EXT=..."), a rule ("pattern:folder;extension;flag") or
// something that is reported as not understood.
#include "config/sort_config.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "config/config_text.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/program_folders.h"
#include "run/record_trust.h"

SortRule SortRules[MAX_SORT_RULES];
bool SortConfigLoaded = false;
std::string ExtensionList = ".sid";

// One line is read in pieces of at most this many characters, line end
// included; a longer physical line goes on in the next piece.
constexpr int LINE_PIECE = 254;
// A line of this length or more (line end included) is refused.
constexpr size_t LINE_TOO_LONG = 253;
// A rule's extension must be shorter than this.
constexpr size_t EXTENSION_LIMIT = 6;

// Reads one line piece like fgets with a buffer of size bytes, treating a
// carriage return right before a line feed as part of the line end, so that
// files written with "\r\n" read the same as files written with "\n".
// Returns false at the end of the file when nothing was read.
static bool read_line_piece(ConfigTextReader& text, char* buf, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = text.get();
        if (c == -1) break;
        if (c == '\r' && text.peek() == '\n') c = text.get();
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n > 0;
}

// The text from p up to its first control character (code below 32).
static std::string up_to_control(const char* p) {
    const char* e = p;
    while (*e && static_cast<unsigned char>(*e) >= 32) e++;
    return std::string(p, e);
}

// A line as read, without its line end.
static std::string without_line_end(const char* line) {
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') n--;
    return std::string(line, n);
}

static bool begins_with(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

static bool is_section_end(const char* line) {
    return line[0] == '[' && strchr(line + 1, ']') != nullptr && strchr(line + 1, ':') == nullptr;
}

// A rule's folder in the system's form: "/" and "\\" both separate levels,
// and it ends in a separator ("" becomes the rename folder itself). False
// when it would lead out of the rename folder: a level "..", or an absolute
// path (a leading separator before a name, or a drive "X:\\").
static bool rule_folder(std::string& folder) {
    for (char& c : folder)
        if (c == '/' || c == '\\') c = PathSeparator;
    if (folder.empty() || folder.back() != PathSeparator) folder += PathSeparator;
    if (folder.size() > 1 && folder[0] == PathSeparator) return false;
    if (folder.size() >= 3 && isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
        folder[2] == PathSeparator)
        return false;
    for (size_t start = 0, end; (end = folder.find(PathSeparator, start)) != std::string::npos; start = end + 1)
        if (folder.compare(start, end - start, "..") == 0) return false;
    // Each level in a form the system can hold as a folder name.
    std::string safe;
    for (size_t start = 0, end; (end = folder.find(PathSeparator, start)) != std::string::npos; start = end + 1)
        safe += safe_made_name(folder.substr(start, end - start)) + PathSeparator;
    folder = safe;
    return true;
}

// Fills rule from a line holding ":". False, after a message naming the
// rule, when its folder would lead out of the rename folder: the rule is
// not kept and takes no tune.
static bool parse_rule_line(const char* line, const std::string& where, SortRule& rule) {
    const char* colon = strchr(line, ':');
    rule.pattern.assign(line, colon);
    std::string rest = up_to_control(colon + 1);
    std::string folder = rest, extension;
    rule.counted = 1;
    size_t semi = rest.find(';');
    if (semi != std::string::npos) {
        folder = rest.substr(0, semi);
        size_t semi2 = rest.find(';', semi + 1);
        extension = rest.substr(semi + 1, semi2 == std::string::npos ? std::string::npos : semi2 - semi - 1);
        if (semi2 != std::string::npos && semi2 + 1 < rest.size() && (rest[semi2 + 1] == 'N' || rest[semi2 + 1] == 'n'))
            rule.counted = 0;
    }
    std::string given = folder;
    if (!rule_folder(folder)) {
        report_problem("%sRule \"%s\" leads out of %s (folder \"%s\"): the rule takes no tune\n", where.c_str(),
                       up_to_control(line).c_str(), RenameFolderName, given.c_str());
        rule = SortRule();
        return false;
    }
    if (extension.size() >= EXTENSION_LIMIT) {
        report_problem("%sExtensions in .cfg file must be < 6 chars\n", where.c_str());
        extension.clear();
    }
    rule.folder = folder;
    rule.extension = extension;
    return true;
}

static void clear_rules() {
    for (SortRule& r : SortRules) r = SortRule();
}

void load_sort_config() {
    if (SortConfigLoaded) return;
    clear_rules();
    ExtensionList.clear();

    // The first file of the search list that opens is read; a file read from
    // elsewhere than beside the program is named, and when none opens the
    // last one looked for is.
    std::vector<std::string> paths = config_search_list();
    std::string path;
    FILE* f = nullptr;
    for (const std::string& p : paths) {
        path = p;
        if (safe_to_read(path) && (f = open_file(path, "rb")) != nullptr) break;
    }
    if (!f) {
        report_message("Cannot open %s, Using Default Settings\n", display_path(path).c_str());
    } else {
        if (path != program_folder + ConfigFileName) report_message("Using %s\n", display_path(path).c_str());
        // Read as an editor may have saved it (a byte-order mark, UTF-16, a
        // legacy code page), line by line in UTF-8.
        ConfigTextReader text(f);
        const std::string shown = display_path(path);
        const char* tag = Options.section_tag;
        bool in_section = false, section_seen = false;
        int count = 0, line_number = 0;
        bool at_line_start = true;
        char line[LINE_PIECE + 1];
        while (read_line_piece(text, line, sizeof line)) {
            // A piece of a long line keeps that line's number.
            if (at_line_start) line_number++;
            size_t n = strlen(line);
            at_line_start = n > 0 && line[n - 1] == '\n';
            if (n <= 2) continue;
            const std::string where = shown + ", line " + std::to_string(line_number) + ": ";
            if (n >= LINE_TOO_LONG) {
                report_problem("%sLine [%s] too long in .cfg file\n", where.c_str(), without_line_end(line).c_str());
                continue;
            }
            if (line[0] == '#') continue;
            if (!in_section) {
                if (begins_with(line, tag)) in_section = section_seen = true;
                continue;
            }
            if (is_section_end(line)) {
                in_section = begins_with(line, tag);
                continue;
            }
            if (begins_with(line, "EXT=")) {
                std::string list = up_to_control(line + 4);
                ExtensionList = (!list.empty() && list[0] == '.') ? list : "." + list;
            } else if (strchr(line, ':')) {
                if (!parse_rule_line(line, where, SortRules[count])) continue;
                count++;
                if (count >= MAX_SORT_RULES) {
                    report_problem("%sOnly %d patterns allowed!\n", where.c_str(), MAX_SORT_RULES);
                    break;
                }
            } else {
                report_problem("%sCannot interpret \"%s\"\n", where.c_str(), without_line_end(line).c_str());
            }
            // Such a line would now be tested for the section tag once more,
            // which cannot change anything inside the section.
        }
        if (text.failed())
            report_problem("Could not read %s: %s\n", shown.c_str(), fs_error_text(note_stream_error()));
        else if (!section_seen)
            report_problem("%s has no %s section, Using Default Settings\n", shown.c_str(), tag);
        fclose(f);
        SortConfigLoaded = true;
    }
    if (ExtensionList.empty()) ExtensionList = ".sid";
}

void reset_sort_config() {
    clear_rules();
    SortConfigLoaded = false;
    ExtensionList = ".sid";
}

// "*ABC": the name's first character is one of A, B, C (any case).
static bool letter_class_matches(const std::string& pattern, const char* name) {
    int first = toupper(static_cast<unsigned char>(name[0]));
    if (first == 0) return false;
    for (size_t k = 1; k < pattern.size(); k++)
        if (toupper(static_cast<unsigned char>(pattern[k])) == first) return true;
    return false;
}

// Every "*"-separated segment of the pattern occurs somewhere in the name.
// The pattern is used whole, however long it is.
static bool segments_match(const std::string& pattern, std::string_view name) {
    size_t start = 0;
    for (;;) {
        size_t star = pattern.find('*', start);
        size_t end = star == std::string::npos ? pattern.size() : star;
        std::string_view segment(pattern.data() + start, end - start);
        if (name.find(segment) == std::string_view::npos) return false;
        if (star == std::string::npos) return true;
        start = star + 1;
    }
}

int match_sort_rule_name(const char* name) {
    if (!SortConfigLoaded || !name) return -1;
    std::string_view view(name);
    for (int i = 0; i < MAX_SORT_RULES; i++) {
        const std::string& pattern = SortRules[i].pattern;
        if (pattern.empty()) return -1;
        bool hit = (pattern[0] == '*' && pattern.size() > 1) ? letter_class_matches(pattern, name)
                                                              : segments_match(pattern, view);
        if (hit) return i;
    }
    return -1;
}

int match_sort_rule(int entry) {
    if (entry < 0 || entry >= CatalogueSize) return -1;
    return match_sort_rule_name(catalogue_name(entry));
}

void print_pattern_stats() {
    static int counts[MAX_SORT_RULES];
    memset(counts, 0, sizeof counts);
    int unmatched = 0;
    for (int i = 0; i < CatalogueSize; i++) {
        int rule = match_sort_rule(i);
        if (rule >= 0)
            counts[rule]++;
        else
            unmatched++;
    }
    report_message("\n");
    report_message(" Matches  Pattern\n");
    report_message("\n");
    for (int r = 0; r < MAX_SORT_RULES; r++)
        if (!SortRules[r].pattern.empty()) report_message("%5d     %s\n", counts[r], SortRules[r].pattern.c_str());
    if (unmatched) report_message("\n%d Unmatched Entries (use audit2 to list)\n", unmatched);
}
