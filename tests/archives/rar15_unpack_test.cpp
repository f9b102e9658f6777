// The RAR 1.5 decoder on packed data made by the fixture writer (literals
// under the adaptive lists and flags); the real archives' members are
// checked against unar in rar_reader_test.
#include "archives/rar15_unpack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archives/packed_source.h"
#include "archives/rar_unpack_state.h"
#include "support/rar15_writer.h"

namespace {

// Decodes one first member; room defaults to the unpacked size.
std::string unpack15(const std::string& packed, uint32_t size, int64_t room = -1) {
    static std::vector<unsigned char> window(RAR_WINDOW_SIZE);
    static RarUnpackState* s = new RarUnpackState;
    PackedSource src{packed};
    const uint32_t cap = room < 0 ? size : static_cast<uint32_t>(room);
    std::vector<unsigned char> out(cap + 1);
    s->window = window.data();
    s->unpacked_size = size;
    s->continues = false;
    s->deliver = true;
    s->output = out.data();
    s->capacity = cap;
    s->delivered = 0;
    s->read_packed = read_packed_source;
    s->context = &src;
    rar15_unpack(*s);
    EXPECT_LE(s->delivered, cap);
    return std::string(out.begin(), out.begin() + s->delivered);
}

std::string sample(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % alphabet);
    return s;
}

}  // namespace

// Every literal code (the running average moves through all five as the
// data's bytes sit higher or lower in the list), rescaled lists, and a flag
// byte for every eight steps.
TEST(Rar15Unpack, LiteralsUnderEveryCodeAndRescale) {
    const std::string cases[] = {
        std::string("x"), sample(8, 1, 256), sample(300, 2, 256), sample(20000, 3, 256),
        sample(20000, 4, 3),  // a few bytes used over and over: counts overflow, places stay low
        std::string(5000, '\0') + sample(5000, 5, 256),
    };
    for (const std::string& data : cases) {
        const std::string packed = rar15_pack(data);
        EXPECT_TRUE(unpack15(packed, uint32_t(data.size())) == data) << data.size();
    }
}

// Cut packed data, too little room, and a size of zero: the decoder stops
// within its room and never delivers bytes it did not decode.
TEST(Rar15Unpack, ShortInputOrRoomStopsInBounds) {
    const std::string data = sample(4000, 6, 256);
    const std::string packed = rar15_pack(data);
    const std::string cut = unpack15(packed.substr(0, packed.size() / 2), uint32_t(data.size()));
    EXPECT_LT(cut.size(), data.size());
    EXPECT_EQ(cut, data.substr(0, cut.size()));
    EXPECT_LE(unpack15(packed, uint32_t(data.size()), 1000).size(), 1000u);
    EXPECT_EQ(unpack15(packed, 0), "");
}
