// The standard filters of RAR version 29.
//
// A filter entry in the packed data (after LZ symbol 257, or PPMd escape 3)
// is a first byte of flags and a string of bytes read as bits, most
// significant first:
//
//   flag 0x80   a program number follows (0: forget all programs, start
//               over; n: program n-1); without it the last program again
//   then        the block start, relative to the write position (+258 with
//               flag 0x40)
//   flag 0x20   the block length follows; else the program's last length
//   flag 0x10   a 7-bit mask, then a value for each start register it names
//   new program its code: a length and that many bytes
//   flag 0x08   data for the program's global memory (passed over)
//
// Numbers use a variable-length code (read_number). The window bytes of a
// block are copied into the machine's memory when the block is complete and
// the program runs over them; the three in-place transforms leave their
// output where the input was, the three others right behind it.
#include "archives/rar29_filters.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace rar29 {

namespace {

constexpr uint32_t FLAG_PROGRAM = 0x80;
constexpr uint32_t FLAG_START_258 = 0x40;
constexpr uint32_t FLAG_LENGTH = 0x20;
constexpr uint32_t FLAG_REGISTERS = 0x10;
constexpr uint32_t FLAG_GLOBAL_DATA = 0x08;
constexpr uint32_t START_BONUS = 258;
constexpr uint32_t MAX_CODE_SIZE = 0x10000;
constexpr uint32_t GLOBAL_DATA_MAX = 0x2000 - 0x40;  // global memory less its fixed part
constexpr uint32_t REGISTERS = 7;
constexpr uint32_t REG_LENGTH = 4;
constexpr uint32_t IN_PLACE_MAX = 0x3C000;  // the machine's memory below its global area
constexpr uint32_t BEHIND_MAX = IN_PLACE_MAX / 2;
constexpr uint32_t MAX_CHANNELS = 1024;

// The standard programs: code length and CRC-32 of the code.
struct Signature {
    uint32_t length;
    uint32_t crc;
    FilterType type;
};
constexpr Signature SIGNATURES[] = {
    {53, 0xAD576887, FilterType::E8},     {57, 0x3CD7E57E, FilterType::E8E9},
    {120, 0x3769893F, FilterType::Itanium}, {29, 0x0E06077D, FilterType::Delta},
    {149, 0x1C2C5DC8, FilterType::Rgb},   {216, 0xBC85E701, FilterType::Audio},
};
// A standard program real archivers never send; named when refused.
constexpr Signature UPCASE = {40, 0x46B9C560, FilterType::E8};

// Bits of a filter entry, most significant first; zero past its end.
struct EntryBits {
    const unsigned char* data;
    uint32_t size;
    uint64_t pos = 0;  // in bits

    uint32_t byte_at(uint64_t i) const { return i < size ? data[i] : 0; }
    uint32_t peek16() const {
        const uint64_t b = pos >> 3;
        const uint32_t v = (byte_at(b) << 16) | (byte_at(b + 1) << 8) | byte_at(b + 2);
        return (v >> (8 - (pos & 7))) & 0xFFFF;
    }
    void skip(uint32_t n) { pos += n; }
    bool overrun() const { return pos > uint64_t(size) * 8; }

