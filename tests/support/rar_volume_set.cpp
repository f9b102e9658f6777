#include "support/rar_volume_set.h"

#include <zlib.h>

#include "support/rar_writer.h"

namespace {

constexpr uint16_t kMainVolume = 0x0001, kMainNewNaming = 0x0010, kMainFirst = 0x0100;
constexpr uint16_t kSplitBefore = 0x0001, kSplitAfter = 0x0002;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint16_t kEndNextVolume = 0x0001;

uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace

std::vector<std::string> make_rar_volume_set(const std::vector<SetMember>& members, int volumes, bool new_naming) {
    std::vector<rarw::Archive> out(volumes);
    for (int v = 0; v < volumes; v++)
        out[v].main_flags = kMainVolume | (new_naming ? kMainNewNaming : 0) | (new_naming && v == 0 ? kMainFirst : 0);
    for (const SetMember& m : members) {
        std::string packed = m.data;
        uint8_t method = '0';
        if (m.packed) {
            rarw::Archive one;
            one.add(rarw::lz(m.name, m.data));
            packed = one.build().members[0].packed;
            method = '3';
        }
        const size_t step = packed.size() / m.parts;
        for (int p = 0; p < m.parts; p++) {
            const bool last = p + 1 == m.parts;
            const std::string part = packed.substr(p * step, last ? std::string::npos : step);
            rarw::Member r = rarw::raw(m.name, part, m.data, method);
            r.unpacked_size = static_cast<int64_t>(m.data.size());
            r.crc = last ? crc_of(m.data) : crc_of(part);
            r.extra_flags |= (p > 0 ? kSplitBefore : 0) | (last ? 0 : kSplitAfter);
            out[m.first_volume + p].add(r);
        }
    }
    std::vector<std::string> bytes;
    for (int v = 0; v < volumes; v++) {
        if (new_naming) {
            rarw::Block end;
            end.type = kEndBlock;
            end.flags = v + 1 < volumes ? kEndNextVolume : 0;
            out[v].add(end);
        }
        bytes.push_back(out[v].build().bytes);
    }
    return bytes;
}
