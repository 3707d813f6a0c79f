#include "MatchAnalysis.h"

#include "AudioConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace match {

namespace {

// Even steps of pitch over the band, some 30 cents each at the top; low
// down, where a bin is wider than a step, a band is one bin.
constexpr int PitchSteps = 64;
// Power below this (some -150 dBFS) is taken as digital silence.
constexpr double TinyPower = 1e-15;

double mel(double hz)
{
    return 2595 * std::log10(1 + hz / 700);
}

} // namespace

std::vector<float> atAnalysisRate(const DecodedSound &sound)
{
    if (sound.rate == SoundMatch::AnalysisRate || sound.samples.empty())
        return sound.samples;
    return resampleMono(sound.samples, sound.rate, SoundMatch::AnalysisRate);
}

double toDb(double power)
{
    return power > TinyPower ? 10 * std::log10(power) : NothingDb;
}

const BandMap &bandMap()
{
    static const BandMap map = [] {
        BandMap out;
        const double low = mel(LowHz);
        const double high = mel(HighHz);
        int last = -1;
        for (int k = LowBin; k <= HighBin; ++k) {
            const double hz = double(k) * SoundMatch::AnalysisRate / Window;
            const int step = std::clamp(int((mel(hz) - low) / (high - low) * PitchSteps), 0, PitchSteps - 1);
            if (step != last)
                ++out.count;
            last = step;
            out.bandOf[std::size_t(k - LowBin)] = out.count - 1;
        }
        return out;
    }();
    return map;
}

const PoolMap &poolMap()
{
    static const PoolMap map = [] {
        PoolMap out;
        const BandMap &bands = bandMap();
        out.poolOf.assign(std::size_t(bands.count), 0);
        std::vector<int> bins(std::size_t(bands.count), 0);
        for (const int b : bands.bandOf)
            ++bins[std::size_t(b)];
        int inPool = 0;
        for (int b = 0; b < bands.count; ++b) {
            out.poolOf[std::size_t(b)] = out.count;
            inPool += bins[std::size_t(b)];
            if (inPool >= PoolBins) {
                ++out.count;
                inPool = 0;
            }
        }
        // What is left at the top joins the last pool.
        if (inPool > 0 && out.count == 0)
            ++out.count;
        else if (inPool > 0)
            for (int b = bands.count - 1; b >= 0 && out.poolOf[std::size_t(b)] == out.count; --b)
                out.poolOf[std::size_t(b)] = out.count - 1;
        return out;
    }();
    return map;
}

} // namespace match
