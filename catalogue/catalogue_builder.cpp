// The catalogue builder: from the tunes found in a tree, one entry per CRC,
// distinct names, the checks and the order.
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
#include "run/text_case.h"

namespace {

struct Tune {
    std::string path;  // relative, "/" between folders
    uint32_t crc = 0;
    TuneNameFields fields;
    std::string name;
};

struct Counts {
    int magic = 0, excluded = 0, skipped = 0, same_crc = 0, not_tunes = 0;
    int titles_from_file = 0, unknown_authors = 0, unknown_released = 0, shortened = 0, tagged = 0;
};

}  // namespace

void note_line(void (*note)(const std::string&), const char* format, ...) {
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

std::string catalogue_line(const BuiltEntry& entry) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x ", entry.crc);
    return crc + entry.name + "\n";
}

CatalogueBuild build_catalogue(const std::vector<TreeTune>& found, const TreeCounts& tree_counts,
                               void (*note)(const std::string& line)) {
    CatalogueBuild result;
    Counts counts;
    counts.magic = tree_counts.magic;
    counts.excluded = tree_counts.excluded;
    counts.skipped = tree_counts.skipped;
    counts.not_tunes = tree_counts.not_tunes;
    std::vector<Tune> tunes;
    tunes.reserve(found.size());
    for (const TreeTune& t : found) {
        Tune tune;
        tune.path = t.path;
        tune.crc = t.crc;
        tune.fields.title = clean_field(t.title, FieldKind::Title);
        tune.fields.author = clean_field(t.author, FieldKind::Author);
        tune.fields.released = clean_field(t.released, FieldKind::Released);
        if (tune.fields.title.empty()) {
            tune.fields.title = title_from_file_name(t.path);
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
        note_line(note, "skipped (same CRC %08x as %s): %s\n", tune.crc, tunes[order[first]].path.c_str(), tune.path.c_str());
        counts.same_crc++;
    }

    // Names, first come first served in path order.
    std::set<std::string> taken;
    std::vector<Tune> entries;
    entries.reserve(tunes.size());
    for (size_t i = 0; i < tunes.size(); i++) {
        if (!keep[i]) continue;
        Tune& tune = tunes[i];
        bool shortened = false;
        std::string name = fit_name(tune.fields, MaxNameLength, &shortened);
        for (int n = 1; taken.count(lower_case_copy(name)); n++) {
            char tag[16];
            snprintf(tag, sizeof tag, " [a%d]", n);
            name = fit_name(tune.fields, MaxNameLength - strlen(tag), &shortened) + tag;
            if (n == 1) counts.tagged++;
        }
        if (shortened) counts.shortened++;
        taken.insert(lower_case_copy(name));
        tune.name = name;
        entries.push_back(std::move(tune));
    }

    bool good = true;
    for (const Tune& t : entries) {
        if (const char* fault = name_fault(t.name)) {
            note_line(note, "%s: name \"%s\": %s\n", t.path.c_str(), t.name.c_str(), fault);
            good = false;
        }
    }
    if (!good) return result;

    // The names are distinct, so the order is total; indices are sorted, not
    // the entries with all their texts.
    std::vector<size_t> by_name(entries.size());
    for (size_t i = 0; i < by_name.size(); i++) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&](size_t x, size_t y) { return name_order(entries[x].name, entries[y].name); });
    result.entries.reserve(entries.size());
    for (size_t i : by_name) result.entries.push_back(BuiltEntry{entries[i].crc, std::move(entries[i].name)});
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
