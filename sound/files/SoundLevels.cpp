/*
 * Samples are folded one at a time into a running peak, first and last audible positions and a
 * count of clipped runs, which levels() then turns into dB and ms. The one-call measure() goes
 * through the same accumulator, so a sound gives the same result whole or in blocks.
 */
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
    Running running(sound.rate, fullScale);
    running.add(sound.samples.data(), sound.samples.size());
    return running.levels();
}

SoundLevels::Running::Running(int rate, float fullScale)
    : m_rate(rate)
    , m_fullScale(fullScale)
    , m_audible(float(std::pow(10.0, AudibleDb / 20)))
{
}

void SoundLevels::Running::add(const float *samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, ++m_at) {
        const float magnitude = std::abs(samples[i]);
        if (magnitude > m_peak)
            m_peak = magnitude;
        if (magnitude > m_audible) {
            if (!m_heard)
                m_first = m_at;
            m_heard = true;
            m_last = m_at;
        }
        // The run length outlives the call, so a stretch split between two blocks still counts as
        // one. The == counts it once: five full-scale samples in a row add one, at the third.
        if (m_fullScale > 0 && magnitude >= m_fullScale) {
            if (++m_run == ClippedRunSamples)
                ++m_clippedRuns;
        } else {
            m_run = 0;
        }
    }
}

SoundLevels SoundLevels::Running::levels() const
{
    SoundLevels levels;
    if (m_rate <= 0 || m_at == 0)
        return levels;
    levels.m_clippedRuns = m_clippedRuns;
    if (m_peak > 0)
        levels.m_peakDb = 20 * std::log10(double(m_peak));
    if (m_heard) {
        levels.m_audibleFromMs = msAt(m_first, m_rate);
        levels.m_audibleToMs = msAt(m_last + 1, m_rate);
    }
    return levels;
}
