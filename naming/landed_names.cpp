// The filter of names a run moved files to: two bits a name, chosen by two
// halves of a 64-bit hash of its path.
#include "naming/landed_names.h"

namespace {

// FNV-1a over the bytes, ASCII letters in one case (a name taken in another
// case is looked at too), then a final mix so that both halves spread.
uint64_t hash_of(const std::string& path) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : path) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

constexpr uint64_t Mask = (uint64_t(1) << LandedNames::Bits) - 1;

}  // namespace

void LandedNames::add(const std::string& path) {
    if (bits_.empty()) bits_.assign(size_t(1) << (Bits - 6), 0);
    const uint64_t h = hash_of(path);
    for (uint64_t bit : {h & Mask, (h >> 32) & Mask}) bits_[bit >> 6] |= uint64_t(1) << (bit & 63);
}

bool LandedNames::may_hold(const std::string& path) const {
    if (bits_.empty()) return false;
    const uint64_t h = hash_of(path);
    for (uint64_t bit : {h & Mask, (h >> 32) & Mask})
        if (!(bits_[bit >> 6] & (uint64_t(1) << (bit & 63)))) return false;
    return true;
}
