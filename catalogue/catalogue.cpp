// The catalogue in use: the built-in table or a loaded catalogue file; its
// counts, the lookup by CRC, the statistics line.
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/catalogue_index.h"
#include "run/messages.h"
#include "run/run_options.h"

// The generated block of entry texts, each ending in a zero byte, and the
// length of each with its zero byte.
extern const char BuiltinCatalogueText[];
extern const unsigned char BuiltinCatalogueLengths[BUILTIN_CATALOGUE_SIZE];

namespace {

// Counts of the built-in table: no allocation when it is the one in use.
uint32_t BuiltinCrcs[BUILTIN_CATALOGUE_SIZE];
int32_t BuiltinHaveCounts[BUILTIN_CATALOGUE_SIZE];
int32_t BuiltinRunCounts[BUILTIN_CATALOGUE_SIZE];

// The counts of a loaded catalogue, and what is said about it.
std::vector<uint32_t> LoadedCrcs;
std::vector<int32_t> LoadedHaveCounts, LoadedRunCounts;
const CatalogueFile* Loaded = nullptr;
std::string LoadedPath;
int LoadedRelease = 0;  // a release of the built-in history, not a file

const CatalogueIndexEntry* Index = BuiltinCatalogueIndex;
unsigned Generation = 0;

}  // namespace

const char* BuiltinCatalogue[BUILTIN_CATALOGUE_SIZE];

namespace {

// The entry pointers, set from the entries' lengths before any other
// object of the program is made (the texts themselves are read only where
// they are used).
struct BuiltinEntries {
    BuiltinEntries() {
        const char* at = BuiltinCatalogueText;
        for (int i = 0; i < BUILTIN_CATALOGUE_SIZE; i++) {
            BuiltinCatalogue[i] = at;
            at += BuiltinCatalogueLengths[i];
        }
    }
};
const BuiltinEntries BuiltinEntriesSet __attribute__((init_priority(101)));

}  // namespace

const char* const* Catalogue = BuiltinCatalogue;
int CatalogueSize = BUILTIN_CATALOGUE_SIZE;
uint32_t* CatalogueCrcs = BuiltinCrcs;
int32_t* HaveCounts = BuiltinHaveCounts;
int32_t* RunCounts = BuiltinRunCounts;

void use_catalogue(const CatalogueFile* file, const std::string& shown_path) {
    Generation++;
    Loaded = file;
    LoadedPath = shown_path;
    LoadedRelease = 0;
    if (!file) {
        Catalogue = BuiltinCatalogue;
        CatalogueSize = BUILTIN_CATALOGUE_SIZE;
        Index = BuiltinCatalogueIndex;
        CatalogueCrcs = BuiltinCrcs;
        HaveCounts = BuiltinHaveCounts;
        RunCounts = BuiltinRunCounts;
        std::vector<uint32_t>().swap(LoadedCrcs);
        std::vector<int32_t>().swap(LoadedHaveCounts);
        std::vector<int32_t>().swap(LoadedRunCounts);
    } else {
        Catalogue = file->entries.data();
        CatalogueSize = static_cast<int>(file->entries.size());
        Index = file->index.data();
        LoadedCrcs.assign(file->entries.size(), 0);
        LoadedHaveCounts.assign(file->entries.size(), 0);
        LoadedRunCounts.assign(file->entries.size(), 0);
        CatalogueCrcs = LoadedCrcs.data();
        HaveCounts = LoadedHaveCounts.data();
        RunCounts = LoadedRunCounts.data();
    }
    init_catalogue();
}

void use_release_catalogue(const CatalogueFile* file, int release) {
    use_catalogue(file);
    LoadedRelease = file ? release : 0;
}

bool catalogue_is_loaded() { return Loaded != nullptr && LoadedRelease == 0; }

unsigned catalogue_generation() { return Generation; }

void init_catalogue() {
    for (int i = 0; i < CatalogueSize; i++) {
        HaveCounts[i] = 0;
        RunCounts[i] = 0;
    }
    for (int k = 0; k < CatalogueSize; k++) CatalogueCrcs[Index[k].index] = Index[k].crc;
}

int find_entry_by_crc_from(uint32_t crc, int from) {
    // The index lists equal CRCs in entry order, so the first hit at or
    // after `from` is the first such entry in catalogue order.
    const CatalogueIndexEntry* end = Index + CatalogueSize;
    const CatalogueIndexEntry* it = std::lower_bound(
        Index, end, CatalogueIndexEntry{crc, from}, [](const CatalogueIndexEntry& a, const CatalogueIndexEntry& b) {
            return a.crc != b.crc ? a.crc < b.crc : a.index < b.index;
        });
    if (it == end || it->crc != crc) return -1;
    return it->index;
}

int find_entry_by_crc_text(const char* text) {
    // Entries begin with 8 lower-case hex digits: any other first 8
    // characters can equal none of them.
    uint32_t crc = 0;
    for (int i = 0; i < CRC_TEXT_LENGTH; i++) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            return -1;
        crc = crc << 4 | digit;
    }
    return find_entry_by_crc_from(crc, 0);
}

std::string catalogue_description() {
    std::string entries = std::to_string(CatalogueSize) + " entries";
    if (!Loaded || LoadedRelease)
        return "Catalogue: built in, " + entries + ", HVSC release " + std::to_string(catalogue_release());
    std::string release = Loaded->release.empty() ? std::string() : ", HVSC release " + Loaded->release;
    return "Catalogue: " + LoadedPath + ", " + entries + release + ", built " + Loaded->built + " from " + Loaded->tree;
}

int catalogue_release() {
    if (!Loaded) return BUILTIN_CATALOGUE_RELEASE;
    if (LoadedRelease) return LoadedRelease;
    const std::string& r = Loaded->release;
    if (r.empty() || r.size() > 4 || r.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(r);
}

void print_catalogue_stats() {
    // The built-in table's tally is counted when the program is built: a
    // run need not read every name of it.
    CatalogueTally tally = BuiltinCatalogueTally;
    if (Loaded) {
        tally = CatalogueTally();
        for (int i = 0; i < CatalogueSize; i++) tally_catalogue_name(catalogue_name(i), tally);
    }
    int redumps = tally.redumps, hacks = tally.hacks, bad = tally.bad, unclassed = tally.unclassed;
    char note[32] = "";
    if (unclassed > 0) snprintf(note, sizeof note, " (%d unclassed)", unclassed);
    if (!output_is_data(Options.mode)) {
        report_message("\nStats: %d entries%s, %d redumps, %d hacks/trainers, %d bad/overdumps\n", CatalogueSize, note,
                       redumps, hacks, bad);
        report_message("%s\n", catalogue_description().c_str());
    }
}
