// The release history: its text read back as written and refused when
// damaged, the statuses of files against a release, the rebuild of an
// outdated file, and the built-in history's release 43 catalogue against
// the built-in catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/canonical_name.h"
#include "catalogue/catalogue_builder.h"
#include "catalogue/file_digest.h"
#include "catalogue/history_file.h"
#include "catalogue/history_image.h"
#include "catalogue/release_history.h"
#include "support/forge.h"
#include "support/harness.h"

namespace {

FileDigest digest_of(const std::string& bytes) {
    return file_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(FileDigest, GivesTheRfcDigestsWholeOrInPieces) {
    struct Case {
        std::string text, md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest_hex(digest_of(c.text)), c.md5) << c.text.size();
        FileDigester pieces;  // 1, 2, 3 ... bytes at a time, across the block bounds
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.text.data());
        for (size_t at = 0, step = 1; at < c.text.size(); at += step, step = step % 97 + 1)
            pieces.add(p + at, std::min(step, c.text.size() - at));
        EXPECT_EQ(digest_hex(pieces.digest()), c.md5) << c.text.size();
    }
}

// Three releases, 40, 42 and 43, and the files of one collector's tunes
// through them.
struct Fixture {
    std::string a_old, a_new, b_old, b_new, c, d;
    HistoryData data;

    static std::string tune(uint32_t crc, const char* title, const char* author, uint32_t seed = 1) {
        TuneSpec s;
        s.crc = crc;
        s.title = title;
        s.author = author;
        s.seed = seed;
        s.size = 600;
        return forge_tune(s);
    }

    static HistoryRecord record(const std::string& bytes, std::vector<std::pair<int, std::string>> places) {
        HistoryRecord r;
        r.crc = tune_crc_of(bytes);
        r.digest = digest_of(bytes);
        r.size = static_cast<uint32_t>(bytes.size());
        r.places = std::move(places);
        r.header = bytes.substr(0, 125);
        return r;
    }

    Fixture() {
        a_old = tune(0x11111111, "Commando", "Rob Hubard");
        a_new = tune(0x11111111, "Commando", "Rob Hubbard");
        b_old = tune(0x22222222, "Delta", "Someone", 2);
        b_new = tune(0x33333333, "Delta", "Someone", 3);
        c = tune(0x44444444, "Twice", "Someone", 4);
        d = tune(0x55555555, "Late", "Someone", 5);
        data.releases = {40, 42, 43};
        HistoryRecord ra = record(a_old, {{0, "M/a.sid"}, {1, "M/a.sid"}});
        ra.fate = 'R';
        ra.update_first = ra.update_last = 43;
        ra.has_successor = true;
        ra.successor = digest_of(a_new);
        HistoryRecord rb = record(b_old, {{0, "GAMES/b.sid"}});
        rb.fate = 'M';
        rb.update_first = 41;
        rb.update_last = 42;
        rb.has_successor = true;
        rb.successor = digest_of(b_new);
        rb.reason = "from X: a 100% rip";
        HistoryRecord rc = record(c, {{0, "DEMOS/c.sid"}, {1, "DEMOS/c.sid"}});
        rc.fate = 'D';
        rc.update_first = rc.update_last = 43;
        rc.reason = "same as /M/a.sid";
        data.files = {ra, record(a_new, {{2, "M/a.sid"}}), rb, record(b_new, {{1, "M/b.sid"}, {2, "M/b.sid"}}), rc,
                      record(d, {{2, "M/d.sid"}})};
        sort_history(data);
    }
};

// The fixture as the build would carry it: written, read back, packed.
struct Packed {
    PackedHistory packed;
    HistoryData read;
    explicit Packed(const HistoryData& data) {
        std::string error;
        EXPECT_TRUE(parse_history(history_text(data), &read, &error)) << error;
        EXPECT_EQ(history_text(read), history_text(data));
        EXPECT_TRUE(pack_history(read, &packed, &error)) << error;
    }
};

