// Shrunk, reduced and imploded members in ZIP archives: the real PKZIP 1.x
// archives of the shared fixtures and archives of the test writers, read
// back as `unzip` reads them; damaged copies refused member by member,
// within the member's stated sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "archives/member_source.h"
#include "archives/zip_reader.h"
#include "platform/platform.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "support/pkzip1_writer.h"

namespace {

const std::string kShared = shared_archives_folder();

uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | static_cast<uint32_t>(le16(s, at + 2)) << 16; }
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

std::string text_bytes(size_t n, uint32_t seed) {
    static const char* words[] = {"SID ", "tune ", "Commodore ", "\x90", "player ", "1987 ", "music "};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += words[gen() % 7];
    s.resize(n);
    return s;
}

struct Read {
    std::string name;
    uint16_t method;
    ArchiveStatus status;
    std::string data;
};

// A member's place in the archive: its compressed data, and the directory
// record's fields that say how long it is packed and unpacked.
struct Place {
    uint16_t method;
    size_t data, packed;
    size_t packed_field, size_field;
};

class ZipPkzip1 : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = make_temp_folder("pkzip1"); }
    void TearDown() override { remove_tree(dir); }

    std::vector<Read> read_all(const std::string& bytes) {
        const std::string path = dir + "/a.zip";
        write_file(path, bytes);
        std::vector<Read> out;
        ZipArchive* a = nullptr;
        EXPECT_EQ(zip_open(path.c_str(), &a), ArchiveStatus::Ok);
        ZipEntry* e = nullptr;
        while (a && zip_next(a, &e) == ArchiveStatus::Ok) {
            std::string data(e->uncompressed_size, '\0');
            const ArchiveStatus status = zip_read(a, e, reinterpret_cast<unsigned char*>(&data[0]));
            out.push_back({zip_entry_name(*e), e->method, status, data});
            // Streamed (its CRC-32 left to the caller), a member read whole
            // gives the same bytes.
            struct Collect : MemberSink {
                std::string bytes;
                bool put(const unsigned char* b, size_t n) override {
                    bytes.append(reinterpret_cast<const char*>(b), n);
                    return true;
                }
            } streamed;
            const ArchiveStatus streamed_status = zip_stream(a, e, streamed);
            if (status == ArchiveStatus::Ok) {
                EXPECT_TRUE(streamed_status == ArchiveStatus::Ok && streamed.bytes == data) << out.back().name << ", streamed";
            }
        }
        zip_close(a);
        return out;
    }

    static std::vector<Place> places(const std::string& zip) {
        std::vector<Place> out;
        const size_t end = zip.rfind(std::string("PK\5\6", 4));
        size_t at = le32(zip, end + 16);
        while (zip.compare(at, 4, std::string("PK\1\2", 4)) == 0) {
            const size_t local = le32(zip, at + 42);
            out.push_back({le16(zip, at + 10), local + 30 + le16(zip, local + 26) + le16(zip, local + 28),
                           le32(zip, at + 20), at + 20, at + 24});
            at += 46 + le16(zip, at + 28) + le16(zip, at + 30) + le16(zip, at + 32);
        }
        return out;
    }

    // Damaged copies of each packed member: a byte flipped at its start,
    // middle and end, its data declared half as long, its unpacked size
    // declared twice as large. That member is refused, the others read; but
    // the last byte may lie past the end of the stream (PKZIP wrote one
    // more), when it must leave the member as it was.
    void damaged_copies_are_refused(const std::string& zip, const std::string& what) {
        const auto originals = read_all(zip);
        const auto where = places(zip);
        ASSERT_EQ(where.size(), originals.size()) << what;
        for (size_t m = 0; m < where.size(); m++) {
            const Place& p = where[m];
            if (p.method == 0) continue;
            std::vector<std::pair<std::string, std::string>> damaged;
            for (size_t at : {p.data, p.data + p.packed / 2, p.data + p.packed - 1}) {
                std::string copy = zip;
                copy[at] = static_cast<char>(copy[at] ^ 1);  // the low bit: the first one read of a byte
                damaged.emplace_back("byte " + std::to_string(at - p.data) + " flipped", copy);
            }
            const std::string last_byte = damaged.back().first;
            std::string cut = zip;
            put32(cut, p.packed_field, static_cast<uint32_t>(p.packed / 2));
            damaged.emplace_back("data cut in half", cut);
            std::string larger = zip;
            put32(larger, p.size_field, le32(zip, p.size_field) * 2);
            damaged.emplace_back("twice the size", larger);
            for (const auto& d : damaged) {
                const auto read = read_all(d.second);
                ASSERT_EQ(read.size(), originals.size()) << what << ", " << d.first;
                for (size_t i = 0; i < read.size(); i++) {
                    if (i == m && d.first == last_byte && read[i].status == ArchiveStatus::Ok)
                        EXPECT_TRUE(read[i].data == originals[i].data) << what << ": " << read[i].name << ", " << d.first;
                    else if (i == m)
                        EXPECT_EQ(read[i].status, ArchiveStatus::Corrupt) << what << ": " << read[i].name << ", " << d.first;
                    else
                        EXPECT_TRUE(read[i].status == ArchiveStatus::Ok && read[i].data == originals[i].data)
                            << what << ": " << read[i].name << " beside a damaged one";
                }
            }
        }
    }
};

}  // namespace

