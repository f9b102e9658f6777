// The RAR version 29 decoder on the members of real archives (handed over
// as packed bytes by a header walk of the test's own), checked against the
// CRC-32 of their headers and the bytes unar gives; and on damaged copies.
#include "archives/rar29_unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archives/packed_source.h"
#include "archives/rar29_filters.h"
#include "archives/rar_unpack.h"
#include "archives/rar_unpack_state.h"
#include "support/archive_fixtures.h"
#include "support/harness.h"

namespace {

const std::string kRealArchives = shared_archives_folder();

uint32_t le16(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// One file header's fields and its packed data.
struct Packed {
    std::string name;  // the name field up to its first NUL
    uint16_t flags = 0;
    uint8_t version = 0;
    uint8_t method = 0;
    uint32_t unpacked = 0;
    uint32_t crc = 0;
    std::string data;
};

// Walks the blocks of a RAR archive (no checks beyond staying inside it).
std::vector<Packed> walk(const std::string& b, bool* solid) {
    std::vector<Packed> out;
    if (b.size() < 20) return out;
    *solid = (le16(b, 10) & 0x08) != 0;
    size_t at = 7 + le16(b, 12);
    while (at + 7 <= b.size()) {
        const uint8_t type = uint8_t(b[at + 2]);
        const uint16_t flags = uint16_t(le16(b, at + 3));
        const uint32_t header = le16(b, at + 5);
        if (header < 7 || at + header > b.size()) break;
        uint64_t data = (flags & 0x8000) && at + 11 <= b.size() ? le32(b, at + 7) : 0;
        if (type == 0x74 && header >= 32) {
            Packed p;
            p.flags = flags;
            p.unpacked = le32(b, at + 11);
            p.crc = le32(b, at + 16);
            p.version = uint8_t(b[at + 24]);
            p.method = uint8_t(b[at + 25]);
            const uint32_t name_length = le16(b, at + 26);
            const size_t name_at = at + 32 + ((flags & 0x100) ? 8 : 0);
            if (name_at + name_length <= b.size()) p.name = std::string(b.c_str() + name_at);
            if (p.name.size() > name_length) p.name.resize(name_length);
            if (at + header + data <= b.size()) p.data = b.substr(at + header, data);
            out.push_back(p);
        }
        if (at + header + data <= at) break;
        at += header + data;
    }
    return out;
}

struct Decoded {
    ArchiveStatus failure;
    std::string detail;
    uint64_t produced;
    uint32_t crc;
    std::string bytes;
};

// Decodes the members of a walk in order, as a reader of a solid archive
// does; bytes delivered only up to max_deliver.
std::vector<Decoded> decode_all(const std::vector<Packed>& members, bool solid, uint32_t max_deliver = 1u << 24) {
    static std::vector<unsigned char> window(RAR_WINDOW_SIZE);
    auto s = std::make_unique<RarUnpackState>();
    s->window = window.data();
    std::vector<Decoded> out;
    bool first = true;
    for (const Packed& p : members) {
        if (p.method == 0x30 || (p.flags & 0xE0) == 0xE0) {
            out.push_back({ArchiveStatus::Ok, "", p.data.size(), 0, p.data});
            continue;
        }
        PackedSource src{p.data};
        std::vector<unsigned char> buf(p.unpacked <= max_deliver ? p.unpacked + 1 : 1);
        s->unpacked_size = p.unpacked;
        s->continues = solid && !first && (p.flags & 0x10);
        s->deliver = p.unpacked <= max_deliver;
        s->output = buf.data();
        s->capacity = p.unpacked <= max_deliver ? p.unpacked : 0;
        s->delivered = 0;
        s->read_packed = read_packed_source;
        s->context = &src;
        s->dictionary_size = 0x10000u << ((p.flags >> 5) & 7);
        EXPECT_TRUE(rar_decode_member(*s, p.version));
        first = false;
        out.push_back({s->failure, s->failure_detail, s->produced, s->produced_crc,
                       std::string(buf.begin(), buf.begin() + s->delivered)});
    }
    return out;
}

bool have_unar() { return access("/usr/bin/unar", X_OK) == 0; }

// Every file unar extracts: path -> bytes.
std::map<std::string, std::string> unar_files(const std::string& archive_path) {
    std::map<std::string, std::string> files;
    const std::string dir = make_temp_folder("rar29_unar");
    const std::string cmd = "/usr/bin/unar -q -D -f -o '" + dir + "' '" + archive_path + "' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    (void)rc;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.file_size() < (64u << 20))
            files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path().string());
    remove_tree(dir);
    return files;
}

}  // namespace

