// A member's packed data held in memory, read by a RAR decoder through its
// read_packed callback (context: the PackedSource).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

struct PackedSource {
    std::string data;
    size_t pos = 0;
};

inline uint32_t read_packed_source(void* context, unsigned char* dest, uint32_t n) {
    auto* s = static_cast<PackedSource*>(context);
    const size_t left = s->data.size() - s->pos;
    if (n > left) n = static_cast<uint32_t>(left);
    std::copy(s->data.begin() + static_cast<long>(s->pos), s->data.begin() + static_cast<long>(s->pos + n), dest);
    s->pos += n;
    return n;
}
