// The catalogue builder's walk: folders listed whole, from every regular
// file no more than identification reads, the tunes among them with their
// CRC and header texts.
#include "scan/tree_tunes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "archives/member_name.h"
#include "catalogue/canonical_name.h"
#include "run/text_case.h"
#include "platform/platform.h"
#include "scan/identify.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"

namespace {

// The release notes of an HVSC tree, newer name first, and how much of
// their start is looked at for the release line.
const char* const ReleaseNotes[] = {"DOCUMENTS/HVSC.txt", "DOCUMENTS/hv_sids.txt"};
constexpr size_t ReleaseNotesRead = 8192;
constexpr size_t MostReleaseDigits = 5;

// The number of a line "Release N" (blanks around, any letter case, an
// optional "#" before the number), or empty.
std::string release_of_line(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return std::string();
    const std::string word = "release";
    if (lower_case_copy(line.substr(at, word.size())) != word) return std::string();
    at += word.size();
    size_t number = line.find_first_not_of(" \t", at);
    if (number == at || number == std::string::npos) return std::string();
    if (line[number] == '#') number++;
    while (number < line.size() - 1 && line[number] == '0') number++;
    std::string digits = line.substr(number);
    if (digits.empty() || digits.size() > MostReleaseDigits || digits == "0" ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return digits;
}

// Bytes read from the start of every file: one more than the largest tune,
// so that a larger file is known as such however large it is.
constexpr size_t ReadLimit = MAX_IMAGE_SIZE + 1;

// A file passed over once read, for the note said about it.
struct PassedOver {
    enum Why : unsigned char { CannotRead, NoMagic, OffsetRefused, SizeRefused };
    std::string path;
    Why why;
    unsigned char offset_byte;
};

// One folder of the walk: its listing, read in order, the way back, and
// the length of its path relative to the root in the walk's one path of
// the current folder (so that a deep tree costs memory in its depth, not
// in its depth squared). A folder that can be listed but not entered is
// walked from outside: nothing in it opens.
struct TreeLevel {
    FolderListing listing;
    size_t relative_length = 0;
    FolderReturn back;
    bool entered = true;
};

// The tree walked folder by folder, each file read from the folder it lies
// in as the walk reaches it (no path of the whole tree is looked up per
// file); the notes about files read are said afterwards in path order, the
// order the tunes are taken in.
struct Walk {
    const std::string& root;
    const std::vector<std::string>& excludes;
    void (*note)(const std::string&);
    TreeCounts& counts;
    TreeTuneList& tunes;
    std::vector<PassedOver> passed;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(ReadLimit);
    std::string rel{};  // the entry's relative path, its room kept from file to file

    // The folder as the messages show it: the root and the relative path.
    std::string shown(const std::string& relative) const {
        std::string path = relative;
        if (!path.empty()) path.pop_back();
        for (char& c : path)
            if (c == '/') c = PathSeparator;
        return path.empty() ? root : join_path(root, path);
    }

    bool cannot_list(const std::string& relative) {
        note_line(note, "cannot list %s\n", native_path(shown(relative)).c_str());
        return false;
    }

    // Reads the file name of the current folder; rel is its relative path,
    // folder that of the folder.
    void read(const char* name, const std::string& folder, const std::string& rel, bool can_open) {
        OpenedFile file;
        long got = -1;
        if (can_open && open_read_file(name, &file)) {
            got = read_opened_file(file, buffer.data(), std::min<uint64_t>(file.size, ReadLimit));
            close_read_file(file);
        }
        const unsigned char* image = buffer.data();
        if (got < 0) {
            passed.push_back(PassedOver{rel, PassedOver::CannotRead, 0});
            counts.not_tunes++;
            return;
        }
        uint32_t size = static_cast<uint32_t>(got);
        if (size < TUNE_MAGIC_SIZE ||
            (memcmp(image, PSID_MAGIC, TUNE_MAGIC_SIZE) != 0 && memcmp(image, RSID_MAGIC, TUNE_MAGIC_SIZE) != 0)) {
            passed.push_back(PassedOver{rel, PassedOver::NoMagic, 0});
            counts.not_tunes++;
            return;
        }
        counts.magic++;
        for (const std::string& prefix : excludes) {
            if (rel.compare(0, prefix.size(), prefix) == 0) {
                counts.excluded++;
                return;
            }
        }
        // Passed over exactly when identification would refuse the file.
        bool in_gate = size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE;
        if (in_gate && !has_tune_magic(image, size)) {
            passed.push_back(PassedOver{rel, PassedOver::OffsetRefused, image[TUNE_OFFSET_BYTE_AT]});
            counts.skipped++;
            return;
        }
        if (!in_gate || !tune_size_accepted(image, size)) {
            passed.push_back(PassedOver{rel, PassedOver::SizeRefused, 0});
            counts.skipped++;
            return;
        }
        static_assert(TreeTuneTextSize == TUNE_TEXT_FIELD_SIZE, "a header text fits its record");
        tunes.add(tune_crc(image, size), folder, name, image + TUNE_TITLE_AT, image + TUNE_AUTHOR_AT,
                  image + TUNE_RELEASED_AT);
    }

    // Walks the current folder, listed in top, depth first in listing
    // order, without recursion. False when a folder could not be listed
    // (the others are walked all the same) or the walk lost its way back.
    bool walk(std::unique_ptr<TreeLevel> top) {
        bool ok = true;
        std::vector<std::unique_ptr<TreeLevel>> levels;
        // The path of the folder on top, relative to the root ("" or
        // ending in "/"); each level below holds the length of its own.
        std::string relative;
        levels.push_back(std::move(top));
        while (!levels.empty()) {
            TreeLevel& level = *levels.back();
            if (!level.listing.next()) {
                if (level.listing.failed()) ok = cannot_list(relative);
                bool back = levels.size() > 1 && level.entered;
                FolderReturn way = level.back;
                levels.pop_back();
                if (!levels.empty()) relative.resize(levels.back()->relative_length);
                if (back && !leave_folder(way)) return cannot_list(relative);
                continue;
            }
            if (level.listing.hidden()) continue;
            const char* name = level.listing.name();
            rel.assign(relative).append(name);
            FolderListing::Kind kind = level.listing.kind();
            if (kind == FolderListing::Link) {
                note_line(note, "left out (symbolic link): %s\n", shown_member_name(rel).c_str());
                counts.not_tunes++;
            } else if (kind == FolderListing::Special) {
                note_line(note, "left out (not a regular file): %s\n", shown_member_name(rel).c_str());
                counts.not_tunes++;
            } else if (kind == FolderListing::File) {
                read(name, relative, rel, level.entered);
            } else {
                std::unique_ptr<TreeLevel> sub(new TreeLevel);
                const std::string sub_relative = rel + "/";
                if (!level.entered) {
                    ok = cannot_list(sub_relative);
                    continue;
                }
                if (!enter_folder(name, &sub->back)) {
                    // Listed, perhaps, though not entered: its files
                    // cannot be read, its folders not listed.
                    sub->entered = false;
                    if (!list_folder_kinds(name, sub->listing)) {
                        ok = cannot_list(sub_relative);
                        continue;
                    }
                } else if (!list_folder_kinds(".", sub->listing)) {
                    ok = cannot_list(sub_relative);
                    sub->listing.clear();
                }
                relative = sub_relative;
                sub->relative_length = relative.size();
                levels.push_back(std::move(sub));
            }
        }
        return ok;
    }
};

void say_passed_over(void (*note)(const std::string&), const PassedOver& p) {
    // Paths in the system's form: "\" between folders on Windows.
    const std::string shown_path = shown_member_name(p.path);
    const char* path = shown_path.c_str();
    switch (p.why) {
    case PassedOver::CannotRead: note_line(note, "skipped (cannot read): %s\n", path); break;
    case PassedOver::NoMagic: note_line(note, "left out (no PSID/RSID magic): %s\n", path); break;
    case PassedOver::OffsetRefused:
        note_line(note, "skipped (data offset byte 0x%02x is refused by identification): %s\n", p.offset_byte, path);
        break;
    case PassedOver::SizeRefused: note_line(note, "Unrecognized image size in %s\n", path); break;
    }
}

}  // namespace

bool collect_tree_tunes(const std::string& root_given, const std::vector<std::string>& excludes,
                        TreeTuneList& tunes, TreeCounts& counts, void (*note)(const std::string& line)) {
    std::string root = program_path(root_given);
    while (root.size() > 1 && root.back() == PathSeparator) root.pop_back();
    Walk walk{root, excludes, note, counts, tunes, {}};
    size_t first = tunes.size();
    // The walk goes from folder to folder: it starts in the root and ends
    // where it started.
    std::string here;
    bool moved = root != ".";
    std::unique_ptr<TreeLevel> top(new TreeLevel);
    if (moved && ((here = get_current_folder()).empty() || !set_current_folder(root))) return walk.cannot_list("");
    bool ok = list_folder_kinds(".", top->listing) ? walk.walk(std::move(top)) : walk.cannot_list("");
    if (moved && !set_current_folder(here)) ok = false;
    if (!ok) {
        tunes.keep_first(first);
        return false;
    }

    tunes.sort_by_path(first);
    std::sort(walk.passed.begin(), walk.passed.end(),
              [](const PassedOver& a, const PassedOver& b) { return byte_order(a.path, b.path); });
    for (const PassedOver& p : walk.passed) say_passed_over(note, p);
    return true;
}

std::string hvsc_release(const std::string& root_given, void (*note)(const std::string& line)) {
    std::string root = program_path(root_given);
    for (const char* notes : ReleaseNotes) {
        std::string path = join_path(root, program_path(notes));
        if (!name_exists(path)) continue;
        std::string text(ReleaseNotesRead, '\0');
        long got = read_file_start(path, reinterpret_cast<unsigned char*>(&text[0]), text.size());
        if (got < 0) {
            note_line(note, "%s cannot be read: the catalogue names no HVSC release\n", notes);
            return std::string();
        }
        text.resize(static_cast<size_t>(got));
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string release = release_of_line(text.substr(start, end - start));
            if (!release.empty()) return release;
            start = end + 1;
        }
        note_line(note, "%s names no release: the catalogue names no HVSC release\n", notes);
        return std::string();
    }
    return std::string();
}

CatalogueBuild build_catalogue_from_tree(const std::string& root, const std::vector<std::string>& excludes,
                                         void (*note)(const std::string& line)) {
    TreeTuneList tunes;
    TreeCounts counts;
    if (!collect_tree_tunes(root, excludes, tunes, counts, note)) return CatalogueBuild();
    CatalogueBuild built = build_catalogue(std::move(tunes), counts, note);
    built.release = hvsc_release(root, note);
    return built;
}