// Each PKZIP 1.x archive of the shared fixtures: every member read, and
// its bytes those `unzip -p` gives. unzip here reads no reduced member: those
// are checked against the same files shrunk and imploded (their CRC-32 is
// checked by the reader too).
TEST_F(ZipPkzip1, RealArchivesReadAsUnzipReadsThem) {
    if (kShared.empty()) GTEST_SKIP() << "shared/archives absent: skipped";
    if (!have_program("unzip")) GTEST_SKIP() << "unzip not installed: skipped";
    std::map<std::string, std::string> by_name;  // what unzip gave, by member name
    for (const char* file : {"zip_shrink.zip", "zip_implode.zip", "zip_reduce1.zip"}) {
        const std::string path = kShared + "/" + file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " absent: skipped";
        const auto read = read_all(read_file(path));
        ASSERT_EQ(read.size(), 3u) << file;
        std::set<uint16_t> methods;
        for (const auto& r : read) {
            methods.insert(r.method);
            EXPECT_EQ(r.status, ArchiveStatus::Ok) << file << ": " << r.name;
            const std::string leaf = r.name.substr(r.name.rfind('/') + 1);
            if (r.method >= 2 && r.method <= 5) {
                ASSERT_TRUE(by_name.count(leaf)) << file << ": " << r.name;
                EXPECT_TRUE(r.data == by_name[leaf]) << file << ": " << r.name;
                continue;
            }
            const std::string want = unzip_member(path, r.name);
            EXPECT_EQ(want.size(), r.data.size()) << file << ": " << r.name;
            EXPECT_TRUE(r.data == want) << file << ": " << r.name;
            by_name[leaf] = want;
        }
        EXPECT_TRUE(methods.count(1) || methods.count(2) || methods.count(6)) << file << " holds no PKZIP 1.x member";
    }
}

TEST_F(ZipPkzip1, DamagedRealArchivesAreRefusedMemberByMember) {
    if (kShared.empty()) GTEST_SKIP() << "shared/archives absent: skipped";
    for (const char* file : {"zip_shrink.zip", "zip_implode.zip", "zip_reduce1.zip"}) {
        const std::string path = kShared + "/" + file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " absent: skipped";
        damaged_copies_are_refused(read_file(path), file);
    }
}

