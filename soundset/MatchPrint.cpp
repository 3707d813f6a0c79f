#include "MatchPrint.h"

#include "MatchTransform.h"

#include <algorithm>
#include <cmath>

using namespace match;

namespace {

// A band never falls faster than this from one frame to the next, on
// either side: so what a room's reverberation adds after each part of a
// sound is in both pictures (a decay of 40 dB in 0.1 s).
constexpr double FallDbPerFrame = 4;
constexpr int FloorFrames = 5; // 50 ms
// Samples under this share of the peak (-60 dB) at either end are silence.
constexpr float CopySilence = 0.001f;

} // namespace

SoundMatch::Print::Print(const DecodedSound &sound, bool keepSamples)
{
    std::vector<float> at = atAnalysisRate(sound);
    frames = int((at.size() + Hop - 1) / Hop);
    db.assign(std::size_t(frames) * std::size_t(Bands), NothingDb);
    bandTop.assign(std::size_t(Bands), NothingDb);
    Transform transform;
    std::array<float, Bins> power{};
    std::vector<double> bands(static_cast<std::size_t>(Bands));
    std::vector<double> levels(std::size_t(frames), 0);
    const auto &bandOf = bandMap().bandOf;
    for (int f = 0; f < frames; ++f) {
        transform.frame(at, std::size_t(f) * Hop, power.data());
        std::fill(bands.begin(), bands.end(), 0.0);
        double total = 0;
        for (int k = 0; k < Bins; ++k) {
            bands[std::size_t(bandOf[std::size_t(k)])] += power[std::size_t(k)];
            total += power[std::size_t(k)];
        }
        for (int b = 0; b < Bands; ++b) {
            double level = toDb(bands[std::size_t(b)]);
            if (f > 0)
                level = std::max(level, db[cell(f - 1, b)] - FallDbPerFrame);
            db[cell(f, b)] = level;
            bandTop[std::size_t(b)] = std::max(bandTop[std::size_t(b)], level);
        }
        levels[std::size_t(f)] = total;
    }
    // As a sine's peak: twice the mean square.
    for (double level : levels)
        peakDb = std::max(peakDb, toDb(2 * level));
    if (frames >= FloorFrames) {
        double quietest = -1;
        double run = 0;
        for (int f = 0; f < frames; ++f) {
            run += levels[std::size_t(f)];
            if (f >= FloorFrames)
                run -= levels[std::size_t(f - FloorFrames)];
            if (f >= FloorFrames - 1 && (quietest < 0 || run < quietest))
                quietest = run;
        }
        floorDb = toDb(2 * std::max(0.0, quietest) / FloorFrames);
    } else {
        floorDb = peakDb;
    }
    if (keepSamples) {
        // Silence before and after is no part of the sound: a file
        // padded with it holds the same sound.
        float loudest = 0;
        for (float x : at)
            loudest = std::max(loudest, std::abs(x));
        const float quiet = loudest * CopySilence;
        const auto audible = [quiet](float x) { return std::abs(x) > quiet; };
        const auto first = std::find_if(at.begin(), at.end(), audible);
        const auto last = std::find_if(at.rbegin(), at.rend(), audible).base();
        if (first < last)
            samples.assign(first, last);
    }
}
