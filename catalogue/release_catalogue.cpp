// The catalogue of a release of the built-in history.
#include "catalogue/release_catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_builder.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/tune_status.h"

namespace {

// The last release whose catalogue left out the tunes HVSC had not
// identified.
constexpr int LastReleaseWithoutUnknown = 43;

void drop_note(const std::string&) {}

}  // namespace

std::string known_releases_text() {
    const ReleaseHistory& h = release_history();
    std::string text;
    for (int p = 0; p < h.release_count(); p++) text += (p ? ", " : "") + std::to_string(h.release_number(p));
    return text;
}

bool history_has_release(int release) { return release_history().release_position(release) >= 0; }

bool release_leaves_out_unknown(int release) { return release <= LastReleaseWithoutUnknown; }

bool make_release_catalogue(int release, CatalogueFile* out) {
    const ReleaseHistory& h = release_history();
    int position = h.release_position(release);
    if (position < 0) return false;
    std::vector<std::string> excludes;
    if (release_leaves_out_unknown(release)) excludes.push_back(DefaultCatalogueExclude);
    CatalogueBuild built = h.release_catalogue(position, excludes, drop_note);
    if (!built.ok) return false;
    *out = CatalogueFile();
    size_t room = 0;
    for (const BuiltEntry& e : built.entries) room += CRC_TEXT_LENGTH + 2 + e.name.size();
    if (!out->text.reserve(room)) return false;
    out->index.reserve(built.entries.size());
    for (const BuiltEntry& e : built.entries) {
        std::string line = catalogue_line(e);
        line.back() = '\0';  // the "\n" becomes the text's end
        if (!out->text.append(line.data(), line.size())) return false;
        out->index.push_back(CatalogueIndexEntry{e.crc, static_cast<int32_t>(out->index.size())});
    }
    const char* at = out->text.data();
    out->entries.resize(built.entries.size());
    for (size_t i = 0; i < built.entries.size(); i++) {
        out->entries[i] = at;
        at += strlen(at) + 1;
    }
    // Equal CRCs never meet in a built catalogue: one entry a CRC.
    std::sort(out->index.begin(), out->index.end(),
              [](const CatalogueIndexEntry& a, const CatalogueIndexEntry& b) { return a.crc < b.crc; });
    out->release = std::to_string(release);
    return true;
}
