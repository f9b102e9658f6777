// Where the collection's tunes were found, and the copies that makes.
//
// A collection may hold hundreds of thousands of files, each a place: the
// places are held compactly, as records of a CRC and a path whose texts lie
// in a few large blocks (a path found in this run as its folder, shared by
// the places of that folder, and its name). The records are put in order
// (CRC, then path) and freed of repeats once, when they are first asked
// about, at the end of the run.
#include "catalogue/collection_places.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "run/run_options.h"

constexpr char PLACES_MAGIC[8] = {'T', 'I', 'D', 'Y', 'P', 'L', 'C', '1'};
// No path is longer than this.
constexpr uint32_t MAX_PLACE_TEXT = 1 << 16;

namespace {

// Texts kept for the whole run in blocks of this size (a longer text gets
// a block of its own).
constexpr size_t TextBlock = size_t(256) << 10;

class TextStore {
public:
    const char* add(const char* text, size_t length) {
        if (room_ - used_ < length) {
            room_ = std::max(TextBlock, length);
            blocks_.emplace_back(new char[room_]);
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        memcpy(at, text, length);
        used_ += length;
        return at;
    }
    void clear() {
        blocks_.clear();
        used_ = room_ = 0;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0, room_ = 0;
};

// A place: the path is the folder's text (empty for a path kept whole)
// followed by the name's.
struct Place {
    uint32_t crc;
    uint32_t folder;  // index into Folders
    const char* name;
    uint32_t name_length;
};

struct PlaceList {
    std::vector<Place> places;
    bool ordered = true;
};

TextStore Texts;
std::vector<std::string> Folders;  // each ending where its names start
PlaceList Known;                    // read from the places files
PlaceList Found;                    // this run's
std::vector<char> Remembered;

// The path of a place in two pieces, compared byte by byte (unsigned) as
// the whole path would be.
struct PathPieces {
    const char* a;
    size_t an;
    const char* b;
    size_t bn;
    size_t size() const { return an + bn; }
    char at(size_t i) const { return i < an ? a[i] : b[i - an]; }
};

PathPieces pieces(const Place& p) {
    const std::string& folder = Folders[p.folder];
    return PathPieces{folder.data(), folder.size(), p.name, p.name_length};
}

std::string path_of(const Place& p) {
    PathPieces s = pieces(p);
    return std::string(s.a, s.an).append(s.b, s.bn);
}

int compare_paths(const Place& x, const Place& y) {
    PathPieces a = pieces(x), b = pieces(y);
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char p = static_cast<unsigned char>(a.at(i)), q = static_cast<unsigned char>(b.at(i));
        if (p != q) return p < q ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compare_places(const Place& x, const Place& y) {
    if (x.crc != y.crc) return x.crc < y.crc ? -1 : 1;
    return compare_paths(x, y);
}

void put_in_order(PlaceList& list) {
    if (list.ordered) return;
    std::sort(list.places.begin(), list.places.end(),
              [](const Place& x, const Place& y) { return compare_places(x, y) < 0; });
    list.places.erase(std::unique(list.places.begin(), list.places.end(),
                                  [](const Place& x, const Place& y) { return compare_places(x, y) == 0; }),
                      list.places.end());
    list.places.shrink_to_fit();
    list.ordered = true;
}

// The places of one CRC in an ordered list.
std::pair<const Place*, const Place*> places_of(const PlaceList& list, uint32_t crc) {
    auto range = std::equal_range(list.places.begin(), list.places.end(), Place{crc, 0, nullptr, 0},
                                  [](const Place& x, const Place& y) { return x.crc < y.crc; });
    const Place* base = list.places.data();
    return {base + (range.first - list.places.begin()), base + (range.second - list.places.begin())};
}

bool holds(std::pair<const Place*, const Place*> range, const Place& place) {
    const Place* at = std::lower_bound(range.first, range.second, place,
                                       [](const Place& x, const Place& y) { return compare_paths(x, y) < 0; });
    return at != range.second && compare_paths(*at, place) == 0;
}

void add_place(PlaceList& list, uint32_t crc, uint32_t folder, const char* name, size_t length) {
    list.places.push_back(Place{crc, folder, Texts.add(name, length), static_cast<uint32_t>(length)});
    list.ordered = false;
}

uint32_t be32_at(const std::string& bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

void put_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

}  // namespace

void clear_places() {
    Texts.clear();
    Folders.assign(1, std::string());
    Known = PlaceList();
    Found = PlaceList();
    Remembered.clear();
}

// Reads the places file's records through take(to, n), which gives the
// count of bytes it put there (less only at the end): false when the
// bytes are not a places file, or end inside a record.
template <class Take>
static bool add_places_through(Take take) {
    if (Folders.empty()) Folders.assign(1, std::string());
    char magic[sizeof PLACES_MAGIC];
    if (take(magic, sizeof magic) != sizeof magic || memcmp(magic, PLACES_MAGIC, sizeof PLACES_MAGIC) != 0)
        return false;
    std::string head(8, '\0'), path;
    for (;;) {
        size_t got = take(&head[0], head.size());
        if (got == 0) return true;
        if (got < head.size()) return false;
        uint32_t crc = be32_at(head, 0), length = be32_at(head, 4);
        if (length == 0 || length > MAX_PLACE_TEXT) return false;
        path.resize(length);
        if (take(&path[0], length) != length) return false;
        add_place(Known, crc, 0, path.data(), length);
    }
}

bool add_places_bytes(const std::string& bytes) {
    size_t at = 0;
    return add_places_through([&](char* to, size_t n) {
        n = std::min(n, bytes.size() - at);
        memcpy(to, bytes.data() + at, n);
        at += n;
        return n;
    });
}

bool add_places_from(FILE* file) {
    bool whole = add_places_through([&](char* to, size_t n) { return fread(to, 1, n, file); });
    return whole && !ferror(file);
}

void note_found_copy(int entry, const char* file_name) {
    std::string folder = get_current_folder();
    if (folder.empty()) return;
    // The path as join_path and display_path make it: the folder's part
    // ends with its separator.
    std::string prefix = display_path(join_path(folder, std::string()));
    if (Folders.empty()) Folders.assign(1, std::string());
    if (Folders.back() != prefix || Folders.size() == 1) Folders.push_back(prefix);
    std::string name = display_path(file_name);
    add_place(Found, CatalogueCrcs[entry], static_cast<uint32_t>(Folders.size() - 1), name.data(), name.size());
}

void note_remembered_places() {
    Remembered.assign(static_cast<size_t>(CatalogueSize), 0);
    for (int i = 0; i < CatalogueSize; i++) Remembered[static_cast<size_t>(i)] = HaveCounts[i] != 0;
}

// A place of a remembered copy that this run did not find it in, and that
// counts as another copy.
static bool held_elsewhere(uint32_t crc) {
    put_in_order(Known);
    put_in_order(Found);
    auto known = places_of(Known, crc);
    if (known.first == known.second) return !Options.mode_list;
    auto found = places_of(Found, crc);
    for (const Place* place = known.first; place != known.second; place++) {
        if (holds(found, *place)) continue;
        // A file a filing run moved is gone from its place and held all
        // the same; nothing moves in a list run.
        if (!Options.mode_list || name_exists(path_of(*place))) return true;
    }
    return false;
}

long held_copies(int entry) {
    long copies = HaveCounts[entry];
    size_t e = static_cast<size_t>(entry);
    if (e >= Remembered.size() || !Remembered[e] || RunCounts[entry] <= 0) return copies;
    return RunCounts[entry] + (held_elsewhere(CatalogueCrcs[entry]) ? 1 : 0);
}

void write_places(void (*write)(const std::string& bytes, void* to), void* to) {
    put_in_order(Known);
    put_in_order(Found);
    // Both lists in order: merged in one pass. A list run sees the disk as
    // it is: a known place of a tune found in this run, where it was not
    // found and that is gone from the disk, is dropped.
    std::string out(PLACES_MAGIC, sizeof PLACES_MAGIC);
    const std::vector<Place>& known = Known.places;
    const std::vector<Place>& found = Found.places;
    size_t k = 0, f = 0;
    while (k < known.size() || f < found.size()) {
        int order = k == known.size() ? 1 : f == found.size() ? -1 : compare_places(known[k], found[f]);
        const Place& place = order <= 0 ? known[k] : found[f];
        bool keep = true;
        if (order < 0 && Options.mode_list) {
            auto same_tune = places_of(Found, place.crc);
            keep = same_tune.first == same_tune.second || name_exists(path_of(place));
        }
        if (order <= 0) k++;
        if (order >= 0) f++;
        if (!keep) continue;
        PathPieces path = pieces(place);
        put_be32(out, place.crc);
        put_be32(out, static_cast<uint32_t>(path.size()));
        out.append(path.a, path.an).append(path.b, path.bn);
        if (out.size() >= TextBlock) {
            write(out, to);
            out.clear();
        }
    }
    write(out, to);
}

std::string places_bytes() {
    std::string all;
    write_places([](const std::string& bytes, void* to) { static_cast<std::string*>(to)->append(bytes); }, &all);
    return all;
}