    // 4 bits; 8 bits (or 8 bits below -255 as 0xFFFFFFxx); 16 or 32 bits.
    uint32_t read_number() {
        uint32_t v = peek16();
        switch (v & 0xC000) {
            case 0:
                skip(6);
                return (v >> 10) & 0xF;
            case 0x4000:
                if ((v & 0x3C00) == 0) {
                    skip(14);
                    return 0xFFFFFF00 | ((v >> 2) & 0xFF);
                }
                skip(10);
                return (v >> 6) & 0xFF;
            case 0x8000:
                skip(2);
                v = peek16();
                skip(16);
                return v;
            default: {
                skip(2);
                const uint32_t high = peek16();
                skip(16);
                const uint32_t low = peek16();
                skip(16);
                return (high << 16) | low;
            }
        }
    }
};

FilterResult fail(char* message, size_t size, FilterResult r, const char* text) {
    std::snprintf(message, size, "%s", text);
    return r;
}

// --- The transforms ------------------------------------------------------------

uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// x86: the 32-bit operand after each E8 (call), and with e9 E9 (jump), was
// made absolute by the compressor; it becomes relative again.
void run_x86(unsigned char* data, uint32_t size, uint32_t file_offset, bool e9) {
    constexpr uint32_t FILE_SIZE = 0x1000000;
    for (uint32_t pos = 0; pos + 4 < size;) {
        const uint8_t op = data[pos++];
        if (op != 0xE8 && !(e9 && op == 0xE9)) continue;
        const uint32_t offset = pos + file_offset;
        const uint32_t addr = get32(data + pos);
        if (addr & 0x80000000) {
            if (((addr + offset) & 0x80000000) == 0) put32(data + pos, addr + FILE_SIZE);
        } else if ((addr - FILE_SIZE) & 0x80000000) {
            put32(data + pos, addr - offset);
        }
        pos += 4;
    }
}

uint32_t itanium_get(const unsigned char* data, uint32_t bit_pos, uint32_t count) {
    const uint32_t v = get32(data + bit_pos / 8) >> (bit_pos & 7);
    return v & (0xFFFFFFFFu >> (32 - count));
}
void itanium_set(unsigned char* data, uint32_t value, uint32_t bit_pos, uint32_t count) {
    unsigned char* p = data + bit_pos / 8;
    const uint32_t shift = bit_pos & 7;
    uint32_t and_mask = ~((0xFFFFFFFFu >> (32 - count)) << shift);
    value <<= shift;
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t((p[i] & and_mask) | value);
        and_mask = (and_mask >> 8) | 0xFF000000;
        value >>= 8;
    }
}

// Itanium: the branch targets in 16-byte bundles, made absolute, become
// relative again.
void run_itanium(unsigned char* data, uint32_t size, uint32_t file_offset) {
    static const uint8_t MASKS[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    file_offset >>= 4;
    for (uint32_t pos = 0; pos + 21 < size; pos += 16, data += 16, ++file_offset) {
        const int kind = (data[0] & 0x1F) - 0x10;
        if (kind < 0) continue;
        const uint8_t mask = MASKS[kind];
        for (uint32_t slot = 0; slot < 3; ++slot) {
            if (!(mask & (1u << slot))) continue;
            const uint32_t start = slot * 41 + 5;
            if (itanium_get(data, start + 37, 4) != 5) continue;
            const uint32_t target = itanium_get(data, start + 13, 20);
            itanium_set(data, (target - file_offset) & 0xFFFFF, start + 13, 20);
        }
    }
}

// Delta: the bytes of each channel were sent one after the other, as
// differences; they are summed up and interleaved behind the input.
void run_delta(unsigned char* mem, uint32_t size, uint32_t channels) {
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t d = size + c; d < 2 * size; d += channels) mem[d] = prev = uint8_t(prev - mem[src++]);
    }
}

uint32_t absolute(int v) { return uint32_t(v < 0 ? -v : v); }

// RGB: each byte of 3-byte pixels predicted from its left, upper and
// upper-left neighbours (rows `width` bytes apart); then red and blue get
// the green added back.
void run_rgb(unsigned char* mem, uint32_t size, uint32_t width, uint32_t pos_r) {
    const unsigned char* src = mem;
    unsigned char* dest = mem + size;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < size; i += 3) {
            uint32_t predicted = prev;
            if (i >= width + 3) {
                const unsigned char* upper = dest + i - width;
                const uint32_t up = upper[0], up_left = upper[-3];
                predicted = prev + up - up_left;
                const uint32_t pa = absolute(int(predicted - prev)), pb = absolute(int(predicted - up)),
                               pc = absolute(int(predicted - up_left));
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = up;
                else
                    predicted = up_left;
            }
            prev = uint8_t(predicted - *src++);
            dest[i] = uint8_t(prev);
        }
    }
    for (uint32_t i = pos_r; i + 2 < size; i += 3) {
        const uint8_t g = dest[i + 1];
        dest[i] = uint8_t(dest[i] + g);
        dest[i + 2] = uint8_t(dest[i + 2] + g);
    }
}

