// The audio predictor of the RAR decoder.
//
// A channel predicts its next value from its last value and four recent
// changes (plus the change of whichever channel was decoded last), weighted by
// W1..W5. The decoded symbol is the prediction minus the real value. For each
// byte the channel also sums, for eleven candidate weight changes (none, or one
// weight up or down by one), how large the error would have been; every 32
// bytes of the channel it applies the candidate with the smallest sum.
#include "archives/rar_audio.h"

#include <cstring>

namespace {

constexpr uint32_t ADAPT_PERIOD = 32;  // bytes of a channel between weight updates
constexpr int32_t WEIGHT_MIN = -17;
constexpr int32_t WEIGHT_MAX = 16;

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// Lowers (down) or raises a weight by one step within WEIGHT_MIN..WEIGHT_MAX.
void nudge(int32_t& weight, bool down) {
    if (down) {
        if (weight > WEIGHT_MIN) --weight;
    } else {
        if (weight < WEIGHT_MAX) ++weight;
    }
}

void adapt_weights(AudioChannel& v) {
    int best = 0;
    for (int i = 1; i < 11; ++i)
        if (v.Err[i] < v.Err[best]) best = i;
    std::memset(v.Err, 0, sizeof v.Err);
    if (best == 0) return;
    int32_t* weights[5] = {&v.W1, &v.W2, &v.W3, &v.W4, &v.W5};
    // Odd indices lower a weight, even ones raise it: 1/2 W1, 3/4 W2, ...
    nudge(*weights[(best - 1) / 2], (best & 1) != 0);
}

}  // namespace

void reset_audio_state(AudioState& audio) { std::memset(&audio, 0, sizeof audio); }

uint8_t predict_audio_byte(AudioState& audio, int channel, uint32_t symbol) {
    AudioChannel& v = audio.channel[channel & (RAR_AUDIO_CHANNELS - 1)];
    const int32_t shared = audio.shared_change;
    const int32_t s = static_cast<int32_t>(symbol & 0xFF);

    v.byte_count++;
    v.H4 = v.H3;
    v.H3 = v.H2;
    v.H2 = v.last_change - v.H1;
    v.H1 = v.last_change;

    const int32_t p = 8 * v.last_value + v.W1 * v.H1 + v.W2 * v.H2 + v.W3 * v.H3 + v.W4 * v.H4 + v.W5 * shared;
    const int32_t prediction = (p >> 3) & 0xFF;
    const int32_t value = prediction - s;

    const int32_t e = 8 * static_cast<int32_t>(static_cast<int8_t>(s));
    v.Err[0] += magnitude(e);
    v.Err[1] += magnitude(e - v.H1);
    v.Err[2] += magnitude(e + v.H1);
    v.Err[3] += magnitude(e - v.H2);
    v.Err[4] += magnitude(e + v.H2);
    v.Err[5] += magnitude(e - v.H3);
    v.Err[6] += magnitude(e + v.H3);
    v.Err[7] += magnitude(e - v.H4);
    v.Err[8] += magnitude(e + v.H4);
    v.Err[9] += magnitude(e - shared);
    v.Err[10] += magnitude(e + shared);

    v.last_change = audio.shared_change = static_cast<int8_t>(static_cast<uint8_t>(value - v.last_value));
    v.last_value = value;

    if (v.byte_count % ADAPT_PERIOD == 0) adapt_weights(v);
    return static_cast<uint8_t>(value);
}
