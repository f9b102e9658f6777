// The status of a tune file against the catalogue's release: the file of
// the release itself, the same tune under a changed header, and a forged
// tune the history has never held.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/tune_status.h"
#include "support/corpus.h"
#include "support/forge.h"
#include "scan/tune_crc.h"

namespace {

HistoryVerdict status_of(const std::string& bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t size = static_cast<uint32_t>(bytes.size());
    return tune_status(p, size, tune_crc(p, size));
}

TEST(TuneStatus, ForgedTuneIsUnknown) {
    use_catalogue(nullptr);
    ASSERT_GE(catalogue_release_position(), 0);
    EXPECT_EQ(status_of(forge_tune(unknown_crc(7))).status, HistoryStatus::Unknown);
    EXPECT_EQ(status_of("PSID").status, HistoryStatus::Unknown);  // too short for a header
}

TEST(TuneStatus, ReleaseFileIsCurrentAndAChangedHeaderOutdated) {
    SKIP_WITHOUT_CORPUS(dir);
    use_catalogue(nullptr);
    const ReleaseHistory& h = release_history();
    int position = catalogue_release_position();
    // A tune of the catalogue's release that HVSC 43 holds byte for byte.
    int p43 = h.release_position(43);
    std::string path, bytes;
    for (uint32_t n = 0; n < h.file_count() && path.empty(); n += 97) {
        HistoryFile f = h.file(n);
        if (f.in_release(position) && f.in_release(p43)) path = f.path_in(p43);
    }
    ASSERT_FALSE(path.empty());
    std::ifstream in(dir + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
    ASSERT_FALSE(bytes.empty()) << path;
    HistoryVerdict v = status_of(bytes);
    EXPECT_EQ(v.status, HistoryStatus::Current) << path;
    ASSERT_GE(v.current, 0);

    std::string changed = bytes;
    changed[54] = changed[54] == 'X' ? 'Y' : 'X';  // the author's first letter
    v = status_of(changed);
    EXPECT_EQ(v.status, HistoryStatus::OutdatedHeader) << path;
    EXPECT_EQ(v.fields, unsigned(FieldAuthor));
}

}  // namespace

namespace {

// The lookup by tune CRC starts where a CRC's share of the range puts it:
// it finds the same files as a search of the whole, at the ends of the
// range and between neighbouring CRCs too.
TEST(TuneStatus, LookupByCrcFindsWhatASearchOfTheWholeFinds) {
    const ReleaseHistory& h = release_history();
    std::vector<uint32_t> sorted;
    for (uint32_t i = 0; i < h.file_count(); i++) sorted.push_back(h.crc_of(i));
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> probes = {0u, 1u, 0xffffffffu, 0xfffffffeu, sorted.front(), sorted.back()};
    for (size_t k = 0; k < sorted.size(); k += 13) {
        probes.push_back(sorted[k]);
        probes.push_back(sorted[k] - 1);
        probes.push_back(sorted[k] + 1);
    }
    for (uint32_t crc : probes) {
        auto range = std::equal_range(sorted.begin(), sorted.end(), crc);
        std::vector<uint32_t> found = h.find_crc(crc);
        ASSERT_EQ(found.size(), static_cast<size_t>(range.second - range.first)) << std::hex << crc;
        for (uint32_t f : found) ASSERT_EQ(h.crc_of(f), crc);
    }
}

}  // namespace
