#pragma once

#include "Channel.h"
#include "Resampler.h"

#include <cstdint>
#include <optional>
#include <vector>

// What the device's voice chip and its small speaker make of a recording:
// the chip keeps it at its own rate (on its own clock, which may be a little
// off the computer's), with --lofi in coarse steps, and the speaker plays it
// back at its own level, with --lofi quieter and with a little hiss. The
// hiss is seeded, so the same recording played with the same seed sounds
// the same in every run.
class Voice final
{
public:
    // rate: the recordings' rate.
    Voice(int rate, const Channel &channel);

    // Full scale at 1; nothing clipped yet.
    std::vector<float> degrade(const std::vector<std::int16_t> &sound, unsigned seed) const;

private:
    void cutLow(std::vector<float> &samples) const;

    struct Chip
    {
        Resampler down;
        Resampler up;
    };

    std::optional<Chip> m_chip;
    // The speaker's low cut: a second-order Butterworth high-pass.
    struct LowCut
    {
        double b0, b1, b2, a1, a2;
    };
    std::optional<LowCut> m_lowCut;
    bool m_lofi = false;
    double m_gain = 1;
};
