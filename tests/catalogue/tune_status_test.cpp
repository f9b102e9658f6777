// The status of a tune file against the catalogue's release: the file of
// the release itself, the same tune under a changed header, and a forged
// tune the history has never held.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