TEST(ReleaseHistory, ClassifiesEachKindOfFileAgainstARelease) {
    Fixture f;
    Packed p(f.data);
    ReleaseHistory h(p.packed.image());
    ASSERT_EQ(h.release_count(), 3);
    EXPECT_EQ(h.release_position(42), 1);
    EXPECT_EQ(h.release_position(41), -1);
    auto check = [&](const std::string& bytes, int release, HistoryStatus status, const std::string& now,
                     unsigned fields, int update, const std::string& reason) {
        SCOPED_TRACE(bytes.substr(22, 10) + " against " + std::to_string(release));
        HistoryVerdict v = h.classify(tune_crc_of(bytes), digest_of(bytes), h.release_position(release));
        EXPECT_EQ(static_cast<int>(v.status), static_cast<int>(status));
        if (now.empty()) {
            EXPECT_EQ(v.current, -1);
        } else {
            ASSERT_GE(v.current, 0);
            EXPECT_EQ(h.file(static_cast<uint32_t>(v.current)).digest, digest_of(now));
        }
        EXPECT_EQ(v.fields, fields);
        EXPECT_EQ(v.update_last, update);
        EXPECT_EQ(v.reason, reason);
    };
    check(f.a_new, 43, HistoryStatus::Current, f.a_new, 0, 0, "");
    check(f.a_old, 43, HistoryStatus::OutdatedHeader, f.a_new, FieldAuthor, 0, "");
    check(f.a_new, 40, HistoryStatus::OutdatedHeader, f.a_old, FieldAuthor, 0, "");
    check(f.b_old, 43, HistoryStatus::OldRip, f.b_new, 0, 42, "from X: a 100% rip");
    check(f.b_old, 40, HistoryStatus::Current, f.b_old, 0, 0, "");
    check(f.c, 43, HistoryStatus::Withdrawn, "", 0, 43, "same as /M/a.sid");
    check(f.c, 42, HistoryStatus::Current, f.c, 0, 0, "");
    check(f.d, 40, HistoryStatus::Unknown, "", 0, 0, "");      // a file of a later release
    check(f.b_new, 40, HistoryStatus::Unknown, "", 0, 0, "");  // the fix is no version of 40's tune
    check(forge_tune(0x66666666), 43, HistoryStatus::Unknown, "", 0, 0, "");

    // Bytes the history has never seen, of a tune it knows: by the CRC, with
    // the fields of the file's own header.
    std::string other = Fixture::tune(0x11111111, "Commando!", "Rob Hubbard");
    std::string header = other.substr(0, 125);
    HistoryVerdict v = h.classify(0x11111111, digest_of(other), 2, &header);
    EXPECT_EQ(static_cast<int>(v.status), static_cast<int>(HistoryStatus::OutdatedHeader));
    EXPECT_EQ(v.fields, unsigned(FieldTitle));
    std::string rip = Fixture::tune(0x22222222, "Delta", "Someone", 9);
    EXPECT_EQ(static_cast<int>(h.classify(0x22222222, digest_of(rip), 2).status), static_cast<int>(HistoryStatus::OldRip));
    // A known digest given with another CRC is not taken for that file.
    EXPECT_EQ(static_cast<int>(h.classify(0x77777777, digest_of(f.a_new), 2).status),
              static_cast<int>(HistoryStatus::Unknown));
}

TEST(ReleaseHistory, RebuildsTheReleaseFileOnlyWhereItComesOutExact) {
    Fixture f;
    Packed p(f.data);
    ReleaseHistory h(p.packed.image());
    HistoryFile now = h.file(static_cast<uint32_t>(h.find_digest(digest_of(f.a_new))));
    std::string out = "untouched";
    ASSERT_TRUE(h.rebuild(now, f.a_old, &out));
    EXPECT_EQ(out, f.a_new);
    std::string damaged = f.a_old;
    damaged[300] ^= 1;
    out = "untouched";
    EXPECT_FALSE(h.rebuild(now, damaged, &out));
    EXPECT_FALSE(h.rebuild(now, f.a_old + "x", &out));
    EXPECT_FALSE(h.rebuild(now, f.a_old.substr(0, 100), &out));
    EXPECT_EQ(out, "untouched");
}

TEST(ReleaseHistory, NamesTheHeaderFieldsThatDiffer) {
    std::string base = Fixture::tune(0x11111111, "T", "A").substr(0, 125);
    struct Case {
        size_t at;
        unsigned char bits;
        unsigned fields;
    } cases[] = {
        {0, 'R' ^ 'P', FieldVersion}, {5, 1, FieldVersion},       {22, 1, FieldTitle},
        {54, 1, FieldAuthor},         {86, 1, FieldReleased},     {119, 1 << 1, FieldBasic},
        {119, 1 << 2, FieldClock},    {119, 1 << 4, FieldModel1}, {119, 1 << 6, FieldModel2},
        {118, 1 << 0, FieldModel3},   {122, 0x42, FieldSecondSid}, {123, 0x50, FieldThirdSid},
        {120, 1, FieldOther},         {40, 1, 0},  // after the title's zero byte: the text is the same
    };
    for (const Case& c : cases) {
        std::string changed = base;
        changed[c.at] = static_cast<char>(changed[c.at] ^ c.bits);
        unsigned want = c.fields ? c.fields : unsigned(FieldOther);
        EXPECT_EQ(header_fields_differing(base, changed), want) << c.at;
    }
    EXPECT_EQ(header_fields_differing(base, base), 0u);
}

