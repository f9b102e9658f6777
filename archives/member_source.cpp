// The check every member's data passes.
#include "archives/member_source.h"

#include <zlib.h>

#include <cstdio>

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
