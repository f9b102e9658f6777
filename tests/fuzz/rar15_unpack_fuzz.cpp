// Fuzz target: the RAR 1.5 decoder over arbitrary packed data. The first
// three bytes give the unpacked size (up to 16 MiB, cut to 256 KiB of
// output room so a run stays short), the rest is the packed data; it is
// decoded once as a first member and once more as a solid continuation,
// with the output room sometimes smaller than the size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archives/rar15_unpack.h"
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
    if (size < 3) return 0;
    static std::vector<unsigned char> window(RAR_WINDOW_SIZE);
    static std::vector<unsigned char> out(MAX_ROOM);
    static RarUnpackState* state = new RarUnpackState;
    const uint32_t unpacked = (uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2]) & 0xFFFFFF;
    const uint32_t room = unpacked < MAX_ROOM ? unpacked : MAX_ROOM;
    for (int pass = 0; pass < 2; ++pass) {
        Source src{data + 3, size - 3};
        RarUnpackState& s = *state;
        s.window = window.data();
        s.unpacked_size = unpacked > MAX_ROOM ? MAX_ROOM + (unpacked & 0xFF) : unpacked;
        s.continues = pass == 1;
        s.deliver = true;
        s.output = out.data();
        s.capacity = (pass == 1 && (data[0] & 1)) ? room / 2 : room;
        s.delivered = 0;
        s.read_packed = read_source;
        s.context = &src;
        rar15_unpack(s);
        if (s.delivered > s.capacity) std::abort();
    }
    return 0;
}
