// Sample data for archive fixtures and benchmarks, the same for every seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A small linear congruential generator: the next value of the state s.
uint32_t sample_random(uint32_t& s);
// Bytes without structure: they code as literals.
std::string noise(size_t n, uint32_t seed);
// Text of words from a small vocabulary, with now and then a copy of an
// earlier stretch from far back: matches of every kind and distance.
std::string text(size_t n, uint32_t seed);
// Interleaved sampled waves, one per channel, with a little noise.
std::string wave(size_t n, int channels, uint32_t seed);
