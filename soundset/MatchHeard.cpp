#include "MatchHeard.h"

#include <algorithm>

using namespace match;

namespace {

// A band's noise is its level in the quietest tenth of the frames; its
// picture starts this far over that, above the noise's own ups and downs.
constexpr double NoiseShare = 0.1;
constexpr double NoiseLiftDb = 8;
// A band whose loudest frame stands less than this over the start of its
// picture holds nothing but noise.
constexpr double LiveDb = 8;
// Below this a band holds nothing at all, not even noise.
constexpr double SilentDb = -150;
// A microphone's gain riding is followed as the noise's lowest over 0.3 s
// either side of a frame, at most 15 dB, rising no faster than 5 dB a
// second (a microphone rises some 3).
constexpr int GainWindow = 30;
constexpr double MaxGainDb = 15;
constexpr double GainRisePerFrame = 0.05;

} // namespace

SoundMatch::Heard::Heard(const std::vector<double> &levels, int frameCount, const std::vector<bool> &gaps)
    : frames(frameCount)
    , depth(std::size_t(Bands), 0.0)
{
    // A gap in the capture says nothing of the noise or the gain.
    const auto isGap = [&](int f) { return !gaps.empty() && gaps[std::size_t(f)]; };
    std::vector<double> floor(std::size_t(Bands), NothingDb);
    std::vector<double> top(std::size_t(Bands), NothingDb);
    std::vector<double> band(std::size_t(std::max(1, frames)));
    for (int b = 0; b < Bands; ++b) {
        if (frames == 0)
            break;
        int n = 0;
        for (int f = 0; f < frames; ++f) {
            if (!isGap(f))
                band[std::size_t(n++)] = levels[cell(f, b)];
        }
        top[std::size_t(b)] = *std::max_element(band.begin(), band.begin() + n);
        const auto quiet = band.begin() + long(NoiseShare * (n - 1));
        std::nth_element(band.begin(), quiet, band.begin() + n);
        floor[std::size_t(b)] = *quiet + NoiseLiftDb;
    }
    // A microphone that rides its gain lifts and lowers the noise with
    // the sound: the noise's own ups and downs, frame by frame, are its
    // gain, and are taken out of the frame again.
    gain.assign(std::size_t(frames), 0.0);
    {
        std::vector<double> over(std::size_t(frames), 0.0);
        std::vector<double> rise(static_cast<std::size_t>(Bands));
        constexpr double Unknown = 1e9;
        for (int f = 0; f < frames; ++f) {
            if (isGap(f)) {
                over[std::size_t(f)] = Unknown;
                continue;
            }
            int n = 0;
            for (int b = 0; b < Bands; ++b) {
                if (floor[std::size_t(b)] - NoiseLiftDb > SilentDb)
                    rise[std::size_t(n++)] = levels[cell(f, b)] - (floor[std::size_t(b)] - NoiseLiftDb);
            }
            if (n < Bands / 2)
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
    for (int b = 0; b < Bands; ++b)
        top[std::size_t(b)] = NothingDb;
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < Bands; ++b)
            top[std::size_t(b)] = std::max(top[std::size_t(b)], levels[cell(f, b)] - gain[std::size_t(f)]);
    const double loudest = *std::max_element(top.begin(), top.end());
    for (int b = 0; b < Bands; ++b) {
        floor[std::size_t(b)] = std::max(floor[std::size_t(b)], loudest - RangeDb);
        depth[std::size_t(b)] = loudest - floor[std::size_t(b)];
        if (top[std::size_t(b)] - floor[std::size_t(b)] >= LiveDb)
            live.push_back(b);
    }
    const std::size_t n = live.size();
    cells.resize(std::size_t(frames) * n);
    sums.assign(std::size_t(frames + 1) * n, 0.0);
    for (int f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = std::size_t(live[i]);
            const double h = std::max(levels[cell(f, int(b))] - gain[std::size_t(f)], floor[b]);
            cells[std::size_t(f) * n + i] = h;
            sums[std::size_t(f + 1) * n + i] = sums[std::size_t(f) * n + i] + h;
            total += h;
            squares += h * h;
        }
}
