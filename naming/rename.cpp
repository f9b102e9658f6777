// Filing of one identified tune: its catalogue name, the move into the
// rename folder (or in place), collisions into the duplicates folder, the
// parking of in-place renames for the second walk, the changes log, and the
// counting of hits. Nothing here ever replaces or deletes a file: every move
// goes through move_between, which refuses a taken name, into folders held
// open for the run (naming/held_folders.h).
#include "naming/rename.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/collection_places.h"
#include "catalogue/collection_state.h"
#include "catalogue/run_copies.h"
#include "config/sort_config.h"
#include "naming/filing_run.h"
#include "naming/held_folders.h"
#include "naming/landed_names.h"
#include "naming/move_journal.h"
#include "naming/numbered_targets.h"
#include "naming/sort_folders.h"
#include "naming/target_name.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/program_folders.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "run/text_case.h"
#include "run/texts.h"
#include "scan/multipart.h"

// Tries of the collect mode, each with one more "_" before the name.
constexpr int COLLECT_TRIES = 10;

// The end of the name is a counter: .sid gives .si0 ... .si9, then .s10 ...
// .s99, then .s100 ... .s999, .s1000 and on, one character wider at each
// power of ten. A letter in the tens place survives while the counter is a
// single digit; from two digits on, the counter is the whole run of digits
// that ends the name.
bool next_numbered_name(std::string& name) {
    size_t n = name.size();
    if (n < 2) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t run = 0;
    while (run < n && digit(name[n - 1 - run])) run++;
    if (run >= 2) {
        // A counter this wide is never reached by copies of one tune.
        if (run >= 18) return false;
        size_t at = n;
        while (at > n - run && name[at - 1] == '9') name[--at] = '0';
        if (at > n - run) name[at - 1]++;
        else name.insert(n - run, 1, '1');
        return true;
    }
    char c1 = name[n - 2], c2 = name[n - 1];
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

namespace {

// Names under force63 and forcexbox are meant for file systems that ignore
// letter case (naming/filing_names.h).
bool names_ignore_case() { return Options.force63 || Options.forcexbox; }

// A path without its leading "./" and the trailing dots a move drops.
std::string plain_path(std::string path) {
    while (path.size() >= 2 && path[0] == '.' && path[1] == PathSeparator) path.erase(0, 2);
    return without_trailing_dots(path);
}

}  // namespace

// The names a run meets start afresh with its first filing, or with the
// first file it makes before that (a tune taken out of its archive).
static void start_names() {
    FilingRun& filing = filing_run();
    if (filing.folders_prepared || filing.names_started) return;
    filing.case_folded_names = FolderNames();
    filing.preview_moves = PreviewNames();
    filing.names_started = true;
}

bool filing_name_taken(const std::string& path) {
    FilingRun& filing = filing_run();
    start_names();
    const std::string plain = plain_path(path);
    if (names_ignore_case() && filing.case_folded_names.taken(std::string(), path)) return true;
    return Options.preview ? filing.preview_moves.taken(plain) : name_exists(plain);
}

void note_made_file(const std::string& path) {
    FilingRun& filing = filing_run();
    start_names();
    const std::string plain = plain_path(path);
    if (Options.preview) {
        filing.preview_moves.vanished.erase(plain);
        filing.preview_moves.appeared.insert(plain);
    }
    if (names_ignore_case()) filing.case_folded_names.moved(std::string(), path);
}

// The reason given when a move's journal line could not be written.
static const char* const JournalRefusal = "its journal line could not be written";
static FsError failed_move(FsError e, const char* reason = nullptr) {
    filing_run().move_failure = reason ? reason : fs_error_text(e);
    return e;
}

static std::string landed_key(const std::string& path) {
    bool absolute = !path.empty() && path[0] == PathSeparator;
#ifdef _WIN32
    absolute = absolute || (path.size() >= 2 && path[1] == ':');
#endif
    return absolute ? path : join_path(get_current_folder(), path);
}

// The folder `to` lies in (from the current folder) and its name there.
static std::pair<std::string, std::string> folder_and_name(const std::string& to) {
    const size_t cut = to.find_last_of(PathSeparator == '\\' ? "\\/" : "/");
    if (cut == std::string::npos) return {".", to};
    return {to.substr(0, cut == 0 ? 1 : cut), to.substr(cut + 1)};
}

// The key of `to` among the names taken. The first time a move goes into
// its folder, the names the folder holds are read: one that cannot be
// listed has every move into it tried.
static std::string taken_key(const std::string& to) {
    FilingRun& filing = filing_run();
    const auto [folder, name] = folder_and_name(to);
    const std::string key = landed_key(folder);
    if (filing.listed_folders.insert(key).second) {
        FolderListing listing;
        if (list_folder_kinds(folder, listing))
            while (listing.next()) filing.landed.add(join_path(key, listing.name()));
    }
    return join_path(key, name);
}

// Moves a tune file, its journal line on disk first. A name this run
// filled (in another letter case too, where the names are meant for file
// systems that ignore case) is told taken before anything is written; any
// other name is tried by the move itself, which refuses a taken one: its
// journal line is then followed by one saying the file was left. A file
// that already bears its name stays, and no line is written.
static FsError move_or_keep(const std::string& from, const std::string& given_to, const char* what) {
    FilingRun& filing = filing_run();
    const HeldContent* held = filing.filed_content.bytes && from == filing.filed_path ? &filing.filed_content : nullptr;
    const std::string to = without_trailing_dots(given_to);
    const std::string src = plain_path(from), dst = plain_path(to);
    if (src == dst) return FsError::None;
    if (names_ignore_case() && filing.case_folded_names.taken(from, to)) return failed_move(FsError::AlreadyExists);
    if (Options.preview) {
        if (filing.preview_moves.taken(dst)) return failed_move(FsError::AlreadyExists);
        journal_change(filing.filed_crc.c_str(), src, dst, what);
        filing.preview_moves.moved(src, dst);
        if (names_ignore_case()) filing.case_folded_names.moved(from, to);
        return FsError::None;
    }
    // Through the folders held for the run: a folder on the way swapped
    // for a link leaves the tune where it is.
    MoveEnds ends;
    std::string refusal;
    FsError result = hold_move_ends(from, to, &ends, &refusal);
    if (result != FsError::None) return failed_move(result, refusal.c_str());
    const std::string key = taken_key(to);
    if (filing.landed.may_hold(key) && held_kind(ends.to, ends.to_name) != 0) {
        // Taken, unless by this file itself under another spelling (a
        // file system that ignores case): the move tells.
        result = move_between(ends.from, ends.from_name, ends.to, ends.to_name);
        if (result == FsError::None) journal_change(filing.filed_crc.c_str(), src, dst, what, held);
    } else {
        if (!journal_change(filing.filed_crc.c_str(), src, dst, what, held)) return failed_move(FsError::Other, JournalRefusal);
        result = move_between(ends.from, ends.from_name, ends.to, ends.to_name);
        if (result != FsError::None) {
            filing.move_failure = fs_error_text(result);
            journal_change(filing.filed_crc.c_str(), src, dst, JOURNAL_LEFT + filing.move_failure, held);
        }
    }
    if (result == FsError::None) filing.landed.add(key);
    if (result == FsError::None && names_ignore_case()) filing.case_folded_names.moved(from, to);
    if (result != FsError::None) failed_move(result);
    return result;
}

std::string file_emptied_archive(const char* archive_name) {
    FilingRun& filing = filing_run();
    filing.filed_crc.clear();
    filing.filed_path = archive_name;
    filing.filed_content = HeldContent();
    if (!create_folder(PacksFolderName)) {
        report_problem("%s stays where it is: the folder %s cannot be used\n", archive_name, PacksFolderName);
        return std::string();
    }
    const std::string to = std::string(PacksFolderName) + PathSeparator + archive_name;
    const FsError e = move_or_keep(archive_name, to, JOURNAL_ARCHIVE_KEPT);
    if (e == FsError::None) return to;
    if (e == FsError::AlreadyExists) {
        report_message("%s stays where it is: %s holds an archive of that name\n", archive_name, PacksFolderName);
    } else {
        run_outcome().fail("an archive could not be moved");
        if (filing.move_failure != JournalRefusal)
            report_problem("Cannot move %s: %s, left in place\n", archive_name, filing.move_failure.c_str());
    }
    return std::string();
}

static FsError move_tune_file(const std::string& from, const std::string& to, const char* what) {
    FilingRun& filing = filing_run();
    FsError result = move_or_keep(from, to, what);
    if (result == FsError::None) filing.files_filed++, filing.landed_path = without_trailing_dots(to);
    return result;
}

// A tune that could not be moved for another reason than a taken name.
// Without its journal line nothing moves: that was said once already.
static void left_in_place(const char* file_name) {
    FilingRun& filing = filing_run();
    Totals.left_in_place++;
    run_outcome().fail("a tune was left in place");
    if (filing.move_failure == JournalRefusal) return;
    report_problem("Cannot move %s: %s, left in place\n", file_name, filing.move_failure.c_str());
}

int move_file_numbered(const std::string& new_path, const std::string& existing) {
    FilingRun& filing = filing_run();
    NumberedTargets::State* known = filing.taken_numbered.find(new_path);
    std::string name = new_path;
    if (!known) {
        FsError e = move_tune_file(existing, new_path, JOURNAL_DUPLICATE);
        filing.taken_numbered.at(new_path);
        if (e != FsError::AlreadyExists) {
            if (e != FsError::None) left_in_place(existing.c_str());
            return 0;
        }
    } else if (known->exhausted) {
        report_problem("Out of temp filenames!\n");
        return 0;
    } else {
        name = NumberedTargets::last_taken(new_path, *known);
    }
    std::string last_taken = name;
    while (next_numbered_name(name)) {
        FsError e = move_tune_file(existing, name, JOURNAL_NUMBERED);
        if (e == FsError::None || e == FsError::AlreadyExists) last_taken = name;
        if (e != FsError::AlreadyExists) {
            NumberedTargets::note_taken(filing.taken_numbered.at(new_path), last_taken);
            if (e != FsError::None) left_in_place(existing.c_str());
            return 1;
        }
    }
    filing.taken_numbered.at(new_path).exhausted = true;
    return 0;
}

// One line of the changes log, on the console (unless quiet) and in the log.
static void write_change_line(const std::string& line) {
    if (!Options.quiet) report_message("%s", line.c_str());
    const std::string log_name = ChangesLogName;
    if (FILE* log = open_output_file(log_name.c_str(), "a")) {
        fputs(line.c_str(), log);
        close_output_file(log, log_name.c_str());
    }
}

void log_change(const char* file_name, const char* catalogue_name) {
    if (!Options.changes || Options.preview) return;
    std::string new_name = catalogue_name;
    if (Options.replace_spaces) apply_separator(new_name);
    std::string old_name = file_name;
    size_t dot = old_name.rfind('.');
    if (dot != std::string::npos && dot > 0) old_name.resize(dot);
    if (!Options.changes_all && old_name == new_name) return;

    std::string old_half = "Old: \"" + old_name + "\"";
    std::string new_half = "New: \"" + new_name + "\"";
    std::string line = Options.changes_reverse ? old_half + "  " + new_half : new_half + "  " + old_half;
    write_change_line(line + "\n");
}

// The move mode gives no new name: its log line says where the file went,
// and changesnew (only changes of a name) leaves it out.
static void log_move(const char* file_name, const std::string& path) {
    if (!Options.changes || !Options.changes_all || Options.preview) return;
    std::string from_half = "Moved: \"" + std::string(file_name) + "\"";
    std::string to_half = "To: \"" + display_path(plain_path(path)) + "\"";
    write_change_line((Options.changes_reverse ? to_half + "  " + from_half : from_half + "  " + to_half) + "\n");
}

static void remember_parked(int entry, const std::string& parked, const ArchiveName* archive, const std::string& mark) {
    filing_run().preview_parked.push_back({entry, plain_path(parked), archive, mark});
}

// The collect mode's folder. Beside a portable copy the tool never creates
// it: when it is absent every move fails and the file stays where it is.
// The per-user one is made when absent.
std::string collect_folder() { return collect_folder_path(); }

// The files this run collected, by their path (the filing run's): an archive
// holding several tunes is moved with its first and not looked for again.

static bool refuse_long_path(std::string& path, const char* file_name);

void collect_file(const char* file_name) {
    FilingRun& filing = filing_run();
    // A later member of an archive collected already is where the archive went.
    if (!filing.collect_folder_ready || !filing.collected_files.insert(join_path(get_current_folder(), file_name)).second) return;
    std::string folder = collect_folder();
    for (int k = 0; k < COLLECT_TRIES; k++) {
        std::string new_name = folder + std::string(static_cast<size_t>(k), '_') + file_name;
        if (refuse_long_path(new_name, file_name)) return;
        if (!Options.preview) report_message("Moving [%s] to [%s]\n", file_name, display_path(new_name).c_str());
        FsError e = move_tune_file(file_name, new_name, JOURNAL_COLLECTED);
        if (e == FsError::None) return;
        if (e != FsError::AlreadyExists) break;
    }
    left_in_place(file_name);
}

// Said once: without its folder the collect mode moves nothing.
static void check_collect_folder() {
    FilingRun& filing = filing_run();
    std::string folder = collect_folder();
    filing.collect_folder_ready = !folder.empty() && path_kind(folder.substr(0, folder.size() - 1)) == 3;
    if (folder.empty()) {
        report_problem("Cannot move anything: there is no per-user folder to collect into, nothing moved\n");
        run_outcome().fail("no folder to collect into");
    } else if (!filing.collect_folder_ready) {
        report_problem("Cannot move anything to %s: there is no such folder, nothing moved\n",
                       display_path(folder).c_str());
        run_outcome().fail("no folder to collect into");
    }
}

// A destination whose name is longer than a file system takes is given a
// shortened name; one longer than the system takes is not tried: the file
// stays where it is.
static bool refuse_long_path(std::string& path, const char* file_name) {
    size_t cut = path.find_last_of(PathSeparator) + 1;
    if (path.size() - cut > MAX_NAME_BYTES) path = path.substr(0, cut) + fit_name_length(path.substr(cut));
    if (path.size() <= LongestPathText) return false;
    Totals.left_in_place++;
    run_outcome().fail("a path too long");
    report_problem("Path too long, %s left in place: %s\n", file_name, display_path(path).c_str());
    return true;
}

// A gzip file holds one file: its name keeps the tune's extension before
// the ".gz", so that unpacked it is a tune again ("Name.sid.gz").
static bool single_file_gz(const char* archive_extension) {
    return archive_extension && ends_with_any_case(archive_extension, ".gz") && strlen(archive_extension) == 3;
}

static std::string target_extension(int rule, const char* file_name, const char* archive_extension) {
    if (single_file_gz(archive_extension)) {
        std::string tune = rule != -1 && !SortRules[rule].extension.empty() ? "." + SortRules[rule].extension : ".sid";
        return tune + archive_extension;
    }
    if (archive_extension) return archive_extension;
    if (rule != -1 && !SortRules[rule].extension.empty()) return "." + SortRules[rule].extension;
    return lower_case_copy(file_extension(file_name));
}

// The extension a duplicate keeps: its own, and for an archive the whole
// archive extension its name ends in, so x.tar.gz stays a ".tar.gz".
static std::string duplicate_extension(const char* file_name, const char* archive_extension) {
    const size_t n = strlen(file_name), e = archive_extension ? strlen(archive_extension) : 0;
    if (single_file_gz(archive_extension) && ends_with_any_case(file_name, archive_extension)) {
        // Its own tune extension before the ".gz" when it has one, else ".sid".
        std::string inner(file_name, n - e);
        const char* ext = file_extension(inner.c_str());
        bool tune_ext = strcmp(ext, ".") != 0 && has_extension(ExtensionList.c_str(), inner.c_str());
        return (tune_ext ? std::string(ext) : std::string(".sid")) + (file_name + n - e);
    }
    if (e == 0 || e >= n || !ends_with_any_case(file_name, archive_extension)) return file_extension(file_name);
    return file_name + n - e;
}

// Every level of a destination's folder is a real folder, made or found
// this run, before a tune is moved into it: never through a link, never
// into a file. A folder that is missing or refused was said when it could
// not be made or used; the tune stays where it is and the run fails.
static bool destination_folder_ready(const std::string& path) {
    for (size_t at = path.find(PathSeparator); at != std::string::npos; at = path.find(PathSeparator, at + 1)) {
        std::string level = path.substr(0, at);
        if (level == "." || folder_usable(level)) continue;
        Totals.left_in_place++;
        run_outcome().fail("a folder could not be used");
        return false;
    }
    return true;
}

// A copy whose target name is taken goes to the duplicates folder under its
// plain catalogue name (or its own name when moving), numbered when needed.
// 0 when the duplicates folder cannot be made: the file stays.
static int file_duplicate(int entry, const char* file_name, const std::string& target, const char* archive_extension,
                          const std::string& mark) {
    if (!create_folder(dupes_folder_name())) {
        report_message("File %s already exists (Original: %s), the copy stays where it is\n",
                       display_path(target).c_str(), file_name);
        return 0;
    }
    std::string path = std::string(dupes_folder_name()) + PathSeparator;
    if (Options.mode == Mode::Move) {
        path += file_name;
    } else {
        path += safe_made_name(catalogue_name(entry) + mark + duplicate_extension(file_name, archive_extension));
    }
    // The line says where the copy went, so it is told after the move.
    filing_run().landed_path = file_name;
    if (!refuse_long_path(path, file_name)) {
        move_file_numbered(path, file_name);
        Totals.duplicates++;
        filing_run().landed_role = CopyRole::Duplicate;
    }
    if (filing_run().landed_path != file_name)
        report_message("File %s already exists (Original: %s), the copy went to %s\n", display_path(target).c_str(),
                       file_name, display_path(plain_path(filing_run().landed_path)).c_str());
    else
        report_message("File %s already exists (Original: %s), the copy stays where it is\n",
                       display_path(target).c_str(), file_name);
    return 1;
}

// Moves the file to its destination; 0 when a folder it needs cannot be made.
static int file_tune(int entry, const char* file_name, const ArchiveName* archive, const std::string& mark) {
    FilingRun& filing = filing_run();
    const char* archive_extension = archive ? archive->extension : nullptr;
    std::string path = Options.mode == Mode::Inplace ? "." : rename_folder_name();
    path += PathSeparator;
    if (Options.mode == Mode::Move) {
        path += file_name;
    } else {
        int rule = Options.dirs && SortConfigLoaded ? match_sort_rule(entry) : -1;
        if (rule != -1) path += SortRules[rule].folder;
        // An older version's mark is part of the stem: the shortened forms
        // keep a name's end.
        std::string stem = catalogue_name(entry) + mark;
        path += safe_made_name(build_target_name(stem) + target_extension(rule, file_name, archive_extension));
    }
    if (refuse_long_path(path, file_name)) return 1;
    if (!destination_folder_ready(path)) return 0;

    FsError result = move_tune_file(file_name, path, JOURNAL_FILED);
    if (result == FsError::None) {
        Totals.filed++;
        // An older version is no copy of the current one, held or duplicate.
        filing.landed_role = mark.empty() ? CopyRole::Held : CopyRole::Other;
        if (Options.mode == Mode::Move) log_move(file_name, path);
        return 1;
    }
    if (result != FsError::AlreadyExists) {
        left_in_place(file_name);
        return 1;
    }
    if (Options.mode == Mode::Inplace && !filing_run().second_pass) {
        // Park the file beside its target under a marked name; the second
        // walk gives it the target name once the holder has moved on.
        std::string parked = std::string(".") + PathSeparator + ParkMarker + path.substr(path.find(PathSeparator) + 1);
        if (refuse_long_path(parked, file_name)) return 1;
        filing_run().second_pass_wanted = 1;
        result = move_tune_file(file_name, parked, JOURNAL_PARKED);
        if (result == FsError::None) {
            // The second walk gives it its name and notes where it went.
            filing.landed_parked = true;
            if (Options.preview) remember_parked(entry, parked, archive, mark);
            return 1;
        }
        if (result != FsError::AlreadyExists) {
            left_in_place(file_name);
            return 1;
        }
    }
    return file_duplicate(entry, file_name, path, archive_extension, mark);
}

// The hit is counted once, in the first walk, wherever the file ends up: a
// tune that could not be moved is held all the same.
static void count_hit(int entry, const char* file_name) {
    FilingRun& filing = filing_run();
    if (filing_run().second_pass) {
        // A parked tune is noted where the second walk put it.
        if (strncmp(file_name, ParkMarker, strlen(ParkMarker)) == 0) {
            note_found_copy(entry, filing.landed_path.c_str());
            filing.copies.note(entry, journal_path(filing.landed_path), filing.landed_role);
        }
        return;
    }
    // A list run moves nothing: its first copy of a tune is the held one,
    // every further copy a duplicate.
    if (Options.mode == Mode::List) {
        filing.landed_role = RunCounts[entry] > 0 ? CopyRole::Duplicate : CopyRole::Held;
        if (filing.landed_role == CopyRole::Duplicate) Totals.duplicates++;
    }
    if (!filing.landed_parked) {
        note_found_copy(entry, filing.landed_path.c_str());
        filing.copies.note(entry, journal_path(filing.landed_path), filing.landed_role);
    }
    HaveCounts[entry]++;
    RunCounts[entry]++;
}

// The tune's record is on disk before the tune is moved: a run killed
// after the move still has it remembered. A record of a move that then
// fails is harmless, the tune being held all the same.
static void record_before_moving(int entry) {
    if (filing_run().second_pass || Options.preview || HaveCounts[entry] != 0) return;
    filing_run().record.record(CatalogueCrcs[entry]);
}

std::string landed_path() { return filing_run().landed_taken ? filing_run().landed_path : std::string(); }

int rename_image(const Tune& tune, const FiledVersion* version) {
    FilingRun& filing = filing_run();
    filing.landed_taken = false;
    const int entry = version && version->entry >= 0 ? version->entry : tune.entry;
    const std::string mark = version && entry >= 0 ? version->mark : std::string();
    const char* file_name = tune.path;
    char crc_text[CRC_TEXT_LENGTH + 1];
    snprintf(crc_text, sizeof crc_text, "%08lx", static_cast<unsigned long>(tune.crc));
    filing.filed_crc = crc_text;
    // A plain tune file is read whole for its identification (parts joined
    // into one tune are not one file's content).
    filing.filed_path = file_name ? file_name : "";
    filing.filed_content = HeldContent();
    if (!tune.archive && tune.bytes && file_name && !has_extension(MULTIPART_EXTENSIONS, file_name))
        filing.filed_content = HeldContent{tune.bytes, tune.size};
    if (Options.mode == Mode::Collect) {
        if (!filing.folders_prepared) {
            filing.folders_prepared = true;
            check_collect_folder();
        }
        filing.landed_parked = false;
        if (!filing.collect_folder_ready || !filing.collected_files.count(join_path(get_current_folder(), file_name))) filing.landed_path = file_name;
        collect_file(file_name);
        return 1;
    }
    if (entry < 0) return 0;
    filing.landed_path = file_name;
    filing.landed_taken = true;
    filing.landed_role = CopyRole::Other;
    filing.landed_parked = false;

    if (!filing.folders_prepared) {
        start_names();
        filing.folders_prepared = true;
        filing.names_started = false;
        if (Options.mode != Mode::List) {
            if (Options.mode != Mode::Inplace && !create_folder(rename_folder_name())) {
                // The tune stays where it is, and is counted so.
                Totals.left_in_place++;
                run_outcome().fail("the filing folder could not be made");
                record_before_moving(entry);
                count_hit(entry, file_name);
                return 0;
            }
            if (Options.mode != Mode::Move && Options.dirs && SortConfigLoaded) make_sort_folders();
        }
    }

    record_before_moving(entry);
    // The changes log tells what happened: a list run the names it would
    // give, a filing run the files it did file (move mode says where).
    const int filed_before = filing.files_filed;
    int result = Options.mode == Mode::List ? 1 : file_tune(entry, file_name, tune.archive, mark);
    if (Options.mode != Mode::Move && (Options.mode == Mode::List || filing.files_filed != filed_before))
        log_change(file_name, (catalogue_name(entry) + mark).c_str());
    count_hit(entry, file_name);
    return result;
}

const std::string& filed_tune_place() { return filing_run().landed_path; }
bool filed_tune_parked() { return filing_run().landed_parked; }

void preview_second_pass(void (*filed)(const Tune& tune, const RunTotals& before, void* context), void* context) {
    std::vector<ParkedTune> parked;
    parked.swap(filing_run().preview_parked);
    // In the order the walk lists a folder: by name without regard to case.
    std::sort(parked.begin(), parked.end(), [](const ParkedTune& a, const ParkedTune& b) {
        std::string la = FolderNames::lower(a.name), lb = FolderNames::lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    for (const ParkedTune& p : parked) {
        Tune tune;
        tune.path = p.name.c_str();
        tune.archive = p.archive;
        tune.crc = CatalogueCrcs[p.entry];
        tune.entry = p.entry;
        const RunTotals before = Totals;
        FiledVersion version{p.entry, p.mark};
        rename_image(tune, &version);
        if (filed) filed(tune, before, context);
    }
}
