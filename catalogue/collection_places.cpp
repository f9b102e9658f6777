// Where the collection's tunes were found, and the copies that makes.
#include "catalogue/collection_places.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "run/run_options.h"

constexpr char PLACES_MAGIC[8] = {'T', 'I', 'D', 'Y', 'P', 'L', 'C', '1'};
// No path is longer than this.
constexpr uint32_t MAX_PLACE_TEXT = 1 << 16;

// A tune is most often in one file, seldom in a few: a short list each.
using Paths = std::vector<std::string>;
using PlaceMap = std::unordered_map<uint32_t, Paths>;
static PlaceMap Known;   // read from the places files
static PlaceMap Found;   // this run's
static std::vector<char> Remembered;

static bool holds(const Paths& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

static void add_path(Paths& paths, std::string path) {
    if (!holds(paths, path)) paths.push_back(std::move(path));
}

void clear_places() {
    Known.clear();
    Found.clear();
    Remembered.clear();
}

static uint32_t be32_at(const std::string& bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

static void put_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

bool add_places_bytes(const std::string& bytes) {
    if (bytes.size() < sizeof PLACES_MAGIC || memcmp(bytes.data(), PLACES_MAGIC, sizeof PLACES_MAGIC) != 0)
        return false;
    for (size_t at = sizeof PLACES_MAGIC; at < bytes.size();) {
        if (bytes.size() - at < 8) return false;
        uint32_t crc = be32_at(bytes, at), length = be32_at(bytes, at + 4);
        at += 8;
        if (length == 0 || length > MAX_PLACE_TEXT || bytes.size() - at < length) return false;
        add_path(Known[crc], bytes.substr(at, length));
        at += length;
    }
    return true;
}

void note_found_copy(int entry, const char* file_name) {
    std::string folder = get_current_folder();
    if (folder.empty()) return;
    if (folder.back() != '\\') folder += '\\';
    add_path(Found[CatalogueCrcs[entry]], display_path(folder + file_name));
}

void note_remembered_places() {
    Remembered.assign(static_cast<size_t>(CatalogueSize), 0);
    for (int i = 0; i < CatalogueSize; i++) Remembered[static_cast<size_t>(i)] = HaveCounts[i] != 0;
}

// A place of a remembered copy that this run did not find it in, and that
// counts as another copy.
static bool held_elsewhere(uint32_t crc) {
    auto known = Known.find(crc);
    if (known == Known.end()) return !Options.mode_list;
    auto found = Found.find(crc);
    for (const std::string& place : known->second) {
        if (found != Found.end() && holds(found->second, place)) continue;
        // A file a filing run moved is gone from its place and held all
        // the same; nothing moves in a list run.
        if (!Options.mode_list || name_exists(place)) return true;
    }
    return false;
}

long held_copies(int entry) {
    long copies = HaveCounts[entry];
    size_t e = static_cast<size_t>(entry);
    if (e >= Remembered.size() || !Remembered[e] || RunCounts[entry] <= 0) return copies;
    return RunCounts[entry] + (held_elsewhere(CatalogueCrcs[entry]) ? 1 : 0);
}

std::string places_bytes() {
    PlaceMap all = Known;
    for (const auto& f : Found) {
        Paths& places = all[f.first];
        // A list run sees the disk as it is: places gone from it are dropped.
        if (Options.mode_list)
            places.erase(std::remove_if(places.begin(), places.end(),
                                        [&](const std::string& p) { return !holds(f.second, p) && !name_exists(p); }),
                         places.end());
        for (const std::string& p : f.second) add_path(places, p);
    }
    // Sorted by CRC and path, so that the same places give the same file.
    std::vector<std::pair<uint32_t, const std::string*>> records;
    for (const auto& entry : all)
        for (const std::string& place : entry.second) records.emplace_back(entry.first, &place);
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    std::string out(PLACES_MAGIC, sizeof PLACES_MAGIC);
    for (const auto& r : records) {
        put_be32(out, r.first);
        put_be32(out, static_cast<uint32_t>(r.second->size()));
        out += *r.second;
    }
    return out;
}
