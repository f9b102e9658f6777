// The RAR reader on hand-made archives: listing, stored and compressed
// members, solid walks, and damaged input.
#include "archives/rar_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archives/archive_route.h"
#include "archives/member_source.h"
#include "archives/rar_test_stream.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"

namespace {

class RarReaderTest : public ::testing::Test {
protected:
    std::string dir = make_temp_folder("rar_reader");
    ~RarReaderTest() override { remove_tree(dir); }

    std::string file(const std::string& bytes, const std::string& name = "a.rar") {
        const std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }

    static std::vector<RarMember> list(const std::string& path, int* count = nullptr) {
        RarMember* first = nullptr;
        RarArchive* archive = rar_new();
        last_status_ = rar_list(archive, path.c_str(), &first);
        rar_delete(archive);
        int n = 0;
        for (RarMember* m = first; m; m = m->next) ++n;
        if (count) *count = n;
        std::vector<RarMember> out;
        for (RarMember* m = first; m; m = m->next) {
            out.push_back(*m);
            out.back().name = nullptr;
        }
        names_.clear();
        for (RarMember* m = first; m; m = m->next) names_.push_back(m->name);
        rar_free_list(first);
        if (n == 0) {
            EXPECT_EQ(first, nullptr);
        }
        return out;
    }
    static std::vector<std::string> names_;
    static ArchiveStatus last_status_;  // of the last list or extract

    struct Extracted {
        int ok;
        std::string bytes;
        uint32_t size;
        bool block;
    };
    static Extracted extract(const std::string& path, const std::string& member, uint32_t max_size = UINT32_MAX) {
        unsigned char* data = nullptr;
        uint32_t size = 99;
        RarArchive* archive = rar_new();
        last_status_ = rar_extract(archive, path.c_str(), member.c_str(), &data, &size, max_size);
        rar_delete(archive);
        const int ok = last_status_ == ArchiveStatus::Ok;
        Extracted e{ok, data ? std::string(reinterpret_cast<char*>(data), size) : std::string(), size, data != nullptr};
        std::free(data);
        return e;
    }
};
std::vector<std::string> RarReaderTest::names_;
ArchiveStatus RarReaderTest::last_status_;

RarTestMember stored(const std::string& name, const std::string& data) {
    RarTestMember m;
    m.name = name;
    m.packed = data;
    m.unpacked_size = static_cast<uint32_t>(data.size());
    return m;
}

// A compressed member holding text as literals, optionally followed by the
// tables the next solid member starts with.
RarTestMember packed(const std::string& name, const std::string& text, bool solid_flag = false,
                     bool trailing_tables = false) {
    RarStream s;
    s.lz_tables();
    s.literals(text);
    if (trailing_tables) {
        s.new_tables_symbol();
        s.lz_tables();
    }
    RarTestMember m;
    m.name = name;
    m.packed = s.bytes();
    m.unpacked_size = static_cast<uint32_t>(text.size());
    m.method = 0x33;
    if (solid_flag) m.flags |= 0x0010;
    return m;
}

TEST_F(RarReaderTest, ListsMembersInArchiveOrderWithTheirFields) {
    RarTestMember a = stored("Tunes\\One.sid", "first");
    a.crc = 0xCAFEBABE;
    RarTestMember b = packed("two.sid", "second");
    b.version = 15;
    int count = 0;
    auto members = list(file(rar_archive({a, b})), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(names_, (std::vector<std::string>{"Tunes\\One.sid", "two.sid"}));
    EXPECT_EQ(members[0].file_crc, 0xCAFEBABEu);
    EXPECT_EQ(members[0].unpacked_size, 5u);
    EXPECT_EQ(members[0].packed_size, 5u);
    EXPECT_EQ(members[0].method, 0x30);
    EXPECT_EQ(members[0].name_length, 13);
    EXPECT_EQ(members[0].time, 0x3C210000u);
    EXPECT_EQ(members[0].attributes, 0x20u);
    EXPECT_EQ(members[1].unpack_version, 15);
    EXPECT_EQ(members[1].method, 0x33);

    // The alternative marker, a longer main header and a block of another
    // type with data between the members are all walked over.
    std::string alt = "TarvoK!" + rar_main_header(0, 20) + "1234567";
    std::string comment;
    put16(comment, 0);
    comment.push_back(0x75);
    put16(comment, 0x8000);
    put16(comment, 11);
    put32(comment, 6);
    alt += rar_file_block(a) + comment + "xxxxxx" + rar_file_block(b);
    list(file(alt), &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names_.back(), "two.sid");
}

TEST_F(RarReaderTest, RefusesWhatIsNotAnArchive) {
    const std::string valid = rar_archive({stored("a.sid", "x")});
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"6 bytes", valid.substr(0, 6)},
        {"marker, short main header", valid.substr(0, 7 + 12)},
        {"no marker", "PK\x03\x04" + valid.substr(4)},
        {"empty", ""},
        {"marker and main header, no file", valid.substr(0, 20)},
    };
    for (const auto& [what, bytes] : cases) {
        int count = -1;
        list(file(bytes), &count);
        EXPECT_EQ(count, 0) << what;
        EXPECT_EQ(extract(file(bytes), "a.sid").ok, 0) << what;
    }
    // A file header where the main header must be is no archive (the
    // shared rar_overflow.rar), and the program's routing keeps that word.
    const std::string headless = valid.substr(0, 7) + valid.substr(20);
    int count = -1;
    list(file(headless), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last_status_, ArchiveStatus::NotArchive);
    std::unique_ptr<MemberSource> routed = route_archive(file(headless).c_str(), ArchiveKind::Rar);
    EXPECT_EQ(routed->open(file(headless).c_str()), ArchiveStatus::NotArchive);
    EXPECT_TRUE(routed->own_reader());

