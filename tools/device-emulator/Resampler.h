#pragma once

#include <vector>

// Changes a sound's rate through one Kaiser-windowed sinc low-pass, so that
// nothing above the lower rate's band folds back into it (going down) or is
// left as an image (going up). Zero phase: sample m of the result is the
// sound at time m / toRate. Between rates of a small common multiple the
// filter is split into its exact phases on that grid; otherwise (a clock a
// few ppm off) it is tabulated finely and read between its points.
class Resampler final
{
public:
    // Flat up to passHz, at least 70 dB down from stopHz on; stopHz at most
    // half the lower rate.
    Resampler(double fromRate, double toRate, double passHz, double stopHz);

    std::vector<float> process(const std::vector<float> &sound) const;

private:
    std::vector<float> exact(const std::vector<float> &sound) const;
    std::vector<float> between(const std::vector<float> &sound) const;

    double m_ratio = 1; // fromRate / toRate
    long m_up = 0;      // 0: the tabulated way
    long m_down = 1;
    // The low-pass at fromRate * m_up, split into its m_up phases: the taps
    // that meet input samples for an output at that offset of the common
    // grid, in the order of the inputs they meet.
    std::vector<std::vector<float>> m_phases;
    long m_centre = 0;
    long m_reach = 0;
    // The tabulated way: the filter at Steps points per input sample over
    // m_half input samples to either side.
    std::vector<float> m_table;
    long m_half = 0;
};