// Every member of the real RAR 2.9/4 archives: LZ, PPMd, both in one
// member, filters, solid runs, a match-history reset, stored ones. Each
// gives its unpacked size and header CRC-32, and the bytes unar gives
// (members of a name in ASCII; unar's output of the 241 MB member is not
// kept).
TEST(Rar29Unpack, RealArchivesMatchUnar) {
    if (!have_unar()) GTEST_SKIP() << "unar not installed: skipped";
    const char* archives[] = {
        "rar.rar", "rar_compress_best.rar", "rar_compress_normal.rar", "rar_filter.rar", "rar_windows.rar",
        "rar_binary_data.rar", "rar3_lowdist_reset.rar", "rar3_comment_plain.rar", "rar3_owner.rar",
        "rar3_solid.rar", "rar3_stored_ctime.rar", "rar3_subdirs.rar", "rar3_versions.rar",
        "rar_multi_lzss_blocks.rar", "rar_ppmd_lzss_conversion.rar", "rar_unicode.rar",
    };
    int decoded = 0, compared = 0, stored = 0;
    for (const char* name : archives) {
        const std::string path = kRealArchives + "/" + name;
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "real archive " << name << " not found in " << shared_archives_where() << ": skipped";
        bool solid = false;
        const std::vector<Packed> members = walk(read_file(path), &solid);
        ASSERT_FALSE(members.empty()) << name;
        const std::vector<Decoded> got = decode_all(members, solid);
        const auto theirs = unar_files(path);
        for (size_t i = 0; i < members.size(); ++i) {
            const Packed& p = members[i];
            if ((p.flags & 0xE0) == 0xE0) continue;  // folders
            std::string key = p.name;
            for (char& c : key)
                if (c == '\\') c = '/';
            if (p.method == 0x30) {  // stored: the packed bytes are the member
                EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(p.data.data()), uInt(p.data.size())), p.crc)
                    << name << " " << p.name;
                if (theirs.count(key)) {
                    EXPECT_TRUE(theirs.at(key) == p.data) << name << " " << p.name;
                    ++stored;
                }
                continue;
            }
            EXPECT_EQ(p.version, 29) << name << " " << p.name;
            EXPECT_EQ(got[i].failure, ArchiveStatus::Ok) << name << " " << p.name << ": " << got[i].detail;
            EXPECT_EQ(got[i].produced, p.unpacked) << name << " " << p.name;
            EXPECT_EQ(got[i].crc, p.crc) << name << " " << p.name;
            ++decoded;
            if (theirs.count(key) && p.unpacked < (1u << 24)) {
                EXPECT_TRUE(theirs.at(key) == got[i].bytes) << name << " " << p.name;
                ++compared;
            }
        }
    }
    EXPECT_EQ(decoded, 17);
    EXPECT_GE(compared, 12);
    EXPECT_GE(stored, 10);
}

// ---- Archives of the version 29 fixture writer ------------------------------------

#include "archives/rar_reader.h"
#include "support/rar29_writer.h"
#include "support/sample_data.h"

namespace {

std::string extract_member(const std::string& path, const std::string& name, ArchiveStatus* status = nullptr,
                           std::string* detail = nullptr) {
    RarArchive* archive = rar_new();
    unsigned char* data = nullptr;
    uint32_t size = 0;
    const ArchiveStatus st = rar_extract(archive, path.c_str(), name.c_str(), &data, &size);
    if (status) *status = st;
    if (detail) *detail = rar_error(archive).detail;
    rar_delete(archive);
    std::string out = data ? std::string(reinterpret_cast<char*>(data), size) : std::string();
    std::free(data);
    return out;
}

}  // namespace

