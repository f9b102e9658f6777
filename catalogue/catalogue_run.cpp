// Choosing the catalogue at the start of a run; the catalogue-building run.
#include "catalogue/catalogue_run.h"

#include <cstdio>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_builder.h"
#include "catalogue/catalogue_file.h"
#include "platform/platform.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/program_folders.h"
#include "run/record_trust.h"

namespace {

// The catalogue file of this run, once loaded.
CatalogueFile LoadedCatalogue;

void report_line(const std::string& line) { report_message("%s", line.c_str()); }

// Messages about the catalogue file: on standard error in the export mode,
// whose list is the standard output.
void tell(const std::string& text) {
    if (Options.mode_export)
        write_text(stderr, text);
    else
        report_message("%s", text.c_str());
}

}  // namespace

std::string catalogue_file_path() {
    std::string folder = state_folder();
    return folder.empty() ? folder : folder + CatalogueFileName;
}

void choose_catalogue() {
    use_catalogue(nullptr);
    LoadedCatalogue = CatalogueFile();
    std::string path = catalogue_file_path();
    uint64_t size = 0;
    if (Options.mode_build || path.empty() || !file_size(path, &size) || !safe_to_read(path)) return;
    std::string shown = native_path(path);
    if (Options.builtin_catalogue) {
        tell("Using the built-in catalogue, not " + shown + "\n");
        return;
    }
    CatalogueFileError error;
    if (load_catalogue_file(path, LoadedCatalogue, &error)) {
        use_catalogue(&LoadedCatalogue, shown);
        return;
    }
    std::string where = error.line > 0 ? "line " + std::to_string(error.line) + ": " : std::string();
    tell("Catalogue file " + shown + " not used: " + where + error.what + "\nUsing the built-in catalogue\n");
}

void remove_unfinished_catalogue() { remove_unfinished_outputs(state_folder(false), {CatalogueFileName}); }

namespace {

// Below this share of the entries of the catalogue it replaces, a new
// catalogue is taken for a build over the wrong folder and said so loudly.
constexpr size_t ShrinkShare = 2;

// A name of its own beside path for the catalogue a build replaces:
// "TidyPSID.cat.<date>_<time>.bak", "-2", "-3", ... before ".bak" when that
// is taken.
std::string backup_path(const std::string& path, int attempt) {
    std::string stamp;
    for (char c : local_date_time()) {
        if (c == ' ') c = '_';
        if (c != ':') stamp += c;
    }
    return path + "." + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".bak";
}

// Moves the catalogue file at path aside under a backup name (never over
// another file). The name taken, or empty with *error.
std::string keep_aside(const std::string& path, FsError* error) {
    for (int attempt = 1; attempt <= 100; attempt++) {
        std::string backup = backup_path(path, attempt);
        *error = move_file(path, backup);
        if (*error == FsError::None) return backup;
        if (*error != FsError::AlreadyExists) break;
    }
    return std::string();
}

}  // namespace

int run_catalogue_build(TreeCatalogueBuilder build) {
    std::string path = catalogue_file_path();
    if (path.empty()) {
        report_problem("No folder for %s: nothing was built\n", CatalogueFileName);
        RunFailed = 1;
        return 1;
    }
    std::string shown = native_path(path), tree = native_path(start_folder);
    report_message("Building %s from %s\n", shown.c_str(), tree.c_str());
    // Every tune of the tree: whatever a run can find, the catalogue holds.
    CatalogueBuild built = build(".", {}, report_line);
    if (!built.ok) {
        report_problem("%s was not written\n", shown.c_str());
        RunFailed = 1;
        return 1;
    }
    if (built.entries.empty()) {
        report_problem("No tunes found: %s was not written\n", shown.c_str());
        RunFailed = 1;
        return 1;
    }

    // The catalogue replaced, if any: its size, for the warning below. A
    // link or a folder in its place is refused when the new one is put there.
    bool replacing = path_kind(path) == 1;
    size_t replaced_entries = 0;
    if (replacing) {
        CatalogueFile replaced;
        CatalogueFileError ignored;
        if (load_catalogue_file(path, replaced, &ignored)) replaced_entries = replaced.entries.size();
    }

    // Written under a name of the run's own and put in place once complete,
    // so a failed build leaves the file there before untouched. The file
    // replaced is moved aside first, and back when the new one could not
    // be put in place.
    std::string own, backup;
    FILE* out = create_run_file(path, &own);
    FsError error = FsError::Other;
    if (out) {
        std::string header = catalogue_file_header(built.entries.size(), built.release, local_date_time(), tree);
        fputs(header.c_str(), out);
        for (const BuiltEntry& e : built.entries) fputs(catalogue_line(e).c_str(), out);
        if (fflush(out) != 0 || ferror(out)) {
            error = note_stream_error();
            if (error == FsError::None) error = FsError::Other;
        } else if (replacing) {
            backup = keep_aside(path, &error);
        } else {
            error = FsError::None;
        }
        if (error == FsError::None) {
            error = put_in_place(out, own, path);
            if (error != FsError::None && !backup.empty() && move_file(backup, path) == FsError::None) backup.clear();
        } else {
            fclose(out);
            remove_file(own);
        }
    } else {
        error = last_fs_error();
    }
    if (error != FsError::None) {
        report_problem("Could not write %s: %s\n", shown.c_str(), fs_error_text(error));
        if (!backup.empty())
            report_problem("The catalogue it replaced is %s: to use it again, rename it to %s\n",
                           native_path(backup).c_str(), shown.c_str());
        RunFailed = 1;
        return 1;
    }
    report_message("%s", built.summary.c_str());
    std::string release = built.release.empty() ? std::string() : ", HVSC release " + built.release;
    report_message("Wrote %s: %zu entries%s\n", shown.c_str(), built.entries.size(), release.c_str());
    if (backup.empty()) return 0;
    std::string kept = native_path(backup);
    if (replaced_entries > 0)
        report_message("The catalogue it replaces (%zu entries) is kept as %s\n", replaced_entries, kept.c_str());
    else
        report_message("The file it replaces (not a sound catalogue) is kept as %s\n", kept.c_str());
    report_message("To go back to it, rename it to %s (in place of the new one)\n", shown.c_str());
    if (built.entries.size() * ShrinkShare < replaced_entries)
        report_problem("\nWARNING: the new catalogue holds %zu entries, the one it replaces held %zu:\n"
                       "WARNING: every later run knows only these %zu. If %s is not the\n"
                       "WARNING: whole tree of your collection, go back to the old one (above).\n\n",
                       built.entries.size(), replaced_entries, built.entries.size(), tree.c_str());
    return 0;
}
