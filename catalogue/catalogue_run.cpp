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
#include "run/run_options.h"
#include "run/run_state.h"

namespace {

// The catalogue file of this run, once loaded.
CatalogueFile LoadedCatalogue;

void report_line(const std::string& line) { report_message("%s", line.c_str()); }

// Messages about the catalogue file: on standard error in the export mode,
// whose list is the standard output.
void tell(const std::string& text) {
    if (Options.mode_export)
        fputs(text.c_str(), stderr);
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
    if (Options.mode_build || path.empty() || !file_size(path, &size)) return;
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

int run_catalogue_build(TreeCatalogueBuilder build) {
    std::string path = catalogue_file_path();
    if (path.empty()) {
        report_problem("No folder for %s: nothing was built\n", CatalogueFileName);
        RunFailed = 1;
        return 1;
    }
    std::string shown = native_path(path), tree = native_path(start_folder);
    report_message("Building %s from %s\n", shown.c_str(), tree.c_str());
    CatalogueBuild built = build(".", {DefaultCatalogueExclude}, report_line);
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

    // Written under a name of the run's own and put in place once complete,
    // so a failed build leaves the file there before untouched.
    std::string own;
    FILE* out = create_run_file(path, &own);
    FsError error = FsError::Other;
    if (out) {
        std::string header = catalogue_file_header(built.entries.size(), local_date_time(), tree);
        fputs(header.c_str(), out);
        for (const BuiltEntry& e : built.entries) fputs(catalogue_line(e).c_str(), out);
        error = put_in_place(out, own, path);
    } else {
        error = last_fs_error();
    }
    if (error != FsError::None) {
        report_problem("Could not write %s: %s\n", shown.c_str(), fs_error_text(error));
        RunFailed = 1;
        return 1;
    }
    report_message("%s", built.summary.c_str());
    report_message("Wrote %s: %zu entries\n", shown.c_str(), built.entries.size());
    return 0;
}
