// The folded CRC-32 against zlib's over the lengths and alignments where
// the folding changes step (lanes of 64 bytes, steps of 16, the rest).
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "scan/crc32_folded.h"

static uint32_t crc_of_zlib(uint32_t crc, const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

TEST(Crc32Folded, SameAsZlibAtEveryLengthAlignmentAndStart) {
    std::mt19937 rng(7);
    std::vector<unsigned char> bytes(70000 + 16);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
    for (size_t n : {511, 512, 513, 4095, 4096, 4097, 66559, 70000}) lengths.push_back(n);
    for (uint32_t start : {0u, 0xffffffffu, 0x9538bfd1u}) {
        for (size_t align = 0; align < 16; align += 5) {
            for (size_t n : lengths) {
                const unsigned char* p = bytes.data() + align;
                ASSERT_EQ(crc32_folded(start, p, n), crc_of_zlib(start, p, n))
                    << "length " << n << " at +" << align << " from " << std::hex << start;
            }
        }
    }
}

TEST(Crc32Folded, ContinuesAcrossPiecesAsOneRun) {
    std::vector<unsigned char> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    const uint32_t whole = crc_of_zlib(0, bytes.data(), bytes.size());
    for (size_t cut : {1, 63, 64, 65, 1000, 4999}) {
        uint32_t crc = crc32_folded(0, bytes.data(), cut);
        EXPECT_EQ(crc32_folded(crc, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
    }
    // Bytes of zero and of all ones: a lane that folds to nothing.
    std::vector<unsigned char> zeros(1000, 0), ones(1000, 0xff);
    EXPECT_EQ(crc32_folded(0, zeros.data(), zeros.size()), crc_of_zlib(0, zeros.data(), zeros.size()));
    EXPECT_EQ(crc32_folded(0, ones.data(), ones.size()), crc_of_zlib(0, ones.data(), ones.size()));
}
