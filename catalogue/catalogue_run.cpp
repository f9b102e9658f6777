// Choosing the catalogue at the start of a run; the catalogue-building run.
#include "catalogue/catalogue_run.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_builder.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/release_catalogue.h"
#include "platform/platform.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/output_files.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_outcome.h"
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
    if (output_is_data(Options.mode))
        write_text(stderr, text);
    else
        report_message("%s", text.c_str());
}

}  // namespace

std::string catalogue_file_path() {
    std::string folder = state_folder();
    return folder.empty() ? folder : folder + CatalogueFileName;
}

namespace {

// A warning about the catalogue file: on standard error, and the run's
// exit status says that it did not run with the catalogue meant for it.
void warn(const std::string& text) {
    report_problem("%s", text.c_str());
    run_outcome().fail("not the catalogue meant for the run");
}

// The catalogue file beside a portable copy that keeps its state elsewhere
// (its folder cannot be written), or empty.
std::string catalogue_beside_program(const std::string& path) {
    if (!portable_copy()) return std::string();
    std::string beside = folder_with_separator(program_folder) + CatalogueFileName;
    return beside == path ? std::string() : beside;
}

// No catalogue file where one is looked for: what a build that was stopped
// left beside it (its own finished or unfinished file), or a damaged one
// kept aside, is said with what to do; the built-in catalogue is used.
void tell_missing_catalogue(const std::string& path) {
    size_t cut = path.find_last_of(PathSeparator);
    std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    std::vector<FolderEntry> entries;
    if (!list_folder(folder, entries)) return;
    const std::string shown = native_path(path);
    const std::string damaged = std::string(CatalogueFileName) + ".damaged-";
    for (const FolderEntry& e : entries) {
        if (e.is_folder || e.is_link || e.is_special) continue;
        std::string other = folder_with_separator(folder) + e.name, other_shown = native_path(other);
        if (is_unfinished_output(e.name, CatalogueFileName)) {
            CatalogueFile found;
            CatalogueFileError error;
            if (load_catalogue_file(other, found, &error))
                warn(shown + " is missing: " + other_shown + ", a whole catalogue of " +
                     std::to_string(found.entries.size()) +
                     " entries, was left by a makecat run that was stopped. Rename it to " + shown +
                     " to use it, or run makecat again. The built-in catalogue is used\n");
            else
                warn(shown + " is missing: " + other_shown +
                     " was left unfinished by a makecat run that was stopped. Run makecat again (it removes that "
                     "file). The built-in catalogue is used\n");
        } else if (e.name.compare(0, damaged.size(), damaged) == 0) {
            warn(shown + " is missing: the damaged one is kept as " + other_shown +
                 ". Run makecat again to build it. The built-in catalogue is used\n");
        }
    }
}

}  // namespace

namespace {

// releaseNN: the catalogue of that release, in place of any file. False
// when it could not be made (said; the built-in catalogue is used).
bool use_chosen_release() {
    int release = Options.release;
    if (release == BUILTIN_CATALOGUE_RELEASE) return true;
    if (make_release_catalogue(release, &LoadedCatalogue)) {
        use_release_catalogue(&LoadedCatalogue, release);
        return true;
    }
    LoadedCatalogue = CatalogueFile();
    warn("The catalogue of HVSC release " + std::to_string(release) + " could not be made (no memory)\n"
         "Using the built-in catalogue\n");
    return false;
}

}  // namespace

