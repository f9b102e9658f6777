// The program driver: start-up, the one mode of the run, the end of run.
#include "driver/driver.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_run.h"
#include "catalogue/collection_state.h"
#include "catalogue/crc_export.h"
#include "config/audits.h"
#include "config/reports.h"
#include "config/sort_config.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "naming/undo.h"
#include "platform/platform.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/progress.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "run/texts.h"
#include "scan/identify.h"
#include "scan/tree_tunes.h"
#include "scan/walk.h"

std::atomic<int> info_box_shown{0};

void find_program_folder() {
    std::string path = program_file_path();
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && cut >= 1)
        path.resize(cut);
    else if (cut == 0)
        path.clear();  // the program lies in the root folder
    program_folder = path + "\\";
}

void show_info_box() {
    char text[200];
    snprintf(text, sizeof text,
             "Tidy%s (V%s)\nSorts, names and counts your C64 tunes.\nEvery file is kept: nothing is ever lost.\n",
             SystemTag, ProgramVersion);
    info_box_shown = 1;
    show_message_box("TidyTools Info", text);
    info_box_shown = 0;
}

int start_info_thread() {
    if (start_thread(show_info_box)) return 0;
    report_message("GUI Startup Error: %u\n", last_thread_error());
    return 1;
}

static void walk_start_folder() {
    ensure_image_buffer(0x1FFFF);
    if (Options.mode_list) Options.mode_rename = 1;
    if (ImageBuffer.heap_block) {
        report_message("Scanning %s*%s\n", display_path(".\\").c_str(), ExtensionList.c_str());
        scan_folder(".");
        if (second_pass_wanted) {
            set_current_folder(start_folder);
            second_pass = 1;
            // A preview's parked files exist only in the preview.
            if (Options.preview)
                preview_second_pass();
            else
                scan_folder(".");
        }
    } else {
        report_message("Failed to get memory buffers\n");
    }
    release_image_buffer();
    if (Options.mode_rename && !Options.preview) {
        write_missing_report();
        write_have_reports();
    }
    if (Options.preview && !journal_written()) report_message("Would move nothing\n");
    set_current_folder(start_folder);
}

// Undo: the last filing run taken back, then the lists and the state file
// written again from the state as read.
static void undo_in_start_folder() {
    undo_last_run();
    write_missing_report();
    write_have_reports();
    set_current_folder(start_folder);
    clear_progress(nullptr);
    print_run_totals();
}

// One run at a time works in a start folder, and one at a time keeps the
// state in its folder. A second one stops before it touches anything.
static bool take_run_locks() {
    bool walks = Options.mode_scan || Options.mode_list || Options.mode_rename || Options.collect || Options.mode_undo;
    if (!walks) return true;
    std::vector<std::string> folders = record_folders();
    folders.insert(folders.begin(), start_folder);
    for (const std::string& folder : folders) {
        if (folder.empty() || lock_run_folder(folder)) continue;
        // Not a line of the other run's message log.
        Options.logmsgs = 0;
        std::string shown = display_path(folder);
        if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        report_message("Another %s run is working in %s, stopping\n", ProgramName, shown.c_str());
        RunFailed = 1;
        return false;
    }
    return true;
}

static void end_of_run() {
    close_journal();
    close_filing_record();
    close_scan_log();
    close_message_log();
    fflush(stdout);
    // The information thread is waited for itself, so the program never
    // ends before the flag it raises has been raised and lowered again.
    join_threads();
    while (info_box_shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int tidy_main(int argc, char** argv) {
    snprintf(Options.section_tag, sizeof Options.section_tag, "[%s]", SystemTag);
    // The folders are read first: a message of the command line may already
    // go to the message log in the start folder.
    start_folder = get_current_folder();
    if (start_folder.empty()) start_folder = ".";
    find_program_folder();

    int parsed = parse_options(argc, argv);
    if (parsed == PARSE_REFUSED) {
        end_of_run();
        return EXIT_STATUS_USAGE;
    }
    bool usable = parsed != 0;
    if (usable && Options.help) {
        print_usage(true);
        end_of_run();
        return EXIT_STATUS_DONE;
    }
    int modes = Options.mode_export + Options.mode_list + Options.mode_audit + Options.mode_scan +
                Options.mode_rename + Options.mode_version + Options.mode_build + Options.mode_undo;
    if (usable && modes >= 2) {
        print_usage();
        fputs("Cannot use more than one of 'scan', 'list' or 'rename'\n", stderr);
        fputs("and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n", stderr);
        end_of_run();
        return EXIT_STATUS_USAGE;
    }
    // A preview goes with a mode that moves files, and is only a preview.
    bool files_moved = (Options.mode_rename && !Options.mode_list) || Options.collect;
    if (usable && Options.preview && !files_moved) {
        fputs("'preview' goes with rename, move, inplace, dirs or moveit\n", stderr);
        end_of_run();
        return EXIT_STATUS_USAGE;
    }
    if (Options.preview) {
        Options.logmsgs = 0;
        Options.mode_scan = 0;  // moveit's scan log
    }
    if (!usable || modes == 0) {
        Options.mode_version = 1;
        print_usage();
        choose_catalogue();
        print_catalogue_stats();
        end_of_run();
        return EXIT_STATUS_USAGE;
    }

    print_banner(Options.mode_version ? stdout : stderr);
    if (Options.mode_version) {
        end_of_run();
        return EXIT_STATUS_DONE;
    }
    // A failed write is reported as such, never the end of the process.
    keep_running_past_size_limit();
    if (!take_run_locks()) {
        end_of_run();
        return EXIT_STATUS_FAILED;
    }
    if ((Options.mode_scan || Options.mode_list || Options.mode_rename || Options.mode_undo) && !Options.preview)
        remove_leftovers();

    if (Options.mode_build) {
        int status = run_catalogue_build(build_catalogue_from_tree);
        end_of_run();
        return status;
    }

    start_info_thread();
    choose_catalogue();
    load_sort_config();
    load_collection_state();
    print_catalogue_stats();

    if (Options.mode_export) {
        export_emulator_crc_list();
        set_current_folder(start_folder);
    } else if (Options.mode_undo) {
        undo_in_start_folder();
    } else if (Options.mode_audit) {
        run_audits();
        set_current_folder(start_folder);
    } else {
        walk_start_folder();
    }
    end_of_run();
    return RunFailed ? EXIT_STATUS_FAILED : EXIT_STATUS_DONE;
}
