// A reader for gzip files holding one member.
//
// gz_open looks at the two identification bytes and the 8-byte trailer
// (CRC-32, then ISIZE, both little-endian) without inflating anything;
// gz_read inflates the content through zlib's gzip file functions, which
// check it against the trailer.
#include "archives/gz_reader.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archives/member_name.h"
#include "archives/member_source.h"

#include "platform/platform.h"

namespace {

constexpr unsigned char GZIP_ID1 = 0x1F;
constexpr unsigned char GZIP_ID2 = 0x8B;
constexpr long GZIP_HEADER_SIZE = 10;  // fixed part of the member header
constexpr long GZIP_TRAILER_SIZE = 8;
constexpr size_t TRAILER_CRC = 0;
constexpr size_t TRAILER_ISIZE = 4;
constexpr unsigned STREAM_PIECE = 65536;  // inflated bytes handed on at a time

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

ArchiveStatus failed(GzReader& gz, ArchiveStatus status, const char* step, const char* detail = "") {
    gz.error.status = status;
    gz.error.step = step;
    gz.error.detail = detail;
    return status;
}

}  // namespace

ArchiveStatus gz_open(GzReader& gz, const char* path) {
    gz = GzReader{};
    FILE* f = open_file(path, "rb");
    if (!f) return failed(gz, ArchiveStatus::IoError, "Opening for reading");
    unsigned char id[2];
    unsigned char trailer[GZIP_TRAILER_SIZE];
    bool gzip = fread(id, 1, 2, f) == 2 && id[0] == GZIP_ID1 && id[1] == GZIP_ID2;
    // A file too short to hold a header and a trailer has no trailer to read.
    if (gzip) {
        gzip = seek_file(f, 0, SEEK_END) && tell_file(f) >= GZIP_HEADER_SIZE + GZIP_TRAILER_SIZE &&
               seek_file(f, -GZIP_TRAILER_SIZE, SEEK_END) &&
               fread(trailer, 1, GZIP_TRAILER_SIZE, f) == static_cast<size_t>(GZIP_TRAILER_SIZE);
    }
    fclose(f);
    if (!gzip) return failed(gz, ArchiveStatus::NotArchive, "Reading identification and trailer");
    gz.crc = le32(trailer + TRAILER_CRC);
    gz.isize = le32(trailer + TRAILER_ISIZE);
    return ArchiveStatus::Ok;
}

// After size bytes one more is asked for, so that zlib reaches the end of
// the data and checks the trailer there: a lying ISIZE or CRC gives a
// negative result, content longer than ISIZE gives the extra byte, and a
// file cut short gives fewer bytes.
ArchiveStatus gz_read(GzReader& gz, const char* path, unsigned char* dest, uint32_t size) {
    const int fd = open_file_descriptor(path);
    gzFile file = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) close_file_descriptor(fd);
        return failed(gz, ArchiveStatus::IoError, "Opening for reading");
    }
    int got = size ? gzread(file, dest, size) : 0;
    unsigned char beyond;
    const int more = got >= 0 ? gzread(file, &beyond, 1) : 0;
    ArchiveStatus status = ArchiveStatus::Ok;
    if (got < 0 || more < 0) {
        int code = 0;
        // The text belongs to the gzFile, which is closed below: keep a fixed one.
        gzerror(file, &code);
        status = failed(gz, ArchiveStatus::Corrupt, "Inflating", code == Z_MEM_ERROR ? "out of memory" : "bad data");
    } else if (got == 0 || static_cast<uint32_t>(got) != size || more != 0) {
        // Empty content is no tune either: it is refused like a wrong size.
        status = failed(gz, ArchiveStatus::Corrupt, "Inflating", "content size differs from the trailer");
    }
    gzclose(file);
    return status;
}

ArchiveStatus gz_stream(GzReader& gz, const char* path, MemberSink& sink) {
    const int fd = open_file_descriptor(path);
    gzFile file = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) close_file_descriptor(fd);
        return failed(gz, ArchiveStatus::IoError, "Opening for reading");
    }
    std::vector<unsigned char> piece(STREAM_PIECE);
    ArchiveStatus status = ArchiveStatus::Ok;
    uint64_t total = 0;
    for (;;) {
        const int got = gzread(file, piece.data(), STREAM_PIECE);
        if (got < 0) {
            int code = 0;
            gzerror(file, &code);
            status = failed(gz, ArchiveStatus::Corrupt, "Inflating", code == Z_MEM_ERROR ? "out of memory" : "bad data");
            break;
        }
        if (got == 0) break;
        total += static_cast<unsigned>(got);
        if (!sink.put(piece.data(), static_cast<size_t>(got))) break;  // the caller says why
    }
    if (status == ArchiveStatus::Ok && total == 0)
        status = failed(gz, ArchiveStatus::Corrupt, "Inflating", "content size differs from the trailer");
    gzclose(file);
    return status;
}

namespace {

// A gzip file as a source of its one member, named after the file without
// its folder and ".gz".
class GzSource final : public MemberSource {
public:
    ArchiveStatus open(const char* path) override {
        path_ = path;
        given_ = false;
        const ArchiveStatus status = gz_open(reader_, path);
        if (status != ArchiveStatus::Ok) return fail(status, reader_.error.step, reader_.error.detail);
        return status;
    }
    ArchiveStatus next(SourceMember& member) override {
        if (given_ || path_.empty()) return ArchiveStatus::End;
        given_ = true;
        member = SourceMember();
        member.name = gz_member_name(path_.c_str());
        member.size = reader_.isize;
        member.size_known = true;
        member.crc = reader_.crc;
        member.crc_known = true;
        uint64_t packed = 0;
        member.packed_known = file_size(path_, &packed);
        member.packed = packed;
        member.method = "deflated";
        current_ = member;
        return ArchiveStatus::Ok;
    }
    void close() override { path_.clear(); }
    const char* format_word() const override { return "GZ"; }

protected:
    ArchiveStatus read_data(unsigned char* dest, uint32_t, uint32_t* got) override {
        const ArchiveStatus status = gz_read(reader_, path_.c_str(), dest, reader_.isize);
        if (status != ArchiveStatus::Ok) return fail(status, reader_.error.step, reader_.error.detail);
        *got = reader_.isize;
        return status;
    }
    ArchiveStatus stream_data(MemberSink& sink) override {
        const ArchiveStatus status = gz_stream(reader_, path_.c_str(), sink);
        if (status != ArchiveStatus::Ok) return fail(status, reader_.error.step, reader_.error.detail);
        return status;
    }

private:
    GzReader reader_;
    std::string path_;
    bool given_ = false;
};

}  // namespace

std::unique_ptr<MemberSource> make_gz_source() { return std::unique_ptr<MemberSource>(new GzSource); }

std::string gz_member_name(const char* path) {
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 3 && (name.compare(name.size() - 3, 3, ".gz") == 0 || name.compare(name.size() - 3, 3, ".GZ") == 0 ||
                            name.compare(name.size() - 3, 3, ".Gz") == 0 || name.compare(name.size() - 3, 3, ".gZ") == 0))
        name.resize(name.size() - 3);
    return utf8_made_valid(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}