// Audio: each channel's bytes predicted from the last three changes with
// weights that adapt every 32 bytes to the smallest error.
void run_audio(unsigned char* mem, uint32_t size, uint32_t channels) {
    const unsigned char* src = mem;
    unsigned char* dest = mem + size;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t prev_byte = 0, prev_delta = 0, dif[7] = {};
        int d1 = 0, d2 = 0, d3;
        int k1 = 0, k2 = 0, k3 = 0;
        for (uint32_t i = c, count = 0; i < size; i += channels, ++count) {
            d3 = d2;
            d2 = int(prev_delta) - d1;
            d1 = int(prev_delta);
            uint32_t predicted = 8 * prev_byte + uint32_t(k1 * d1 + k2 * d2 + k3 * d3);
            predicted = (predicted >> 3) & 0xFF;
            const uint32_t cur = *src++;
            predicted -= cur;
            dest[i] = uint8_t(predicted);
            prev_delta = uint32_t(int8_t(uint8_t(predicted - prev_byte)));
            prev_byte = uint8_t(predicted);
            const int d = int(uint32_t(int(int8_t(uint8_t(cur)))) << 3);
            dif[0] += absolute(d);
            dif[1] += absolute(d - d1);
            dif[2] += absolute(d + d1);
            dif[3] += absolute(d - d2);
            dif[4] += absolute(d + d2);
            dif[5] += absolute(d - d3);
            dif[6] += absolute(d + d3);
            if ((count & 0x1F) == 0) {
                uint32_t min = dif[0], which = 0;
                dif[0] = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < min) {
                        min = dif[j];
                        which = j;
                    }
                    dif[j] = 0;
                }
                switch (which) {
                    case 1: if (k1 >= -16) --k1; break;
                    case 2: if (k1 < 16) ++k1; break;
                    case 3: if (k2 >= -16) --k2; break;
                    case 4: if (k2 < 16) ++k2; break;
                    case 5: if (k3 >= -16) --k3; break;
                    case 6: if (k3 < 16) ++k3; break;
                    default: break;
                }
            }
        }
    }
}

}  // namespace

bool identify_filter(const unsigned char* code, uint32_t size, FilterType* type) {
    const uint32_t crc = uint32_t(crc32(0, code, size));
    for (const Signature& s : SIGNATURES) {
        if (s.length == size && s.crc == crc) {
            *type = s.type;
            return true;
        }
    }
    return false;
}

void Filters::reset(bool keep_programs) {
    if (!keep_programs) {
        programs.clear();
        last_lengths.clear();
        last_program = 0;
    }
    pending.clear();
}

