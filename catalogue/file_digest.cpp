// MD5 as RFC 1321 gives it: 64-byte blocks, four rounds of sixteen steps,
// little-endian words, the message padded with 0x80, zeros and its length in
// bits.
#include "catalogue/file_digest.h"

#include <algorithm>
#include <cstring>

namespace {

const uint32_t StepConstants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const unsigned Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotate_left(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

FileDigester::FileDigester() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void FileDigester::block(const unsigned char* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + StepConstants[i] + m[g], Shifts[i]);
        a = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void FileDigester::add(const unsigned char* data, size_t size) {
    length_ += size;
    while (size > 0) {
        if (held_ == 0 && size >= 64) {
            block(data);
            data += 64;
            size -= 64;
            continue;
        }
        size_t take = std::min(size, 64 - held_);
        memcpy(buffer_ + held_, data, take);
        held_ += take;
        data += take;
        size -= take;
        if (held_ == 64) {
            block(buffer_);
            held_ = 0;
        }
    }
}

FileDigest FileDigester::digest() {
    uint64_t bits = length_ * 8;
    unsigned char pad[72] = {0x80};
    size_t pad_size = held_ < 56 ? 56 - held_ : 120 - held_;
    for (int i = 0; i < 8; i++) pad[pad_size + i] = static_cast<unsigned char>(bits >> (8 * i));
    add(pad, pad_size + 8);
    FileDigest out;
    for (int i = 0; i < 16; i++) out[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
    return out;
}

FileDigest file_digest(const unsigned char* data, size_t size) {
    FileDigester d;
    d.add(data, size);
    return d.digest();
}

std::string digest_hex(const FileDigest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : digest) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

bool parse_digest_hex(const std::string& text, FileDigest* digest) {
    if (text.size() != 32) return false;
    for (size_t i = 0; i < 32; i++) {
        char c = text[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) return false;
        if (i % 2 == 0)
            (*digest)[i / 2] = static_cast<unsigned char>(v << 4);
        else
            (*digest)[i / 2] |= static_cast<unsigned char>(v);
    }
    return true;
}
