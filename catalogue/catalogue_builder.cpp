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

#include "archives/member_name.h"
#include "catalogue/canonical_name.h"
#include "run/text_case.h"

namespace {

struct Counts {
    int magic = 0, excluded = 0, skipped = 0, same_crc = 0, not_tunes = 0;
    int titles_from_file = 0, unknown_authors = 0, unknown_released = 0, shortened = 0, tagged = 0;
};

// The tune's header texts cleaned, an unknown title made from the file name
// and unknown texts named so, each counted.
TuneNameFields clean_fields(const TreeTuneList& list, const TreeTune& t, Counts& counts) {
    TuneNameFields fields;
    fields.title = clean_field(t.title(), FieldKind::Title);
    fields.author = clean_field(t.author(), FieldKind::Author);
    fields.released = clean_field(t.released(), FieldKind::Released);
    if (fields.title.empty()) {
        fields.title = title_from_file_name(list.path(t));
        counts.titles_from_file++;
    }
    if (fields.author.empty()) {
        fields.author = UnknownWord;
        counts.unknown_authors++;
    }
    if (fields.released.empty()) {
        fields.released = UnknownWord;
        counts.unknown_released++;
    }
    return fields;
}

// The length of a header text: up to its first zero byte.
unsigned char text_length(const unsigned char* text) {
    const void* end = memchr(text, 0, TreeTuneTextSize);
    return static_cast<unsigned char>(end ? static_cast<const unsigned char*>(end) - text : TreeTuneTextSize);
}

// A text in two pieces (a folder and a name), compared byte by byte
// (unsigned) as the whole text would be.
struct TwoPieces {
    const char* a;
    size_t an;
    const char* b;
    size_t bn;
    size_t size() const { return an + bn; }
    unsigned char at(size_t i) const { return static_cast<unsigned char>(i < an ? a[i] : b[i - an]); }
};

bool before(const TwoPieces& x, const TwoPieces& y) {
    // Most paths of a tree part in their folders' shared start: one
    // comparison of the folders first where both are whole.
    size_t same = 0, n = std::min(x.size(), y.size());
    if (x.an == y.an && memcmp(x.a, y.a, x.an) == 0) same = x.an;
    for (size_t i = same; i < n; i++) {
        unsigned char p = x.at(i), q = y.at(i);
        if (p != q) return p < q;
    }
    return x.size() < y.size();
}

// The names given so far, looked up without regard to the case of ASCII
// letters: an open table of their places in the list of names, hashed on
// their folded bytes (a set of folded copies would cost a copy and a node
// for every name of a whole HVSC).
class TakenNames {
public:
    TakenNames(const std::vector<std::string>& names, size_t most) : names_(names) {
        size_t size = 16;
        while (size < most * 2) size *= 2;
        slots_.assign(size, Free);
    }
    bool holds(const std::string& name) const {
        for (size_t at = hash(name); slots_[at] != Free; at = (at + 1) & (slots_.size() - 1))
            if (same_folded(names_[slots_[at]], name)) return true;
        return false;
    }
    // Takes the last name of the list.
    void add_last() {
        size_t at = hash(names_.back());
        while (slots_[at] != Free) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = static_cast<uint32_t>(names_.size() - 1);
    }

private:
    static constexpr uint32_t Free = UINT32_MAX;
    size_t hash(const std::string& name) const {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : name) h = (h ^ static_cast<unsigned char>(fold_case(c))) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 32)) & (slots_.size() - 1);
    }
    static bool same_folded(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (fold_case(a[i]) != fold_case(b[i])) return false;
        return true;
    }
    const std::vector<std::string>& names_;
    std::vector<uint32_t> slots_;
};

}  // namespace

void TreeTuneList::add(uint32_t crc, const std::string& folder, const char* name, const unsigned char* title,
                       const unsigned char* author, const unsigned char* released) {
    // The walk finds the tunes of a folder one after another.
    if (folders_.empty() || folders_.back().length != folder.size() ||
        memcmp(folders_.back().at, folder.data(), folder.size()) != 0) {
        char* path = texts_.take(folder.size());
        memcpy(path, folder.data(), folder.size());
        folders_.push_back(Text{path, folder.size()});
    }
    TreeTune tune;
    tune.crc = crc;
    tune.folder = static_cast<uint32_t>(folders_.size() - 1);
    size_t name_length = strlen(name);
    tune.name_length = static_cast<uint16_t>(name_length);
    tune.title_length = text_length(title);
    tune.author_length = text_length(author);
    tune.released_length = text_length(released);
    size_t need = name_length + tune.title_length + tune.author_length + tune.released_length;
    char* at = texts_.take(need);
    tune.text = at;
    memcpy(at, name, name_length);
    at += name_length;
    memcpy(at, title, tune.title_length);
    at += tune.title_length;
    memcpy(at, author, tune.author_length);
    at += tune.author_length;
    memcpy(at, released, tune.released_length);
    tunes_.push_back(tune);
}

