// The check every member's data passes.
#include "archives/member_source.h"

#include <zlib.h>

#include <cstdio>
#include <new>
#include <vector>

ArchiveStatus MemberSource::fail(ArchiveStatus status, const char* step, const std::string& detail) {
    detail_ = detail;
    error_.status = status;
    error_.step = step;
    error_.detail = detail_.c_str();
    return status;
}

ArchiveStatus MemberSource::read(unsigned char* dest, uint32_t capacity, uint32_t* got) {
    *got = 0;
    if (current_.encrypted) return fail(ArchiveStatus::Encrypted, "Reading data", "the member is encrypted");
    if (current_.size_known && current_.size > capacity)
        return fail(ArchiveStatus::TooLarge, "Reading data", "larger than " + std::to_string(capacity) + " bytes");
    const ArchiveStatus status = read_data(dest, capacity, got);
    if (status != ArchiveStatus::Ok) return status;
    if (current_.size_known && *got != current_.size)
        return fail(ArchiveStatus::Corrupt, "Checking data",
                    std::to_string(*got) + " bytes unpacked, " + std::to_string(current_.size) + " listed");
    if (current_.crc_known) {
        const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), dest, *got));
        if (crc != current_.crc) {
            char text[64];
            snprintf(text, sizeof text, "CRC-32 %08x, %08x stored", crc, current_.crc);
            return fail(ArchiveStatus::Corrupt, "Checking data", text);
        }
    }
    return ArchiveStatus::Ok;
}

namespace {

// Counts and CRCs the bytes on their way to the caller's sink, and stops a
// member that runs past its listed size.
class CheckingSink final : public MemberSink {
public:
    CheckingSink(MemberSink& to, const SourceMember& member) : to_(to), member_(member) {}
    bool put(const unsigned char* bytes, size_t count) override {
        if (too_long_ || refused_) return false;  // the member has failed: nothing more goes on
        if (member_.size_known && count > member_.size - total_) {
            too_long_ = true;
            return false;
        }
        total_ += count;
        crc_ = static_cast<uint32_t>(crc32(crc_, bytes, static_cast<uInt>(count)));
        if (count && !to_.put(bytes, count)) {
            refused_ = true;
            return false;
        }
        return true;
    }
    MemberSink& to_;
    const SourceMember& member_;
    uint64_t total_ = 0;
    uint32_t crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    bool too_long_ = false;
    bool refused_ = false;
};

}  // namespace

ArchiveStatus MemberSource::stream_data(MemberSink& sink) {
    if (current_.size_known && current_.size > LARGEST_WHOLE_MEMBER)
        return fail(ArchiveStatus::TooLarge, "Reading data",
                    "larger than " + std::to_string(LARGEST_WHOLE_MEMBER) + " bytes");
    const uint32_t capacity = current_.size_known ? static_cast<uint32_t>(current_.size) : LARGEST_WHOLE_MEMBER;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(capacity) + 1);
    } catch (const std::bad_alloc&) {
        return fail(ArchiveStatus::NoMemory, "Reading data", "out of memory");
    }
    uint32_t got = 0;
    const ArchiveStatus status = read_data(bytes.data(), capacity, &got);
    if (status != ArchiveStatus::Ok) return status;
    sink.put(bytes.data(), got);
    return ArchiveStatus::Ok;
}

ArchiveStatus MemberSource::stream(MemberSink& sink) {
    if (current_.encrypted) return fail(ArchiveStatus::Encrypted, "Reading data", "the member is encrypted");
    CheckingSink checking(sink, current_);
    const ArchiveStatus status = stream_data(checking);
    if (checking.refused_) return fail(ArchiveStatus::IoError, "Writing data", "the bytes could not be written");
    if (checking.too_long_)
        return fail(ArchiveStatus::Corrupt, "Checking data",
                    "more bytes unpacked than the " + std::to_string(current_.size) + " listed");
    if (status != ArchiveStatus::Ok) return status;
    if (current_.size_known && checking.total_ != current_.size)
        return fail(ArchiveStatus::Corrupt, "Checking data",
                    std::to_string(checking.total_) + " bytes unpacked, " + std::to_string(current_.size) + " listed");
    if (current_.crc_known && checking.crc_ != current_.crc) {
        char text[64];
        snprintf(text, sizeof text, "CRC-32 %08x, %08x stored", checking.crc_, current_.crc);
        return fail(ArchiveStatus::Corrupt, "Checking data", text);
    }
    return ArchiveStatus::Ok;
}