// Solid and plain archives of literals and matches (near and far, every
// distance slot the data reaches): each member comes back through the
// reader with the bytes unar gives.
TEST(Rar29Unpack, WriterArchivesMatchUnarSolidOrNot) {
    if (!have_unar()) GTEST_SKIP() << "unar not installed: skipped";
    const std::string dir = make_temp_folder("rar29_writer");
    const std::vector<std::string> datas = {text(3000, 1), std::string(70000, 'a') + text(20000, 2),
                                            noise(5000, 3) + text(300000, 4), "x"};
    for (const bool solid : {true, false}) {
        rarw::Archive a;
        a.solid = solid;
        Rar29Packer packer;
        std::vector<std::string> names;
        for (size_t i = 0; i < datas.size(); ++i) {
            if (!solid) packer = Rar29Packer();
            names.push_back("t" + std::to_string(i) + ".sid");
            a.add(rar29_member(names.back(), packer.pack(datas[i]), datas[i], solid && i > 0));
        }
        const std::string path = dir + (solid ? "/solid.rar" : "/plain.rar");
        write_file(path, a.build().bytes);
        const auto theirs = unar_files(path);
        for (size_t i = 0; i < datas.size(); ++i) {
            ASSERT_TRUE(theirs.count(names[i])) << names[i];
            EXPECT_TRUE(theirs.at(names[i]) == datas[i]) << "unar on " << names[i];
            EXPECT_TRUE(extract_member(path, names[i]) == datas[i]) << names[i];
        }
    }
    remove_tree(dir);
}

// ---- Refusals ---------------------------------------------------------------------

namespace {

Decoded decode_one(const std::string& packed, uint32_t size, uint32_t dictionary = 1u << 20, uint32_t max_mb = 128) {
    Packed p;
    p.version = 29;
    p.method = '3';
    p.flags = 0x8000;
    p.unpacked = size;
    p.data = packed;
    auto s = std::make_unique<RarUnpackState>();
    PackedSource src{packed};
    std::vector<unsigned char> buf(size + 1);
    s->unpacked_size = size;
    s->deliver = true;
    s->output = buf.data();
    s->capacity = size;
    s->read_packed = read_packed_source;
    s->context = &src;
    s->dictionary_size = dictionary;
    s->max_model_mb = max_mb;
    rar_decode_member(*s, RAR_UNPACK_29);
    return {s->failure, s->failure_detail, s->produced, s->produced_crc,
            std::string(buf.begin(), buf.begin() + s->delivered)};
}

// A filter entry defining a new program of these code bytes (byte 0 made
// their XOR check unless `bad_check`) over the next `length` bytes.
std::string filter_entry(std::string code, uint32_t length, bool bad_check = false) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); ++i) x ^= uint8_t(code[i]);
    code[0] = char(bad_check ? x ^ 1 : x);
    rarw::BitWriter bits;
    auto number16 = [&](uint32_t v) {  // the 16-bit form of a number
        bits.put(2, 2);
        bits.put(v, 16);
    };
    number16(1);  // program 1: the first new one
    number16(0);  // block start: the write position
    number16(length);
    number16(uint32_t(code.size()));
    for (unsigned char c : code) bits.put(c, 8);
    const std::string body = bits.bytes();
    std::string entry(1, char(0x80 | 0x20 | 7));  // program and length follow; 16-bit entry size
    entry += char(body.size() >> 8);
    entry += char(body.size() & 0xFF);
    return entry + body;
}

}  // namespace

// What real archivers never make is refused with a message saying what,
// before anything is allocated for it; damaged block headers are damage.
TEST(Rar29Unpack, RefusesModelsDictionariesAndFiltersNoArchiverMakes) {
    const std::string tail(8, '\0');
    Rar29Packer unknown;
    unknown.filter_entry = filter_entry(std::string(10, '\x5A'), 8);
    Rar29Packer damaged;
    damaged.filter_entry = filter_entry(std::string(53, '\x11'), 8, true);
    struct Case {
        const char* what;
        std::string packed;
        uint32_t dictionary, max_mb;
        ArchiveStatus status;
        std::string detail;
    } cases[] = {
        {"PPMd model of 256 MiB", std::string("\xA5\xFF", 2) + tail, 1u << 20, 128, ArchiveStatus::TooLarge,
         "PPMd model of 256 MiB"},
        {"PPMd model above the caller's limit", std::string("\xA5\x63", 2) + tail, 1u << 20, 64,
         ArchiveStatus::TooLarge, "PPMd model of 100 MiB"},
        {"PPMd order 1", std::string("\xA0\x00", 2) + tail, 1u << 20, 128, ArchiveStatus::Corrupt,
         "damaged PPMd block header"},
        {"PPMd block continuing no model", std::string("\x85", 1) + tail, 1u << 20, 128, ArchiveStatus::Corrupt,
         "damaged PPMd block header"},
        {"dictionary of 8 MiB", Rar29Packer().pack("abc"), 8u << 20, 128, ArchiveStatus::Unsupported,
         "dictionary of 8192 KiB"},
        {"unknown filter", unknown.pack("12345678"), 1u << 20, 128, ArchiveStatus::Unsupported,
         "filter of unknown code (10 bytes, CRC-32 "},
        {"damaged filter code", damaged.pack("12345678"), 1u << 20, 128, ArchiveStatus::Corrupt,
         "damaged filter code"},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_one(c.packed, 8, c.dictionary, c.max_mb);
        EXPECT_EQ(d.failure, c.status) << c.what;
        EXPECT_EQ(d.detail.substr(0, c.detail.size()), c.detail) << c.what;
        EXPECT_EQ(d.bytes, "") << c.what;
    }
    // A model of the limit's size is made.
    const Decoded at_limit = decode_one(std::string("\xA5\x00", 2) + tail, 8, 1u << 20, 1);
    EXPECT_NE(at_limit.failure, ArchiveStatus::TooLarge);
}

