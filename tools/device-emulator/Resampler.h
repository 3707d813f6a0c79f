#pragma once

#include <vector>

// Changes a sound's rate by a rational factor through one Kaiser-windowed
// sinc low-pass at the common multiple of both rates, so that nothing above
// the lower rate's band folds back into it (going down) or is left as an
// image (going up). Zero phase: sample m of the result is the sound at
// time m / toRate.
class Resampler final
{
public:
    // Flat up to passHz, at least 70 dB down from stopHz on; stopHz at most
    // half the lower rate.
    Resampler(int fromRate, int toRate, double passHz, double stopHz);

    std::vector<float> process(const std::vector<float> &sound) const;

private:
    long m_up = 1;
    long m_down = 1;
    // The low-pass at fromRate * m_up, split into its m_up phases: the taps
    // that meet input samples for an output at that offset of the common
    // grid, in the order of the inputs they meet.
    std::vector<std::vector<float>> m_phases;
    long m_centre = 0;
    long m_reach = 0;
};
