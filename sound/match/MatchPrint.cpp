#include "MatchPrint.h"

#include "MatchTransform.h"

#include <algorithm>
#include <cmath>

using namespace match;

namespace {

// A band never falls faster than this from one frame to the next, on
// either side: so what a room's reverberation adds after each part of a
// sound is in both pictures (a decay of 35 dB in 0.1 s; a small room's
// dies away by 20 dB in 0.1 s, a sound's own decay is often faster).
constexpr double FallDbPerFrame = 3.5;
constexpr int FloorFrames = 5; // 50 ms
// A capture that starts late, or loses a moment on a starved sound server,
// fills it with digital silence, which no room or microphone ever gives.
// Silence as short as this in what otherwise holds sound or noise is such a
// gap and says nothing about the noise. (Heard with no noise at all, the
// silence around a sound lasts longer: the time heard before and after it.)
constexpr int MaxGapFrames = 30;
// Samples under this share of the peak (-60 dB) at either end are silence.
constexpr float CopySilence = 0.001f;

} // namespace

double SoundMatch::Print::quietestDb(const std::vector<double> &gainDb) const
{
    // The quietest 50 ms with no gap in them; any, where all have one.
    const auto level = [&](int f) {
        return gainDb.empty() ? levels[std::size_t(f)] : levels[std::size_t(f)] * std::pow(10.0, -gainDb[std::size_t(f)] / 10);
    };
    double quietest = -1;
    for (int pass = 0; pass < 2 && quietest < 0; ++pass) {
        double run = 0;
        int inGap = 0;
        for (int f = 0; f < frames; ++f) {
            run += level(f);
            inGap += isGap(f) ? 1 : 0;
            if (f >= FloorFrames) {
                run -= level(f - FloorFrames);
                inGap -= isGap(f - FloorFrames) ? 1 : 0;
            }
            if (f >= FloorFrames - 1 && (pass == 1 || inGap == 0) && (quietest < 0 || run < quietest))
                quietest = run;
        }
    }
    return toDb(2 * std::max(0.0, quietest) / FloorFrames);
}

double SoundMatch::Print::riseDb(const std::vector<double> &gainDb) const
{
    if (frames < FloorFrames || gainDb.size() != std::size_t(frames))
        return peakDb - floorDb;
    double loudest = NothingDb;
    for (int f = 0; f < frames; ++f)
        loudest = std::max(loudest, toDb(2 * levels[std::size_t(f)]) - gainDb[std::size_t(f)]);
    return loudest - quietestDb(gainDb);
}

void SoundMatch::Print::limitFall(double fallDb)
{
    std::fill(bandTop.begin(), bandTop.end(), NothingDb);
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b) {
            double &level = db[std::size_t(f) * std::size_t(bands) + std::size_t(b)];
            if (f > 0)
                level = std::max(level, at(f - 1, b) - fallDb);
            bandTop[std::size_t(b)] = std::max(bandTop[std::size_t(b)], level);
        }
}

SoundMatch::Print SoundMatch::Print::held(double fallDb) const
{
    Print out(*this);
    out.samples.clear();
    out.limitFall(fallDb);
    return out;
}

double SoundMatch::Print::toneShare() const
{
    const auto power = [this](int f, int b) { return at(f, b) > NothingDb ? std::pow(10.0, at(f, b) / 10) : 0.0; };
    double near = 0;
    double all = 0;
    for (int f = 0; f < frames; ++f) {
        int loudest = 0;
        for (int b = 0; b < bands; ++b) {
            all += power(f, b);
            if (at(f, b) > at(f, loudest))
                loudest = b;
        }
        for (int b = std::max(0, loudest - 2); b <= std::min(bands - 1, loudest + 2); ++b)
            near += power(f, b);
    }
    return all > 0 ? near / all : 0;
}

SoundMatch::Print SoundMatch::Print::pooled() const
{
    Print out(*this);
    out.samples.clear();
    const PoolMap &pools = poolMap();
    out.bands = pools.count;
    out.db.assign(std::size_t(frames) * std::size_t(out.bands), NothingDb);
    out.bandTop.assign(std::size_t(out.bands), NothingDb);
    std::vector<double> power(std::size_t(frames) * std::size_t(out.bands), 0.0);
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b) {
            const double level = at(f, b);
            if (level > NothingDb)
                power[std::size_t(f) * std::size_t(out.bands) + std::size_t(pools.poolOf[std::size_t(b)])] +=
                    std::pow(10.0, level / 10);
        }
    for (int f = 0; f < frames; ++f)
        for (int p = 0; p < out.bands; ++p) {
            double sum = 0;
            int n = 0;
            for (int g = std::max(0, f - PoolFrames); g <= std::min(frames - 1, f + PoolFrames); ++g) {
                if (isGap(g))
                    continue;
                sum += power[std::size_t(g) * std::size_t(out.bands) + std::size_t(p)];
                ++n;
            }
            const double level = n > 0 ? toDb(sum / n) : NothingDb;
            out.db[std::size_t(f) * std::size_t(out.bands) + std::size_t(p)] = level;
            out.bandTop[std::size_t(p)] = std::max(out.bandTop[std::size_t(p)], level);
        }
    return out;
}

SoundMatch::Print::Print(const DecodedSound &sound, bool keepSamples)
{
    std::vector<float> at = atAnalysisRate(sound);
    frames = int((at.size() + Hop - 1) / Hop);
    db.assign(std::size_t(frames) * std::size_t(Bands), NothingDb);
    bandTop.assign(std::size_t(Bands), NothingDb);
    Transform transform;
    std::array<float, Bins> power{};
    std::vector<double> bands(static_cast<std::size_t>(Bands));
    levels.assign(std::size_t(frames), 0);
    const auto &bandOf = bandMap().bandOf;
    for (int f = 0; f < frames; ++f) {
        transform.frame(at, std::size_t(f) * Hop, power.data());
        std::fill(bands.begin(), bands.end(), 0.0);
        double total = 0;
        for (int k = 0; k < Bins; ++k) {
            bands[std::size_t(bandOf[std::size_t(k)])] += power[std::size_t(k)];
            total += power[std::size_t(k)];
        }
        for (int b = 0; b < Bands; ++b)
            db[cell(f, b)] = toDb(bands[std::size_t(b)]);
        levels[std::size_t(f)] = total;
    }
    limitFall(FallDbPerFrame);
    // As a sine's peak: twice the mean square.
    for (double level : levels)
        peakDb = std::max(peakDb, toDb(2 * level));
    const auto silent = [](double level) { return toDb(level) <= NothingDb; };
    const int silentFrames = int(std::count_if(levels.begin(), levels.end(), silent));
    const bool silenceIsGap = silentFrames > 0 && silentFrames <= MaxGapFrames && silentFrames < frames;
    // The last frames run past the end into nothing: quieter than the noise
    // was, they say nothing of it, nor of a microphone's gain there.
    const int whole = at.size() >= std::size_t(Window) ? int((at.size() - Window) / Hop) + 1 : 0;
    const bool tailIsGap = whole >= FloorFrames && whole < frames;
    if (silenceIsGap || tailIsGap) {
        gaps.assign(std::size_t(frames), false);
        for (int f = 0; f < frames; ++f)
            gaps[std::size_t(f)] = (silenceIsGap && silent(levels[std::size_t(f)])) || (tailIsGap && f >= whole);
    }
    floorDb = frames >= FloorFrames ? quietestDb({}) : peakDb;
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
