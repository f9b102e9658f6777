#include "support/rar5_writer.h"

#include <zlib.h>

#include <cstdint>

namespace {

const std::string kSignature("Rar!\x1A\x07\x01\x00", 8);
constexpr uint64_t kTypeMain = 1, kTypeFile = 2, kTypeEnd = 5;
constexpr uint64_t kHeaderData = 0x0002, kSplitBefore = 0x0008, kSplitAfter = 0x0010;
constexpr uint64_t kArchiveVolume = 0x0001, kArchiveVolumeNumber = 0x0002;
constexpr uint64_t kFileCrc = 0x0004;
constexpr uint64_t kEndNotLast = 0x0001;
constexpr uint64_t kHostUnix = 1;

std::string vint(uint64_t v) {
    std::string out;
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
    return out;
}

std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A block: CRC-32 of what follows it, the size, then the fields.
std::string block(const std::string& fields) {
    const std::string sized = vint(fields.size()) + fields;
    return le32(crc_of(sized)) + sized;
}

}  // namespace

std::vector<std::string> make_rar5_volumes(const std::vector<Rar5Member>& members, int volumes) {
    const bool set = volumes > 1;
    std::vector<std::string> out(volumes);
    for (int v = 0; v < volumes; v++) {
        uint64_t flags = set ? kArchiveVolume : 0;
        if (set && v > 0) flags |= kArchiveVolumeNumber;
        std::string fields = vint(kTypeMain) + vint(0) + vint(flags);
        if (set && v > 0) fields += vint(v);
        out[v] = kSignature + block(fields);
    }
    for (const Rar5Member& m : members) {
        const size_t step = m.data.size() / m.parts;
        for (int p = 0; p < m.parts; p++) {
            const bool last = p + 1 == m.parts;
            const std::string part = m.data.substr(p * step, last ? std::string::npos : step);
            uint64_t header_flags = kHeaderData | (p > 0 ? kSplitBefore : 0) | (last ? 0 : kSplitAfter);
            std::string fields = vint(kTypeFile) + vint(header_flags) + vint(part.size());
            fields += vint(kFileCrc) + vint(m.data.size()) + vint(0100644);  // a regular file, rw-r--r--
            fields += le32(last ? crc_of(m.data) : crc_of(part));
            fields += vint(0) + vint(kHostUnix) + vint(m.name.size()) + m.name;  // stored, version 0
            out[m.first_volume + p] += block(fields) + part;
        }
    }
    for (int v = 0; v < volumes; v++) out[v] += block(vint(kTypeEnd) + vint(0) + vint(v + 1 < volumes ? kEndNotLast : 0));
    return out;
}
