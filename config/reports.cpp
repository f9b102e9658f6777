// The reports written after a rename, move, inplace or list run: what is
// missing, what is held (with the state file beside it), and which tunes
// are held in more than one copy.
#include "config/reports.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/collection_state.h"
#include "config/sort_config.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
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
    std::vector<char> listed(CATALOGUE_SIZE, 0);
    int missing = 0, excluded = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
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

    FILE* file = open_output_file(output_file_name("Miss").c_str(), "w");
    char header[256];
    snprintf(header, sizeof header, "You are missing %d of %d known %s %s (%s)%s\n\n", missing,
             CATALOGUE_SIZE - excluded, SystemTitle, header_word_1(), header_word_2(), note);
    report_message("%s", header);
    if (!file) return;
    fprintf(file, " %s", header);
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (listed[i]) fprintf(file, "%s\n", catalogue_name(i));
    fclose(file);
}

// The state file is written under a temporary name beside it and put in
// place only once it is complete, so a failed write keeps the old one.
struct StateWriter {
    std::string final_name = state_file_name();
    std::string temp_name = final_name + ".new";
    FILE* file = nullptr;

    void open() {
        file = open_output_file(temp_name.c_str(), "wb");
        if (file) write_state_header(file);
    }
    void add(uint32_t crc) {
        if (file) write_state_crc(file, crc);
    }
    void finish() {
        if (!file) return;
        bool complete = !ferror(file);
        complete = fclose(file) == 0 && complete;
        file = nullptr;
        std::string temp = program_folder + temp_name, final = program_folder + final_name;
        if (!complete || replace_file(temp, final) != FsError::None) remove_file(temp);
    }
};

void write_have_reports() {
    int held = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (HaveCounts[i] != 0) held++;
    if (held == 0) return;

    FILE* have = open_output_file(output_file_name("Have").c_str(), "w");
    if (!have) return;
    StateWriter state;
    if (!Options.nodb) state.open();

    char header[256];
    snprintf(header, sizeof header, "You have %d of %d known %s %s (%s)\n\n", held, CATALOGUE_SIZE, SystemTitle,
             header_word_1(), header_word_2());
    report_message("%s", header);
    fprintf(have, " %s", header);
    if (Options.nodb) report_message("NODB specified, %s was not updated\n", state_file_name().c_str());

    // Each duplicates file is tried once; the this-run lines reach the
    // console whether or not their file opened.
    FILE* dupes_all = nullptr;
    FILE* dupes_run = nullptr;
    bool tried_all = false, tried_run = false;
    int duplicates = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        if (HaveCounts[i] == 0) continue;
        const char* name = catalogue_name(i);
        fprintf(have, "%s\n", name);
        state.add(CatalogueCrcs[i]);
        if (HaveCounts[i] > 1) {
            duplicates++;
            if (!tried_all) {
                tried_all = true;
                dupes_all = open_output_file(output_file_name("DupesG").c_str(), "w");
            }
            if (dupes_all) fprintf(dupes_all, "%s [%ld copies]\n", name, static_cast<long>(HaveCounts[i]));
        }
        if (RunCounts[i] > 1) {
            if (!tried_run) {
                tried_run = true;
                report_message("Multiple copies of the following were found (this session):\n");
                dupes_run = open_output_file(output_file_name("DupesL").c_str(), "a");
            }
            char line[256];
            snprintf(line, sizeof line, "%s [%ld copies]\n", name, static_cast<long>(RunCounts[i]));
            report_message("%s", line);
            if (dupes_run) fputs(line, dupes_run);
        }
    }
    fclose(have);
    state.finish();
    if (dupes_all) fclose(dupes_all);
    if (dupes_run) fclose(dupes_run);
    if (duplicates > 0) report_message("%d duplicates in total were found (previous + this session)\n", duplicates);
}