// ---- The standard filters ---------------------------------------------------------

// Each transform on a block small enough to follow by hand, and parameters
// no archiver sends refused.
TEST(Rar29Filters, TransformsAndTheirLimits) {
    using rar29::FilterType;
    struct Case {
        const char* what;
        FilterType type;
        std::string in;
        uint32_t r0, r1, offset;
        bool ok;
        std::string out;
    } cases[] = {
        {"E8 call made relative", FilterType::E8, std::string("\xE8\x00\x00\x00\x00\x90\x90\x90\x90", 9), 0, 0, 0,
         true, std::string("\xE8\xFF\xFF\xFF\xFF\x90\x90\x90\x90", 9)},
        {"E8 at a file offset", FilterType::E8, std::string("\x90\xE8\x10\x00\x00\x00\x90\x90\x90", 9), 0, 0, 100,
         true, std::string("\x90\xE8\xAA\xFF\xFF\xFF\x90\x90\x90", 9)},
        {"E8 negative address", FilterType::E8, std::string("\xE8\xF0\xFF\xFF\xFF\x90\x90\x90\x90", 9), 0, 0, 100,
         true, std::string("\xE8\xF0\xFF\xFF\x00\x90\x90\x90\x90", 9)},
        {"E8 leaves E9 alone", FilterType::E8, std::string("\xE9\x00\x00\x00\x00\x90\x90\x90\x90", 9), 0, 0, 0,
         true, std::string("\xE9\x00\x00\x00\x00\x90\x90\x90\x90", 9)},
        {"E8E9 takes E9", FilterType::E8E9, std::string("\xE9\x00\x00\x00\x00\x90\x90\x90\x90", 9), 0, 0, 0,
         true, std::string("\xE9\xFF\xFF\xFF\xFF\x90\x90\x90\x90", 9)},
        {"delta, two channels", FilterType::Delta, std::string("\x01\x02\x01\x02", 4), 2, 0, 0, true,
         std::string("\xFF\xFF\xFD\xFD", 4)},  // channel 0 sent first: 1, 2; then channel 1
        {"RGB, green added back", FilterType::Rgb, std::string(6, '\xFF'), 6, 0, 0, true,
         std::string("\x02\x01\x02\x04\x02\x04", 6)},
        {"audio, first byte", FilterType::Audio, std::string("\x05", 1), 1, 0, 0, true, std::string("\xFB", 1)},
        {"delta without channels", FilterType::Delta, "abcd", 0, 0, 0, false, ""},
        {"RGB with a red place past 2", FilterType::Rgb, "abcdef", 6, 3, 0, false, ""},
        {"x86 block under 4 bytes", FilterType::E8, "abc", 0, 0, 0, false, ""},
        {"Itanium block under a bundle", FilterType::Itanium, "abcdefgh", 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        rar29::Filters f;
        f.memory.assign(rar29::Filters::MEMORY_SIZE + 4, 0);
        std::copy(c.in.begin(), c.in.end(), f.memory.begin());
        rar29::PendingFilter p;
        p.type = c.type;
        p.regs[0] = c.r0;
        p.regs[1] = c.r1;
        p.regs[4] = uint32_t(c.in.size());
        uint32_t pos = 0, size = 0;
        ASSERT_EQ(f.run(p, c.offset, &pos, &size), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(size, c.in.size()) << c.what;
        EXPECT_EQ(std::string(f.memory.begin() + pos, f.memory.begin() + pos + size), c.out) << c.what;
    }
}

// ---- Solid runs that change version ------------------------------------------------

#include "support/rar15_writer.h"

// The first solid member of a version after members of others starts its
// own decoder's state afresh (its packed data was made so) while the window
// carries on: each member gives its bytes, whichever decoders ran before
// (the 1.5 decoder's state was once read uninitialised here).
TEST(Rar29Unpack, SolidRunsMixingVersionsStartEachDecoderOnce) {
    const std::string dir = make_temp_folder("rar29_mixed");
    const std::string a = text(4000, 7), b = text(3000, 8), c = text(2000, 9);
    auto v20 = [](const std::string& name, const std::string& data) {
        rarw::Archive alone;
        alone.add(rarw::lz(name, data));
        rarw::Member m = rarw::raw(name, alone.build().members[0].packed, data);
        m.unpack_version = 20;
        return m;
    };
    auto v15 = [](const std::string& name, const std::string& data) {
        rarw::Member m = rarw::raw(name, rar15_pack(data), data);
        m.unpack_version = 15;
        return m;
    };
    auto v29 = [](const std::string& name, const std::string& data) {
        return rar29_member(name, Rar29Packer().pack(data), data, false);
    };
    using Make = rarw::Member (*)(const std::string&, const std::string&);
    // Every version once per run, in each order that starts a decoder after another one.
    const std::vector<std::vector<Make>> runs = {{+v20, +v15, +v29}, {+v15, +v20, +v29}, {+v29, +v15, +v20},
                                                 {+v29, +v20, +v15}};
    for (size_t r = 0; r < runs.size(); ++r) {
        rarw::Archive arc;
        arc.solid = true;
        const std::string datas[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            rarw::Member m = runs[r][size_t(i)]("m" + std::to_string(i) + ".sid", datas[i]);
            m.solid_flag = i > 0;
            arc.add(m);
        }
        const std::string path = dir + "/run" + std::to_string(r) + ".rar";
        write_file(path, arc.build().bytes);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(extract_member(path, "m" + std::to_string(i) + ".sid") == datas[i]) << "run " << r << " member " << i;
    }
    remove_tree(dir);
}

// ---- Damaged and hostile archives -----------------------------------------------------

// Cut and flipped copies of real version 29 archives (LZ, filters, PPMd,
// solid) and the hostile ones: every member listed is refused or gives no
// more than its listed size; never a crash (the sanitizer build runs this
// too), and the whole test stays short.
TEST(Rar29Unpack, DamagedAndHostileArchivesStayInBounds) {
    std::mt19937 rng(29);
    const char* names[] = {"rar_filter.rar", "rar3_solid.rar", "rar_compress_best.rar", "rar_unicode.rar",
                           "rar3_lowdist_reset.rar", "rar_ppmd_use_after_free.rar", "rar_overflow.rar",
                           "rar_unbound_staticdata.rar", "rar_noeof.rar", "rar_invalid1.rar"};
    for (const char* name : names)
        if (access((kRealArchives + "/" + name).c_str(), R_OK) != 0)
            GTEST_SKIP() << "real archive " << name << " not found in " << shared_archives_where() << ": skipped";
    const std::string dir = make_temp_folder("rar29_damaged");
    int tried = 0;
    for (const char* name : names) {
        const std::string good = read_file(kRealArchives + "/" + name);
        std::vector<std::string> copies = {good};
        for (size_t cut : {size_t(30), size_t(60), good.size() / 2, good.size() - 3})
            if (cut < good.size()) copies.push_back(good.substr(0, cut));
        for (int i = 0; i < 12; ++i) {
            std::string bad = good;
            const size_t from = std::min<size_t>(good.size() - 1, 40);  // mostly the packed data
            for (int k = 0; k < 3; ++k) bad[from + rng() % (bad.size() - from)] ^= char(1u << (rng() % 8));
            copies.push_back(bad);
        }
        for (const std::string& bytes : copies) {
            const std::string path = dir + "/x.rar";
            write_file(path, bytes);
            RarArchive* archive = rar_new();
            RarMember* first = nullptr;
            rar_list(archive, path.c_str(), &first);
            int n = 0;
            for (RarMember* m = first; m && n < 6; m = m->next, ++n) {
                unsigned char* data = nullptr;
                uint32_t size = 0;
                if (rar_extract(archive, path.c_str(), m->name, &data, &size, 1u << 20) == ArchiveStatus::Ok) {
                    EXPECT_LE(size, m->unpacked_size) << name << " " << m->name;
                }
                std::free(data);
                ++tried;
            }
            rar_free_list(first);
            rar_delete(archive);
        }
    }
    EXPECT_GT(tried, 100);
    remove_tree(dir);
}
