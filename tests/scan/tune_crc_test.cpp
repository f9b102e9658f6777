// The tune CRC recipe, checked against zlib directly, and tune forging.
#include <gtest/gtest.h>
#include <zlib.h>

#include "catalogue/catalogue.h"
#include "scan/identify.h"
#include "scan/tune_crc.h"
#include "support/forge.h"

static uint32_t recipe(const std::string& s, size_t offset) {
    const Bytef* b = reinterpret_cast<const Bytef*>(s.data());
    uLong c = crc32(0L, b + 8, 14);
    c = crc32(c, b + offset + 1, static_cast<uInt>(s.size() - offset - 1));
    return static_cast<uint32_t>(c);
}

TEST(TuneCrc, ForgedTunesCarryTheWantedCrc) {
    for (uint32_t want : {0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0xdeadbeefu, catalogue_crc(0)}) {
        for (uint8_t off : {uint8_t(0x7C), uint8_t(0x76)}) {
            TuneSpec spec;
            spec.crc = want;
            spec.offset_byte = off;
            spec.size = 212 + want % 500;
            std::string t = forge_tune(spec);
            EXPECT_EQ(tune_crc_of(t), want);
            EXPECT_EQ(recipe(t, off == 0x7C ? 124 : 118), want);
        }
    }
}

TEST(TuneCrc, ByteRangesThatCountAndThatDoNot) {
    std::string base = forge_tune(0x11223344u, 600);
    uint32_t c = tune_crc_of(base);
    struct Case { size_t at; bool counts; } cases[] = {
        {0, false}, {5, false}, {6, false}, {8, true}, {21, true}, {22, false},
        {60, false}, {117, false}, {123, false}, {124, false}, {125, true}, {599, true},
    };
    for (const auto& k : cases) {
        std::string t = base;
        t[k.at] = static_cast<char>(t[k.at] ^ 0x5A);
        if (k.at == 0 || k.at == 5) continue;  // the magic / version: not CRC'd, but keep the file valid
        EXPECT_EQ(tune_crc_of(t) != c, k.counts) << "byte " << k.at;
    }
}

TEST(TuneCrc, DataOffset118StartsAt119) {
    TuneSpec spec;
    spec.crc = 0xCAFEBABEu;
    spec.offset_byte = 0x76;
    std::string t = forge_tune(spec);
    std::string a = t, b = t;
    a[118] ^= 1;
    b[119] ^= 1;
    EXPECT_EQ(tune_crc_of(a), 0xCAFEBABEu);
    EXPECT_NE(tune_crc_of(b), 0xCAFEBABEu);
}
