#pragma once

#include <vector>

// Holds every sample of a sound under a ceiling by turning the sound down
// just around its peaks, so a shot with a sharp crack can be as loud as the
// rest of the set without being clipped. The gain falls over a short
// look-ahead before each peak and comes back over a longer release, so no
// sample is cut and the wave keeps its shape.
class PeakLimiter final
{
public:
    static constexpr double AttackMs = 2;
    static constexpr double ReleaseMs = 60;

    // samples scaled so that no magnitude exceeds ceiling (linear, > 0);
    // returns how far the loudest peak was turned down, in dB (0 when
    // nothing was over). peaks, when given, is what each sample stands for
    // instead of its own magnitude (the wave's crest next to it, between
    // the samples): the gain keeps that under the ceiling.
    static double limit(std::vector<float> &samples, int rate, float ceiling, const std::vector<float> *peaks = nullptr);
};
