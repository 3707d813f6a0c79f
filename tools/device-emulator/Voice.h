#pragma once

#include "Resampler.h"

#include <cstdint>
#include <vector>

// What the device's voice chip and its small speaker make of a recording:
// the chip keeps it at a low rate in coarse steps, the speaker plays it back
// quieter and with a little hiss. The hiss is seeded, so the same recording
// played with the same seed sounds the same in every run.
class Voice final
{
public:
    static constexpr int ChipRate = 7000;

    // rate: the recordings' rate.
    explicit Voice(int rate);

    std::vector<std::int16_t> degrade(const std::vector<std::int16_t> &sound, unsigned seed) const;

private:
    Resampler m_down;
    Resampler m_up;
};
