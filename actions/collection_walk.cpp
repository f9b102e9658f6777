// The walk of a collection: the walk finds, this decides. A folder with a
// noscan marker is left out; the second walk looks only at parked names; a
// name is an archive by the archive-kinds table, else a tune file by
// ExtensionList, else passed by; the folder headings, the counts and the
// progress line are kept here.
#include "actions/collection_walk.h"

#include <cctype>
#include <cstring>
#include <string>

#include "actions/run_report.h"
#include "archives/archive_kinds.h"
#include "config/sort_config.h"
#include "naming/filing_run.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_mode.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/run_totals.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "scan/files_ahead.h"
#include "scan/identify.h"
#include "scan/plain_file.h"
#include "scan/walk.h"
#include "scan/walked_path.h"

namespace {

// A sub-folder holding one of these files is left out of the walk.
const char* const NoscanFamilyMarker = "_noscan.Tidy";
const char* const NoscanMarkerStem = "_noscan.";
bool walks_subfolders() {
    return Options.list_dirs || Options.scan_dirs || always_walks_subfolders(Options.mode);
}

bool same_ignoring_case(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return a[i] == 0 && i == b.size();
}

// A link is never read through nor moved, and a pipe, device or socket is
// never opened (a pipe would never answer): a name the walk would have
// looked at is passed over with a message.
void pass_over(const char* name, FolderListing::Kind kind, RunReport* report = nullptr) {
    const char* why = fs_error_text(kind == FolderListing::Link ? FsError::Link : FsError::NotRegular);
    report_problem("%s is %s, passed over\n", name, why);
    if (report) report->passed_over(name, why);
}

}  // namespace

// The markers are found in any letter case: collections copied from systems
// that ignore case carry them as written there. A marker must be a file of
// its own: a link or a pipe of that name is passed over.
// The listing is read through and then rewound for the walk.
bool listing_has_noscan_marker(FolderListing& listing) {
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
            pass_over(name, kind);
    }
    listing.rewind();
    return found;
}

namespace {

class CollectionWalk : public WalkHandler {
public:
    CollectionWalk(TuneBuffer& buffer, TuneHandler& action, RunReport* report)
        : buffer_(buffer), action_(action), report_(filing_run().second_pass ? nullptr : report), second_report_(report) {}

    void entering(const std::string& shown) override {
        ahead_.clear();  // none is held here: every file told was found
        show_heading(shown);
    }

    bool entered(FolderListing& listing) override {
        const bool skipped = listing_has_noscan_marker(listing);
        if (skipped) report_message("Skipping %s (noscan file found)\n", display_path(WalkedFolder).c_str());
        Totals.folders++;
        show_progress(Totals.folders, Totals.looked_at, Totals.identified);
        return !skipped;
    }

    // A tune file is opened ahead, so that the disk reads it while the
    // files before it are handled; archives are opened at their turn.
    void coming(const char* name, FolderListing::Kind kind) override {
        if (kind != FolderListing::File || (filing_run().second_pass && !strstr(name, ParkMarker))) return;
        if (archive_name_of(name) || !has_extension(ExtensionList.c_str(), name)) return;
        ahead_.open(name);
    }

    void found(const char* name, FolderListing::Kind kind) override {
        if (filing_run().second_pass && !strstr(name, ParkMarker)) return;
        const ArchiveName* archive = archive_name_of(name);
        if (!archive && !has_extension(ExtensionList.c_str(), name)) return;
        // A file shown after a sub-folder's heading comes under its own
        // folder's heading again.
        if (heading_ != WalkedFolder) show_heading(WalkedFolder);
        if (!filing_run().second_pass) Totals.looked_at++;
        if (report_) report_->file_begins(name);
        if (kind != FolderListing::File)
            pass_over(name, kind, report_);
        else if (archive)
            scan_archive(name, *archive, buffer_, action_);
        else
            read_plain_file(name, buffer_, action_, &ahead_);
        if (report_) report_->file_ends();
        show_progress(Totals.folders, Totals.looked_at, Totals.identified);
    }

    void fault(WalkFault fault, const std::string& shown) override {
        const std::string where = display_path(shown);
        if (fault == WalkFault::LostWayBack)
            report_problem("Lost the way back from %s (the tree was moved meanwhile): the rest of the walk is "
                           "not made\n", where.c_str());
        else
            report_problem("%s %s: the files in it are not looked at\n", fault_text(fault), where.c_str());
        Totals.errors++;
        if (second_report_) second_report_->folder_fault(shown, fault_text(fault));
    }

private:
    static const char* fault_text(WalkFault fault) {
        switch (fault) {
        case WalkFault::CannotEnter: return "Cannot enter";
        case WalkFault::FolderGone: return "Folder gone during the walk:";
        default: return "Cannot list";
        }
    }

    // The heading names the folder by its whole path: built here, as long
    // as the tree is deep, in one buffer kept for the walk.
    void show_heading(const std::string& shown) {
        heading_ = shown;
        text_.assign("Scanning ").append(display_path(shown)).append(1, PathSeparator).append("*").append(ExtensionList);
        report_message("%s", text_.c_str());
        report_message("\n");
    }

    TuneBuffer& buffer_;
    TuneHandler& action_;
    RunReport* report_;         // the first walk's: every file looked at
    RunReport* second_report_;  // both walks': the folders not read (each an error)
    FilesAhead ahead_{MAX_IMAGE_SIZE};
    std::string heading_ = ".";  // the folder whose heading was shown last
    std::string text_;
};

}  // namespace

void walk_collection(TuneBuffer& buffer, TuneHandler& action, RunReport* report) {
    CollectionWalk walk(buffer, action, report);
    walk_folder(".", walks_subfolders(), walk);
}

bool has_noscan_marker() {
    FolderListing listing;
    return list_folder_kinds(".", listing) && listing_has_noscan_marker(listing);
}