    list(dir + "/missing.rar", &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last_status_, ArchiveStatus::IoError);
}

TEST_F(RarReaderTest, BadBlockHeadersEndTheWalk) {
    RarTestMember a = stored("a.sid", "aaaa"), b = stored("b.sid", "bbbb");
    // Header size below 7.
    RarTestMember tiny = stored("t.sid", "");
    tiny.header_size = 5;
    // A file header cut short by the end of the file.
    const std::string cut = rar_file_block(b).substr(0, 20);
    // Header size 0 with no data flag: the next block would not advance.
    RarTestMember still = stored("s.sid", "");
    still.flags = 0;
    still.header_size = 0;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"header size below 7", rar_archive({a}) + rar_file_block(tiny) + rar_file_block(b)},
        {"cut short", rar_archive({a}) + cut},
        {"not advancing", rar_archive({a}) + rar_file_block(still) + rar_file_block(b)},
        {"random bytes", rar_archive({a}) + "\x13\x99\xfe\x01\x02\x03\x04\x05\x06\x07\x08\xff\xee"},
    };
    for (const auto& [what, bytes] : cases) {
        int count = -1;
        list(file(bytes), &count);
        EXPECT_EQ(count, 1) << what;
        EXPECT_EQ(extract(file(bytes), "a.sid").bytes, "aaaa") << what;
        EXPECT_EQ(extract(file(bytes), "b.sid").ok, 0) << what;
    }
}

