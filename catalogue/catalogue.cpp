// The built-in catalogue: its counts, the lookup by CRC, the statistics line.
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstring>

#include "catalogue/catalogue_index.h"
#include "run/messages.h"
#include "run/run_options.h"

uint32_t CatalogueCrcs[CATALOGUE_SIZE];
int32_t HaveCounts[CATALOGUE_SIZE];
int32_t RunCounts[CATALOGUE_SIZE];

void init_catalogue() {
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        HaveCounts[i] = 0;
        RunCounts[i] = 0;
        char work[CRC_TEXT_LENGTH + 1];
        memcpy(work, Catalogue[i], CRC_TEXT_LENGTH);
        work[CRC_TEXT_LENGTH] = 0;
        CatalogueCrcs[i] = static_cast<uint32_t>(strtoul(work, nullptr, 16));
    }
}

int find_entry_by_crc_from(uint32_t crc, int from) {
    // The index lists equal CRCs in entry order, so the first hit at or
    // after `from` is the first such entry in catalogue order.
    const CatalogueIndexEntry* end = CatalogueIndex + CATALOGUE_SIZE;
    const CatalogueIndexEntry* it = std::lower_bound(
        CatalogueIndex, end, CatalogueIndexEntry{crc, from}, [](const CatalogueIndexEntry& a, const CatalogueIndexEntry& b) {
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

void print_catalogue_stats() {
    int redumps = 0, hacks = 0, bad = 0, unclassed = 0;
    for (int i = 0; i < CATALOGUE_SIZE; i++) {
        const char* name = catalogue_name(i);
        if (strstr(name, "[h") || strstr(name, "[t") || strstr(name, "Hack)")) hacks++;
        if (strstr(name, "[!]")) redumps++;
        if (strstr(name, "[b") || strstr(name, "[o")) bad++;
        if (strstr(name, "ZZZ_")) unclassed++;
    }
    char note[32] = "";
    if (unclassed > 0) snprintf(note, sizeof note, " (%d unclassed)", unclassed);
    if (Options.mode_export == 0)
        report_message("\nStats: %d entries%s, %d redumps, %d hacks/trainers, %d bad/overdumps\n", CATALOGUE_SIZE, note,
                       redumps, hacks, bad);
}
