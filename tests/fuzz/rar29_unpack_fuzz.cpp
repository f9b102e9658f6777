// Fuzz target: the RAR version 29 decoder (LZ, PPMd and filters) over
// arbitrary packed data. The first byte picks the dictionary (bits 0..2)
// and a smaller output room (bit 3), the next three give the unpacked size
// (cut to 256 KiB of room so a run stays short), the rest is the packed
// data; it is decoded once as a first member and once more as a solid
// continuation. PPMd models are held to 16 MiB.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archives/rar_unpack.h"
#include "archives/rar_unpack_state.h"

namespace {

constexpr uint32_t MAX_ROOM = 256 * 1024;

struct Source {
    const uint8_t* data;
    size_t left;
};

uint32_t read_source(void* context, unsigned char* dest, uint32_t n) {
    auto* s = static_cast<Source*>(context);
    if (n > s->left) n = static_cast<uint32_t>(s->left);
    std::memcpy(dest, s->data, n);
    s->data += n;
    s->left -= n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static std::vector<unsigned char> out(MAX_ROOM);
    static RarUnpackState* state = new RarUnpackState;
    const uint32_t unpacked = (uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) & 0xFFFFFF;
    const uint32_t room = unpacked < MAX_ROOM ? unpacked : MAX_ROOM;
    for (int pass = 0; pass < 2; ++pass) {
        Source src{data + 4, size - 4};
        RarUnpackState& s = *state;
        s.unpacked_size = unpacked > MAX_ROOM ? MAX_ROOM + (unpacked & 0xFF) : unpacked;
        s.continues = pass == 1;
        s.deliver = true;
        s.output = out.data();
        s.capacity = (data[0] & 8) ? room / 2 : room;
        s.delivered = 0;
        s.read_packed = read_source;
        s.context = &src;
        s.dictionary_size = 0x10000u << (data[0] & 7);
        s.max_model_mb = 16;
        rar_decode_member(s, RAR_UNPACK_29);
        if (s.delivered > s.capacity) std::abort();
    }
    return 0;
}
