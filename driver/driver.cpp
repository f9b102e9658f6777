// The program driver: start-up, the one mode of the run, the end of run.
#include "driver/driver.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "actions/collection_walk.h"
#include "actions/header_update.h"
#include "actions/passed_over.h"
#include "actions/run_report.h"
#include "actions/scan_log.h"
#include "actions/tune_action.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_run.h"
#include "catalogue/collection_state.h"
#include "catalogue/crc_export.h"
#include "catalogue/tune_status.h"
#include "config/audits.h"
#include "config/old_files.h"
#include "config/reports.h"
#include "config/sort_config.h"
#include "naming/filing_run.h"
#include "naming/move_journal.h"
#include "naming/rename.h"
#include "naming/undo.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/progress.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "run/run_summary.h"
#include "run/run_totals.h"
#include "run/texts.h"
#include "run/tune_buffer.h"
#include "scan/journal_tune_check.h"
#include "scan/tree_tunes.h"

std::atomic<int> info_box_shown{0};

void find_program_folder() {
    std::string path = program_file_path();
    size_t cut = path.find_last_of(PathSeparator);
    if (cut != std::string::npos && cut >= 1)
        path.resize(cut);
    else if (cut == 0)
        path.clear();  // the program lies in the root folder
    program_folder = path + PathSeparator;
}

void show_info_box() {
    char text[200];
    snprintf(text, sizeof text,
             "Tidy%s (V%s)\nSorts, names and counts your C64 tunes.\nEvery file is kept: nothing is ever lost.\n",
             SystemTag, ProgramVersion);
    info_box_shown = 1;
    // A box only for a program in a console of its own (started from the
    // desktop); started from a prompt, or with no console, its text is
    // information on standard output, as on every other system.
    if (console_closes_with_program()) {
        show_message_box("TidyTools Info", text);
    } else {
        write_text(stdout, std::string("[TidyTools Info] ") + text);
    }
    info_box_shown = 0;
}

int start_info_thread() {
    if (start_thread(show_info_box)) return 0;
    report_problem("GUI Startup Error: %u\n", last_thread_error());
    return 1;
}

// The walk of the start folder, for every mode that reads a collection
// (scan, list, the filing modes, collect). In a filing run it goes so:
//
//   first walk     walk_collection: the walk (scan/) finds each file and
//                  hands it on; the collection walk (actions/) picks the
//                  candidates, an archive's reader or the plain file's read
//                  puts the bytes in the one image buffer and hands a Tune
//                  to the TuneAction: identify_tune gives its CRC and
//                  catalogue entry, the tune is counted (here, once) and
//                  rename_image files it under its target name.
//   parking        (inplace only) a target held by a file not yet moved: the
//                  tune is moved to "{Tidy}" + target beside it, and a
//                  second walk is wanted.
//   second walk    the same walk over the start folder again, looking only
//                  at the "{Tidy}" names: each parked tune is filed under
//                  its target if it is free by now, as a duplicate if not.
//                  Nothing is counted again.
//   preview        nothing is moved: every move is shown and remembered as
//                  if made, and the second walk is made over the parked
//                  names remembered (preview_second_pass), which exist only
//                  in the preview.
//   the records    before each move, in this order: the tune's line in the
//                  filing record TidyPSID.db.log (the first time the
//                  collection holds it), then the move's line in the journal
//                  PSIDJournal.tsv, each on disk before the file is moved
//                  (a name taken in another letter case only, where the
//                  move alone tells, gets its line just after); a killed
//                  run is undone or folded in from them. The have/missing
//                  lists and the state file are written at the end from the
//                  counts; once the state file is saved the filing record
//                  goes.
//
// The scan and list modes make the first walk alone, and move nothing.
//
// With the word report, the run's report (actions/run_report.h) is told
// every file of the first walk and where each parked tune went in the
// second, and is written once the walk has gone to its end.
static void report_parked(const Tune& tune, const RunTotals& before, void* report) {
    static_cast<RunReport*>(report)->parked_filed(tune.path, before);
}

