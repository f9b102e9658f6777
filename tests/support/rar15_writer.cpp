#include "rar15_writer.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rar_writer.h"

namespace {

// The fixed prefix codes the writer needs: the first code length, the
// boundaries of the 16-bit peek between lengths, and the first value of each
// length (see the decoder's description of its codes).
struct FixedCode {
    uint32_t first_length;
    uint32_t limits[12];
    uint32_t base[13];
};
const FixedCode PLACE[5] = {
    {4, {0x8000, 0xC000, 0xE000, 0xF200, 0xF200, 0xF200, 0xF200, 0xF200, 0xFFFF}, {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}},
    {5, {0x2000, 0xC000, 0xE000, 0xF000, 0xF200, 0xF200, 0xF7E0, 0xFFFF}, {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}},
    {5, {0x1000, 0x2400, 0x8000, 0xC000, 0xFA00, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}},
    {6, {0x0800, 0x2400, 0xEE00, 0xFE80, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}},
    {8, {0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}},
};
constexpr int FLAG_CODE = 2;

void put_fixed(rarw::BitWriter& w, const FixedCode& code, uint32_t value) {
    uint32_t low = 0;
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t length = code.first_length + i;
        const uint32_t high = code.limits[i];
        if (high > low) {
            const uint32_t count = ((high - 1 - low) >> (16 - length)) + 1;
            if (value >= code.base[length] && value < code.base[length] + count) {
                w.put((low >> (16 - length)) + (value - code.base[length]), int(length));
                return;
            }
        }
        if (high == 0xFFFF) break;
        low = high;
    }
    throw std::invalid_argument("value has no code");
}

// A symbol list as the decoder keeps it: the symbol in the high byte, its
// use count in the low byte; place[count] is where a symbol moves when its
// count goes up.
struct List {
    uint16_t entry[256];
    uint8_t place[256];

    uint32_t find(uint32_t symbol) const {
        for (uint32_t at = 0; at < 256; ++at)
            if ((entry[at] >> 8) == symbol) return at;
        throw std::invalid_argument("symbol not in list");
    }
    void rescale() {
        uint16_t* e = entry;
        for (int band = 7; band >= 0; --band)
            for (int k = 0; k < 32; ++k, ++e) *e = static_cast<uint16_t>((*e & ~0xFF) | band);
        std::memset(place, 0, sizeof place);
        for (int band = 6; band >= 0; --band) place[band] = static_cast<uint8_t>((7 - band) * 32);
    }
    // The decoder's move after using the symbol at `at`; counts whose low
    // byte passes `most` (or wraps, for most 0xFF) rescale the list first.
    void used(uint32_t at, uint32_t most) {
        uint32_t e, to;
        for (;;) {
            e = entry[at];
            to = place[e++ & 0xFF]++;
            if ((e & 0xFF) != 0 && (e & 0xFF) <= most) break;
            rescale();
        }
        entry[at] = entry[to];
        entry[to] = static_cast<uint16_t>(e);
    }
};

struct Writer {
    rarw::BitWriter bits;
    List literals{}, flags{};
    uint32_t avr_plc = 0x3500;
    uint32_t repeats = 0;           // matches of no length in a row
    std::vector<bool> plan;         // every flag, in order
    size_t next_flag = 0;
    int flags_left = 0;

    Writer() {
        for (uint32_t i = 0; i < 256; ++i) {
            literals.entry[i] = static_cast<uint16_t>(i << 8);
            flags.entry[i] = static_cast<uint16_t>(((0u - i) & 0xFF) << 8);
        }
    }
    void flag_byte() {
        uint32_t byte = 0;
        for (int k = 0; k < 8; ++k, ++next_flag) byte = (byte << 1) | (next_flag < plan.size() && plan[next_flag]);
        const uint32_t at = flags.find(byte);
        put_fixed(bits, PLACE[FLAG_CODE], at);
        flags.used(at, 0xFF);
    }
    void flag() {
        if (--flags_left < 0) {
            flag_byte();
            flags_left = 7;
        }
    }
    void literal(uint8_t byte) {
        flag();  // 1: a literal comes first while literals outweigh long matches
        const int code = avr_plc > 0x75FF ? 4 : avr_plc > 0x5DFF ? 3 : avr_plc > 0x35FF ? 2 : avr_plc > 0x0DFF ? 1 : 0;
        const uint32_t at = literals.find(byte);
        put_fixed(bits, PLACE[code], at);
        avr_plc += at;
        avr_plc -= avr_plc >> 8;
        literals.used(at, 0xA1);
    }
    void empty_match() {
        flag();  // 0
        flag();  // 0: a short match
        if (repeats >= 2) {
            bits.put(1, 1);      // the last match again
        } else {
            bits.put(0xC, 4);    // short code 9: the last match again (length 0 so far)
            ++repeats;
        }
    }
};

constexpr size_t RUN = 7;  // literals between matches of no length: literal mode needs 16

}  // namespace

std::string rar15_pack(const std::string& data) {
    Writer w;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % RUN == 0) {
            w.plan.push_back(false);
            w.plan.push_back(false);
        }
        w.plan.push_back(true);
    }
    if (data.empty()) return std::string();
    w.flag_byte();
    w.flags_left = 8;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % RUN == 0) w.empty_match();
        w.literal(static_cast<uint8_t>(data[i]));
    }
    return w.bits.bytes(4);
}
