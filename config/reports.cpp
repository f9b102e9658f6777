// The reports written after a rename, move, inplace or list run: what is
// missing, what is held (the have-list and the state file are the records
// module's), and which tunes are held in more than one copy.
#include "config/reports.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/collection_places.h"
#include "catalogue/collection_state.h"
#include "catalogue/run_copies.h"
#include "config/sort_config.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/texts.h"

// A missing entry is left out of the list when the rule it falls under is
// marked as not counted.
static bool excluded_from_missing(int entry) {
    int rule = match_sort_rule(entry);
    return rule != -1 && SortRules[rule].counted == 0;
}

// The headers end in "Images (version)", or "version (Images)" in the old format.
static const char* header_word_1() { return Options.oldformat ? ProgramVersion : ItemWord; }
static const char* header_word_2() { return Options.oldformat ? ItemWord : ProgramVersion; }

void write_missing_report() {
    std::vector<char> listed(CatalogueSize, 0);
    int missing = 0, excluded = 0;
    for (int i = 0; i < CatalogueSize; i++) {
        if (HaveCounts[i] != 0) continue;
        if (excluded_from_missing(i)) {
            excluded++;
        } else {
            missing++;
            listed[i] = 1;
        }
    }
    // Entries the configuration leaves uncounted are said on the line:
    // the missing and the held lists then count out of different totals.
    char note[96] = "";
    if (Options.oldformat && excluded > 0)
        snprintf(note, sizeof note, " (%d excluded)", excluded);
    else if (excluded > 0)
        snprintf(note, sizeof note, " (%d more not counted under the N flag of the sorting configuration)", excluded);

    OutputFile list;
    bool open = list.open(start_folder, std::string(MissListName) + ".txt", true);
    char header[256];
    snprintf(header, sizeof header, "You are missing %d of %d known %s %s (%s)%s\n\n", missing,
             CatalogueSize - excluded, SystemTitle, header_word_1(), header_word_2(), note);
    report_message("%s", header);
    if (!open) return;
    fprintf(list.file, " %s", header);
    for (int i = 0; i < CatalogueSize; i++)
        if (listed[i]) fprintf(list.file, "%s\n", catalogue_name(i));
    list.commit();
}

// A remembered place (a full path) from the start folder when it lies
// below it.
static std::string from_start_folder(const std::string& place) {
    std::string start = display_path(folder_with_separator(start_folder));
    if (place.compare(0, start.size(), start) == 0) return place.substr(start.size());
    return place;
}

// The copies of a tune in a duplicates list: the held one first (the one
// this run filed, else the one held from before), then the others.
// Copies counted but of no known place are said in one line.
static void write_copies(FILE* file, const RunCopies& run, int entry, long copies, bool with_remembered) {
    std::vector<RunCopy> seen = run.of(entry);
    std::vector<std::string> paths;
    std::string before = with_remembered ? held_elsewhere_place(entry) : std::string();
    // A list run moves nothing: a copy held from before stays the held one.
    bool held_now = !seen.empty() && seen.front().role == CopyRole::Held && Options.mode != Mode::List;
    if (!before.empty() && !held_now) paths.push_back(from_start_folder(before));
    for (const RunCopy& c : seen) paths.push_back(c.path);
    if (!before.empty() && held_now) paths.push_back(from_start_folder(before));
    // Copies counted from before whose place is not recorded: the held one
    // among them comes first when this run holds none of its own.
    const long unplaced = copies - static_cast<long>(paths.size());
    char line[96] = "";
    if (unplaced > 0) snprintf(line, sizeof line, "  (%ld held before, where is not recorded)\n", unplaced);
    const bool unplaced_first = !held_now && before.empty();
    if (unplaced_first) fputs(line, file);
    for (const std::string& p : paths) fprintf(file, "  %s\n", escaped_path(p).c_str());
    if (!unplaced_first) fputs(line, file);
}

// "1 tune", "2 tunes".
static std::string count_of(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Both duplicates lists are written whole at every run: PSIDDupesG every
// tune held in more than one copy, PSIDDupesL every tune this run found in
// more than one copy or found a duplicate of (a copy sent to the
// duplicates folder, or in a list run a copy beyond the first), with the
// count of duplicates the summary gives. PSIDDupesL with nothing to say
// is written only where an earlier one would otherwise still be read.
static void write_duplicate_lists(const RunCopies& run) {
    std::vector<int> all, this_run;
    for (int i = 0; i < CatalogueSize; i++) {
        if (HaveCounts[i] == 0) continue;
        if (held_copies(i) > 1) all.push_back(i);
        if (RunCounts[i] > 1 || run.has_duplicate(i)) this_run.push_back(i);
    }
    const long run_duplicates = run.duplicates();
    char header[160];
    if (!this_run.empty()) {
        snprintf(header, sizeof header, "Multiple copies of the following were found (this session), %s:\n",
                 count_of(run_duplicates, "duplicate", "duplicates").c_str());
        report_message("%s", header);
    }
    const std::string run_list = std::string(DupesRunListName) + ".txt";
    // The tune lines reach the console whether or not the list opened.
    OutputFile list;
    bool open = (!this_run.empty() || name_exists(output_file_path(run_list.c_str()))) &&
                list.open(start_folder, run_list, true);
    if (open && this_run.empty()) fputs("No duplicates were found (this session)\n", list.file);
    if (open && !this_run.empty())
        fprintf(list.file, "%s of %s (this session)\n\n", count_of(run_duplicates, "duplicate", "duplicates").c_str(),
                count_of(static_cast<long>(this_run.size()), "tune", "tunes").c_str());
    for (int i : this_run) {
        const long copies = held_copies(i);
        char line[256];
        snprintf(line, sizeof line, "%s [%s]\n", catalogue_name(i), count_of(copies, "copy", "copies").c_str());
        report_message("%s", line);
        if (!open) continue;
        fputs(line, list.file);
        write_copies(list.file, run, i, copies, true);
    }
    if (open) list.commit();
    const std::string all_header = count_of(static_cast<long>(all.size()), "tune is", "tunes are") +
                                   " held in more than one copy (previous + this session)\n\n";
    const std::string all_list = std::string(DupesAllListName) + ".txt";
    // With none to name, an earlier whole-collection list is left as it
    // is: a run knows the copies of the tunes it found, not of the others.
    if (!all.empty()) {
        OutputFile whole;
        if (whole.open(start_folder, all_list, true)) {
            fputs(all_header.c_str(), whole.file);
            for (int i : all) {
                const long copies = held_copies(i);
                fprintf(whole.file, "%s [%ld copies]\n", catalogue_name(i), copies);
                write_copies(whole.file, run, i, copies, true);
            }
            whole.commit();
        }
    }
    if (!all.empty()) report_message("%s", all_header.substr(0, all_header.size() - 1).c_str());
}

void write_have_reports(const RunCopies& copies, FilingRecord& record) {
    int held = 0;
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i] != 0) held++;
    if (held == 0) return;

    char header[256];
    snprintf(header, sizeof header, "You have %d of %d known %s %s (%s)\n\n", held, CatalogueSize, SystemTitle,
             header_word_1(), header_word_2());
    if (!save_collection_state(header, record)) return;

    // Undo walks nothing: it knows no copies, and leaves the duplicates
    // lists of the last walk as they are.
    if (Options.mode != Mode::Undo) write_duplicate_lists(copies);
}