TEST_F(RarReaderTest, LongNamesAndNamesHoldingNul) {
    const std::string long_name(300, 'n');
    RarTestMember a = stored(long_name, "long");
    RarTestMember b = stored(std::string("nul\0part.sid", 12), "nul");
    RarTestMember c = stored("after.sid", "after");
    int count = 0;
    auto members = list(file(rar_archive({a, b, c})), &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(names_[0], long_name.substr(0, 259));
    EXPECT_EQ(members[0].name_length, 259);
    EXPECT_EQ(names_[1], "nul");
    EXPECT_EQ(members[1].name_length, 12);
    EXPECT_EQ(names_[2], "after.sid");
    // The member's data is found from the header size, past the whole name.
    const std::string path = file(rar_archive({a, b, c}));
    EXPECT_EQ(extract(path, long_name.substr(0, 259)).bytes, "long");
    EXPECT_EQ(extract(path, "nul").bytes, "nul");
    EXPECT_EQ(extract(path, "after.sid").bytes, "after");
}

TEST_F(RarReaderTest, NameCompareFoldsCaseAndSeparators) {
    EXPECT_EQ(rar_name_compare("Dir/Tune.sid", "dir\\tune.SID"), 0);
    EXPECT_EQ(rar_name_compare("dir_tune.sid", "Dir/Tune.sid"), 0);
    EXPECT_NE(rar_name_compare("tune.sid", "tune.si"), 0);
    EXPECT_NE(rar_name_compare("\xe4.sid", "\xc4.sid"), 0);  // only ASCII letters fold
    EXPECT_LT(rar_name_compare("a", "\xff"), 0);             // unsigned bytes

    const std::string path = file(rar_archive({stored("Dir/Tune.sid", "first"), stored("dir\\tune.SID", "second")}));
    for (const char* name : {"Dir/Tune.sid", "dir\\tune.SID", "dir_tune.sid"}) EXPECT_EQ(extract(path, name).bytes, "first") << name;
    EXPECT_EQ(extract(path, "other.sid").ok, 0);
}

TEST_F(RarReaderTest, StoredMembers) {
    // Packed smaller than unpacked: the packed size is delivered in a block
    // of the unpacked size.
    RarTestMember short_member = stored("short.sid", "abc");
    short_member.unpacked_size = 10;
    RarTestMember empty = stored("empty.sid", "");
    RarTestMember enc = stored("enc.sid", "\x01\x02\x03");
    enc.flags |= 0x0004;  // encrypted: refused, even when stored
    // Bytes between the name and the data, counted in the header size.
    RarTestMember extra = stored("extra.sid", "data");
    extra.header_size = 32 + 9 + 4;
    extra.name += "XXXX";
    extra.name_length = 9;
    const std::string path = file(rar_archive({short_member, empty, enc, extra}));
    auto e = extract(path, "short.sid");
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.size, 3u);
    EXPECT_EQ(e.bytes, "abc");
    e = extract(path, "empty.sid");
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.size, 0u);
    EXPECT_TRUE(e.block);
    EXPECT_FALSE(extract(path, "enc.sid").block);
    EXPECT_EQ(last_status_, ArchiveStatus::Encrypted);
    EXPECT_EQ(extract(path, "extra.sid").bytes, "data");

    // A member cut short by the end of the archive.
    std::string cut = rar_archive({stored("cut.sid", "0123456789")});
    cut.resize(cut.size() - 4);
    e = extract(file(cut), "cut.sid");
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.bytes, "012345");
}

TEST_F(RarReaderTest, HugeClaimedSizes) {
    RarTestMember big = stored("big.sid", "tiny");
    big.unpacked_size = 0xFFFFFFFF;
    RarTestMember big_packed = packed("bigpacked.sid", "abc");
    big_packed.unpacked_size = 0xFFFFFFFF;
    const std::string path = file(rar_archive({big, big_packed}));
    auto members = list(path);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].unpacked_size, 0xFFFFFFFFu);
    // A caller's size limit keeps the block from being made at all.
    auto e = extract(path, "big.sid", 66559);
    EXPECT_EQ(e.ok, 0);
    EXPECT_FALSE(e.block);
    // A packed size claiming 4 GiB ends the walk at the end of the file.
    RarTestMember liar = stored("liar.sid", "abc");
    std::string bytes = rar_archive({liar});
    bytes[7 + 13 + 7 + 3] = '\xFF';  // packed size high byte
    EXPECT_EQ(extract(file(bytes), "liar.sid").bytes, "abc");
    EXPECT_EQ(list(file(bytes)).size(), 1u);
    // Decoding a compressed member that claims 4 GiB (not the one wanted, in
    // a solid archive) stops with its data; the next member still follows.
    RarTestMember huge = packed("huge.sid", "abc", false, true);
    huge.unpacked_size = 0xFFFFFFFF;
    RarTestMember next = packed("next.sid", "def", true);
    RarStream tail;
    tail.lz_tables();
    tail.bits = RarBits();
    tail.literals("def");
    next.packed = tail.bytes();
    EXPECT_EQ(extract(file(rar_archive({huge, next}, 0x0008), "solid.rar"), "next.sid").bytes, "def");
}

TEST_F(RarReaderTest, UnpackVersions) {
    RarTestMember v36 = stored("new.sid", "new");
    v36.version = 36;
    RarTestMember v20 = packed("old.sid", "old");
    RarTestMember v12 = stored("ancient.sid", "x");
    v12.version = 12;
    RarTestMember v29 = stored("stored29.sid", "stored");
    v29.version = 29;
    const std::string path = file(rar_archive({v36, v20, v12, v29}));
    auto e = extract(path, "new.sid");
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(last_status_, ArchiveStatus::Unsupported);
    EXPECT_FALSE(e.block);
    EXPECT_EQ(extract(path, "stored29.sid").bytes, "stored");
    e = extract(path, "old.sid");
    EXPECT_EQ(e.bytes, "old");
    EXPECT_NE(last_status_, ArchiveStatus::Unsupported);
    extract(path, "ancient.sid");
    EXPECT_EQ(last_status_, ArchiveStatus::Unsupported);
}