// Archives of the test writers' streams, shrunk with partial clears and
// imploded in each kind: `unzip -t` finds them sound (the writers follow the
// format, not just this reader), this reader gives the bytes back, and
// damaged copies are refused. Reduced ones in every factor, which unzip
// here does not read, by this reader alone.
TEST_F(ZipPkzip1, WrittenArchivesReadBackAndUnzipAgrees) {
    const std::string data = text_bytes(30000, 1) + std::string(900, '\0') + text_bytes(20000, 2);
    ZipSpec spec;
    auto add = [&](const std::string& name, uint16_t method, uint16_t flags, const std::string& packed) {
        ZipMemberSpec m;
        m.name = name;
        m.data = data;
        m.method = method;
        m.flags = flags;
        m.version_needed = 10;
        m.raw = packed;
        spec.members.push_back(m);
    };
    ShrinkOptions clears;
    clears.clear_every = 300;
    add("shrunk.txt", 1, 0, shrink(data));
    add("cleared.txt", 1, 0, shrink(data, clears));
    for (bool large : {false, true})
        for (bool literals : {false, true}) {
            ImplodeWriterOptions o;
            o.large_window = large;
            o.literal_tree = literals;
            add(std::string("imploded") + (large ? "8k" : "4k") + (literals ? "3" : "2") + ".txt", 6, implode_flags(o),
                implode(data, o));
        }
    const std::string zip = build_zip(spec);
    ZipSpec reduced;
    std::swap(spec, reduced);
    for (unsigned factor = 1; factor <= 4; factor++) {
        ReduceOptions o;
        o.factor = factor;
        add("reduced" + std::to_string(factor) + ".txt", static_cast<uint16_t>(factor + 1), 0, reduce(data, o));
    }
    const std::string reduced_zip = build_zip(spec);

    if (have_program("unzip")) {
        write_file(dir + "/w.zip", zip);
        int status = -1;
        const std::string said = run_command("unzip -t " + shell_quote(dir + "/w.zip") + " 2>&1", &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("No errors detected"), std::string::npos) << said;
    }
    for (const auto* bytes : {&zip, &reduced_zip}) {
        for (const auto& r : read_all(*bytes)) {
            EXPECT_EQ(r.status, ArchiveStatus::Ok) << r.name;
            EXPECT_TRUE(r.data == data) << r.name;
        }
        damaged_copies_are_refused(*bytes, "written");
    }
}

// A shrunk stream that never ends (partial clears, over and over, and no
// byte written) and one made only of wider-code steps: refused once the
// member's data has run out, never read past it.
TEST_F(ZipPkzip1, StreamsThatNeverEndAreRefusedAtTheEndOfTheirData) {
    // "a", then (256, 2) for ever, 9 bits each: 1 MiB of them.
    std::string forever;
    {
        uint64_t bits = 'a';
        unsigned count = 9;
        while (forever.size() < (1u << 20)) {
            for (unsigned code : {256u, 2u}) {
                bits |= static_cast<uint64_t>(code) << count;
                count += 9;
                while (count >= 8) forever += static_cast<char>(bits & 0xFF), bits >>= 8, count -= 8;
            }
        }
    }
    ZipMemberSpec m;
    m.name = "forever.txt";
    m.data = text_bytes(60000, 3);
    m.method = 1;
    m.raw = forever;
    ZipMemberSpec after;
    after.name = "after.txt";
    after.data = "read after it";
    ZipSpec spec;
    spec.members = {m, after};
    const std::string zip = build_zip(spec);
    const auto read = read_all(zip);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].status, ArchiveStatus::Corrupt);
    EXPECT_EQ(read[1].status, ArchiveStatus::Ok);
    EXPECT_EQ(read[1].data, "read after it");
}

// The listing names each method.
TEST(ZipPkzip1Methods, MethodsAreNamedAndRead) {
    const std::pair<uint16_t, const char*> methods[] = {{1, "shrunk"},   {2, "reduced1"}, {3, "reduced2"},
                                                        {4, "reduced3"}, {5, "reduced4"}, {6, "imploded"}};
    for (const auto& [method, text] : methods) {
        EXPECT_EQ(zip_method_text(method), text);
        EXPECT_TRUE(zip_method_read(method)) << method;
        EXPECT_TRUE(zip_method_streamed(method)) << method;
    }
    EXPECT_FALSE(zip_method_read(7));  // tokenized: never written by any archiver
}
