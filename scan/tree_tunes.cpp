// The catalogue builder's walk: folders listed whole, every regular file
// read whole, the tunes among them with their CRC and header texts.
#include "scan/tree_tunes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "catalogue/canonical_name.h"
#include "platform/platform.h"
#include "scan/tune_crc.h"
#include "scan/tune_header.h"

namespace {

// Files up to this size are read with one call, at the size the open file
// gives; larger ones (no tune is) through a stream.
constexpr uint64_t ReadAtOnceLimit = 64u << 20;

// A regular file found by the walk: its relative path.
struct FoundFile {
    std::string path;
};

struct Walk {
    void (*note)(const std::string&);
    TreeCounts& counts;

    // Regular files below folder, relative paths appended to paths.
    bool collect(const std::string& folder, const std::string& relative, std::vector<FoundFile>& files) {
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
                ok = collect(folder + "\\" + entries.name(i), rel + "/", files) && ok;
            } else {
                files.push_back(FoundFile{rel});
            }
        }
        return ok;
    }
};

bool read_file_stream(const std::string& path, std::string& bytes) {
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Reads the whole file, at the size the open file gives.
bool read_whole_file(const std::string& path, std::string& bytes) {
    OpenedFile file;
    if (!open_read_file(path, &file)) return false;
    if (file.size >= ReadAtOnceLimit) {
        close_read_file(file);
        return read_file_stream(path, bytes);
    }
    bytes.resize(static_cast<size_t>(file.size));
    long got = bytes.empty() ? 0 : read_opened_file(file, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
    close_read_file(file);
    if (got < 0) return false;
    bytes.resize(static_cast<size_t>(got));
    return true;
}

std::string text_field(const std::string& bytes, size_t at) {
    std::string s = bytes.substr(at, TUNE_TEXT_FIELD_SIZE);
    size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

}  // namespace

bool collect_tree_tunes(const std::string& root_given, const std::vector<std::string>& excludes,
                        std::vector<TreeTune>& tunes, TreeCounts& counts, void (*note)(const std::string& line)) {
    std::string root = program_path(root_given);
    while (root.size() > 1 && root.back() == '\\') root.pop_back();
    Walk walk{note, counts};
    std::vector<FoundFile> files;
    if (!walk.collect(root, "", files)) return false;
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return byte_order(a.path, b.path); });
    tunes.reserve(tunes.size() + files.size());

    std::string bytes;
    for (const FoundFile& file : files) {
        const std::string& path = file.path;
        if (!read_whole_file(root + "\\" + program_path(path), bytes)) {
            note_line(note, "skipped (cannot read): %s\n", path.c_str());
            counts.not_tunes++;
            continue;
        }
        if (bytes.size() < TUNE_MAGIC_SIZE ||
            (bytes.compare(0, TUNE_MAGIC_SIZE, PSID_MAGIC) != 0 && bytes.compare(0, TUNE_MAGIC_SIZE, RSID_MAGIC) != 0)) {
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
        if (bytes.size() <= TUNE_OFFSET_BYTE_AT) {
            note_line(note, "skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        unsigned char offset_byte = static_cast<unsigned char>(bytes[TUNE_OFFSET_BYTE_AT]);
        bool psid = bytes.compare(0, TUNE_MAGIC_SIZE, PSID_MAGIC) == 0;
        if (!tune_offset_byte_accepted(psid, offset_byte)) {
            note_line(note, "skipped (data offset byte 0x%02x is refused by identification): %s\n", offset_byte,
                      path.c_str());
            counts.skipped++;
            continue;
        }
        const unsigned char* image = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < tune_data_offset(image)) {
            note_line(note, "skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        TreeTune tune;
        tune.path = path;
        tune.crc = tune_crc(image, static_cast<uint32_t>(bytes.size()));
        tune.title = text_field(bytes, TUNE_TITLE_AT);
        tune.author = text_field(bytes, TUNE_AUTHOR_AT);
        tune.released = text_field(bytes, TUNE_RELEASED_AT);
        tunes.push_back(std::move(tune));
    }
    return true;
}

CatalogueBuild build_catalogue_from_tree(const std::string& root, const std::vector<std::string>& excludes,
                                         void (*note)(const std::string& line)) {
    std::vector<TreeTune> tunes;
    TreeCounts counts;
    if (!collect_tree_tunes(root, excludes, tunes, counts, note)) return CatalogueBuild();
    return build_catalogue(tunes, counts, note);
}
