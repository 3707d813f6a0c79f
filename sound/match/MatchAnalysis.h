#pragma once

// How the comparison cuts a sound into frames and bands: the same for the
// sounds of the set and for what was heard.

#include "DecodedSound.h"
#include "SoundMatch.h"

#include <array>
#include <cstddef>
#include <vector>

namespace match {

constexpr int Hop = SoundMatch::AnalysisRate * SoundMatch::FrameMs / 1000; // 80
constexpr int Window = 256;                                               // 32 ms
constexpr int LowBin = 4;    // 125 Hz
constexpr int HighBin = 108; // 3375 Hz
constexpr int Bins = HighBin - LowBin + 1;
constexpr double LowHz = 125;
constexpr double HighHz = 3400;
// The depth of the picture below its loudest band, at the most.
constexpr double RangeDb = 40;
constexpr double NothingDb = SoundMatch::NothingDb;

// A sound taken to the analysis rate.
std::vector<float> atAnalysisRate(const DecodedSound &sound);
// A power in dB; NothingDb for digital silence.
double toDb(double power);

// Which band each bin of the frame's spectrum adds to.
struct BandMap
{
    std::array<int, Bins> bandOf{};
    int count = 0;
};

const BandMap &bandMap();

inline const int Bands = bandMap().count;

// Neighbouring bands pooled into wider ones of at least PoolBins bins, for
// sound too faint to stand out of its noise band by band.
constexpr int PoolBins = 8;
// ... and each frame pooled with PoolFrames either side.
constexpr int PoolFrames = 2;
struct PoolMap
{
    std::vector<int> poolOf; // for each band
    int count = 0;
};

const PoolMap &poolMap();

inline std::size_t cell(int frame, int band)
{
    return std::size_t(frame) * std::size_t(Bands) + std::size_t(band);
}

} // namespace match