TEST_F(RarReaderTest, SolidArchiveDecodesEveryEarlierMember) {
    // Three members continuing one decoder state: each ends with the tables
    // of the next, and the later ones refer back into the window.
    RarStream s1;
    s1.lz_tables();
    s1.literals("first member ");
    s1.new_tables_symbol();
    s1.lz_tables();
    RarStream s2 = s1;
    s2.bits = RarBits();
    s2.literals("second ");
    s2.match(6, 14);  // "member" from the first member's bytes
    s2.new_tables_symbol();
    s2.lz_tables();
    RarStream s3 = s2;
    s3.bits = RarBits();
    s3.match(13, 26);  // "first member " again
    s3.literals("third");

    auto member = [](const std::string& name, const RarStream& s, uint32_t size, bool solid) {
        RarTestMember m;
        m.name = name;
        m.packed = s.bytes();
        m.unpacked_size = size;
        m.method = 0x33;
        if (solid) m.flags |= 0x0010;
        return m;
    };
    const std::vector<RarTestMember> members = {member("1.sid", s1, 13, false), member("2.sid", s2, 13, true),
                                                member("3.sid", s3, 18, true)};
    const std::string path = file(rar_archive(members, 0x0008));
    EXPECT_EQ(extract(path, "1.sid").bytes, "first member ");
    EXPECT_EQ(extract(path, "2.sid").bytes, "second member");
    EXPECT_EQ(extract(path, "3.sid").bytes, "first member third");

    // The same members in an archive that is not solid: only the wanted one
    // is decoded, and it does not start from the state the walk would give.
    EXPECT_NE(extract(file(rar_archive(members), "plain.rar"), "3.sid").bytes, "first member third");

    // A member of a version no decoder reads makes every later member fail.
    std::vector<RarTestMember> with_new = members;
    with_new[1].version = 36;
    const std::string path29 = file(rar_archive(with_new, 0x0008), "v29.rar");
    EXPECT_EQ(extract(path29, "1.sid").bytes, "first member ");
    EXPECT_EQ(extract(path29, "3.sid").ok, 0);
    EXPECT_EQ(last_status_, ArchiveStatus::Unsupported);

    // A stray solid flag on the first member decoded does not pick up the
    // state an earlier call left: the result is the same on every call.
    std::vector<RarTestMember> stray = members;
    stray[0].flags |= 0x0010;
    const std::string stray_path = file(rar_archive(stray, 0x0008), "stray.rar");
    RarStream other;
    other.lz_tables();
    other.literals("other");
    other.new_tables_symbol();
    std::vector<uint8_t> eight(374, 0);
    for (int i = 0; i < 256; ++i) eight[size_t(i)] = 8;
    other.lz_tables(false, eight);
    EXPECT_EQ(extract(file(rar_archive({member("o.sid", other, 5, false)}), "other.rar"), "o.sid").bytes, "other");
    EXPECT_EQ(extract(stray_path, "3.sid").bytes, "first member third");
}

TEST_F(RarReaderTest, RandomBytesAfterAValidHeader) {
    std::mt19937 rng(99);
    const std::string head = rar_marker() + rar_main_header(0x0008);
    for (int i = 0; i < 150; ++i) {
        std::string junk(static_cast<size_t>(rng() % 2000), '\0');
        for (char& c : junk) c = char(rng() & 0xFF);
        // Half of the cases start with a plausible compressed file header.
        if (i % 2) {
            RarTestMember m = packed("x.sid", "whatever");
            m.unpacked_size = rng() % 70000;
            junk = rar_file_block(m).substr(0, 41) + junk;
        }
        const std::string path = file(head + junk);
        for (RarMember m : list(path)) (void)m;
        auto e = extract(path, "x.sid", 66559);
        if (e.ok) {
            EXPECT_LE(e.size, 66559u);
        }
    }
}

}  // namespace

// ---- Archives of the fixture writer, also read with unar -------------------------

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "support/rar_writer.h"
#include "support/sample_data.h"