void choose_catalogue() {
    use_catalogue(nullptr);
    LoadedCatalogue = CatalogueFile();
    std::string path = catalogue_file_path();
    if (Options.mode == Mode::Makecat) return;
    if (Options.release) {
        if (use_chosen_release() && !path.empty() && path_kind(path) != 0)
            tell("Using the catalogue of HVSC release " + std::to_string(Options.release) + ", not " +
                 native_path(path) + "\n");
        return;
    }
    if (path.empty()) return;
    std::string beside = catalogue_beside_program(path);
    if (path_kind(path) == 0 && !beside.empty() && path_kind(beside) != 0) {
        // A portable copy whose folder became read-only: its catalogue is
        // still the one beside it.
        path.swap(beside);
        beside.clear();
    }
    // One that other users can change is passed over (said by
    // safe_to_read), and the run's exit status says so.
    if (!safe_to_read(path)) {
        run_outcome().fail("the catalogue file is not safe to read");
        return;
    }
    std::string shown = native_path(path);
    int kind = path_kind(path);
    if (kind == 0) {
        tell_missing_catalogue(path);
        return;
    }
    if (Options.builtin_catalogue) {
        tell("Using the built-in catalogue, not " + shown + "\n");
        return;
    }
    if (!beside.empty() && path_kind(beside) != 0)
        warn("Catalogue file " + native_path(beside) + " not used: " + shown + " is used in its place\n");
    if (kind != 1) {
        warn("Catalogue file " + shown + " not used: " + fs_error_text(kind == 2 ? FsError::Link : FsError::NotRegular) +
             "\nUsing the built-in catalogue\n");
        return;
    }
    CatalogueFileError error;
    if (load_catalogue_file(path, LoadedCatalogue, &error)) {
        use_catalogue(&LoadedCatalogue, shown);
        return;
    }
    LoadedCatalogue = CatalogueFile();
    std::string where = error.line > 0 ? "line " + std::to_string(error.line) + ": " : std::string();
    // A file that does not read whole is kept aside, as any damaged record,
    // by a run that holds the lock of its folder; one that cannot be read
    // at all (no permission) stays where it is.
    std::string aside;
    bool damaged = error.line > 0 && error.what.compare(0, 8, "version ") != 0 && error.what.compare(0, 9, "no memory") != 0;
    if (keeps_damaged_records_aside(Options.mode, Options.preview) && damaged && keep_aside(path, &aside) == FsError::None)
        warn("Catalogue file " + shown + " not used: " + where + error.what + "\nIt is damaged: kept as " +
             native_path(aside) + "; run makecat to build it again\nUsing the built-in catalogue\n");
    else
        warn("Catalogue file " + shown + " not used: " + where + error.what + "\nUsing the built-in catalogue\n");
}

void remove_unfinished_catalogue() {
    // Beside a missing catalogue a stopped build's file is kept (and said,
    // see tell_missing_catalogue) for any run but a build.
    std::string path = catalogue_file_path();
    if (Options.mode != Mode::Makecat && !path.empty() && path_kind(path) == 0) return;
    remove_unfinished_outputs(state_folder(false), {CatalogueFileName});
}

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

// Copies the catalogue file at path to a backup name of its own (never
// over another file), on disk before it returns, while the file itself
// stays in place. The name taken, or empty with *error.
std::string copy_to_backup(const std::string& path, FsError* error) {
    for (int attempt = 1; attempt <= 100; attempt++) {
        std::string backup = backup_path(path, attempt);
        if (name_exists(backup)) continue;
        FILE* in = open_file(path, "rb");
        if (!in) {
            *error = last_fs_error();
            return std::string();
        }
        std::string own;
        FILE* out = create_run_file(backup, &own);
        if (!out) {
            *error = last_fs_error();
            fclose(in);
            return std::string();
        }
        char buf[1 << 16];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
        bool read_failed = ferror(in) != 0;
        fclose(in);
        if (read_failed) {
            *error = note_stream_error();
            fclose(out);
            remove_file(own);
            return std::string();
        }
        *error = put_in_place(out, own, backup);
        return *error == FsError::None ? backup : std::string();
    }
    *error = FsError::AlreadyExists;
    return std::string();
}

}  // namespace

int run_catalogue_build(TreeCatalogueBuilder build) {
    std::string path = catalogue_file_path();
    if (path.empty()) {
        report_problem("No folder for %s: nothing was built\n", CatalogueFileName);
        return 1;
    }
    std::string shown = native_path(path), tree = native_path(start_folder);
    report_message("Building %s from %s\n", shown.c_str(), tree.c_str());
    // Every tune of the tree: whatever a run can find, the catalogue holds.
    CatalogueBuild built = build(".", {}, report_line);
    if (!built.ok) {
        report_problem("%s was not written\n", shown.c_str());
        return 1;
    }
    if (built.entries.empty()) {
        report_problem("No tunes found: %s was not written\n", shown.c_str());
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

    // Written under a name of the run's own and put in place once complete
    // by one rename over the file it replaces, which is copied to its
    // backup first: at every moment a catalogue file is in place, the old
    // one or the new one, whole.
    OutputFile out;
    std::string backup;
    FsError error = out.create(path);
    if (error == FsError::None) {
        std::string header = catalogue_file_header(built.entries.size(), built.release, local_date_time(), tree);
        fputs(header.c_str(), out.file);
        for (const BuiltEntry& e : built.entries) fputs(catalogue_line(e).c_str(), out.file);
        error = out.flush();
        if (error == FsError::None && replacing) backup = copy_to_backup(path, &error);
        if (error == FsError::None) {
            error = out.place();
            // The old file is still in place: its copy is not needed.
            if (error != FsError::None && !backup.empty() && remove_file(backup)) backup.clear();
        } else {
            out.abandon();
        }
    }
    if (error != FsError::None) {
        report_problem("Could not write %s: %s\n", shown.c_str(), fs_error_text(error));
        if (!backup.empty())
            report_problem("%s is still the catalogue in use; its copy %s is not needed\n", shown.c_str(),
                           native_path(backup).c_str());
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
