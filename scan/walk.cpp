// The folder walk: every file of the current folder (and, in the modes that
// ask for it, of its sub-folders) goes to the dispatcher.
#include "scan/walk.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/sort_config.h"
#include "archives/libarchive_reader.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_totals.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "scan/identify.h"
#include "scan/walked_path.h"

// A sub-folder holding one of these files is left out of the walk.
static const char* const NoscanFamilyMarker = "_noscan.Tidy";
static const char* const NoscanMarkerStem = "_noscan.";
// Text of the temporary names the second walk is about.

static bool walks_subfolders() {
    return Options.list_dirs || Options.scan_dirs || always_walks_subfolders(Options.mode);
}

// A name the walk hands on: an archive, or a tune by ExtensionList.
// What the walk does with a name, told once from its extension.
enum class Walked { Not, Libarchive, Zip, Rar, Gz, Tune };
struct WalkedName {
    Walked kind = Walked::Not;
    LaFormat format;
    const char* extension = nullptr;
};

static WalkedName walked_name(const char* name) {
    WalkedName w;
    if (libarchive_only_name(name, &w.format, &w.extension)) w.kind = Walked::Libarchive;
    else if (has_extension(".zip", name)) w.kind = Walked::Zip;
    else if (has_extension(".rar", name)) w.kind = Walked::Rar;
    else if (has_extension(".gz", name)) w.kind = Walked::Gz;
    else if (has_extension(ExtensionList.c_str(), name)) w.kind = Walked::Tune;
    return w;
}

static void dispatch_walked(const char* name, const WalkedName& w) {
    switch (w.kind) {
    case Walked::Libarchive: scan_libarchive_archive(name, w.format, w.extension); break;
    case Walked::Zip: scan_zip_archive(name); break;
    case Walked::Rar: scan_rar_archive(name); break;
    case Walked::Gz: scan_gz_file(name); break;
    default: read_plain_file(name); break;
    }
}

// A link is never read through nor moved, and a pipe, device or socket is
// never opened (a pipe would never answer): a name the walk would have
// looked at is passed over with a message.
static void pass_over(const char* name, FolderListing::Kind kind) {
    report_problem("%s is %s, passed over\n", name,
                   fs_error_text(kind == FolderListing::Link ? FsError::Link : FsError::NotRegular));
}

static bool same_ignoring_case(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return a[i] == 0 && i == b.size();
}

// The markers are found in any letter case: collections copied from systems
// that ignore case carry them as written there. A marker must be a file of
// its own: a link or a pipe of that name is passed over.
// The listing is read through and then rewound for the walk.
static bool listing_has_noscan_marker(FolderListing& listing) {
    std::string own_marker = std::string(NoscanMarkerStem) + ProgramName;
    bool found = false;
    while (!found && listing.next()) {
        FolderListing::Kind kind = listing.kind();
        const char* name = listing.name();
        if (kind == FolderListing::Folder) continue;
        if (!same_ignoring_case(name, NoscanFamilyMarker) && !same_ignoring_case(name, own_marker)) continue;
        if (kind == FolderListing::File)
            found = true;
        else
            report_problem("%s is %s, passed over\n", name,
                           fs_error_text(kind == FolderListing::Link ? FsError::Link : FsError::NotRegular));
    }
    listing.rewind();
    return found;
}

bool has_noscan_marker() {
    FolderListing listing;
    return list_folder_kinds(".", listing) && listing_has_noscan_marker(listing);
}

namespace {

// One folder of the walk: its listing, read in order, and the way back to
// the folder above.
struct WalkLevel {
    FolderListing listing;
    size_t shown_length = 0;  // of the shown path, for this folder
    FolderReturn back;
    // A sub-folder's heading was shown since this folder's: the next file
    // shown here comes under this folder's heading again.
    bool heading_due = false;
};

// The heading names the folder by its whole path: built here once, as
// long as the tree is deep, in one buffer kept for the walk.
void show_heading(const std::string& shown) {
    static std::string heading;
    heading.assign("Scanning ").append(display_path(shown)).append(1, PathSeparator).append("*").append(ExtensionList);
    report_message("%s", heading.c_str());
    report_message("\n");
}

// A folder the walk cannot go through: named, and counted as an error.
void walk_fault(const char* what, const std::string& shown) {
    report_problem("%s %s: the files in it are not looked at\n", what, display_path(shown).c_str());
    Totals.errors++;
}

}  // namespace

