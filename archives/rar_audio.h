// The audio predictor of the RAR decoder: each output byte of an audio
// member is coded as the error of a per-channel linear predictor.
#pragma once

#include <cstdint>

constexpr int RAR_AUDIO_CHANNELS = 4;

// The state of one channel.
struct AudioChannel {
    int32_t W1, W2, W3, W4, W5;  // prediction weights, kept within -17..16
    int32_t H1, H2, H3, H4;      // history of recent changes
    int32_t last_change;         // change between the last two values, -128..127
    uint32_t Err[11];            // error sums of the 11 candidate weight changes
    uint32_t byte_count;         // bytes decoded for this channel
    int32_t last_value;          // last output value as a full integer, -255..255
};

// The four channel states and the change of the byte decoded last.
struct AudioState {
    AudioChannel channel[RAR_AUDIO_CHANNELS];
    int32_t shared_change;
};

// Turns the decoded difference symbol (0..255) of channel 0..3 into its
// output byte and adapts that channel's predictor.
uint8_t predict_audio_byte(AudioState& audio, int channel, uint32_t symbol);
// Sets every channel and the shared change to 0.
void reset_audio_state(AudioState& audio);
