/*
 * Computes the alert afresh for the requested rate as sine beeps with silence only between them,
 * so it neither starts nor ends with a gap.
 */
#include "AlertTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::vector<std::int16_t> alertTone(int sampleRate)
{
    const int beep = sampleRate * AlertBeepMs / 1000;
    const int gap = sampleRate * AlertGapMs / 1000;
    // A few milliseconds of fade keep the beeps from clicking.
    const int fade = sampleRate * 4 / 1000;
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t(AlertBeeps * beep + (AlertBeeps - 1) * gap));
    for (int b = 0; b < AlertBeeps; ++b) {
        if (b > 0)
            samples.insert(samples.end(), std::size_t(gap), 0);
        for (int i = 0; i < beep; ++i) {
            // The nearer end sets the level: at 44100 Hz, fade is 176, so sample 0 gives 0, sample
            // 88 gives 0.5, and the beep's last sample is 0 again.
            const double ramp = std::min({1.0, double(i) / fade, double(beep - 1 - i) / fade});
            const double x = 0.5 * ramp * std::sin(2 * std::numbers::pi * AlertToneHz * i / sampleRate);
            samples.push_back(std::int16_t(std::lround(x * 32767)));
        }
    }
    return samples;
}