namespace {

const char* const kUnarPath = "/usr/bin/unar";

// Every file unar extracts from the archive: path -> bytes.
std::map<std::string, std::string> unar_files(const std::string& archive) {
    std::map<std::string, std::string> files;
    const std::string dir = make_temp_folder("rar_unar");
    write_file(dir + "/t.rar", archive);
    const std::string cmd = std::string(kUnarPath) + " -q -D -f -o '" + dir + "/out' '" + dir + "/t.rar' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    (void)rc;
    namespace fs = std::filesystem;
    if (fs::exists(dir + "/out"))
        for (const auto& e : fs::recursive_directory_iterator(dir + "/out"))
            if (e.is_regular_file())
                files[fs::relative(e.path(), dir + "/out").generic_string()] = read_file(e.path().string());
    remove_tree(dir);
    return files;
}

class RarFixtureTest : public RarReaderTest {
protected:
    // Every member of the archive is extracted by name, alone, and must give
    // the bytes put in; with by_unar, unar must give the same bytes.
    void expect_reads_back(const rarw::Built& b, bool by_unar) {
        const std::string path = file(b.bytes, "fixture.rar");
        std::map<std::string, std::string> theirs;
        if (by_unar) {
            if (access(kUnarPath, X_OK) != 0) {
                ADD_FAILURE() << "unar missing";  // callers skip before building
                return;
            }
            theirs = unar_files(b.bytes);
        }
        int count = 0;
        list(path, &count);
        ASSERT_EQ(size_t(count), b.members.size());
        for (const auto& m : b.members) {
            auto e = extract(path, m.name);
            EXPECT_EQ(e.ok, 1) << m.name;
            EXPECT_EQ(e.size, m.data.size()) << m.name;
            EXPECT_TRUE(e.bytes == m.data) << m.name;
            if (by_unar) {
                std::string key = m.name;
                for (char& c : key)
                    if (c == '\\') c = '/';
                ASSERT_TRUE(theirs.count(key)) << key;
                EXPECT_TRUE(theirs[key] == e.bytes) << "unar differs on " << key;
            }
        }
    }
};

#define SKIP_WITHOUT_UNAR() \
    if (access(kUnarPath, X_OK) != 0) GTEST_SKIP() << "unar not installed (" << kUnarPath << "): skipped"

TEST_F(RarFixtureTest, LzStoredAndAudioMembersMatchUnar) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.add(rarw::stored("stored.sid", text(700, 1)));
    a.add(rarw::lz("small.sid", "a tune, a tune, a tune!"));
    a.add(rarw::lz("one.sid", "x"));
    a.add(rarw::lz("noise.sid", noise(5000, 2)));
    a.add(rarw::lz("text.sid", text(150000, 3)));
    for (int ch = 1; ch <= 4; ++ch) a.add(rarw::audio("wave" + std::to_string(ch) + ".sid", wave(20000 + ch, ch, ch), ch));
    rarw::Member switches = rarw::lz("switches.sid", "");
    rarw::Piece p1, p2, p3;
    p1.data = text(20000, 4);
    p2.audio = true;
    p2.channels = 3;
    p2.data = wave(9000, 3, 5);
    p3.data = text(4000, 6) + p2.data.substr(10, 2000);
    p3.use_runs = false;
    switches.pieces = {p1, p2, p3};
    a.add(switches);
    rarw::Member every = rarw::lz("every.sid", text(100000, 7));
    every.match.tables_every = 20000;
    a.add(every);
    expect_reads_back(a.build(), true);
}

TEST_F(RarFixtureTest, EverySymbolAndTheWholeWindowMatchUnar) {
    SKIP_WITHOUT_UNAR();
    std::vector<rarw::Token> t;
    for (uint32_t d : {1u, 5u, 257u, 0x2000u, 0x40000u, 0xFFFFFu, 0x100000u}) t.push_back(rarw::match(7, d, rarw::Code::Long));
    for (uint32_t d : {1u, 4u, 5u, 9u, 17u, 33u, 65u, 129u, 193u, 256u}) t.push_back(rarw::match(2, d, rarw::Code::Short));
    for (int k = 1; k <= 4; ++k) t.push_back(rarw::recent(k, 30 + k));
    t.push_back(rarw::repeat());
    t.push_back(rarw::match(258, 3000, rarw::Code::Long));
    t.push_back(rarw::lit('Z'));
    rarw::Member m = rarw::lz("every.sid", "");
    rarw::Piece head, tail;
    head.data = noise(0x100000 + 5000, 8);  // past the window's end: wrapping copies and flushes
    tail.tokens = t;
    m.pieces = {head, tail};
    rarw::Archive a;
    a.add(m);
    expect_reads_back(a.build(), true);
}

