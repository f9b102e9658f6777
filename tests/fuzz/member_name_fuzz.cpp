// The member name decoders and the decoder guard on arbitrary bytes: every
// result is valid UTF-8 (escapes included) and no read leaves the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archives/decoder_guard.h"
#include "archives/member_name.h"

namespace {

void must_be_utf8(const std::string& s) {
    if (!is_valid_utf8(reinterpret_cast<const unsigned char*>(s.data()), s.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    must_be_utf8(utf8_made_valid(data, size));
    must_be_utf8(cp437_to_utf8(data, size));
    must_be_utf8(utf16le_to_utf8(data, size));
    std::string name;
    if (rar_unicode_name(data, size, &name)) must_be_utf8(name);
    const std::string slashed = with_slashes(utf8_made_valid(data, size));
    if (slashed.empty() || slashed.find('\\') != std::string::npos) std::abort();
    decoder_needs(data, size, true, uint64_t{64} << 20);
    decoder_needs(data, size, false, uint64_t{64} << 20);
    return 0;
}
