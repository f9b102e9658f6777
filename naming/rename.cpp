// Filing of one identified tune: its catalogue name, the move into the
// rename folder (or in place), collisions into the duplicates folder, the
// parking of in-place renames for the second walk, the changes log, and the
// counting of hits. Nothing here ever replaces or deletes a file: every move
// goes through move_file, which refuses a taken name.
#include "naming/rename.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/collection_state.h"
#include "config/sort_config.h"
#include "naming/sort_folders.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/text_case.h"
#include "run/texts.h"

bool FoldersPrepared = false;

// Longest path the filing code composes; longer destinations are refused.
constexpr size_t MAX_PATH_TEXT = 259;
// Tries of the collect mode, each with one more "_" before the name.
constexpr int COLLECT_TRIES = 10;

// The two failures after which a file goes to the duplicates folder.
static bool name_taken(FsError e) { return e == FsError::AlreadyExists || e == FsError::AccessDenied; }

// The last two characters of the name are a two-digit counter: .sid gives
// .si0 ... .si9, then .s10 ... .s99. A letter in the tens place survives
// while the tens digit is 0.
bool next_numbered_name(std::string& name) {
    size_t n = name.size();
    if (n < 2) return false;
    char c1 = name[n - 2], c2 = name[n - 1];
    if (c1 == '9' && c2 == '9') {
        report_message("Out of temp filenames!\n");
        return false;
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    char tens = digit(c1) ? c1 : '0';
    if (!digit(c2)) {
        c2 = '0';
    } else if (c2 == '9') {
        c2 = '0';
        tens++;
    } else {
        c2++;
    }
    name[n - 1] = c2;
    if (tens != '0') name[n - 2] = tens;
    return true;
}

// Names under force63 and forcexbox are meant for file systems that ignore
// letter case, where "Abc.sid" and "ABC.sid" are one name. There a name that
// differs from a taken one only in case is taken too. The names of each
// folder filed into are read once, lower-cased, and kept up to date with
// every move of the run (a folder may hold thousands of tunes).
namespace {

struct FolderNames {
    std::map<std::string, std::map<std::string, int>> folders;  // folder -> lower-cased name -> count

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // Folder part and name part of a path; trailing dots of the name are
    // dropped as the move drops them.
    static void split(const std::string& path, std::string& folder, std::string& name) {
        size_t cut = path.find_last_of('\\');
        folder = cut == std::string::npos ? "." : path.substr(0, cut);
        name = cut == std::string::npos ? path : path.substr(cut + 1);
        size_t end = name.size();
        while (end > 0 && name[end - 1] == '.') end--;
        if (end > 0) name.resize(end);
    }
    std::map<std::string, int>& names_of(const std::string& folder) {
        auto found = folders.find(folder);
        if (found != folders.end()) return found->second;
        std::map<std::string, int>& names = folders[folder];
        std::vector<FolderEntry> entries;
        if (list_folder(folder, entries))
            for (const FolderEntry& e : entries) names[lower(e.name)]++;
        return names;
    }
    // True when another entry than `from` itself holds the name of `to`
    // without regard to case.
    bool taken(const std::string& from, const std::string& to) {
        std::string to_folder, to_name, from_folder, from_name;
        split(to, to_folder, to_name);
        split(from, from_folder, from_name);
        auto& names = names_of(to_folder);
        auto hit = names.find(lower(to_name));
        if (hit == names.end()) return false;
        int others = hit->second;
        if (from_folder == to_folder && lower(from_name) == hit->first) others--;
        return others > 0;
    }
    void moved(const std::string& from, const std::string& to) {
        std::string folder, name;
        split(from, folder, name);
        auto known = folders.find(folder);
        if (known != folders.end()) {
            auto hit = known->second.find(lower(name));
            if (hit != known->second.end() && --hit->second <= 0) known->second.erase(hit);
        }
        split(to, folder, name);
        if (folders.count(folder)) folders[folder][lower(name)]++;
    }
};

FolderNames CaseFoldedNames;

bool names_ignore_case() { return Options.force63 || Options.forcexbox; }

}  // namespace

// move_file, with a name taken in another letter case counted as taken
// where the names are meant for file systems that ignore case.
static FsError move_tune_file(const std::string& from, const std::string& to) {
    if (!names_ignore_case()) return move_file(from, to);
    if (CaseFoldedNames.taken(from, to)) return FsError::AlreadyExists;
    FsError result = move_file(from, to);
    if (result == FsError::None) CaseFoldedNames.moved(from, to);
    return result;
}

// For each numbered target of this run, the last of its names known to be
// taken ("" once all are): the next copy starts after it, so filing the
// 50th copy of a tune costs what filing the first did, and a target whose
// names are all taken is not tried again name by name.
static std::unordered_map<std::string, std::string> TakenNumbered;

void forget_numbered_names() { TakenNumbered.clear(); }

int move_file_numbered(const std::string& new_path, const std::string& existing) {
    auto known = TakenNumbered.find(new_path);
    std::string name = new_path;
    if (known == TakenNumbered.end()) {
        bool taken = name_taken(move_tune_file(existing, new_path));
        TakenNumbered[new_path] = new_path;
        if (!taken) return 0;
    } else if (known->second.empty()) {
        report_message("Out of temp filenames!\n");
        return 0;
    } else {
        name = known->second;
    }
    std::string last_taken = name;
    while (next_numbered_name(name)) {
        FsError e = move_tune_file(existing, name);
        if (e == FsError::None || name_taken(e)) last_taken = name;
        if (!name_taken(e)) {
            TakenNumbered[new_path] = last_taken;
            return 1;
        }
    }
    TakenNumbered[new_path].clear();
    return 0;
}

void log_change(const char* file_name, const char* catalogue_name) {
    if (!Options.changes) return;
    std::string new_name = catalogue_name;
    if (Options.replace_spaces) apply_separator(new_name);
    std::string old_name = file_name;
    size_t dot = old_name.rfind('.');
    if (dot != std::string::npos && dot > 0) old_name.resize(dot);
    if (!Options.changes_all && old_name == new_name) return;

    std::string old_half = "Old: \"" + old_name + "\"";
    std::string new_half = "New: \"" + new_name + "\"";
    std::string line = Options.changes_reverse ? old_half + "  " + new_half : new_half + "  " + old_half;
    line += "\n";
    if (!Options.quiet) report_message("%s", line.c_str());

    const std::string log_name = output_file_name("Log");
    if (FILE* log = open_output_file(log_name.c_str(), "a")) {
        fputs(line.c_str(), log);
        close_output_file(log, log_name.c_str());
    }
}

// The collect mode's folder. The tool never creates it: when it is absent
// every move fails and the file stays where it is.
std::string collect_folder() { return program_folder + "temp\\"; }

void collect_file(const char* file_name) {
    std::string folder = collect_folder();
    for (int k = 0; k < COLLECT_TRIES; k++) {
        std::string new_name = folder + std::string(static_cast<size_t>(k), '_') + file_name;
        report_message("Moving [%s] to [%s]\n", file_name, display_path(new_name).c_str());
        if (move_file(file_name, new_name) == FsError::None) return;
    }
}

// A destination beyond the supported path length is not tried: the file
// stays where it is.
static bool refuse_long_path(const std::string& path, const char* file_name) {
    if (path.size() <= MAX_PATH_TEXT) return false;
    report_message("Path too long, %s left in place: %s\n", file_name, display_path(path).c_str());
    return true;
}

static std::string target_extension(int rule, const char* file_name, const char* archive_extension) {
    if (archive_extension) return archive_extension;
    if (rule != -1 && !SortRules[rule].extension.empty()) return "." + SortRules[rule].extension;
    return lower_case_copy(file_extension(file_name));
}

// The extension a duplicate keeps: its own, and for an archive the whole
// archive extension its name ends in, so x.tar.gz stays a ".tar.gz".
static std::string duplicate_extension(const char* file_name, const char* archive_extension) {
    const size_t n = strlen(file_name), e = archive_extension ? strlen(archive_extension) : 0;
    if (e == 0 || e >= n) return file_extension(file_name);
    for (size_t i = 0; i < e; i++)
        if (tolower(static_cast<unsigned char>(file_name[n - e + i])) != tolower(static_cast<unsigned char>(archive_extension[i])))
            return file_extension(file_name);
    return file_name + n - e;
}

// A copy whose target name is taken goes to the duplicates folder under its
// plain catalogue name (or its own name when moving), numbered when needed.
// 0 when the duplicates folder cannot be made: the file stays.
static int file_duplicate(int entry, const char* file_name, const std::string& target, const char* archive_extension) {
    report_message("File %s already exists (Original: %s)\n", display_path(target).c_str(), file_name);
    if (!create_folder(dupes_folder_name())) return 0;
    std::string path = std::string(dupes_folder_name()) + "\\";
    if (Options.move) {
        path += file_name;
    } else {
        path += catalogue_name(entry);
        path += duplicate_extension(file_name, archive_extension);
    }
    if (!refuse_long_path(path, file_name)) move_file_numbered(path, file_name);
    return 1;
}

// Moves the file to its destination; 0 when a folder it needs cannot be made.
static int file_tune(int entry, const char* file_name, const char* archive_extension) {
    std::string path = Options.inplace ? "." : rename_folder_name();
    path += "\\";
    if (Options.move) {
        path += file_name;
    } else {
        int rule = Options.dirs && SortConfigLoaded ? match_sort_rule(entry) : -1;
        if (rule != -1) path += SortRules[rule].folder;
        std::string stem = catalogue_name(entry);
        path += build_target_name(stem);
        path += target_extension(rule, file_name, archive_extension);
    }
    if (refuse_long_path(path, file_name)) return 1;

    FsError result = move_tune_file(file_name, path);
    if (result == FsError::None) return 1;
    if (result == FsError::ReadOnly) {
        report_message("Cannot move %s: %s, left in place\n", file_name, fs_error_text(result));
        return 1;
    }
    if (result == FsError::AlreadyExists && Options.inplace && !second_pass) {
        // Park the file beside its target under a marked name; the second
        // walk gives it the target name once the holder has moved on.
        std::string parked = std::string(".\\{") + FamilyWord + "}" + path.substr(path.find('\\') + 1);
        if (refuse_long_path(parked, file_name)) return 1;
        second_pass_wanted = 1;
        result = move_tune_file(file_name, parked);
        if (!name_taken(result)) return 1;
    } else if (!name_taken(result)) {
        return 1;  // some other failure: the file stays, the hit counts
    }
    return file_duplicate(entry, file_name, path, archive_extension);
}

// The hit is counted once, in the first walk, wherever the file ends up: a
// tune that could not be moved is held all the same.
static void count_hit(int entry) {
    if (second_pass) return;
    if (HaveCounts[entry] == 0) record_filed_tune(CatalogueCrcs[entry]);
    HaveCounts[entry]++;
    RunCounts[entry]++;
}

int rename_image(const char* crc_text, const char* file_name, const char* archive_extension) {
    int entry = find_entry_by_crc_text(crc_text);
    if (Options.collect) {
        collect_file(file_name);
        return 1;
    }
    if (entry < 0) return 0;

    if (!FoldersPrepared) {
        FoldersPrepared = true;
        CaseFoldedNames = FolderNames();
        if (!Options.mode_list) {
            if (!Options.inplace && !create_folder(rename_folder_name())) {
                count_hit(entry);
                return 0;
            }
            if (!Options.move && Options.dirs && SortConfigLoaded) make_sort_folders();
        }
    }

    log_change(file_name, catalogue_name(entry));
    int result = Options.mode_list ? 1 : file_tune(entry, file_name, archive_extension);
    count_hit(entry);
    return result;
}
