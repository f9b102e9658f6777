// The catalogue builder: the walk over the tree, the selection of tunes,
// one entry per CRC, distinct names, the checks and the order.
//
// The output depends only on the files' relative paths and bytes: the same
// tree gives the same entries. Relative paths are compared byte by byte
// (unsigned), and where that order matters it decides: of several files with
// the same CRC the first gives the entry, of tunes whose names would be equal
// the first keeps the name and the others get " [aN]" tags.
#include "catalogue/catalogue_builder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "catalogue/canonical_name.h"
#include "platform/platform.h"
#include "scan/tune_crc.h"

namespace {

// PSID/RSID header fields read here (offsets from the start of the file).
constexpr size_t MagicSize = 4;
constexpr size_t OffsetByteAt = 7;
constexpr size_t TitleAt = 22;
constexpr size_t AuthorAt = 54;
constexpr size_t ReleasedAt = 86;
constexpr size_t TextFieldSize = 32;
// Data-offset bytes that identification accepts: PSID 0x7C or 0x76, RSID 0x7C.
constexpr unsigned char Offset124 = 0x7C;
constexpr unsigned char Offset118 = 0x76;

struct Tune {
    std::string path;  // relative, "/" between folders
    uint32_t crc = 0;
    NameFields fields;
    std::string name;
};

struct Counts {
    int magic = 0, excluded = 0, skipped = 0, same_crc = 0, not_tunes = 0;
    int titles_from_file = 0, unknown_authors = 0, unknown_released = 0, shortened = 0, tagged = 0;
};

struct Builder {
    void (*note)(const std::string&);
    Counts counts;

    void say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        char small[512];
        int n = vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (n < 0) return;
        if (static_cast<size_t>(n) < sizeof small) {
            note(small);
            return;
        }
        std::string text(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        vsnprintf(&text[0], text.size(), format, args);
        va_end(args);
        text.resize(static_cast<size_t>(n));
        note(text);
    }