TEST_F(RarFixtureTest, SolidRunsMatchUnar) {
    SKIP_WITHOUT_UNAR();
    rarw::Archive a;
    a.solid = true;
    const std::string base = text(60000, 10);
    a.add(rarw::lz("a.sid", base));
    a.add(rarw::lz("b.sid", base.substr(1000, 30000)));  // matches reach into a.sid
    a.add(rarw::lz("c.sid", text(40000, 11) + base.substr(5, 500)));
    a.add(rarw::audio("d.sid", wave(20002, 3, 12), 3));  // ends on channel 1
    a.add(rarw::audio("e.sid", wave(9003, 4, 13), 4));
    rarw::Member same = rarw::audio("f.sid", wave(5000, 4, 14), 4);
    same.tables_at_start = false;  // goes on with the tables of e.sid
    a.add(same);
    a.add(rarw::audio("g.sid", wave(5000, 2, 15), 2));
    a.add(rarw::lz("h.sid", base.substr(0, 3000)));
    expect_reads_back(a.build(), true);
}

TEST_F(RarFixtureTest, LongNamesSubBlocksAndFoldedNames) {
    SKIP_WITHOUT_UNAR();
    const std::string dirs = std::string(100, 'd') + "\\" + std::string(100, 'e') + "\\";
    const std::string name = dirs + std::string(300 - dirs.size() - 4, 'f') + ".sid";
    rarw::Archive a;
    a.add(rarw::lz(name, text(3000, 20)));
    a.add(rarw::lz("Dir/Tune.sid", "first"));
    a.add(rarw::stored("dir\\tune.SID", "second"));
    rarw::Block sub;
    sub.body = std::string("\x02\x01\x00", 3);
    sub.data = "sub-block data";
    a.add(sub);
    a.add(rarw::stored("after.sid", "after the sub-block"));
    const rarw::Built b = a.build();
    const std::string path = file(b.bytes);
    int count = 0;
    list(path, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(names_[0], name.substr(0, 259));
    // The name cut to 259 bytes still finds the member and its data.
    EXPECT_TRUE(extract(path, name.substr(0, 259)).bytes == b.members[0].data);
    EXPECT_EQ(extract(path, "dir\\tune.SID").bytes, "first");
    EXPECT_EQ(extract(path, "dir_tune.sid").bytes, "first");
    // The sub-block is passed over by its sizes, as unar does.
    EXPECT_EQ(extract(path, "after.sid").bytes, "after the sub-block");
    EXPECT_EQ(names_[3], "after.sid");
    auto theirs = unar_files(b.bytes);
    EXPECT_EQ(theirs["Dir_Tune.sid"], "first");
    EXPECT_EQ(theirs["dir/tune.SID"], "second");
    std::string long_path = name;
    for (char& c : long_path)
        if (c == '\\') c = '/';
    EXPECT_TRUE(theirs[long_path] == b.members[0].data);
    EXPECT_EQ(theirs["after.sid"], "after the sub-block");
}

// Kinds unar does not read (tables at the end of a solid member, empty and
// stored members inside a solid run): checked against the bytes put in.
TEST_F(RarFixtureTest, SolidRunsWithTrailingTablesEmptyAndStoredMembers) {
    rarw::Archive a;
    a.solid = true;
    rarw::Member first = rarw::lz("a.sid", text(5000, 30));
    first.trailing_tables = true;
    a.add(first);
    rarw::Member second = rarw::lz("b.sid", text(5000, 31));
    second.padding = 0;
    a.add(second);
    a.add(rarw::lz("empty.sid", ""));
    a.add(rarw::stored("stored.sid", "plain"));
    a.add(rarw::lz("c.sid", text(5000, 30).substr(100, 2000)));
    rarw::Member audio_first = rarw::audio("d.sid", wave(3000, 2, 32), 2);
    audio_first.trailing_tables = true;
    a.add(audio_first);
    a.add(rarw::audio("e.sid", wave(3000, 2, 33), 2));
    expect_reads_back(a.build(), false);
}

TEST_F(RarFixtureTest, UnpackVersionsInSolidAndPlainArchives) {
    for (bool solid : {true, false}) {
        rarw::Archive a;
        a.solid = solid;
        a.add(rarw::lz("a.sid", text(3000, 40)));
        rarw::Member newer = rarw::lz("new.sid", text(3000, 41));
        newer.unpack_version = 36;
        a.add(newer);
        a.add(rarw::lz("c.sid", text(3000, 42)));
        const rarw::Built b = a.build();
        const std::string path = file(b.bytes);
        EXPECT_TRUE(extract(path, "a.sid").bytes == b.members[0].data);
        EXPECT_EQ(extract(path, "new.sid").ok, 0);
        EXPECT_EQ(last_status_, ArchiveStatus::Unsupported);
        auto e = extract(path, "c.sid");
        EXPECT_EQ(e.ok, solid ? 0 : 1) << solid;
        EXPECT_EQ(last_status_ == ArchiveStatus::Unsupported, solid) << solid;
        if (!solid) {
            EXPECT_TRUE(e.bytes == b.members[2].data);
        }
    }
}

TEST_F(RarFixtureTest, DamagedMembersStayInBounds) {
    rarw::Archive a;
    a.add(rarw::lz("text.sid", text(40000, 50)));
    a.add(rarw::audio("wave.sid", wave(20000, 2, 51), 2));
    // Coded bytes run past the unpacked size: the last flush is refused.
    rarw::Member over = rarw::lz("over.sid", "");
    rarw::Piece p;
    p.tokens = {rarw::lit('a'), rarw::match(200, 1, rarw::Code::Long)};
    over.pieces = {p};
    over.unpacked_size = 100;
    a.add(over);
    rarw::Member enc = rarw::lz("enc.sid", text(2000, 52));
    enc.encrypted = true;  // refused, never decoded
    a.add(enc);
    const rarw::Built b = a.build();
    const std::string path = file(b.bytes);
    auto e = extract(path, "over.sid");
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(extract(path, "enc.sid").ok, 0);
    EXPECT_EQ(last_status_, ArchiveStatus::Encrypted);

    // Bytes of the packed data and of the tables changed at many places,
    // and the data cut short: never more than the unpacked size, never a
    // crash, and the cut member delivers a prefix.
    std::mt19937 rng(5);
    for (int i = 0; i < 60; ++i) {
        std::string bytes = b.bytes;
        const auto& m = b.members[size_t(i % 2)];
        const size_t at = m.header_offset + 32 + m.name.size() + rng() % std::min<size_t>(m.packed.size(), i < 30 ? 120 : m.packed.size());
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + rng() % 255));
        const std::string damaged = file(bytes, "damaged.rar");
        auto d = extract(damaged, m.name);
        EXPECT_LE(d.size, m.data.size());
    }
    std::string cut = b.bytes.substr(0, b.members[0].header_offset + 32 + 8 + b.members[0].packed.size() / 2);
    auto c = extract(file(cut, "cut.rar"), "text.sid");
    EXPECT_EQ(c.ok, 1);
    EXPECT_LT(c.size, b.members[0].data.size());
    EXPECT_TRUE(c.bytes == b.members[0].data.substr(0, c.size));
}

}  // namespace