TEST(HistoryFile, DamagedDataIsRefusedWithItsLine) {
    Fixture f;
    std::vector<std::string> lines = split_lines(history_text(f.data));
    ASSERT_EQ(lines.size(), 10u);  // first line, 3 releases, 6 files
    auto with = [&](size_t index, const std::string& line) {
        std::vector<std::string> l = lines;
        if (index < l.size()) l[index] = line;
        else l.push_back(line);
        std::string text;
        for (const std::string& s : l) text += s + "\n";
        return text;
    };
    auto field = [&](size_t index, int n, const std::string& value) {
        std::string line = lines[index];
        size_t at = 0;
        for (int i = 0; i < n; i++) at = line.find('\t', at) + 1;
        size_t end = line.find('\t', at);
        return with(index, line.substr(0, at) + value + (end == std::string::npos ? "" : line.substr(end)));
    };
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {with(0, "tidy-release-history 2"), "1: not a release history"},
        {with(2, "release 39"), "3: releases out of order"},
        {with(10, "release 44"), "11: release line after the files"},
        {field(5, 0, "1234567"), "6: not a CRC"},
        {field(5, 1, "00"), "6: not a digest"},
        {field(5, 2, "-1"), "6: not a size"},
        {field(5, 3, "41:M/a.sid"), "6: not a span of the releases"},
        {field(5, 3, "42-40:M/a.sid"), "6: not a span of the releases"},
        {field(5, 3, "40:/M/a.sid"), "6: not a path"},
        {field(5, 4, "00:00"), "6: not a header"},
        {field(5, 5, std::string(33, 'x')), "6: not a header text"},
        {field(5, 8, "X43"), "6: not a fate"},
        {field(5, 9, "\\q"), "6: not a reason"},
        {with(5, lines[6]), "7: digest given twice"},
        {with(5, "garbage"), "6: not a file line"},
    };
    for (const Case& c : cases) {
        HistoryData d;
        std::string error;
        EXPECT_FALSE(parse_history(c.text, &d, &error)) << c.error;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    // Order, fates and successors are checked across the lines.
    std::vector<std::string> swapped = lines;
    std::swap(swapped[4], swapped[5]);
    std::string text, error;
    for (const std::string& s : swapped) text += s + "\n";
    HistoryData d;
    EXPECT_FALSE(parse_history(text, &d, &error));
    EXPECT_EQ(error, "6: files out of order");
    for (size_t i = 4; i < lines.size(); i++) {
        if (lines[i].find(">") == std::string::npos) continue;
        std::string bad = lines[i].substr(0, lines[i].find('>') + 1) + std::string(32, '0') +
                          lines[i].substr(lines[i].find('>') + 33);
        EXPECT_FALSE(parse_history(with(i, bad), &d, &error));
        EXPECT_EQ(error.substr(0, error.find(':')), std::to_string(i + 1));
        EXPECT_NE(error.find("the successor is not a file of the history"), std::string::npos);
    }
    // A successor that is not in the release after the file's last: the
    // old rip of 40 said to be replaced by the file of 43.
    Fixture g;
    for (HistoryRecord& r : g.data.files)
        if (r.crc == 0x22222222) r.successor = digest_of(g.d);
    std::vector<std::string> glines = split_lines(history_text(g.data));
    EXPECT_FALSE(parse_history(history_text(g.data), &d, &error));
    for (size_t i = 0; i < glines.size(); i++)
        if (glines[i].compare(0, 8, "22222222") == 0) {
            EXPECT_EQ(error, std::to_string(i + 1) + ": the successor is not in the first release without the file");
        }
}

TEST(ReleaseHistory, BuiltInRelease43IsTheBuiltInCatalogue) {
    ReleaseHistory h;
    int at = h.release_position(43);
    ASSERT_GE(at, 0);
    CatalogueBuild built = h.release_catalogue(at, {DefaultCatalogueExclude}, [](const std::string&) {});
    ASSERT_TRUE(built.ok);
    std::string lines;
    for (const BuiltEntry& e : built.entries) lines += catalogue_line(e);
    std::string committed = read_file(std::string(TIDY_SOURCE_DIR) + "/catalogue/data/catalogue.txt");
    EXPECT_EQ(built.entries.size(), 30365u);
    EXPECT_TRUE(lines == committed) << "the release 43 catalogue differs from catalogue.txt";
    EXPECT_EQ(built.release, "43");
    // The newest release, every tune included, as makecat makes it.
    CatalogueBuild newest = h.release_catalogue(h.release_count() - 1, {}, [](const std::string&) {});
    ASSERT_TRUE(newest.ok);
    EXPECT_EQ(h.release_number(h.release_count() - 1), 74);
    EXPECT_GT(newest.entries.size(), 50000u);
}

}  // namespace
