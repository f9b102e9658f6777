// RAR volume sets: made by cutting members' packed data across volumes, read
// through the set's first volume, checked against unar; broken sets refused
// with the volume named.
#include "archives/rar_volumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archives/member_source.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"
#include "archives/archive_route.h"
#include "archives/libarchive_reader.h"
#include "support/rar5_writer.h"
#include "support/rar_volume_set.h"
#include "support/rar_writer.h"

namespace {

const char* const kUnar = "/usr/bin/unar";

std::string text(size_t n, unsigned seed) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(seed++ * 7919 % 100003) + " of the tune text\n";
    s.resize(n);
    return s;
}

struct ReadBack {
    ArchiveStatus status = ArchiveStatus::Ok;  // of the walk, or of the first failed read
    std::string detail;
    std::map<std::string, std::string> members;
};

// Every member through the reader the program picks for the file.
ReadBack read_all(const std::string& path) {
    ReadBack r;
    std::unique_ptr<MemberSource> source = route_archive(path.c_str(), ArchiveKind::Rar);
    r.status = source->open(path.c_str());
    SourceMember m;
    while (r.status == ArchiveStatus::Ok && (r.status = source->next(m)) == ArchiveStatus::Ok) {
        std::string bytes(m.size, '\0');
        uint32_t got = 0;
        const ArchiveStatus read = source->read(reinterpret_cast<unsigned char*>(&bytes[0]), uint32_t(m.size), &got);
        if (read != ArchiveStatus::Ok) {
            r.status = read;
            break;
        }
        r.members[m.name] = bytes.substr(0, got);
    }
    if (r.status == ArchiveStatus::End) r.status = ArchiveStatus::Ok;
    r.detail = source->error().detail;
    return r;
}

class RarVolumes : public ::testing::Test {
protected:
    std::string dir = make_temp_folder("rar_volumes");
    ~RarVolumes() override { remove_tree(dir); }

    // Writes the volumes under the set's names; the first volume's path.
    std::string write_set(const std::vector<std::string>& volumes, const std::string& first) {
        const bool new_naming = first.find(".part") != std::string::npos;
        for (size_t v = 0; v < volumes.size(); v++)
            write_file(dir + "/" + rar_volume_name(first, unsigned(v + 1), new_naming), volumes[v]);
        return dir + "/" + first;
    }
};

