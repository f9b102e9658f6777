// The catalogue builder's walk: folders listed whole, from every regular
// file no more than identification reads, the tunes among them with their
// CRC and header texts.
#include "scan/tree_tunes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

struct Walk {
    void (*note)(const std::string&);
    TreeCounts& counts;

    // Regular files below folder, relative paths appended to paths.
    bool collect(const std::string& folder, const std::string& relative, std::vector<std::string>& files) {
        FolderListing entries;
        if (!list_folder_kinds(folder, entries)) {
            note_line(note, "cannot list %s\n", native_path(folder).c_str());
            return false;
        }
        bool ok = true;
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries.hidden(i)) continue;
            std::string rel = relative + entries.name(i);
            FolderListing::Kind kind = entries.kind(i);
            if (kind == FolderListing::Link) {
                note_line(note, "left out (symbolic link): %s\n", rel.c_str());
                counts.not_tunes++;
            } else if (kind == FolderListing::Special) {
                note_line(note, "left out (not a regular file): %s\n", rel.c_str());
                counts.not_tunes++;
            } else if (kind == FolderListing::Folder) {
                ok = collect(join_path(folder, entries.name(i)), rel + "/", files) && ok;
            } else {
                files.push_back(rel);
            }
        }
        return ok;
    }
};

std::string text_field(const unsigned char* image, size_t at) {
    const char* text = reinterpret_cast<const char*>(image) + at;
    const void* zero = memchr(text, 0, TUNE_TEXT_FIELD_SIZE);
    return std::string(text, zero ? static_cast<const char*>(zero) - text : TUNE_TEXT_FIELD_SIZE);
}

}  // namespace

bool collect_tree_tunes(const std::string& root_given, const std::vector<std::string>& excludes,
                        std::vector<TreeTune>& tunes, TreeCounts& counts, void (*note)(const std::string& line)) {
    std::string root = program_path(root_given);
    while (root.size() > 1 && root.back() == PathSeparator) root.pop_back();
    Walk walk{note, counts};
    std::vector<std::string> files;
    if (!walk.collect(root, "", files)) return false;
    std::sort(files.begin(), files.end(), byte_order);
    tunes.reserve(tunes.size() + files.size());

    std::vector<unsigned char> buffer(ReadLimit);
    unsigned char* image = buffer.data();
    for (const std::string& path : files) {
        long got = read_file_start(join_path(root, program_path(path)), image, ReadLimit);
        if (got < 0) {
            note_line(note, "skipped (cannot read): %s\n", path.c_str());
            counts.not_tunes++;
            continue;
        }
        uint32_t size = static_cast<uint32_t>(got);
        if (size < TUNE_MAGIC_SIZE ||
            (memcmp(image, PSID_MAGIC, TUNE_MAGIC_SIZE) != 0 && memcmp(image, RSID_MAGIC, TUNE_MAGIC_SIZE) != 0)) {
            note_line(note, "left out (no PSID/RSID magic): %s\n", path.c_str());
            counts.not_tunes++;
            continue;
        }
        counts.magic++;
        bool excluded = false;
        for (const std::string& prefix : excludes)
            if (path.compare(0, prefix.size(), prefix) == 0) excluded = true;
        if (excluded) {
            counts.excluded++;
            continue;
        }
        // Passed over exactly when identification would refuse the file.
        bool in_gate = size >= MIN_IMAGE_SIZE && size <= MAX_IMAGE_SIZE;
        if (in_gate && !has_tune_magic(image, size)) {
            note_line(note, "skipped (data offset byte 0x%02x is refused by identification): %s\n",
                      image[TUNE_OFFSET_BYTE_AT], path.c_str());
            counts.skipped++;
            continue;
        }
        if (!in_gate || !tune_size_accepted(image, size)) {
            note_line(note, "Unrecognized image size in %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        TreeTune tune;
        tune.path = path;
        tune.crc = tune_crc(image, size);
        tune.title = text_field(image, TUNE_TITLE_AT);
        tune.author = text_field(image, TUNE_AUTHOR_AT);
        tune.released = text_field(image, TUNE_RELEASED_AT);
        tunes.push_back(std::move(tune));
    }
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
    std::vector<TreeTune> tunes;
    TreeCounts counts;
    if (!collect_tree_tunes(root, excludes, tunes, counts, note)) return CatalogueBuild();
    CatalogueBuild built = build_catalogue(tunes, counts, note);
    built.release = hvsc_release(root, note);
    return built;
}
