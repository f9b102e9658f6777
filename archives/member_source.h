// Every archive format as one kind of thing: a source of members, opened,
// walked once from the first member to the last, each member's data read
// (or passed over) while it is the current one, and closed. A solid archive
// is therefore decoded once, in order, however many of its members are read.
//
// read() and stream() are the one place where a member's bytes are checked:
// they must come out at the listed size and, where the format stores one,
// with the listed CRC-32; anything else is Corrupt, with the damage told in
// error().detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archives/archive_status.h"

// The formats a file can be read as; the name of the file chooses.
enum class ArchiveKind { Zip, Rar, Gz, SevenZip, Tar, Lha };

// The current member as its archive lists it.
struct SourceMember {
    std::string name;          // UTF-8, "/" between levels, never empty
    uint64_t size = 0;         // unpacked size, when size_known
    bool size_known = false;   // some formats list no size ahead of the data
    bool is_file = true;       // a regular file (not a folder, link or device)
    bool encrypted = false;    // its data needs a password
    bool crc_known = false;    // crc is the stored CRC-32 of its data
    uint32_t crc = 0;
    uint64_t packed = 0;       // bytes it takes in the archive, when packed_known
    bool packed_known = false;
    std::string method;        // for listings: "stored", "deflated", "m3/v20" ...
};

// Where stream() hands a member's bytes, piece by piece as they are
// unpacked: put() gives false when it could not take them, which stops the
// reading.
class MemberSink {
public:
    virtual ~MemberSink() = default;
    virtual bool put(const unsigned char* bytes, size_t count) = 0;
};

// The largest member a reader that unpacks a member whole in memory (no
// streaming decoder for its method) hands to stream().
constexpr uint32_t LARGEST_WHOLE_MEMBER = 256u << 20;

class MemberSource {
public:
    virtual ~MemberSource() = default;

    // Opens the file; a failure leaves error() telling why.
    virtual ArchiveStatus open(const char* path) = 0;
    // Moves to the next member (passing over the current one's data, which
    // in a solid archive means decoding it): Ok, End, or a failure after
    // which the source gives nothing more.
    virtual ArchiveStatus next(SourceMember& member) = 0;
    // Reads the current member's whole data into dest, which holds capacity
    // bytes; *got is the count delivered. A member larger than capacity
    // fails with TooLarge and nothing is decoded. Checked as said above.
    ArchiveStatus read(unsigned char* dest, uint32_t capacity, uint32_t* got);
    // Hands the current member's data to sink as it is unpacked, checked as
    // read() checks it, but only once the last byte has been handed on: a
    // member that fails its check (Corrupt) may have been handed on in part.
    // A sink that refuses its bytes ends the reading with IoError and the
    // step "Writing data".
    ArchiveStatus stream(MemberSink& sink);
    // Releases the file and everything held for it; safe to call twice.
    virtual void close() = 0;
    // The last failure of any call.
    const ArchiveError& error() const { return error_; }
    // The name of the format as messages give it ("ZIP", "RAR", "7z" ...).
    virtual const char* format_word() const = 0;
    // True for our own readers (false: read through libarchive).
    virtual bool own_reader() const { return true; }

protected:
    // The format's own reading of the current member; read() checks it.
    virtual ArchiveStatus read_data(unsigned char* dest, uint32_t capacity, uint32_t* got) = 0;
    // The format's streaming of the current member into sink (which counts
    // and checks the bytes). This default unpacks the member whole through
    // read_data, up to LARGEST_WHOLE_MEMBER bytes, and hands it on in one
    // piece; readers with a streaming decoder override it.
    virtual ArchiveStatus stream_data(MemberSink& sink);
    // The member last given by next().
    SourceMember current_;
    ArchiveStatus fail(ArchiveStatus status, const char* step, const std::string& detail = "");
    ArchiveError error_;

private:
    std::string detail_;
};

// The sources, each in its reader's file.
std::unique_ptr<MemberSource> make_zip_source();
std::unique_ptr<MemberSource> make_rar_source();
std::unique_ptr<MemberSource> make_gz_source();
std::unique_ptr<MemberSource> make_lha_source();
std::unique_ptr<MemberSource> make_libarchive_source(ArchiveKind kind);
std::unique_ptr<MemberSource> make_seven_zip_source();
