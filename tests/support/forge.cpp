#include "support/forge.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "scan/tune_crc.h"

static uint32_t crc_table_entry(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

uint32_t crc_patch(uint32_t prefix_crc, uint32_t target) {
    // Walk the register back from the wanted value through four zero-byte
    // steps; the top byte of each table entry is unique, which fixes the
    // index that step used. The result XOR the register after the prefix
    // is the four bytes (little-endian) to append.
    static uint32_t table[256];
    static uint8_t by_top[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; i++) {
            table[i] = crc_table_entry(i);
            by_top[table[i] >> 24] = static_cast<uint8_t>(i);
        }
        ready = true;
    }
    uint32_t reg = ~target;
    for (int i = 0; i < 4; i++) {
        uint32_t j = by_top[reg >> 24];
        reg = ((reg ^ table[j]) << 8) | j;
    }
    return reg ^ ~prefix_crc;
}

static void put_be16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v & 0xFF);
}

static void put_text(std::string& s, size_t at, const std::string& text) {
    for (size_t i = 0; i < 32; i++) s[at + i] = i < text.size() ? text[i] : 0;
}

std::string forge_tune(const TuneSpec& spec) {
    size_t offset = spec.offset_byte == 0x76 ? 118 : 124;
    if (spec.size < offset + 5) throw std::invalid_argument("forge_tune: file too small");
    std::string s(spec.size, '\0');
    memcpy(&s[0], spec.magic.data(), spec.magic.size() < 4 ? spec.magic.size() : 4);
    put_be16(s, 4, 2);                   // version
    s[6] = 0;
    s[7] = static_cast<char>(spec.offset_byte);
    put_be16(s, 8, 0);                   // load address: in the data
    put_be16(s, 10, 0x1000);             // init
    put_be16(s, 12, 0x1003);             // play
    put_be16(s, 14, 1);                  // songs
    put_be16(s, 16, 1);                  // start song
    put_text(s, 22, spec.title);
    put_text(s, 54, spec.author);
    put_text(s, 86, spec.released);
    uint32_t x = spec.seed * 2654435761u + 12345u;
    for (size_t i = offset; i + 4 < spec.size; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = spec.filler_period && i >= offset + spec.filler_period ? s[i - spec.filler_period]
                                                                      : static_cast<char>(x >> 16);
    }
    // The tune CRC covers bytes 8..21 and offset+1 .. end.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    uLong prefix = crc32(0L, b + 8, 14);
    prefix = crc32(prefix, b + offset + 1, static_cast<uInt>(spec.size - 4 - offset - 1));
    uint32_t patch = crc_patch(static_cast<uint32_t>(prefix), spec.crc);
    for (int i = 0; i < 4; i++) s[spec.size - 4 + i] = static_cast<char>(patch >> (8 * i));
    return s;
}

std::string forge_tune(uint32_t crc, size_t size, uint32_t seed) {
    TuneSpec spec;
    spec.crc = crc;
    spec.size = size;
    spec.seed = seed;
    return forge_tune(spec);
}

uint32_t tune_crc_of(const std::string& bytes) {
    return tune_crc(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

uint32_t catalogue_crc(int index) { return static_cast<uint32_t>(strtoul(std::string(Catalogue[index], 8).c_str(), nullptr, 16)); }

uint32_t unknown_crc(uint32_t n) {
    uint32_t c = 0x5EED0000u + n * 7919u;
    while (find_entry_by_crc_text(crc_text(c).c_str()) >= 0) c += 0x10001u;
    return c;
}

std::string crc_text(uint32_t crc) {
    char buf[16];
    snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(crc));
    return buf;
}
