#include "Voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// 8-bit steps: 128 to either side of zero.
constexpr double Steps = 128;
// The speaker's level against the line's: -6 dB.
constexpr double SpeakerGain = 0.5;
// Hiss some 50 dB below full scale.
constexpr double HissRms = 0.003;

// The chip's band ends a little below half its rate (3000 Hz at 7 kHz).
double passOf(double chipRate)
{
    return chipRate * 3.0 / 7.0;
}

} // namespace

Voice::Voice(int rate, const Channel &channel)
    : m_lofi(channel.lofi)
    , m_gain(std::pow(10.0, channel.gainDb / 20) * (channel.lofi ? SpeakerGain : 1.0))
{
    if (channel.bandLowHz > 0) {
        const double w = 2 * std::numbers::pi * channel.bandLowHz / rate;
        const double alpha = std::sin(w) / std::numbers::sqrt2;
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        m_lowCut = LowCut{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    if (!channel.modelsChip())
        return;
    // As the computer counts time, the chip samples this fast; recording and
    // playback share its clock, so the round trip keeps every pitch.
    const double chipRate = channel.rate() * (1 + channel.clockPpm * 1e-6);
    const double pass = channel.bandHighHz > 0 ? std::min(passOf(chipRate), channel.bandHighHz) : passOf(chipRate);
    const double stop = chipRate / 2;
    m_chip.emplace(Chip{Resampler(rate, chipRate, pass, stop), Resampler(chipRate, rate, pass, stop)});
}

std::vector<float> Voice::degrade(const std::vector<std::int16_t> &sound, unsigned seed) const
{
    std::vector<float> line(sound.size());
    std::transform(sound.begin(), sound.end(), line.begin(), [](std::int16_t x) { return float(x) / 32768.0f; });
    if (!m_chip) {
        for (float &x : line)
            x = float(double(x) * m_gain);
        cutLow(line);
        return line;
    }

    std::vector<float> chip = m_chip->down.process(line);
    if (m_lofi) {
        // The hiss comes from the chip's output stage, so it is as
        // band-limited as the sound.
        std::mt19937 random{seed};
        std::normal_distribution<float> hiss{0.0f, float(HissRms)};
        for (float &x : chip)
            x = float(std::clamp(std::round(double(x) * Steps), -Steps, Steps - 1) / Steps) + hiss(random);
    }
    std::vector<float> speaker = m_chip->up.process(chip);
    speaker.resize(sound.size(), 0.0f);
    for (float &x : speaker)
        x = float(double(x) * m_gain);
    cutLow(speaker);
    return speaker;
}

void Voice::cutLow(std::vector<float> &samples) const
{
    if (!m_lowCut)
        return;
    const LowCut &f = *m_lowCut;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float &v : samples) {
        const double x = v;
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        v = float(y);
    }
}
