#include "MatchHeard.h"

#include <algorithm>

using namespace match;

namespace {

// A band's noise is its level in the quietest tenth of the frames; its
// picture starts noiseLiftDb over that, above the noise's own ups and downs.
// A band whose loudest frame stands less than liveDb over the start of its
// picture holds nothing but noise.
constexpr double NoiseShare = 0.1;
struct Steps
{
    double noiseLiftDb;
    double liveDb;
};
// A fine band is one to a few bins of one frame: in noise alone it swings
// some 10 dB. A pool holds 8 bins or more over 5 frames and swings some 3.
constexpr Steps FineSteps{8, 8};
constexpr Steps PooledSteps{3, 4};
// Below this a band holds nothing at all, not even noise.
constexpr double SilentDb = -150;
// A microphone's gain riding is followed as the noise's lowest over 0.3 s
// either side of a frame, at most 15 dB, rising no faster than 5 dB a
// second (a microphone rises some 3).
constexpr int GainWindow = 30;
constexpr double MaxGainDb = 15;
constexpr double GainRisePerFrame = 0.05;

} // namespace

SoundMatch::Heard::Heard(const Print &print, Grain grain)
    : Heard(print.db, print.frames, print.bands, print.gaps, grain)
{
}

SoundMatch::Heard::Heard(const std::vector<double> &levels, int frameCount, int bands, const std::vector<bool> &gaps,
                         Grain grain)
    : frames(frameCount)
    , depth(std::size_t(bands), 0.0)
    , grain(grain)
{
    const auto level = [&](int f, int b) { return levels[std::size_t(f) * std::size_t(bands) + std::size_t(b)]; };
    const Steps steps = grain == Grain::Fine ? FineSteps : PooledSteps;
    // A gap in the capture says nothing of the noise or the gain.
    const auto isGap = [&](int f) { return !gaps.empty() && gaps[std::size_t(f)]; };
    std::vector<double> floor(std::size_t(bands), NothingDb);
    std::vector<double> top(std::size_t(bands), NothingDb);
    std::vector<double> band(std::size_t(std::max(1, frames)));
    for (int b = 0; b < bands; ++b) {
        if (frames == 0)
            break;
        int n = 0;
        for (int f = 0; f < frames; ++f) {
            if (!isGap(f))
                band[std::size_t(n++)] = level(f, b);
        }
        top[std::size_t(b)] = *std::max_element(band.begin(), band.begin() + n);
        const auto quiet = band.begin() + long(NoiseShare * (n - 1));
        std::nth_element(band.begin(), quiet, band.begin() + n);
        floor[std::size_t(b)] = *quiet + steps.noiseLiftDb;
    }
    // A microphone that rides its gain lifts and lowers the noise with
    // the sound: the noise's own ups and downs, frame by frame, are its
    // gain, and are taken out of the frame again.
    gain.assign(std::size_t(frames), 0.0);
    {
        std::vector<double> over(std::size_t(frames), 0.0);
        std::vector<double> rise(static_cast<std::size_t>(bands));
        constexpr double Unknown = 1e9;
        for (int f = 0; f < frames; ++f) {
            if (isGap(f)) {
                over[std::size_t(f)] = Unknown;
                continue;
            }
            int n = 0;
            for (int b = 0; b < bands; ++b) {
                if (floor[std::size_t(b)] - steps.noiseLiftDb > SilentDb)
                    rise[std::size_t(n++)] = level(f, b) - (floor[std::size_t(b)] - steps.noiseLiftDb);
            }
            if (n < bands / 2)
                continue;
            std::nth_element(rise.begin(), rise.begin() + n / 2, rise.begin() + n);
            over[std::size_t(f)] = rise[std::size_t(n / 2)];
        }
        for (int f = 0; f < frames; ++f) {
            double least = over[std::size_t(f)];
            for (int g = std::max(0, f - GainWindow); g < std::min(frames, f + GainWindow + 1); ++g)
                least = std::min(least, over[std::size_t(g)]);
            gain[std::size_t(f)] = least < Unknown ? std::clamp(least, 0.0, MaxGainDb) : 0.0;
        }
        // A microphone's gain rises slowly; what rises faster is sound.
        for (int f = 1; f < frames; ++f)
            gain[std::size_t(f)] = std::min(gain[std::size_t(f)], gain[std::size_t(f - 1)] + GainRisePerFrame);
        for (int f = frames - 2; f >= 0; --f)
            gain[std::size_t(f)] = std::min(gain[std::size_t(f)], gain[std::size_t(f + 1)] + GainRisePerFrame);
    }
    for (int b = 0; b < bands; ++b)
        top[std::size_t(b)] = NothingDb;
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b)
            top[std::size_t(b)] = std::max(top[std::size_t(b)], level(f, b) - gain[std::size_t(f)]);
    const double loudest = *std::max_element(top.begin(), top.end());
    for (int b = 0; b < bands; ++b) {
        floor[std::size_t(b)] = std::max(floor[std::size_t(b)], loudest - RangeDb);
        depth[std::size_t(b)] = loudest - floor[std::size_t(b)];
        if (top[std::size_t(b)] - floor[std::size_t(b)] >= steps.liveDb)
            live.push_back(b);
    }
    const std::size_t n = live.size();
    cells.resize(std::size_t(frames) * n);
    sums.assign(std::size_t(frames + 1) * n, 0.0);
    for (int f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = std::size_t(live[i]);
            const double h = std::max(level(f, int(b)) - gain[std::size_t(f)], floor[b]);
            cells[std::size_t(f) * n + i] = h;
            sums[std::size_t(f + 1) * n + i] = sums[std::size_t(f) * n + i] + h;
            total += h;
            squares += h * h;
        }
}
