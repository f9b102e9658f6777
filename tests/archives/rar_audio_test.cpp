// The audio predictor of the RAR decoder.
#include "archives/rar_audio.h"

#include <gtest/gtest.h>

namespace {

TEST(RarAudio, FirstBytesAfterReset) {
    reset_audio_state();
    EXPECT_EQ(predict_audio_byte(0, 0), 0);
    reset_audio_state();
    EXPECT_EQ(predict_audio_byte(0, 1), 255);
    EXPECT_EQ(RarAudio.channel[0].last_value, -1);  // the full value, not the byte
    EXPECT_EQ(RarAudio.shared_change, -1);
    // Prediction 255 (the low byte of -1), minus 1.
    EXPECT_EQ(predict_audio_byte(0, 1), 254);
    EXPECT_EQ(RarAudio.channel[0].H1, -1);
    EXPECT_EQ(RarAudio.channel[0].H2, -1);
}

TEST(RarAudio, EqualErrorSumsChooseNoChange) {
    reset_audio_state();
    for (int i = 0; i < 32; ++i) predict_audio_byte(0, 0);
    const AudioChannel& v = RarAudio.channel[0];
    EXPECT_EQ(v.byte_count, 32u);
    EXPECT_EQ(v.W1 | v.W2 | v.W3 | v.W4 | v.W5, 0);
}

// Index i of the smallest error sum moves weight (i-1)/2 down (odd) or up
// (even), within -17..16; ties go to the lowest index.
TEST(RarAudio, WeightUpdateByIndexAndBounds) {
    struct Case {
        int index;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {{1, 0, -1}, {2, 0, 1},   {1, -16, -17}, {1, -17, -17}, {2, 15, 16},
                          {2, 16, 16}, {3, 4, 3},  {4, 4, 5},     {5, 0, -1},    {6, 0, 1},
                          {7, 0, -1},  {8, 0, 1},  {9, -17, -17}, {10, 16, 16},  {10, -17, -16}};
    for (const Case& c : cases) {
        reset_audio_state();
        AudioChannel& v = RarAudio.channel[2];
        int32_t* weights[5] = {&v.W1, &v.W2, &v.W3, &v.W4, &v.W5};
        *weights[(c.index - 1) / 2] = c.before;
        v.byte_count = 31;
        for (uint32_t& e : v.Err) e = 100;
        v.Err[c.index] = 7;
        if (c.index < 10) v.Err[c.index + 1] = 7;  // a tie: the lower index wins
        predict_audio_byte(2, 0);  // with no history and symbol 0 nothing is added
        EXPECT_EQ(*weights[(c.index - 1) / 2], c.after) << "index " << c.index << " from " << c.before;
        for (uint32_t e : v.Err) EXPECT_EQ(e, 0u);
    }
}

TEST(RarAudio, EachChannelAdaptsOnItsOwnCount) {
    reset_audio_state();
    // Two interleaved channels starting at channel 0: channel 0 re-chooses
    // after stream byte 63, channel 1 after byte 64.
    auto err_sum = [](int c) {
        uint32_t sum = 0;
        for (uint32_t e : RarAudio.channel[c].Err) sum += e;
        return sum;
    };
    for (int n = 1; n <= 128; ++n) {
        const int channel = (n - 1) % 2;
        predict_audio_byte(channel, static_cast<uint32_t>(n * 37 & 0xFF));
        if (n == 63 || n == 127) {
            EXPECT_EQ(err_sum(0), 0u) << n;
            EXPECT_NE(err_sum(1), 0u) << n;
        }
        if (n == 64 || n == 128) {
            EXPECT_EQ(err_sum(1), 0u) << n;
        }
    }
    EXPECT_EQ(RarAudio.channel[0].byte_count, 64u);
    EXPECT_EQ(RarAudio.channel[1].byte_count, 64u);
    // The shared change is the change of the byte decoded last (channel 1).
    EXPECT_EQ(RarAudio.shared_change, RarAudio.channel[1].last_change);
}

}  // namespace
