// Where the collection's tunes were found, and the copies that makes.
//
// A collection may hold hundreds of thousands of files, each a place, so
// the places are never held all at once: this run's (found by the walk) and
// the known ones of a places file out of order go into one sorter as
// records
//
//     CRC (4 bytes, big-endian) | path | side (Found or Known)
//
// put in order by CRC, then path byte by byte, so that the same place from
// both sides (or repeated on one) comes out in a row; a places file in that
// order already, as every run writes it, is read again beside the sorter
// and merged with its records as they come. At the end of the
// run the records are read in order twice: once to settle which tunes are
// held somewhere this run did not find them (a table no larger than the
// catalogue), then again to write the places file piece by piece.
#include "catalogue/collection_places.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "platform/spill_sort.h"
#include "run/folders.h"
#include "run/run_options.h"

constexpr char PLACES_MAGIC[8] = {'T', 'I', 'D', 'Y', 'P', 'L', 'C', '1'};
// No path is longer than this.
constexpr uint32_t MAX_PLACE_TEXT = 1 << 16;

namespace {

// The places file is handed on in pieces of about this size.
constexpr size_t WritePiece = size_t(256) << 10;

constexpr char FOUND_SIDE = 'F';
constexpr char KNOWN_SIDE = 'K';
constexpr size_t CRC_BYTES = 4;

// CRC and path compared as one run of unsigned bytes (a shorter run that
// starts another comes first), then the side.
int compare_records(const char* a, size_t a_length, const char* b, size_t b_length) {
    size_t an = a_length - 1, bn = b_length - 1;
    int order = memcmp(a, b, std::min(an, bn));
    if (order != 0) return order;
    if (an != bn) return an < bn ? -1 : 1;
    return static_cast<unsigned char>(a[an]) - static_cast<unsigned char>(b[bn]);
}

size_t Budget = SpillSort::DefaultBudget;
std::unique_ptr<SpillSort> Places;
std::string Record;  // the record being made
std::vector<char> Remembered;

// Settled once, when first asked: the CRCs held_copies asks about, in
// order, whether each is held in a place this run did not find it in, and
// the CRCs found in this run.
bool Settled = false;
std::vector<uint32_t> AskedCrcs;
std::vector<char> HeldElsewhere;
// For each CRC asked about and held elsewhere, the first such place.
std::vector<std::string> ElsewherePlace;
std::vector<uint32_t> FoundCrcs;
// The start folder as the places spell the paths below it (ending in its
// separator), set when settling.
std::string WalkedPrefix;

// A places file found in order (as every run writes it) is not put in order
// again: it is kept open and read through at each pass over the places,
// beside the sorter, up to the end of its last whole record.
struct KnownFile {
    FILE* file = nullptr;
    uint64_t end = 0;
};
std::vector<KnownFile> KnownFiles;
bool KnownFailed = false;  // a known file could not be read again whole

void close_known_files() {
    for (KnownFile& k : KnownFiles) fclose(k.file);
    KnownFiles.clear();
}

uint32_t be32_at(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

void put_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

void add_place(uint32_t crc, const char* path, size_t length, char side) {
    Record.clear();
    put_be32(Record, crc);
    Record.append(path, length);
    Record += side;
    Places->add(Record.data(), Record.size());
}

bool contains(const std::vector<uint32_t>& crcs, uint32_t crc) {
    return std::binary_search(crcs.begin(), crcs.end(), crc);
}

// One place as it comes out of the sorter, its repeats taken together.
struct Place {
    uint32_t crc = 0;
    std::string path;
    bool known = false;
    bool found = false;
};

// The records of a known file, one at a time, as the sorter gives its own.
class KnownStream {
public:
    explicit KnownStream(const KnownFile& known) : known_(known) {
        at_ = sizeof PLACES_MAGIC;
        if (!seek_file(known_.file, static_cast<int64_t>(at_), SEEK_SET)) at_ = known_.end, KnownFailed = true;
        advance();
    }
    bool more() const { return more_; }
    const char* record() const { return record_.data(); }
    size_t length() const { return record_.size(); }
    void advance() {
        more_ = false;
        if (at_ >= known_.end) return;
        unsigned char head[8];
        uint32_t length = 0;
        if (fread(head, 1, sizeof head, known_.file) == sizeof head)
            length = be32_at(reinterpret_cast<const char*>(head + 4));
        if (length == 0 || length > MAX_PLACE_TEXT) return fail();
        record_.resize(CRC_BYTES + length + 1);
        memcpy(&record_[0], head, CRC_BYTES);
        if (fread(&record_[CRC_BYTES], 1, length, known_.file) != length) return fail();
        record_.back() = KNOWN_SIDE;
        at_ += sizeof head + length;
        more_ = true;
    }

private:
    void fail() {
        KnownFailed = true;
        at_ = known_.end;
    }
    const KnownFile& known_;
    uint64_t at_ = 0;
    std::string record_;
    bool more_ = false;
};

// Reads the places in order, each once, with the sides it came from:
// false after the last. The sorter's records and the known files' are
// merged as they come, the least first.
class PlaceReader {
public:
    PlaceReader() {
        Places->finish();
        more_ = Places->next(&record_, &length_);
        known_.reserve(KnownFiles.size());
        for (const KnownFile& k : KnownFiles) known_.emplace_back(k);
    }
    bool next(Place& place) {
        const char* record = nullptr;
        size_t length = 0;
        if (!least(&record, &length)) return false;
        place.crc = be32_at(record);
        place.path.assign(record + CRC_BYTES, length - CRC_BYTES - 1);
        place.known = place.found = false;
        // Every source's records of this place, taken together.
        while (more_ && same_place(record_, length_, place)) {
            (record_[length_ - 1] == KNOWN_SIDE ? place.known : place.found) = true;
            more_ = Places->next(&record_, &length_);
        }
        for (KnownStream& k : known_)
            while (k.more() && same_place(k.record(), k.length(), place)) {
                place.known = true;
                k.advance();
            }
        return true;
    }

private:
    bool least(const char** record, size_t* length) const {
        bool any = false;
        if (more_) *record = record_, *length = length_, any = true;
        for (const KnownStream& k : known_)
            if (k.more() && (!any || compare_records(k.record(), k.length(), *record, *length) < 0))
                *record = k.record(), *length = k.length(), any = true;
        return any;
    }
    static bool same_place(const char* record, size_t length, const Place& place) {
        return length == CRC_BYTES + place.path.size() + 1 && be32_at(record) == place.crc &&
               memcmp(record + CRC_BYTES, place.path.data(), place.path.size()) == 0;
    }
    const char* record_ = nullptr;
    size_t length_ = 0;
    bool more_ = false;
    std::vector<KnownStream> known_;
};

// Where a CRC stands among those asked about, or AskedCrcs.size().
size_t asked_at(uint32_t crc) {
    auto at = std::lower_bound(AskedCrcs.begin(), AskedCrcs.end(), crc);
    return at != AskedCrcs.end() && *at == crc ? static_cast<size_t>(at - AskedCrcs.begin()) : AskedCrcs.size();
}

// Whether a place lies below the folder the run was started in: the only
// places a list run looks at on the disk. Those elsewhere stand as they
// were recorded (the run was not asked about them, and a collection's
// records may hold hundreds of thousands of them).
bool in_walked_folder(const std::string& path) {
    return !WalkedPrefix.empty() && path.size() > WalkedPrefix.size() &&
           path.compare(0, WalkedPrefix.size(), WalkedPrefix) == 0;
}

// A known place of a tune where this run did not find it: in a list run,
// which moves nothing, a file below the start folder that is gone from the
// disk holds no copy.
bool still_held(const Place& place) {
    return Options.mode != Mode::List || !in_walked_folder(place.path) || name_exists(place.path);
}

// A known place a list run drops from the places file: one below the start
// folder, of a tune found in this run, where it was not found and that is
// gone from the disk.
bool gone_from_walked_folder(const Place& place) {
    return Options.mode == Mode::List && place.known && !place.found && contains(FoundCrcs, place.crc) &&
           in_walked_folder(place.path) && !name_exists(place.path);
}

// The first pass over the places. A remembered tune found in this run is
// held once more when one of its known places is not among those found and
// still holds it; one with no place known (remembered from before places
// were kept) counts once more in a filing run.
void settle() {
    if (Settled) return;
    Settled = true;
    WalkedPrefix = start_folder.empty() ? std::string() : display_path(join_path(start_folder, std::string()));
    AskedCrcs.clear();
    FoundCrcs.clear();
    for (size_t e = 0; e < Remembered.size() && e < static_cast<size_t>(CatalogueSize); e++)
        if (Remembered[e] && RunCounts[e] > 0) AskedCrcs.push_back(CatalogueCrcs[e]);
    std::sort(AskedCrcs.begin(), AskedCrcs.end());
    AskedCrcs.erase(std::unique(AskedCrcs.begin(), AskedCrcs.end()), AskedCrcs.end());
    HeldElsewhere.assign(AskedCrcs.size(), Options.mode != Mode::List);
    ElsewherePlace.assign(AskedCrcs.size(), std::string());

    PlaceReader reader;
    Place place;
    const size_t none = AskedCrcs.size();
    size_t asked = none;  // where the current CRC is asked about, or none
    bool first = true, any_known = false, elsewhere = false;
    uint32_t crc = 0;
    auto close_tune = [&] {
        if (asked != none && any_known) HeldElsewhere[asked] = elsewhere;
    };
    while (reader.next(place)) {
        if (first || place.crc != crc) {
            close_tune();
            first = any_known = elsewhere = false;
            crc = place.crc;
            asked = asked_at(crc);
        }
        if (place.found && (FoundCrcs.empty() || FoundCrcs.back() != crc)) FoundCrcs.push_back(crc);
        if (asked == none || !place.known) continue;
        any_known = true;
        if (!place.found && !elsewhere && still_held(place)) {
            elsewhere = true;
            ElsewherePlace[asked] = place.path;
        }
    }
    close_tune();
}

}  // namespace

void set_places_budget(size_t bytes) {
    Budget = bytes;
    clear_places();
}

void clear_places() {
    close_known_files();
    KnownFailed = false;
    Places.reset(new SpillSort(compare_records, Budget));
    Remembered.clear();
    Settled = false;
    AskedCrcs.clear();
    HeldElsewhere.clear();
    ElsewherePlace.clear();
    FoundCrcs.clear();
}

// Reads the places file's records through take(to, n), which gives the
// count of bytes it put there (less only at the end): false when the
// bytes are not a places file, or end inside a record. The places are kept
// when keep is set.
namespace {
struct NoVisit {
    void operator()(uint32_t, const std::string&) const {}
};
}  // namespace
template <class Take, class Visit = NoVisit>
static bool add_places_through(Take take, bool keep, std::string* fault = nullptr, Visit visit = Visit()) {
    auto fail = [&](const char* why) {
        if (fault) *fault = why;
        return false;
    };
    if (!Places) clear_places();
    char magic[sizeof PLACES_MAGIC];
    if (take(magic, sizeof magic) != sizeof magic || memcmp(magic, PLACES_MAGIC, sizeof PLACES_MAGIC) != 0)
        return fail("its header is not a places file's");
    char head[8];
    std::string path;
    for (;;) {
        size_t got = take(head, sizeof head);
        if (got == 0) return true;
        if (got < sizeof head) return fail("its last record is cut short");
        uint32_t crc = be32_at(head), length = be32_at(head + 4);
        if (length == 0 || length > MAX_PLACE_TEXT) return fail("a record's length is no path's");
        path.resize(length);
        if (take(&path[0], length) != length) return fail("its last record is cut short");
        if (keep) add_place(crc, path.data(), length, KNOWN_SIDE);
        visit(crc, path);
    }
}

bool add_places_bytes(const std::string& bytes) {
    size_t at = 0;
    return add_places_through(
        [&](char* to, size_t n) {
            n = std::min(n, bytes.size() - at);
            memcpy(to, bytes.data() + at, n);
            at += n;
            return n;
        },
        true);
}

bool add_places_from(FILE* file, bool keep, std::string* fault, bool* kept_open) {
    if (kept_open) *kept_open = false;
    auto take = [&](char* to, size_t n) { return fread(to, 1, n, file); };
    if (keep && kept_open) {
        // Read through first: a whole file in order is kept open as it is.
        uint64_t end = 0;
        std::string previous, record;
        bool ordered = true;
        const bool whole = add_places_through(
            [&](char* to, size_t n) {
                const size_t got = take(to, n);
                end += got;
                return got;
            },
            false, fault,
            [&](uint32_t crc, const std::string& path) {
                record.clear();
                put_be32(record, crc);
                record += path;
                record += KNOWN_SIDE;
                if (!previous.empty() &&
                    compare_records(previous.data(), previous.size(), record.data(), record.size()) > 0)
                    ordered = false;
                previous.swap(record);
            });
        if (whole && !ferror(file) && ordered) {
            if (!Places) clear_places();
            KnownFiles.push_back(KnownFile{file, end});
            *kept_open = true;
            return true;
        }
        if (!seek_file(file, 0, SEEK_SET)) {
            if (fault) *fault = "it could not be read to its end";
            return false;
        }
        clearerr(file);
    }
    bool whole = add_places_through(take, keep, fault);
    if (whole && ferror(file)) {
        if (fault) *fault = "it could not be read to its end";
        return false;
    }
    return whole;
}

void note_found_copy(int entry, const char* file_name) {
    std::string folder = get_current_folder();
    if (folder.empty()) return;
    if (!Places) clear_places();
    // The path as join_path and display_path make it: the folder's part
    // ends with its separator.
    std::string path = display_path(join_path(folder, std::string())) + display_path(file_name);
    add_place(CatalogueCrcs[entry], path.data(), path.size(), FOUND_SIDE);
}

void note_remembered_places() {
    Remembered.assign(static_cast<size_t>(CatalogueSize), 0);
    for (int i = 0; i < CatalogueSize; i++) Remembered[static_cast<size_t>(i)] = HaveCounts[i] != 0;
}

long held_copies(int entry) {
    long copies = HaveCounts[entry];
    size_t e = static_cast<size_t>(entry);
    if (e >= Remembered.size() || !Remembered[e] || RunCounts[entry] <= 0) return copies;
    settle();
    size_t at = asked_at(CatalogueCrcs[entry]);
    bool elsewhere = at < AskedCrcs.size() ? HeldElsewhere[at] : Options.mode != Mode::List;
    return RunCounts[entry] + (elsewhere ? 1 : 0);
}

std::string held_elsewhere_place(int entry) {
    size_t e = static_cast<size_t>(entry);
    if (e >= Remembered.size() || !Remembered[e] || RunCounts[entry] <= 0) return std::string();
    settle();
    size_t at = asked_at(CatalogueCrcs[entry]);
    return at < AskedCrcs.size() && HeldElsewhere[at] ? ElsewherePlace[at] : std::string();
}

bool write_places(void (*write)(const std::string& bytes, void* to), void* to) {
    if (!Places) clear_places();
    settle();
    // A list run sees the disk as it is below the folder it lists.
    std::string out(PLACES_MAGIC, sizeof PLACES_MAGIC);
    PlaceReader reader;
    Place place;
    while (reader.next(place)) {
        if (gone_from_walked_folder(place)) continue;
        put_be32(out, place.crc);
        put_be32(out, static_cast<uint32_t>(place.path.size()));
        out += place.path;
        if (out.size() >= WritePiece) {
            write(out, to);
            out.clear();
        }
    }
    write(out, to);
    // Read for the last time: the places file may now be replaced.
    close_known_files();
    return !Places->failed() && !KnownFailed;
}

std::string places_bytes() {
    std::string all;
    write_places([](const std::string& bytes, void* to) { static_cast<std::string*>(to)->append(bytes); }, &all);
    return all;
}