static void walk_start_folder(FilingRun& filing) {
    clear_old_files();
    Totals.statuses = catalogue_release_position() >= 0;
    // The walk's one buffer, every tune read into it in turn.
    TuneBuffer buffer;
    buffer.ensure(0x1FFFF);
    // The whole-collection lists only after a walk that went to its end.
    bool walked = false;
    if (buffer.heap_block) {
        walked = true;
        const long unvisited = count_unvisited_files();
        report_message("Scanning %s*%s\n", display_path(std::string(".") + PathSeparator).c_str(), ExtensionList.c_str());
        std::unique_ptr<RunReport> report(Options.report ? new RunReport() : nullptr);
        TuneAction action(buffer, report.get());
        walk_collection(buffer, action, report.get());
        if (filing_run().second_pass_wanted) {
            set_current_folder(start_folder);
            filing_run().second_pass = 1;
            // A preview's parked files exist only in the preview.
            if (Options.preview)
                preview_second_pass(report ? report_parked : nullptr, report.get());
            else
                walk_collection(buffer, action, report.get());
        }
        report_passed_over(unvisited);
        set_current_folder(start_folder);
        if (report) report->write_files();
    } else {
        report_problem("Failed to get memory buffers\n");
    }
    buffer.release();
    if (walked && writes_lists(Options.mode) && !Options.preview) {
        write_missing_report();
        write_have_reports(filing.copies, filing.record);
        write_old_files_list();
    }
    if (Options.preview && !journal_written() && Options.mode != Mode::Update) report_message("Would move nothing\n");
    set_current_folder(start_folder);
    clear_progress(nullptr);
    if (Options.mode == Mode::Update) print_update_summary();
    print_run_totals();
}

// Undo: the last filing run taken back, then the lists and the state file
// written again from the state as read. An undo that put nothing back
// (nothing to undo, or every line refused) writes none.
static void undo_in_start_folder(FilingRun& filing) {
    bool took_back = false;
    undo_last_run(journal_tune_mismatch, &took_back);
    if (took_back) {
        write_missing_report();
        write_have_reports(filing.copies, filing.record);
    }
    set_current_folder(start_folder);
}

// One run at a time works in a start folder, and one at a time keeps the
// state in its folder. A second one stops before it touches anything.
static bool lock_or_stop(const std::string& folder) {
    if (folder.empty() || lock_run_folder(folder)) return true;
    // Not a line of the other run's message log.
    Options.logmsgs = 0;
    std::string shown = display_path(folder);
    if (shown.size() > 1 && shown.back() == PathSeparator) shown.pop_back();
    report_problem("Another %s run is working in %s, stopping\n", ProgramName, shown.c_str());
    run_outcome().fail("another run holds the folder");
    return false;
}

static bool take_run_locks() {
    if (!takes_run_locks(Options.mode)) return true;
    const std::vector<std::string> records = record_folders();
    if (!lock_or_stop(start_folder)) return false;
    for (const std::string& folder : records)
        if (!lock_or_stop(folder)) return false;
    return true;
}