FilterResult Filters::add(uint32_t first_byte, const unsigned char* code, uint32_t size, uint32_t write_pos,
                          uint32_t flush_pos, uint32_t mask, char* message, size_t message_size) {
    EntryBits in{code, size};
    uint32_t number = last_program;
    if (first_byte & FLAG_PROGRAM) {
        number = in.read_number();
        if (number == 0)
            reset(false);
        else
            --number;
    }
    if (number > programs.size() || number > last_lengths.size())
        return fail(message, message_size, FilterResult::Corrupt, "filter number out of order");
    last_program = number;
    const bool new_program = number == programs.size();
    if (new_program && number >= MAX_FILTERS)
        return fail(message, message_size, FilterResult::Corrupt, "too many filter programs");

    // Filters that have run leave gaps; the list only grows when it has none.
    size_t live = 0;
    for (const PendingFilter& p : pending) live += p.live;
    if (live == pending.size() && pending.size() >= MAX_FILTERS)
        return fail(message, message_size, FilterResult::Corrupt, "too many filters waiting");

    PendingFilter f;
    f.live = true;
    uint32_t start = in.read_number();
    if (first_byte & FLAG_START_258) start += START_BONUS;
    f.block_start = (start + write_pos) & mask;
    if (first_byte & FLAG_LENGTH) {
        f.block_length = in.read_number();
    } else {
        f.block_length = number < last_lengths.size() ? last_lengths[number] : 0;
    }
    f.next_window = flush_pos != write_pos && ((flush_pos - write_pos) & mask) <= start;
    f.regs[REG_LENGTH] = f.block_length;
    if (first_byte & FLAG_REGISTERS) {
        const uint32_t init_mask = in.peek16() >> 9;
        in.skip(7);
        for (uint32_t r = 0; r < REGISTERS; ++r)
            if (init_mask & (1u << r)) f.regs[r] = in.read_number();
    }
    if (new_program) {
        const uint32_t code_size = in.read_number();
        if (code_size == 0 || code_size >= MAX_CODE_SIZE || in.overrun() || (in.pos >> 3) + code_size > size)
            return fail(message, message_size, FilterResult::Corrupt, "filter code cut short");
        std::vector<unsigned char> program(code_size);
        for (uint32_t i = 0; i < code_size; ++i) {
            program[i] = static_cast<unsigned char>(in.peek16() >> 8);
            in.skip(8);
        }
        uint8_t xor_sum = 0;
        for (uint32_t i = 1; i < code_size; ++i) xor_sum ^= program[i];
        if (xor_sum != program[0]) return fail(message, message_size, FilterResult::Corrupt, "damaged filter code");
        FilterType type;
        if (!identify_filter(program.data(), code_size, &type)) {
            const uint32_t crc = uint32_t(crc32(0, program.data(), code_size));
            if (code_size == UPCASE.length && crc == UPCASE.crc)
                std::snprintf(message, message_size, "filter \"upper case\" (code of %u bytes, CRC-32 %08x)",
                              code_size, crc);
            else
                std::snprintf(message, message_size, "filter of unknown code (%u bytes, CRC-32 %08x)", code_size,
                              crc);
            return FilterResult::Unsupported;
        }
        programs.push_back(type);
        last_lengths.push_back(0);
    }
    if (first_byte & FLAG_LENGTH) last_lengths[number] = f.block_length;
    f.type = programs[number];
    if (first_byte & FLAG_GLOBAL_DATA) {
        const uint32_t data_size = in.read_number();
        if (data_size > GLOBAL_DATA_MAX)
            return fail(message, message_size, FilterResult::Corrupt, "filter data too large");
        in.skip(8 * data_size);
    }
    if (in.overrun()) return fail(message, message_size, FilterResult::Corrupt, "filter entry cut short");

    if (live == pending.size()) {
        pending.push_back(f);
    } else {
        // Close the gaps, keeping the order, and put the new one at the end.
        size_t to = 0;
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].live) pending[to++] = pending[i];
        pending.resize(to);
        pending.push_back(f);
    }
    return FilterResult::Ok;
}

bool Filters::run(const PendingFilter& f, uint64_t file_offset, uint32_t* out_pos, uint32_t* out_size) {
    const uint32_t size = f.regs[REG_LENGTH] & (MEMORY_SIZE - 1);
    const uint32_t offset = uint32_t(file_offset);
    unsigned char* mem = memory.data();
    *out_pos = 0;
    *out_size = size;
    switch (f.type) {
        case FilterType::E8:
        case FilterType::E8E9:
            if (size > IN_PLACE_MAX || size < 4) return false;
            run_x86(mem, size, offset, f.type == FilterType::E8E9);
            return true;
        case FilterType::Itanium:
            if (size > IN_PLACE_MAX || size < 21) return false;
            run_itanium(mem, size, offset);
            return true;
        case FilterType::Delta:
            if (size > BEHIND_MAX || f.regs[0] == 0 || f.regs[0] > MAX_CHANNELS) return false;
            run_delta(mem, size, f.regs[0]);
            break;
        case FilterType::Rgb: {
            const uint32_t width = f.regs[0] - 3;
            if (size > BEHIND_MAX || size < 3 || f.regs[0] < 3 || width > size || f.regs[1] > 2) return false;
            run_rgb(mem, size, width, f.regs[1]);
            break;
        }
        case FilterType::Audio:
            if (size > BEHIND_MAX || f.regs[0] == 0 || f.regs[0] > MAX_CHANNELS) return false;
            run_audio(mem, size, f.regs[0]);
            break;
    }
    *out_pos = size;
    return true;
}

}  // namespace rar29
