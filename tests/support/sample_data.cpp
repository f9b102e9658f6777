#include "support/sample_data.h"

#include <cmath>

uint32_t sample_random(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(sample_random(seed));
    return s;
}

std::string text(size_t n, uint32_t seed) {
    static const char* const words[] = {"sid ",   "tune ",  "player ", "music ",   "commodore ", "demo ",
                                        "group ", "1987 ",  "(c) ",    "zak ",     "\n",         "the ",
                                        "of ",    "rob ",   "hubbard ", "martin ", "galway ",    "ben "};
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        uint32_t r = sample_random(seed);
        if (r % 97 == 0 && s.size() > 5000) {
            size_t back = 1 + sample_random(seed) % s.size();
            size_t len = 20 + sample_random(seed) % 400;
            size_t from = s.size() - back;
            for (size_t i = 0; i < len; i++) s.push_back(s[from + i]);
        } else if (r % 13 == 0) {
            s.push_back(static_cast<char>(sample_random(seed)));
        } else {
            s += words[r % (sizeof words / sizeof words[0])];
        }
    }
    s.resize(n);
    return s;
}

std::string wave(size_t n, int channels, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        int c = static_cast<int>(i % static_cast<size_t>(channels));
        double t = static_cast<double>(i / static_cast<size_t>(channels));
        double v = 128 + 90 * std::sin(t * (0.01 + 0.013 * c)) + 20 * std::sin(t * 0.17);
        v += static_cast<int>(sample_random(seed) % 7) - 3;
        s[i] = static_cast<char>(static_cast<int>(v) & 0xFF);
    }
    return s;
}
