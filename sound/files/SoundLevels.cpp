#include "SoundLevels.h"

#include <cmath>

namespace {

// Frames to ms, rounded as DecodedSound::durationMs rounds, so a sound
// audible to its last sample ends where the file ends.
int msAt(std::size_t frames, int rate)
{
    return int((static_cast<long long>(frames) * 1000 + rate / 2) / rate);
}

} // namespace

SoundLevels SoundLevels::measure(const DecodedSound &sound, float fullScale)
{
    SoundLevels levels;
    if (sound.rate <= 0 || sound.samples.empty())
        return levels;

    const float audible = float(std::pow(10.0, AudibleDb / 20));
    float peak = 0;
    std::size_t first = sound.samples.size();
    std::size_t last = 0;
    int run = 0;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const float magnitude = std::abs(sound.samples[i]);
        if (magnitude > peak)
            peak = magnitude;
        if (magnitude > audible) {
            if (first == sound.samples.size())
                first = i;
            last = i;
        }
        if (fullScale > 0 && magnitude >= fullScale) {
            if (++run == ClippedRunSamples)
                ++levels.m_clippedRuns;
        } else {
            run = 0;
        }
    }
    if (peak > 0)
        levels.m_peakDb = 20 * std::log10(double(peak));
    if (first < sound.samples.size()) {
        levels.m_audibleFromMs = msAt(first, sound.rate);
        levels.m_audibleToMs = msAt(last + 1, sound.rate);
    }
    return levels;
}