// Ends every run: closes the long-lived files, waits for the information
// thread, and turns a lost write to standard output into a failure.
static int end_of_run(int status) {
    close_journal();
    filing_run().record.close();
    close_scan_log();
    if (!standard_output_written() && status == EXIT_STATUS_DONE) status = EXIT_STATUS_FAILED;
    close_message_log();
    // The information thread is waited for itself, so the program never
    // ends before the flag it raises has been raised and lowered again.
    join_threads();
    while (info_box_shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A console window that closes with the program is kept until its
    // text has been read, whatever the end.
    if (console_closes_with_program()) {
        write_text(stderr, "Hit ENTER to close ");
        fflush(stderr);
        char answer[16];
        read_console_line(answer, sizeof answer);
    }
    return status;
}

// The folder named on the command line becomes the start folder.
static bool enter_named_folder() {
    if (!set_current_folder(Options.start_word)) {
        report_problem("Cannot enter the folder '%s', so nothing was done\n", Options.start_word.c_str());
        return false;
    }
    std::string entered = get_current_folder();
    start_folder = entered.empty() ? Options.start_word : entered;
    return true;
}

// After a listing of a folder given alone: what was done, and how to do more.
static void say_what_was_listed() {
    if (Options.quiet) return;
    std::string shown = display_path(start_folder);
    report_message("\nListed the tunes of %s and its sub-folders; nothing was moved or renamed.\n"
                   "The tunes you have are in %s.txt, the ones you miss in %s.txt.\n"
                   "To do more, give a mode word with the folder in a command prompt: e.g.\n"
                   "'%s rename preview \"%s\"' shows what rename would do ('%s --help' lists every word).\n",
                   shown.c_str(), HaveListName, MissListName, ProgramName, shown.c_str(), ProgramName);
}

// After a usage error, whose own line is already out: where to find help.
static int usage_error() {
    report_problem("Run '%s --help' for the words it knows\n", ProgramName);
    return end_of_run(EXIT_STATUS_USAGE);
}

int tidy_main(int argc, char** argv) {
    // What the run comes to, in place for every layer; the exit status is
    // made from it at the end.
    RunOutcome outcome;
    RunOutcomeInPlace outcome_in_place(outcome);
    // What the filing of this run keeps from one tune to the next, its
    // journal of moves too (undo writes there as well).
    FilingRun filing;
    FilingRunInPlace filing_in_place(filing);
    // Once, before anything reads a name: the archive library converts
    // names through the character type of the process.
    use_utf8_character_type();
    snprintf(Options.section_tag, sizeof Options.section_tag, "[%s]", SystemTag);
    // The folders are read first: a message of the command line may already
    // go to the message log in the start folder.
    start_folder = get_current_folder();
    if (start_folder.empty()) start_folder = ".";
    find_program_folder();

    if (argc <= 1) {
        // No words: the usage text, on standard error as for every usage
        // error; started on its own (a double-click), how to start it on a
        // folder without a prompt.
        print_usage(stderr);
        if (console_closes_with_program())
            write_text(stderr, std::string("\nTo list a folder of tunes, drop the folder on ") + ProgramName +
                                   " (or use Send to).\n");
        return end_of_run(EXIT_STATUS_USAGE);
    }
    if (parse_options(argc, argv) != 1) return usage_error();
    if (Options.help) {
        print_usage(stdout);
        return end_of_run(EXIT_STATUS_DONE);
    }
    if (!Options.conflict_first.empty()) {
        report_problem("'%s' and '%s' cannot be used together\n", Options.conflict_first.c_str(),
                       Options.conflict_second.c_str());
        return usage_error();
    }
    // A preview goes with a mode that moves files, and is only a preview.
    if (Options.preview && !changes_files(Options.mode)) {
        report_problem("'preview' goes with rename, move, inplace, dirs, moveit or update\n");
        return usage_error();
    }
    if (Options.report && !walks(Options.mode) && Options.mode != Mode::None) {
        report_problem("'report' goes with scan, list, rename, move, inplace, dirs or moveit\n");
        return usage_error();
    }
    if (Options.unpack && !unpacks_archives(Options.mode)) {
        report_problem("'%s' goes with rename, move, inplace or dirs\n", Options.unpack_single ? "unpackall" : "unpack");
        return usage_error();
    }
    if (Options.preview) Options.logmsgs = 0;
    // A folder given alone (dropped on the program) is listed, sub-folders
    // too, which changes nothing in it.
    if (Options.mode == Mode::None && !Options.start_word.empty()) {
        Options.mode = Mode::List;
        Options.list_dirs = 1;
        Options.listed_by_default = 1;
    }
    if (Options.mode == Mode::None) {
        report_problem("No mode chosen: one of rename, move, inplace, scan, scannew, list, audit, makecat or undo\n");
        return usage_error();
    }

    if (Options.mode == Mode::Version) {
        if (Options.version_line)
            print_version_line(stdout);
        else
            print_banner(stdout);
        return end_of_run(EXIT_STATUS_DONE);
    }
    if (!Options.start_word.empty() && !enter_named_folder()) return end_of_run(EXIT_STATUS_FAILED);
    // The banner is information: on standard output, which the export keeps
    // for its list alone.
    if (!Options.quiet) print_banner(output_is_data(Options.mode) ? stderr : stdout);
    // A failed write is reported as such, never the end of the process.
    keep_running_past_size_limit();
    if (!take_run_locks()) return end_of_run(EXIT_STATUS_FAILED);
    if (removes_leftovers(Options.mode) && !Options.preview) remove_leftovers();
    if (removes_unfinished_catalogue(Options.mode) && !Options.preview) remove_unfinished_catalogue();

    // The catalogue build's exit status is its own: what it wrote or not.
    if (Options.mode == Mode::Makecat)
        return end_of_run(run_catalogue_build(build_catalogue_from_tree) == 0 ? EXIT_STATUS_DONE : EXIT_STATUS_FAILED);

    // The information box is waited for at once: where it is text, it comes
    // out here, whole, in the same place in every run.
    if (!Options.quiet && !output_is_data(Options.mode)) {
        start_info_thread();
        join_threads();
    }
    choose_catalogue();
    load_sort_config();
    load_collection_state();
    print_catalogue_stats();
    // An update brings files to a release's own: a catalogue of no release
    // the history knows has none to bring them to. Nothing is touched.
    if (Options.mode == Mode::Update && catalogue_release_position() < 0) {
        report_problem("Cannot update: the catalogue in use is of no HVSC release the history knows; "
                       "give a release word (e.g. release74) to use a release's catalogue\n");
        return end_of_run(EXIT_STATUS_FAILED);
    }

    switch (Options.mode) {
    case Mode::Export:
        export_emulator_crc_list();
        set_current_folder(start_folder);
        break;
    case Mode::Undo:
        undo_in_start_folder(filing);
        break;
    case Mode::Audit:
        run_audits();
        set_current_folder(start_folder);
        break;
    default:
        walk_start_folder(filing);
        if (Options.listed_by_default) say_what_was_listed();
        break;
    }
    return end_of_run(outcome.failed() ? EXIT_STATUS_FAILED : EXIT_STATUS_DONE);
}