std::string TreeTuneList::path(const TreeTune& tune) const {
    const Text& folder = folders_[tune.folder];
    return std::string(folder.at, folder.length).append(tune.text, tune.name_length);
}

bool TreeTuneList::path_before(const TreeTune& a, const TreeTune& b) const {
    const Text& fa = folders_[a.folder];
    const Text& fb = folders_[b.folder];
    return before(TwoPieces{fa.at, fa.length, a.text, a.name_length}, TwoPieces{fb.at, fb.length, b.text, b.name_length});
}

void TreeTuneList::sort_by_path(size_t first) {
    std::sort(tunes_.begin() + static_cast<long>(first), tunes_.end(),
              [this](const TreeTune& a, const TreeTune& b) { return path_before(a, b); });
    tunes_.shrink_to_fit();
}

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

CatalogueBuild build_catalogue(TreeTuneList found, const TreeCounts& tree_counts,
                               void (*note)(const std::string& line)) {
    CatalogueBuild result;
    Counts counts;
    counts.magic = tree_counts.magic;
    counts.excluded = tree_counts.excluded;
    counts.skipped = tree_counts.skipped;
    counts.not_tunes = tree_counts.not_tunes;
    // One entry per CRC: the first file in path order.
    std::vector<uint32_t> order(found.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return found[x].crc < found[y].crc; });
    std::vector<bool> keep(found.size(), true);
    size_t first = 0;
    for (size_t k = 0; k < order.size(); k++) {
        const TreeTune& tune = found[order[k]];
        if (k == 0 || tune.crc != found[order[first]].crc) {
            first = k;
            continue;
        }
        keep[order[k]] = false;
        note_line(note, "skipped (same CRC %08x as %s): %s\n", tune.crc,
                  shown_member_name(found.path(found[order[first]])).c_str(), shown_member_name(found.path(tune)).c_str());
        counts.same_crc++;
    }

    // Names, first come first served in path order; the entries are the
    // tunes kept, each with its name. The fields of every tune are counted.
    std::vector<const TreeTune*> kept;
    std::vector<std::string> names;
    {
        TakenNames taken(names, found.size());
        for (size_t i = 0; i < found.size(); i++) {
            TuneNameFields fields = clean_fields(found, found[i], counts);
            if (!keep[i]) continue;
            bool shortened = false;
            std::string name = fit_name(fields, MaxNameLength, &shortened);
            for (int n = 1; taken.holds(name); n++) {
                char tag[16];
                snprintf(tag, sizeof tag, " [a%d]", n);
                name = fit_name(fields, MaxNameLength - strlen(tag), &shortened) + tag;
                if (n == 1) counts.tagged++;
            }
            if (shortened) counts.shortened++;
            kept.push_back(&found[i]);
            names.push_back(std::move(name));
            taken.add_last();
        }
    }

    bool good = true;
    for (size_t i = 0; i < names.size(); i++) {
        if (const char* fault = name_fault(names[i])) {
            note_line(note, "%s: name \"%s\": %s\n", shown_member_name(found.path(*kept[i])).c_str(), names[i].c_str(),
                      fault);
            good = false;
        }
    }
    if (!good) return result;
    // From here on only the kept tunes' CRCs are wanted: the tunes' texts go.
    std::vector<uint32_t> crcs(kept.size());
    for (size_t i = 0; i < kept.size(); i++) crcs[i] = kept[i]->crc;
    kept = std::vector<const TreeTune*>();
    found = TreeTuneList();

    // The names are distinct, so the order is total; indices are sorted, not
    // the names.
    std::vector<size_t> by_name(names.size());
    for (size_t i = 0; i < by_name.size(); i++) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(), [&](size_t x, size_t y) { return name_order(names[x], names[y]); });
    result.entries.reserve(names.size());
    for (size_t i : by_name) result.entries.push_back(BuiltEntry{crcs[i], std::move(names[i])});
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
