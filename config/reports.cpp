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
    char note[32] = "";
    if (Options.oldformat && excluded > 0) snprintf(note, sizeof note, " (%d excluded)", excluded);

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

void write_have_reports() {
    int held = 0;
    for (int i = 0; i < CatalogueSize; i++)
        if (HaveCounts[i] != 0) held++;
    if (held == 0) return;

    char header[256];
    snprintf(header, sizeof header, "You have %d of %d known %s %s (%s)\n\n", held, CatalogueSize, SystemTitle,
             header_word_1(), header_word_2());
    if (!save_collection_state(header)) return;

    // Each duplicates file is tried once; the this-run lines reach the
    // console whether or not their file opened. A remembered tune found
    // again where it was found before is one copy, not two.
    OutputFile dupes_all;
    FILE* dupes_run = nullptr;
    bool tried_all = false, tried_run = false;
    bool all_open = false;
    int duplicates = 0;
    for (int i = 0; i < CatalogueSize; i++) {
        if (HaveCounts[i] == 0) continue;
        const char* name = catalogue_name(i);
        long copies = held_copies(i);
        if (copies > 1) {
            duplicates++;
            if (!tried_all) {
                tried_all = true;
                all_open = dupes_all.open(start_folder, std::string(DupesAllListName) + ".txt", true);
            }
            if (all_open) fprintf(dupes_all.file, "%s [%ld copies]\n", name, copies);
        }
        if (RunCounts[i] > 1) {
            if (!tried_run) {
                tried_run = true;
                report_message("Multiple copies of the following were found (this session):\n");
                dupes_run = open_output_file(DupesRunListName, "a");
            }
            char line[256];
            snprintf(line, sizeof line, "%s [%ld copies]\n", name, static_cast<long>(RunCounts[i]));
            report_message("%s", line);
            if (dupes_run) fputs(line, dupes_run);
        }
    }
    if (all_open) dupes_all.commit();
    close_output_file(dupes_run, DupesRunListName);
    if (duplicates > 0) report_message("%d duplicates in total were found (previous + this session)\n", duplicates);
}
