// A release history made for a test from forged tunes, used by the run in
// place of the built-in one while the test lasts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/tune_status.h"
#include "catalogue/file_digest.h"
#include "catalogue/history_file.h"
#include "catalogue/history_image.h"
#include "catalogue/release_history.h"
#include "support/forge.h"

inline FileDigest digest_of(const std::string& bytes) {
    return file_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline std::string forged_tune(uint32_t crc, const char* author, uint32_t seed, uint8_t offset_byte = 0x7C) {
    TuneSpec s;
    s.crc = crc;
    s.title = "Tune";
    s.author = author;
    s.seed = seed;
    s.size = 700;
    s.offset_byte = offset_byte;
    return forge_tune(s);
}

// A file of the history at these (release position, path) places.
inline HistoryRecord history_record(const std::string& bytes, std::vector<std::pair<int, std::string>> places) {
    HistoryRecord r;
    r.crc = tune_crc_of(bytes);
    r.digest = digest_of(bytes);
    r.size = static_cast<uint32_t>(bytes.size());
    r.places = std::move(places);
    r.header = bytes.substr(0, static_cast<unsigned char>(bytes[7]) == 0x76 ? 119 : 125);
    return r;
}

// The file replaced (fate 'R') in updates first..last by `by`.
inline HistoryRecord replaced(HistoryRecord r, const std::string& by, int first, int last, const char* reason = "") {
    r.fate = 'R';
    r.update_first = first;
    r.update_last = last;
    r.has_successor = true;
    r.successor = digest_of(by);
    r.reason = reason;
    return r;
}

class TestHistory {
public:
    TestHistory(std::vector<int> releases, std::vector<HistoryRecord> files) {
        HistoryData data;
        data.releases = std::move(releases);
        data.files = std::move(files);
        sort_history(data);
        std::string error;
        EXPECT_TRUE(pack_history(data, &packed_, &error)) << error;
        history_ = std::make_unique<ReleaseHistory>(packed_.image());
        use_release_history(history_.get());
    }
    ~TestHistory() { use_release_history(nullptr); }

private:
    PackedHistory packed_;
    std::unique_ptr<ReleaseHistory> history_;
};