// ---- Real archives made by real archivers -------------------------------------

namespace {

const std::string kRealArchives = shared_archives_folder();

#define SKIP_WITHOUT_REAL_ARCHIVE(name)                                                                  \
    SKIP_WITHOUT_UNAR();                                                                                 \
    if (access((kRealArchives + "/" + (name)).c_str(), R_OK) != 0) {                                     \
        GTEST_SKIP() << "real archive " << (name) << " not found in " << shared_archives_where() << ": skipped"; \
    }

}  // namespace

// Sub-blocks (a Unix owner after the file header) and the recovery record
// behind them are passed over: the list is the one unar gives.
TEST_F(RarFixtureTest, UnixOwnerSubBlockIsPassedOver) {
    SKIP_WITHOUT_REAL_ARCHIVE("rar20_unix_owner.rar");
    const std::string bytes = read_file(kRealArchives + "/rar20_unix_owner.rar");
    const std::string path = file(bytes);
    int count = 0;
    list(path, &count);
    const auto theirs = unar_files(bytes);
    ASSERT_EQ(size_t(count), theirs.size());
    ASSERT_EQ(names_, std::vector<std::string>{"file.txt"});
    const auto e = extract(path, "file.txt");
    EXPECT_EQ(e.ok, 1);
    EXPECT_TRUE(e.bytes == theirs.at("file.txt"));
}