TEST(RarVolumeNames, BothNamingsCountOnInTheFirstVolumesCase) {
    struct Case {
        const char* first;
        unsigned number;
        bool new_naming;
        const char* want;
    } cases[] = {
        {"a.rar", 1, false, "a.rar"},
        {"a.rar", 2, false, "a.r00"},
        {"a.rar", 12, false, "a.r10"},
        {"a.rar", 101, false, "a.r99"},
        {"a.rar", 102, false, "a.s00"},
        {"A.RAR", 3, false, "A.R01"},
        {"dir.x/a.part1.rar", 2, false, "dir.x/a.part2.rar"},
        {"a.part1.rar", 10, false, "a.part10.rar"},
        {"a.part01.rar", 2, false, "a.part02.rar"},
        {"a.part001.RAR", 120, false, "a.part120.RAR"},
        {"a.rar", 2, true, ""},  // new naming with no number to count on
        {"a.rar", 0, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rar_volume_name(c.first, c.number, c.new_naming), c.want) << c.first << " " << c.number;
}

// A member cut over three volumes, one behind it in the last of them, and
// one alone in a fourth volume (a volume boundary between members), in both
// namings: read whole through the first volume, as unar reads them; every
// volume but the first is known as a later one.
TEST_F(RarVolumes, SetsAreReadAcrossTheirVolumes) {
    for (const bool new_naming : {true, false}) {
        for (const bool packed : {true, false}) {
            SCOPED_TRACE(std::string(new_naming ? "new naming" : "old naming") + (packed ? ", packed" : ", stored"));
            const std::string first = new_naming ? "set.part1.rar" : "set.rar";
            std::vector<SetMember> members = {{"cut.sid", text(30000, 1), packed, 0, 3},
                                              {"after.sid", text(700, 2), packed, 2, 1},
                                              {"alone.sid", text(900, 3), !packed, 3, 1}};
            const std::string path = write_set(make_rar_volume_set(members, 4, new_naming), first);
            const ReadBack r = read_all(path);
            ASSERT_EQ(r.status, ArchiveStatus::Ok) << r.detail;
            ASSERT_EQ(r.members.size(), 3u);
            for (const SetMember& m : members) EXPECT_TRUE(r.members.at(m.name) == m.data) << m.name;
            EXPECT_EQ(rar_volume(path.c_str()), RarVolume::First);
            for (unsigned v = 2; v <= 4; v++)
                EXPECT_EQ(rar_volume((dir + "/" + rar_volume_name(first, v, new_naming)).c_str()), RarVolume::Later) << v;

            if (access(kUnar, X_OK) != 0) continue;
            const std::string out = dir + "/unar";
            const std::string cmd = std::string(kUnar) + " -q -f -D -o '" + out + "' '" + path + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            for (const SetMember& m : members) EXPECT_TRUE(read_file(out + "/" + m.name) == r.members.at(m.name)) << m.name;
            remove_tree(out);
        }
    }
}

// A plain archive is no volume; a RAR 5 volume is told by its main header.
TEST_F(RarVolumes, OnlyVolumesAreVolumes) {
    rarw::Archive plain;
    plain.add(rarw::stored("a.sid", "x"));
    write_file(dir + "/plain.part2.rar", plain.build().bytes);
    EXPECT_EQ(rar_volume((dir + "/plain.part2.rar").c_str()), RarVolume::None);
    EXPECT_EQ(rar_volume((dir + "/absent.rar").c_str()), RarVolume::None);
    // Signature, header CRC, size, type 1 (main), flags 0, archive flags.
    const std::string rar5 = std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(4, '\0') + std::string("\x03\x01\x00", 3);
    write_file(dir + "/first.rar", rar5 + "\x01");
    write_file(dir + "/later.rar", rar5 + "\x03\x01");
    EXPECT_EQ(rar_volume((dir + "/first.rar").c_str()), RarVolume::First);
    EXPECT_EQ(rar_volume((dir + "/later.rar").c_str()), RarVolume::Later);
}

// Broken sets: a volume missing (named as missing, never as damage), a
// volume that is another set's or the first again, 10,000 volumes of 0
// bytes, a part whose bytes changed. Each refused, with its volume named
// where a volume is at fault.
TEST_F(RarVolumes, BrokenSetsAreRefusedNamingTheVolume) {
    const std::vector<SetMember> members = {{"cut.sid", text(20000, 4), true, 0, 3}};
    const std::vector<std::string> set = make_rar_volume_set(members, 3, true);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> change;
        ArchiveStatus status;
        const char* detail;
    } cases[] = {
        {"missing", [](std::vector<std::string>& v) { v.pop_back(); }, ArchiveStatus::MissingVolume,
         "volume 3 is missing"},
        {"first again", [](std::vector<std::string>& v) { v[1] = v[0]; }, ArchiveStatus::Corrupt,
         "volume 2 does not continue the member before"},
        {"another set's", [](std::vector<std::string>& v) {
             v[2] = make_rar_volume_set({{"other.sid", text(5000, 5), true, 0, 2}}, 2, true)[1];
         }, ArchiveStatus::Corrupt, "volume 3 does not continue the member before"},
        {"empty", [](std::vector<std::string>& v) { v[1].clear(); v[2].clear(); }, ArchiveStatus::Corrupt,
         "volume 2 is not a volume of this set"},
        {"changed", [](std::vector<std::string>& v) { v[1][v[1].size() / 2] ^= 0x55; }, ArchiveStatus::Corrupt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        dir = make_temp_folder("rar_volumes");
        std::vector<std::string> volumes = set;
        c.change(volumes);
        const std::string path = write_set(volumes, "s.part1.rar");
        if (std::string(c.what) == "empty")
            for (unsigned v = 4; v <= 10000; v++) write_file(dir + "/" + rar_volume_name("s.part1.rar", v, true), "");
        const ReadBack r = read_all(path);
        EXPECT_EQ(r.status, c.status) << r.detail;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
}

// RAR 5 sets (read through libarchive, each volume handed to it in turn): a
// member over three volumes and one behind it, as unar reads them; with the
// last volume gone, or the second a copy of the first, refused.
TEST_F(RarVolumes, Rar5SetsAreReadAcrossTheirVolumes) {
    if (!la_available()) GTEST_SKIP() << "this build reads no RAR 5";
    const std::vector<Rar5Member> members = {{"cut.sid", text(40000, 6), 0, 3}, {"after.sid", text(800, 7), 2, 1}};
    const std::vector<std::string> set = make_rar5_volumes(members, 3);
    const std::string path = write_set(set, "five.part1.rar");
    const ReadBack r = read_all(path);
    ASSERT_EQ(r.status, ArchiveStatus::Ok) << r.detail;
    ASSERT_EQ(r.members.size(), 2u);
    for (const Rar5Member& m : members) EXPECT_TRUE(r.members.at(m.name) == m.data) << m.name;
    EXPECT_EQ(rar_volume(path.c_str()), RarVolume::First);
    EXPECT_EQ(rar_volume((dir + "/five.part3.rar").c_str()), RarVolume::Later);
    if (access(kUnar, X_OK) == 0) {
        const std::string cmd = std::string(kUnar) + " -q -f -D -o '" + dir + "/unar' '" + path + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const Rar5Member& m : members) EXPECT_TRUE(read_file(dir + "/unar/" + m.name) == m.data) << m.name;
    }

    std::remove((dir + "/five.part3.rar").c_str());
    const ReadBack missing = read_all(path);
    EXPECT_EQ(missing.status, ArchiveStatus::MissingVolume) << missing.detail;
    EXPECT_NE(missing.detail.find("volume 3 is missing"), std::string::npos) << missing.detail;
    write_file(dir + "/five.part3.rar", set[2]);
    write_file(dir + "/five.part2.rar", set[0]);
    EXPECT_EQ(read_all(path).status, ArchiveStatus::Corrupt);
}

// The shared three-volume set (stored, RAR 3): one member over all three.
TEST_F(RarVolumes, RealSetIsReadWhole) {
    const std::string real = shared_archives_folder();
    const std::string first = real + "/rar_multivolume.part1.rar";
    if (access(first.c_str(), R_OK) != 0) GTEST_SKIP() << first << " not found: skipped";
    for (int v = 1; v <= 3; v++) {
        const std::string name = "rar_multivolume.part" + std::to_string(v) + ".rar";
        write_file(dir + "/" + name, read_file(real + "/" + name));
    }
    const ReadBack r = read_all(dir + "/rar_multivolume.part1.rar");
    ASSERT_EQ(r.status, ArchiveStatus::Ok) << r.detail;
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members.begin()->first, "LibarchiveAddingTest.html");
    EXPECT_EQ(r.members.begin()->second.size(), 20111u);
    EXPECT_EQ(rar_volume((dir + "/rar_multivolume.part3.rar").c_str()), RarVolume::Later);
}

}  // namespace
