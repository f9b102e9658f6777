// Deflate64 members of ZIP archives made by 7zz: read back byte for byte,
// and damaged copies refused.
#include <gtest/gtest.h>

#include <random>

#include "archives/member_source.h"
#include "archives/zip_reader.h"
#include "platform/platform.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "support/tool_archives.h"

namespace {

const ToolArchiveKind DEFLATE64{"ZipDeflate64", ".zip", "7zz", "7zz a -bd -y -tzip -mm=Deflate64 -mx=9 %s"};

std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string repeated(const std::string& part, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; i++) s += part;
    return s;
}

// Matches 40000 and 60000 bytes back (distance codes 30 and 31), long
// runs of them, and a small member (smaller ones are stored).
std::vector<std::pair<std::string, std::string>> members() {
    return {
        {"far30.bin", repeated(random_bytes(40000, 1), 4)},
        {"far31.bin", repeated(random_bytes(60000, 2), 3)},
        {"runs.txt", repeated("a", 70000) + repeated("SID ", 30000)},
        {"small.txt", repeated("a small member, ", 8)},
        // Longer than the streamed decoder holds: matches reach back across
        // every point where it hands its output on.
        {"wide.bin", repeated(random_bytes(50000, 3), 12)},
    };
}

uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

class ZipDeflate64 : public ::testing::Test {
protected:
    std::string dir, archive;

    void SetUp() override {
        if (!have_program(DEFLATE64.program)) GTEST_SKIP() << "7zz not installed: skipped";
        archive = make_tool_archive(DEFLATE64, members());
        ASSERT_FALSE(archive.empty());
        dir = make_temp_folder("deflate64");
    }
    void TearDown() override {
        if (!dir.empty()) remove_tree(dir);
    }

    // Each member's status and bytes, read from these archive bytes.
    std::vector<std::pair<ArchiveStatus, std::string>> read_members(const std::string& bytes) {
        const std::string path = dir + "/a.zip";
        write_file(path, bytes);
        std::vector<std::pair<ArchiveStatus, std::string>> out;
        ZipArchive* a = nullptr;
        EXPECT_EQ(zip_open(path.c_str(), &a), ArchiveStatus::Ok);
        ZipEntry* e = nullptr;
        while (a && zip_next(a, &e) == ArchiveStatus::Ok) {
            std::string data(e->uncompressed_size, '\0');
            const ArchiveStatus status = zip_read(a, e, reinterpret_cast<unsigned char*>(&data[0]));
            out.emplace_back(status, data);
        }
        zip_close(a);
        return out;
    }

    // Each member's status and bytes, handed on as they are decoded; a sink
    // that takes refuse_after bytes at most, then refuses.
    std::vector<std::pair<ArchiveStatus, std::string>> stream_members(size_t refuse_after = SIZE_MAX) {
        struct Collect : MemberSink {
            std::string bytes;
            size_t most = SIZE_MAX;
            bool put(const unsigned char* b, size_t n) override {
                if (bytes.size() + n > most) return false;
                bytes.append(reinterpret_cast<const char*>(b), n);
                return true;
            }
        };
        const std::string path = dir + "/a.zip";
        write_file(path, archive);
        std::vector<std::pair<ArchiveStatus, std::string>> out;
        ZipArchive* a = nullptr;
        EXPECT_EQ(zip_open(path.c_str(), &a), ArchiveStatus::Ok);
        ZipEntry* e = nullptr;
        while (a && zip_next(a, &e) == ArchiveStatus::Ok) {
            Collect sink;
            sink.most = refuse_after;
            const ArchiveStatus status = zip_stream(a, e, sink);
            out.emplace_back(status, sink.bytes);
        }
        zip_close(a);
        return out;
    }

    // Where each member's compressed data lies in the archive, and where its
    // central directory record's compressed size is, in the members' order.
    struct Place {
        size_t data, size, size_field;
    };
    std::vector<Place> places() {
        std::vector<Place> out;
        const size_t end = archive.rfind(std::string("PK\5\6", 4));
        size_t at = le16(archive, end + 16) | static_cast<size_t>(le16(archive, end + 18)) << 16;
        while (archive.compare(at, 4, std::string("PK\1\2", 4)) == 0) {
            const size_t local = le16(archive, at + 42) | static_cast<size_t>(le16(archive, at + 44)) << 16;
            const size_t size = le16(archive, at + 20) | static_cast<size_t>(le16(archive, at + 22)) << 16;
            out.push_back({local + 30 + le16(archive, local + 26) + le16(archive, local + 28), size, at + 20});
            EXPECT_EQ(le16(archive, at + 10), 9) << "not Deflate64";
            at += 46 + le16(archive, at + 28) + le16(archive, at + 30) + le16(archive, at + 32);
        }
        return out;
    }
};

}  // namespace

TEST_F(ZipDeflate64, EveryMemberReadsBackAsItWas) {
    const auto originals = members();
    const auto read = read_members(archive);
    ASSERT_EQ(read.size(), originals.size());
    for (size_t i = 0; i < read.size(); i++) {
        EXPECT_EQ(read[i].first, ArchiveStatus::Ok) << originals[i].first;
        EXPECT_TRUE(read[i].second == originals[i].second) << originals[i].first;
    }
    // Handed on as decoded, the same bytes; a sink that refuses stops it.
    const auto streamed = stream_members();
    ASSERT_EQ(streamed.size(), originals.size());
    for (size_t i = 0; i < streamed.size(); i++) {
        EXPECT_EQ(streamed[i].first, ArchiveStatus::Ok) << originals[i].first;
        EXPECT_TRUE(streamed[i].second == originals[i].second) << originals[i].first;
    }
    const auto refused = stream_members(300000);
    EXPECT_EQ(refused.back().first, ArchiveStatus::IoError);
    EXPECT_EQ(refused.back().second, originals.back().second.substr(0, refused.back().second.size()));
}

// A byte flipped at the start, middle or end of a member's data, or its
// data declared shorter than it is: that member is refused, the others read.
TEST_F(ZipDeflate64, DamagedMembersAreRefused) {
    const auto originals = members();
    const auto where = places();
    ASSERT_EQ(where.size(), originals.size());
    for (size_t m = 0; m < where.size(); m++) {
        const Place& p = where[m];
        std::vector<std::pair<std::string, std::string>> damaged;
        for (size_t at : {p.data, p.data + p.size / 2, p.data + p.size - 1}) {
            std::string copy = archive;
            copy[at] = static_cast<char>(copy[at] ^ 1);  // the low bit: in use even in the last byte
            damaged.emplace_back("byte " + std::to_string(at - p.data) + " flipped", copy);
        }
        std::string cut = archive;
        const size_t shorter = p.size / 2;
        cut[p.size_field] = static_cast<char>(shorter & 0xFF);
        cut[p.size_field + 1] = static_cast<char>(shorter >> 8 & 0xFF);
        cut[p.size_field + 2] = static_cast<char>(shorter >> 16 & 0xFF);
        cut[p.size_field + 3] = 0;
        damaged.emplace_back("data cut in half", cut);
        for (const auto& d : damaged) {
            const auto read = read_members(d.second);
            ASSERT_EQ(read.size(), originals.size()) << originals[m].first << ", " << d.first;
            for (size_t i = 0; i < read.size(); i++) {
                if (i == m)
                    EXPECT_EQ(read[i].first, ArchiveStatus::Corrupt) << originals[m].first << ", " << d.first;
                else
                    EXPECT_EQ(read[i].first, ArchiveStatus::Ok) << originals[i].first << " beside a damaged one";
            }
        }
    }
}