// Made archives with a sub-block (with and without data) and a block of an
// unknown type after every file header: every member is listed and read.
TEST_F(RarFixtureTest, EveryBlockThatIsNoFileHeaderIsPassedOver) {
    rarw::Archive a;
    for (int i = 0; i < 3; ++i) {
        a.add(rarw::lz("t" + std::to_string(i) + ".sid", text(2000 + i, 60 + i)));
        rarw::Block owner;
        owner.body = std::string("\x02\x01\x00", 3);
        owner.data = i == 1 ? "" : "rootroot";
        a.add(owner);
        rarw::Block other;
        other.type = 0x7A;
        other.data = "comment";
        a.add(other);
    }
    expect_reads_back(a.build(), false);

    // The header checks still end the walk: a sub-block that would not move
    // the walk on, and one shorter than the common header.
    RarTestMember x = stored("x.sid", "xx"), y = stored("y.sid", "yy");
    std::string still = rar_sub_block(), tiny = rar_sub_block();
    still[5] = still[6] = 0;
    tiny[5] = 6;
    for (const std::string& bad : {still, tiny}) {
        int count = -1;
        list(file(rar_archive({x}) + bad + rar_file_block(y)), &count);
        EXPECT_EQ(count, 1);
    }
}

// RAR 1.5 members (unpack version 15, a decoder of their own): every member
// gives the bytes unar gives and the CRC-32 its header lists. unar fails on
// one member of rar15_comment.rar (it reads past the packed data and leaves
// an empty file); the CRC still checks that one.
TEST_F(RarFixtureTest, Rar15MembersMatchUnar) {
    int compared = 0, decoded = 0;
    for (const char* name : {"rar15.rar", "rar15_comment.rar"}) {
        SKIP_WITHOUT_REAL_ARCHIVE(name);
        const std::string bytes = read_file(kRealArchives + "/" + name);
        const std::string path = file(bytes);
        const std::vector<RarMember> members = list(path);
        const std::vector<std::string> names = names_;
        ASSERT_FALSE(members.empty()) << name;
        const auto theirs = unar_files(bytes);
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].unpacked_size == 0) continue;  // folders
            EXPECT_EQ(members[i].unpack_version, 15) << names[i];
            const auto e = extract(path, names[i]);
            ASSERT_TRUE(e.ok) << names[i];
            EXPECT_EQ(e.size, members[i].unpacked_size) << names[i];
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), uInt(e.bytes.size()));
            EXPECT_EQ(crc, members[i].file_crc) << names[i];
            if (members[i].method != '0') ++decoded;
            std::string key = names[i];
            for (char& c : key)
                if (c == '\\') c = '/';
            if (theirs.count(key) && theirs.at(key).size() == members[i].unpacked_size) {
                EXPECT_TRUE(theirs.at(key) == e.bytes) << names[i];
                ++compared;
            }
        }
    }
    EXPECT_GE(decoded, 4);
    EXPECT_GE(compared, 3);
}

// Cut and flipped copies of the RAR 1.5 archives: every member listed is
// refused or delivers no more than its listed size; never a crash (the
// sanitizer build runs this too).
TEST_F(RarFixtureTest, DamagedRar15CopiesStayInBounds) {
    std::mt19937 rng(15);
    for (const char* name : {"rar15.rar", "rar15_comment.rar"}) {
        SKIP_WITHOUT_REAL_ARCHIVE(name);
        const std::string good = read_file(kRealArchives + "/" + name);
        std::vector<std::string> copies;
        for (size_t cut : {size_t(7), size_t(20), size_t(40), good.size() / 3, good.size() - 1})
            copies.push_back(good.substr(0, cut));
        for (int i = 0; i < 40; ++i) {
            std::string bad = good;
            for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] ^= static_cast<char>(1u << (rng() % 8));
            copies.push_back(bad);
        }
        for (const std::string& bytes : copies) {
            const std::string path = file(bytes);
            const std::vector<RarMember> members = list(path);
            const std::vector<std::string> names = names_;
            for (size_t i = 0; i < members.size() && i < 8; ++i) {
                const auto e = extract(path, names[i], 1u << 20);
                if (e.ok) {
                    EXPECT_LE(e.size, members[i].unpacked_size) << names[i];
                }
            }
        }
    }
}
