// libFuzzer target: the shrink decoder over arbitrary bytes. The first two
// bytes give the output size (up to 64 KiB, times 4 when the third byte's
// top bit is set), the third the size of the pieces the stream is handed
// over in (its low 7 bits, 0 for the whole rest); the stream follows.
// The same stream is decoded again, streamed: it must give what the whole
// decoding gave, as far as it got, and the same verdict.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_pieces.h"
#include "archives/zip_shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    size_t out_size = static_cast<size_t>(data[0] | data[1] << 8);
    if (data[2] & 0x80) out_size *= 4;
    Pieces pieces{data + 3, size - 3, static_cast<size_t>(data[2] & 0x7F)};
    std::vector<unsigned char> out(out_size + 1);
    out[out_size] = 0xA5;  // a write past the output would show here (and to the sanitizers)
    const ShrinkResult result = shrink_decode(next_piece, &pieces, out.data(), out_size);
    if (out[out_size] != 0xA5) abort();
    if (result == ShrinkResult::NoMemory) abort();

    Pieces again{data + 3, size - 3, static_cast<size_t>(data[2] & 0x7F)};
    std::vector<unsigned char> streamed;
    auto keep = [](void* context, const unsigned char* bytes, size_t count) {
        auto& to = *static_cast<std::vector<unsigned char>*>(context);
        to.insert(to.end(), bytes, bytes + count);
        return true;
    };
    const ShrinkResult streamed_result = shrink_stream(next_piece, &again, keep, &streamed, out_size);
    if (streamed_result != result) abort();
    if (streamed.size() > out_size || (result == ShrinkResult::Ok && streamed.size() != out_size)) abort();
    for (size_t i = 0; i < streamed.size(); i++)
        if (streamed[i] != out[i]) abort();
    return 0;
}