    // Regular files below folder, relative paths appended to paths.
    bool collect(const std::string& folder, const std::string& relative, std::vector<std::string>& paths) {
        std::vector<FolderEntry> entries;
        if (!list_folder(program_path(folder), entries)) {
            say("cannot list %s\n", native_path(folder).c_str());
            return false;
        }
        bool ok = true;
        for (const FolderEntry& e : entries) {
            if (e.hidden) continue;
            std::string rel = relative + e.name;
            if (e.is_link) {
                say("left out (symbolic link): %s\n", rel.c_str());
                counts.not_tunes++;
            } else if (e.is_special) {
                say("left out (not a regular file): %s\n", rel.c_str());
                counts.not_tunes++;
            } else if (e.is_folder) {
                ok = collect(folder + "\\" + e.name, rel + "/", paths) && ok;
            } else {
                paths.push_back(rel);
            }
        }
        return ok;
    }
};

bool read_whole_file(const std::string& path, std::string& bytes) {
    FILE* f = open_file(path, "rb", true);
    if (!f) return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string text_field(const std::string& bytes, size_t at) {
    std::string s = bytes.substr(at, TextFieldSize);
    size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

}  // namespace

std::string catalogue_line(const BuiltEntry& entry) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x ", entry.crc);
    return crc + entry.name + "\n";
}

CatalogueBuild build_catalogue(const std::string& root_given, const std::vector<std::string>& excludes,
                               void (*note)(const std::string& line)) {
    CatalogueBuild result;
    Builder b{note, Counts()};
    std::string root = program_path(root_given);
    while (root.size() > 1 && root.back() == '\\') root.pop_back();

    std::vector<std::string> paths;
    if (!b.collect(root, "", paths)) return result;
    std::sort(paths.begin(), paths.end(), byte_order);

    Counts& counts = b.counts;
    std::vector<Tune> tunes;
    std::string bytes;
    for (const std::string& path : paths) {
        if (!read_whole_file(root + "\\" + program_path(path), bytes)) {
            b.say("skipped (cannot read): %s\n", path.c_str());
            counts.not_tunes++;
            continue;
        }
        if (bytes.size() < MagicSize || (bytes.compare(0, 4, "PSID") != 0 && bytes.compare(0, 4, "RSID") != 0)) {
            b.say("left out (no PSID/RSID magic): %s\n", path.c_str());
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
        if (bytes.size() <= OffsetByteAt) {
            b.say("skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        unsigned char offset_byte = static_cast<unsigned char>(bytes[OffsetByteAt]);
        bool psid = bytes.compare(0, 4, "PSID") == 0;
        if (!(offset_byte == Offset124 || (psid && offset_byte == Offset118))) {
            b.say("skipped (data offset byte 0x%02x is refused by identification): %s\n", offset_byte, path.c_str());
            counts.skipped++;
            continue;
        }
        const unsigned char* image = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < tune_data_offset(image)) {
            b.say("skipped (header cut short): %s\n", path.c_str());
            counts.skipped++;
            continue;
        }
        Tune tune;
        tune.path = path;
        tune.crc = tune_crc(image, static_cast<uint32_t>(bytes.size()));
        tune.fields.title = clean_field(text_field(bytes, TitleAt), FieldKind::Title);
        tune.fields.author = clean_field(text_field(bytes, AuthorAt), FieldKind::Author);
        tune.fields.released = clean_field(text_field(bytes, ReleasedAt), FieldKind::Released);
        if (tune.fields.title.empty()) {
            tune.fields.title = title_from_file_name(path);
            counts.titles_from_file++;
        }
        if (tune.fields.author.empty()) {
            tune.fields.author = UnknownWord;
            counts.unknown_authors++;
        }
        if (tune.fields.released.empty()) {
            tune.fields.released = UnknownWord;
            counts.unknown_released++;
        }
        tunes.push_back(std::move(tune));
    }

    // One entry per CRC: the first file in path order.
    std::vector<size_t> order(tunes.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return tunes[x].crc < tunes[y].crc; });
    std::vector<bool> keep(tunes.size(), true);
    size_t first = 0;
    for (size_t k = 0; k < order.size(); k++) {
        const Tune& tune = tunes[order[k]];
        if (k == 0 || tune.crc != tunes[order[first]].crc) {
            first = k;
            continue;
        }
        keep[order[k]] = false;
        b.say("skipped (same CRC %08x as %s): %s\n", tune.crc, tunes[order[first]].path.c_str(), tune.path.c_str());
        counts.same_crc++;
    }

    // Names, first come first served in path order.
    std::set<std::string> taken;
    std::vector<Tune> entries;
    for (size_t i = 0; i < tunes.size(); i++) {
        if (!keep[i]) continue;
        Tune& tune = tunes[i];
        bool shortened = false;
        std::string name = fit_name(tune.fields, MaxNameLength, &shortened);
        for (int n = 1; taken.count(fold_case(name)); n++) {
            char tag[16];
            snprintf(tag, sizeof tag, " [a%d]", n);
            name = fit_name(tune.fields, MaxNameLength - strlen(tag), &shortened) + tag;
            if (n == 1) counts.tagged++;
        }
        if (shortened) counts.shortened++;
        taken.insert(fold_case(name));
        tune.name = name;
        entries.push_back(std::move(tune));
    }

    bool good = true;
    for (const Tune& t : entries) {
        if (const char* fault = name_fault(t.name)) {
            b.say("%s: name \"%s\": %s\n", t.path.c_str(), t.name.c_str(), fault);
            good = false;
        }
    }
    if (!good) return result;

    std::sort(entries.begin(), entries.end(), [](const Tune& x, const Tune& y) { return name_order(x.name, y.name); });
    result.entries.reserve(entries.size());
    for (Tune& t : entries) result.entries.push_back(BuiltEntry{t.crc, std::move(t.name)});
    result.ok = true;

    char summary[512];
    snprintf(summary, sizeof summary,
             "%d PSID/RSID files: %d excluded by prefix, %d skipped, %d with a CRC seen before; %zu entries written\n"
             "%d titles made from file names, %d unknown authors, %d unknown released texts, %d names shortened, "
             "%d alternate tags; %d other files left out\n",
             counts.magic, counts.excluded, counts.skipped, counts.same_crc, result.entries.size(),
             counts.titles_from_file, counts.unknown_authors, counts.unknown_released, counts.shortened,
             counts.tagged, counts.not_tunes);
    result.summary = summary;
    return result;
}
