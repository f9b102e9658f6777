// The whole-file outputs and the failure checks of the appended logs.
#include "run/output_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/file_names.h"
#include "run/folders.h"
#include "run/messages.h"
#include "run/run_outcome.h"
#include "run/run_state.h"
#include "run/program_folders.h"

static void report_write_failure(const char* name, FsError error) {
    static std::vector<std::string> reported;
    run_outcome().fail("an output file could not be written");
    for (const auto& r : reported)
        if (r == name) return;
    reported.push_back(name);
    // Named as the file is: lists and logs with the ".txt" the opener adds.
    const char* ext = strstr(name, ".txt") || strstr(name, ".tsv") || strstr(name, ".db") ? "" : ".txt";
    report_problem("Could not write %s%s: %s\n", name, ext, fs_error_text(error));
}

bool output_file_ok(FILE* file, const char* name) {
    if (!ferror(file)) return true;
    report_write_failure(name, note_stream_error());
    clearerr(file);
    return false;
}

bool close_output_file(FILE* file, const char* name) {
    if (!file) return true;
    int saved = errno;
    bool failed = ferror(file) != 0;
    if (fflush(file) != 0) failed = true, saved = errno;
    fclose(file);
    if (failed) {
        errno = saved;
        report_write_failure(name, note_stream_error());
    }
    return !failed;
}

FsError keep_aside(const std::string& path, std::string* aside) {
    FsError error = FsError::AlreadyExists;
    for (int n = 1; n <= 999 && error == FsError::AlreadyExists; n++) {
        *aside = path + ".damaged-" + std::to_string(n);
        if (name_exists(*aside)) continue;
        error = move_file(path, *aside);
    }
    return error;
}

std::string folder_with_separator(const std::string& folder) {
    if (folder.empty() || folder.back() == PathSeparator) return folder;
    return folder + PathSeparator;
}

bool OutputFile::open(const std::string& folder, const std::string& name, bool may_fall_back) {
    abandon();
    fell_back = false;
    final_path = folder_with_separator(folder) + name;
    FsError error = FsError::NotRegular;
    if (folder.empty()) {
        // No folder of the user's own to keep it in (see user_state_folder).
        error = FsError::AccessDenied;
    } else if (!passed_over(final_path)) {
        file = create_run_file(final_path, &own_path);
        if (file) return true;
        error = last_fs_error();
    } else if (path_kind(final_path) == 2) {
        error = FsError::Link;
    }
    if (may_fall_back) {
        std::string fallback = fallback_folder();
        if (!fallback.empty() && path_kind(fallback + name) < 2) {
            file = create_run_file(fallback + name, &own_path);
            if (file) {
                final_path = fallback + name;
                fell_back = true;
                report_problem("Using default log: %s\n", display_path(final_path).c_str());
                return true;
            }
        }
    }
    run_outcome().fail("an output file could not be written");
    report_problem("Could not write %s: %s\n", name.c_str(), fs_error_text(error));
    return false;
}

FsError OutputFile::create(const std::string& path) {
    abandon();
    fell_back = false;
    final_path = path;
    file = create_run_file(final_path, &own_path);
    return file ? FsError::None : last_fs_error();
}

FsError OutputFile::flush() {
    if (fflush(file) == 0 && !ferror(file)) return FsError::None;
    FsError error = note_stream_error();
    return error == FsError::None ? FsError::Other : error;
}

FsError OutputFile::place() {
    if (!file) return FsError::Other;
    FILE* f = file;
    file = nullptr;
    FsError error = put_in_place(f, own_path, final_path);
    own_path.clear();
    return error;
}

bool OutputFile::commit() {
    if (!file) return false;
    FsError error = place();
    if (error == FsError::None) return true;
    run_outcome().fail("an output file could not be put in place");
    report_problem("Could not write %s: %s, the earlier file is kept\n", display_path(final_path).c_str(),
                   fs_error_text(error));
    return false;
}

void OutputFile::abandon() {
    if (file) fclose(file);
    file = nullptr;
    if (!own_path.empty()) remove_file(own_path);
    own_path.clear();
}

// "<final>.<digits>-<digits>.new", as create_run_file names its files.
static bool is_unfinished(const std::string& name, const std::string& final_name) {
    if (name.size() <= final_name.size() + 1 || name.compare(0, final_name.size(), final_name) != 0) return false;
    std::string rest = name.substr(final_name.size());
    size_t dash = rest.find('-');
    auto digits = [&](size_t from, size_t to) {
        if (to <= from) return false;
        for (size_t k = from; k < to; k++)
            if (rest[k] < '0' || rest[k] > '9') return false;
        return true;
    };
    const size_t tail = 4;  // ".new"
    return rest[0] == '.' && dash != std::string::npos && rest.size() > dash + tail &&
           rest.compare(rest.size() - tail, tail, ".new") == 0 && digits(1, dash) &&
           digits(dash + 1, rest.size() - tail);
}

bool is_unfinished_output(const std::string& name, const std::string& final_name) {
    return is_unfinished(name, final_name);
}

void remove_unfinished_outputs(const std::string& folder, const std::vector<std::string>& final_names) {
    // The folder may be the collection's, of any size: listed compactly,
    // its kinds from the listing.
    FolderListing entries;
    if (folder.empty() || !list_folder_kinds(folder, entries)) return;
    while (entries.next()) {
        if (entries.kind() != FolderListing::File) continue;
        for (const std::string& name : final_names)
            if (is_unfinished(entries.name(), name)) remove_file(folder_with_separator(folder) + entries.name());
    }
}
