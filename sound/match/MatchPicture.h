#pragma once

#include "MatchAnalysis.h"
#include "MatchHeard.h"
#include "MatchPrint.h"

#include <cstddef>
#include <vector>

// A sound's picture as it is compared with what was heard: in the live
// bands, as deep as what was heard shows each, and silence (the top of
// nothing) outside the sound.
struct SoundMatch::Picture
{
    int frames = 0;
    int bands = 0;
    std::vector<double> cells;
    // Outside the sound each band holds its silence.
    std::vector<double> silence;
    double silenceSum = 0;
    double silenceSquares = 0;
    // Running sums of the frames: [0, f).
    std::vector<double> rowSums;
    std::vector<double> rowSquares;

    Picture(const Print &sound, const Heard &heard);

    // The cell over heard frame `at`, band i, when the sound starts at `start`.
    double over(int at, int start, int i) const
    {
        const int f = at - start;
        return f >= 0 && f < frames ? cells[std::size_t(f) * std::size_t(bands) + std::size_t(i)]
                                    : silence[std::size_t(i)];
    }
};
