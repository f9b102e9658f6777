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
#include "support/harness.h"

namespace {

// The real archives: ../shared/archives beside the project, or TIDY_ARCHIVES.
const std::string kRealArchives =
    std::getenv("TIDY_ARCHIVES") ? std::getenv("TIDY_ARCHIVES") : TIDY_SOURCE_DIR "/../shared/archives";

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

// Every compressed member of the real RAR 2.9/4 archives: LZ, PPMd, both in
// one member, filters, solid runs, a match-history reset. Each gives its
// unpacked size and header CRC-32, and the bytes unar gives (members of a
// name in ASCII; unar's output of the 241 MB member is not kept).
TEST(Rar29Unpack, RealArchivesMatchUnar) {
    if (!have_unar()) GTEST_SKIP() << "unar not installed: skipped";
    const char* archives[] = {
        "rar.rar", "rar_compress_best.rar", "rar_compress_normal.rar", "rar_filter.rar", "rar_windows.rar",
        "rar_binary_data.rar", "rar3_lowdist_reset.rar", "rar3_comment_plain.rar", "rar3_owner.rar",
        "rar3_solid.rar", "rar3_stored_ctime.rar", "rar3_subdirs.rar", "rar3_versions.rar",
        "rar_multi_lzss_blocks.rar", "rar_ppmd_lzss_conversion.rar", "rar_unicode.rar",
    };
    int decoded = 0, compared = 0;
    for (const char* name : archives) {
        const std::string path = kRealArchives + "/" + name;
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "real archive " << name << " missing: skipped";
        bool solid = false;
        const std::vector<Packed> members = walk(read_file(path), &solid);
        ASSERT_FALSE(members.empty()) << name;
        const std::vector<Decoded> got = decode_all(members, solid);
        const auto theirs = unar_files(path);
        for (size_t i = 0; i < members.size(); ++i) {
            const Packed& p = members[i];
            if (p.method == 0x30 || (p.flags & 0xE0) == 0xE0) continue;
            EXPECT_EQ(p.version, 29) << name << " " << p.name;
            EXPECT_EQ(got[i].failure, ArchiveStatus::Ok) << name << " " << p.name << ": " << got[i].detail;
            EXPECT_EQ(got[i].produced, p.unpacked) << name << " " << p.name;
            EXPECT_EQ(got[i].crc, p.crc) << name << " " << p.name;
            ++decoded;
            std::string key = p.name;
            for (char& c : key)
                if (c == '\\') c = '/';
            if (theirs.count(key) && p.unpacked < (1u << 24)) {
                EXPECT_TRUE(theirs.at(key) == got[i].bytes) << name << " " << p.name;
                ++compared;
            }
        }
    }
    EXPECT_EQ(decoded, 17);
    EXPECT_GE(compared, 12);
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
