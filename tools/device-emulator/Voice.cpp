#include "Voice.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The chip's band ends a little below half its rate.
constexpr double PassHz = 3000;
constexpr double StopHz = Voice::ChipRate / 2.0;
// 8-bit steps: 128 to either side of zero.
constexpr double Steps = 128;
// The speaker's level against the line's: -6 dB.
constexpr double SpeakerGain = 0.5;
// Hiss some 50 dB below full scale.
constexpr double HissRms = 0.003;

} // namespace

Voice::Voice(int rate)
    : m_down(rate, ChipRate, PassHz, StopHz)
    , m_up(ChipRate, rate, PassHz, StopHz)
{
}

std::vector<std::int16_t> Voice::degrade(const std::vector<std::int16_t> &sound, unsigned seed) const
{
    std::vector<float> line(sound.size());
    std::transform(sound.begin(), sound.end(), line.begin(), [](std::int16_t x) { return float(x) / 32768.0f; });

    std::vector<float> chip = m_down.process(line);
    // The hiss comes from the chip's output stage, so it is as band-limited
    // as the sound.
    std::mt19937 random{seed};
    std::normal_distribution<float> hiss{0.0f, float(HissRms)};
    for (float &x : chip)
        x = float(std::clamp(std::round(double(x) * Steps), -Steps, Steps - 1) / Steps) + hiss(random);

    const std::vector<float> speaker = m_up.process(chip);
    std::vector<std::int16_t> out(sound.size(), 0);
    for (std::size_t i = 0; i < out.size() && i < speaker.size(); ++i)
        out[i] = std::int16_t(std::clamp(std::lround(double(speaker[i]) * SpeakerGain * 32768.0), -32768L, 32767L));
    return out;
}
