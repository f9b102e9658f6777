// CRC-32 by folding: the bytes are taken 64 at a time into four 128-bit
// lanes; a lane is carried 512 bits forward by multiplying (without
// carries) its two 64-bit halves by x^(512+32) and x^512 modulo the
// polynomial (bit-reflected, as the CRC is), which leaves a value of the
// same CRC as the bytes it stands for. The four lanes are then folded into
// one, 128 bits at a time, and the 16 bytes of that lane, followed by the
// bytes left over, go through zlib's crc32 as the whole message would.
// The CRC register (the complement of the CRC given) is added into the
// first four bytes, which is what a register starting at zero then reading
// them does. Without the instruction, or for short runs, zlib does all.
#include "scan/crc32_folded.h"

#include <zlib.h>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TIDY_CRC_FOLDING 1
#include <immintrin.h>
#else
#define TIDY_CRC_FOLDING 0
#endif

namespace {

// Below this many bytes the setting up costs more than it saves.
constexpr size_t FoldedFrom = 64;

uint32_t crc32_zlib(uint32_t crc, const unsigned char* data, size_t size) {
    // zlib takes at most 4 GiB less a byte a call.
    while (size > 0) {
        const uInt part = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(crc32(crc, data, part));
        data += part;
        size -= part;
    }
    return crc;
}

#if TIDY_CRC_FOLDING
// x^(512+32) and x^(512-32) mod P, then x^(128+32) and x^(128-32) mod P,
// each bit-reflected and shifted left by one.
constexpr long long Fold512Low = 0x154442bd4LL, Fold512High = 0x1c6e41596LL;
constexpr long long Fold128Low = 0x1751997d0LL, Fold128High = 0x0ccaa009eLL;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i by, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t crc32_by_folding(uint32_t crc, const unsigned char* p,
                                                                   size_t size) {
    const __m128i by512 = _mm_set_epi64x(Fold512High, Fold512Low);
    const __m128i by128 = _mm_set_epi64x(Fold128High, Fold128Low);
    auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = fold(x0, by512, load(p));
        x1 = fold(x1, by512, load(p + 16));
        x2 = fold(x2, by512, load(p + 32));
        x3 = fold(x3, by512, load(p + 48));
    }
    x1 = fold(x0, by128, x1);
    x2 = fold(x1, by128, x2);
    x3 = fold(x2, by128, x3);
    for (; size >= 16; p += 16, size -= 16) x3 = fold(x3, by128, load(p));
    unsigned char lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x3);
    // A register of zero is the CRC 0xffffffff of zlib's reckoning.
    return crc32_zlib(crc32_zlib(0xffffffffu, lane, sizeof lane), p, size);
}

bool can_fold() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}
#endif

}  // namespace

uint32_t crc32_folded(uint32_t crc, const unsigned char* data, size_t size) {
#if TIDY_CRC_FOLDING
    if (size >= FoldedFrom && can_fold()) return crc32_by_folding(crc, data, size);
#endif
    return crc32_zlib(crc, data, size);
}
