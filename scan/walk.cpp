// The folder walk: every file of the current folder (and, in the modes that
// ask for it, of its sub-folders) goes to the dispatcher.
#include "scan/walk.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/sort_config.h"
#include "archives/libarchive_reader.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "scan/archive_members.h"
#include "scan/identify.h"

// A sub-folder holding one of these files is left out of the walk.
static const char* const NoscanFamilyMarker = "_noscan.Tidy";
static const char* const NoscanMarkerStem = "_noscan.";
// Text of the temporary names the second walk is about.
static const char* const SecondPassMarker = "{Tidy}";

static bool walks_subfolders() { return Options.list_dirs || Options.scan_dirs || Options.collect; }

// The folder being walked, relative to the start folder ("." there), as it
// is shown in the messages.
static std::string WalkedFolder = ".";

// Walks one sub-folder of the current folder, which is `path`. False when
// the walk could not come back from it.
static bool scan_subfolder(const std::string& path, const std::string& name) {
    std::string back = get_current_folder();
    // Without a current folder to return to (a path too long for the system
    // to tell), the way back is the parent of the folder entered.
    if (back.empty()) back = "..";
    std::string sub = path + "\\" + name;
    std::string shown = WalkedFolder + "\\" + name;
    report_message("Scanning %s*%s", display_path(shown + "\\").c_str(), ExtensionList.c_str());
    report_message("\n");
    if (!set_current_folder(sub)) return set_current_folder(back);
    if (has_noscan_marker()) {
        report_message("Skipping %s (noscan file found)\n", display_path(shown).c_str());
    } else {
        std::string outer = WalkedFolder;
        WalkedFolder = shown;
        scan_folder(".");
        WalkedFolder = outer;
    }
    return set_current_folder(back);
}

// A link is never read through nor moved, and a pipe, device or socket is
// never opened (a pipe would never answer): a name the walk would have
// looked at is passed over with a message, any other silently.
static void pass_over(const FolderEntry& entry) {
    const char* name = entry.name.c_str();
    if (!has_extension(".zip", name) && !has_extension(".rar", name) && !has_extension(".gz", name) &&
        !has_extension(ExtensionList.c_str(), name))
        return;
    report_message("%s is %s, passed over\n", name,
                   fs_error_text(entry.is_link ? FsError::Link : FsError::NotRegular));
}

void scan_folder(const char* path) {
    std::vector<FolderEntry> entries;
    if (!list_folder(path, entries)) return;
    for (const FolderEntry& entry : entries) {
        const char* name = entry.name.c_str();
        if (entry.is_folder) {
            if (entry.hidden || !walks_subfolders()) continue;
            // Lost on the way back: the rest of this listing would be looked
            // for in the wrong folder.
            if (!scan_subfolder(path, entry.name)) return;
        } else {
            if (second_pass && !strstr(name, SecondPassMarker)) continue;
            if (entry.is_link || entry.is_special) {
                pass_over(entry);
                continue;
            }
            // A size beyond 32 bits is held as the largest 32-bit size, which
            // the size gate refuses, rather than by its low bits.
            uint32_t size = entry.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(entry.size);
            dispatch_file(name, size);
        }
    }
}

static bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The markers are found in any letter case: collections copied from systems
// that ignore case carry them as written there. A marker must be a file of
// its own: a link or a pipe of that name is passed over.
bool has_noscan_marker() {
    std::string own_marker = std::string(NoscanMarkerStem) + ProgramName;
    std::vector<FolderEntry> entries;
    if (!list_folder(".", entries)) return false;
    for (const FolderEntry& entry : entries) {
        if (entry.is_folder) continue;
        if (!same_ignoring_case(entry.name, NoscanFamilyMarker) && !same_ignoring_case(entry.name, own_marker))
            continue;
        if (!entry.is_link && !entry.is_special) return true;
        report_message("%s is %s, passed over\n", entry.name.c_str(),
                       fs_error_text(entry.is_link ? FsError::Link : FsError::NotRegular));
    }
    return false;
}

void dispatch_file(const char* name, uint32_t size) {
    LaFormat format;
    const char* extension = nullptr;
    if (libarchive_only_name(name, &format, &extension))
        scan_libarchive_archive(name, format, extension);
    else if (has_extension(".zip", name))
        scan_zip_archive(name);
    else if (has_extension(".rar", name))
        scan_rar_archive(name);
    else if (has_extension(".gz", name))
        scan_gz_file(name);
    else
        read_plain_file(name, size);
}

void read_plain_file(const char* name, uint32_t size) {
    if (!has_extension(ExtensionList.c_str(), name)) return;
    // A size the gate refuses needs no reading: the refusal is given at once
    // and a huge file never makes the buffer huge.
    if (size < MIN_IMAGE_SIZE || size > MAX_IMAGE_SIZE) {
        identify_image(size, name);
        return;
    }
    ensure_image_buffer(size);
    if (!ImageBuffer.heap_block) return;  // no memory: this file is skipped
    // Only the bytes actually read are identified: a file that shrank since
    // it was listed is never judged by what an earlier file left behind.
    long got = read_file_start(name, ImageBuffer.heap_block, size);
    if (got < 0) {
        report_message("Cannot open %s\n", name);
        return;
    }
    identify_image(static_cast<uint32_t>(got), name);
}