// Walks the current folder and, where the mode asks for it, its sub-folders,
// depth first in listing order, without recursion: a level costs its
// listing and a few numbers, and the folder being walked is shown by one
// path (relative to the start folder) that grows and shrinks with the walk.
void scan_folder(const char* path) {
    std::vector<std::unique_ptr<WalkLevel>> levels;
    // The messages about the files name them by this path too.
    std::string& shown = WalkedFolder;
    shown = ".";
    levels.emplace_back(new WalkLevel);
    if (!list_folder_kinds(path, levels.back()->listing)) {
        walk_fault("Cannot list", path);
        return;
    }
    levels.back()->shown_length = shown.size();

    while (!levels.empty()) {
        WalkLevel& level = *levels.back();
        if (!level.listing.next()) {
            if (level.listing.failed()) walk_fault("Cannot list", shown);
            bool top = levels.size() == 1;
            FolderReturn back = level.back;
            levels.pop_back();
            if (top) break;
            // Lost on the way back: the rest of the walk would be looked for
            // in the wrong folder.
            if (!leave_folder(back)) {
                report_problem("Lost the way back from %s (the tree was moved meanwhile): the rest of the walk is "
                               "not made\n", display_path(shown).c_str());
                Totals.errors++;
                return;
            }
            shown.resize(levels.back()->shown_length);
            continue;
        }
        const char* name = level.listing.name();
        FolderListing::Kind kind = level.listing.kind();
        if (kind == FolderListing::Folder) {
            if (level.listing.hidden() || !walks_subfolders()) continue;
            size_t outer = shown.size();
            shown += PathSeparator;
            shown += name;
            show_heading(shown);
            level.heading_due = true;
            std::unique_ptr<WalkLevel> sub(new WalkLevel);
            if (!enter_folder(name, &sub->back, &sub->listing)) {
                // Gone, or no folder any more, since it was listed.
                walk_fault(path_kind(name) == 0 ? "Folder gone during the walk:" : "Cannot enter", shown);
                shown.resize(outer);
                continue;
            }
            if (listing_has_noscan_marker(sub->listing)) {
                report_message("Skipping %s (noscan file found)\n", display_path(shown).c_str());
                sub->listing.clear();
            }
            sub->shown_length = shown.size();
            levels.push_back(std::move(sub));
            Totals.folders++;
            show_progress(Totals.folders, Totals.looked_at, Totals.identified);
            continue;
        }
        if (second_pass && !strstr(name, ParkMarker)) continue;
        const WalkedName walked = walked_name(name);
        if (walked.kind == Walked::Not) continue;
        if (level.heading_due) {
            level.heading_due = false;
            show_heading(shown);
        }
        if (!second_pass) Totals.looked_at++;
        if (kind != FolderListing::File)
            pass_over(name, kind);
        else
            dispatch_walked(name, walked);
        show_progress(Totals.folders, Totals.looked_at, Totals.identified);
    }
}

// The size of a file that cannot be opened, as the folder knows it: a size
// the gate refuses is said as such whether or not the file can be read.
static bool refused_size_unopened(const char* name) {
    uint64_t size = 0;
    if (!file_size(name, &size) || (size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE)) return false;
    identify_image(size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size), name);
    return true;
}

void read_plain_file(const char* name) {
    if (!has_extension(ExtensionList.c_str(), name)) return;
    // Kind and size are taken from the open file, never from a look at the
    // name before it: what is read is what was judged.
    OpenedFile file;
    if (!open_read_file(name, &file)) {
        if (refused_size_unopened(name)) return;
        report_problem("Cannot open %s\n", name);
        Totals.errors++;
        RunFailed = 1;  // a tune that could not be looked at: the run did not do its whole job
        return;
    }
    // A size beyond 32 bits is held as the largest 32-bit size, which the
    // size gate refuses, rather than by its low bits. A size the gate
    // refuses needs no reading: the refusal is given at once and a huge
    // file never makes the buffer huge.
    uint32_t size = file.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(file.size);
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        close_read_file(file);
        identify_image(size, name);
        return;
    }
    ensure_image_buffer(size);
    if (!ImageBuffer.heap_block) {  // no memory: this file is skipped
        close_read_file(file);
        return;
    }
    // Only the bytes actually read are identified: a file that shrank since
    // it was opened is never judged by what an earlier file left behind.
    long got = read_opened_file(file, ImageBuffer.heap_block, size);
    close_read_file(file);
    if (got < 0) {
        report_problem("Cannot open %s\n", name);
        Totals.errors++;
        RunFailed = 1;  // a tune that could not be looked at: the run did not do its whole job
        return;
    }
    identify_image(static_cast<uint32_t>(got), name);
}
