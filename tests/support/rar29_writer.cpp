#include "support/rar29_writer.h"

#include <unordered_map>
#include <vector>

namespace {

constexpr int MAIN = 299, DIST = 60, LOW_DIST = 17, REPEAT = 28, BITLEN = 20;
constexpr int MAIN_BITS = 9, DIST_BITS = 6, LOW_BITS = 5, REPEAT_BITS = 5, BITLEN_BITS = 5;
constexpr uint32_t END_OF_BLOCK = 256;
constexpr uint32_t FILTER_ENTRY = 257;
constexpr uint32_t LONG_MATCH = 271;
constexpr uint32_t MAX_LENGTH = 200;
constexpr uint32_t MAX_DISTANCE = 0xFFFFF;

const uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint32_t LENGTH_EXTRA[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

struct Slots {
    uint32_t base[DIST];
    uint32_t bits[DIST];
    Slots() {
        const int per_bits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t dist = 0;
        int slot = 0;
        for (int b = 0; b < 19; ++b)
            for (int j = 0; j < per_bits[b]; ++j, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint32_t(b);
            }
    }
};

template <typename T>
int slot_of(const T* base, int n, uint32_t v) {
    int i = 0;
    while (i + 1 < n && base[i + 1] <= v) ++i;
    return i;
}

}  // namespace

std::string Rar29Packer::pack(const std::string& data) {
    static const Slots slots;
    rarw::BitWriter out;
    const std::vector<uint16_t> main_codes = rarw::canonical_codes(std::vector<uint8_t>(MAIN, MAIN_BITS));
    const std::vector<uint16_t> dist_codes = rarw::canonical_codes(std::vector<uint8_t>(DIST, DIST_BITS));
    const std::vector<uint16_t> low_codes = rarw::canonical_codes(std::vector<uint8_t>(LOW_DIST, LOW_BITS));
    if (!tables_sent_) {
        out.put(0, 2);  // an LZ block, lengths not added to earlier ones
        for (int i = 0; i < BITLEN; ++i) out.put(BITLEN_BITS, 4);
        const std::vector<uint16_t> bitlen_codes = rarw::canonical_codes(std::vector<uint8_t>(BITLEN, BITLEN_BITS));
        auto lengths = [&](int n, int bits) {
            for (int i = 0; i < n; ++i) out.put(bitlen_codes[size_t(bits)], BITLEN_BITS);
        };
        lengths(MAIN, MAIN_BITS);
        lengths(DIST, DIST_BITS);
        lengths(LOW_DIST, LOW_BITS);
        lengths(REPEAT, REPEAT_BITS);
        tables_sent_ = true;
    }

    if (!filter_entry.empty()) {
        out.put(main_codes[FILTER_ENTRY], MAIN_BITS);
        for (unsigned char c : filter_entry) out.put(c, 8);
    }
    const size_t start = window_.size();
    window_ += data;
    std::unordered_map<uint32_t, size_t> last_seen;  // 3-byte string -> its last place
    auto key = [&](size_t at) {
        return uint32_t(uint8_t(window_[at])) | uint32_t(uint8_t(window_[at + 1])) << 8 |
               uint32_t(uint8_t(window_[at + 2])) << 16;
    };
    for (size_t at = start >= MAX_DISTANCE ? start - MAX_DISTANCE : 0; at + 2 < start; ++at) last_seen[key(at)] = at;

    for (size_t at = start; at < window_.size();) {
        uint32_t length = 0, distance = 0;
        if (matches && at + 3 <= window_.size()) {
            const auto found = last_seen.find(key(at));
            if (found != last_seen.end() && at - found->second <= MAX_DISTANCE) {
                const size_t from = found->second;
                while (length < MAX_LENGTH && at + length < window_.size() &&
                       window_[from + length] == window_[at + length])
                    ++length;
                distance = uint32_t(at - from);
            }
        }
        const uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
        if (length < 3 + bonus) {
            out.put(main_codes[uint8_t(window_[at])], MAIN_BITS);
            if (at + 2 < window_.size()) last_seen[key(at)] = at;
            ++at;
            continue;
        }
        const uint32_t coded = length - bonus - 3;
        const int li = slot_of(LENGTH_BASE, 28, coded);
        out.put(main_codes[LONG_MATCH + uint32_t(li)], MAIN_BITS);
        if (LENGTH_EXTRA[li]) out.put(coded - LENGTH_BASE[li], int(LENGTH_EXTRA[li]));
        const uint32_t d = distance - 1;
        const int di = slot_of(slots.base, DIST, d);
        out.put(dist_codes[size_t(di)], DIST_BITS);
        const uint32_t extra = d - slots.base[di], bits = slots.bits[di];
        if (bits > 0) {
            if (di > 9) {
                if (bits > 4) out.put(extra >> 4, int(bits - 4));
                out.put(low_codes[extra & 15], LOW_BITS);
            } else {
                out.put(extra, int(bits));
            }
        }
        for (uint32_t k = 0; k < length; ++k, ++at)
            if (at + 2 < window_.size()) last_seen[key(at)] = at;
    }
    out.put(main_codes[END_OF_BLOCK], MAIN_BITS);
    out.put(0, 2);  // the end of the member; the tables stay
    return out.bytes();
}

rarw::Member rar29_member(const std::string& name, const std::string& packed, const std::string& data,
                          bool continues) {
    rarw::Member m = rarw::raw(name, packed, data);
    m.unpack_version = 29;
    m.extra_flags = 0x0080;  // 1 MiB dictionary
    m.solid_flag = continues ? 1 : 0;
    return m;
}
