// The tune CRC against values known from outside the routine, and tune forging.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "scan/tune_crc.h"
#include "support/corpus.h"
#include "support/forge.h"
#include "support/harness.h"

// 300 fixed bytes: the magic, version 2, the data-offset byte, then byte i
// is (37 * i + 11) mod 256. The CRCs were computed once with Python's
// zlib.crc32 over bytes 8..21 and offset+1..end.
TEST(TuneCrc, FixedBytesGiveTheKnownCrc) {
    struct Case { uint8_t offset_byte; uint32_t crc; } cases[] = {{0x7C, 0x9538bfd1u}, {0x76, 0xd6c19539u}};
    for (const auto& c : cases) {
        std::string t = std::string("PSID\0\2\0", 7) + static_cast<char>(c.offset_byte);
        while (t.size() < 300) t += static_cast<char>((t.size() * 37 + 11) & 0xFF);
        EXPECT_EQ(tune_crc_of(t), c.crc) << std::hex << int(c.offset_byte);
    }
}

TEST(TuneCrc, RealTunesGiveTheirCatalogueCrc) {
    SKIP_WITHOUT_CORPUS(dir);
    struct Case { const char* file; uint32_t crc; } cases[] = {
        {"/20CC/Conquestador.sid", 0x366c0d42u},  // PSID
        {"/20CC/Greystorm.sid", 0x816afb20u},     // RSID
    };
    for (const auto& c : cases) EXPECT_EQ(tune_crc_of(read_file(dir + c.file)), c.crc) << c.file;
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
