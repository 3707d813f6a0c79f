#pragma once

#include "MatchAnalysis.h"
#include "MatchPrint.h"

#include <cstddef>
#include <vector>

// What was heard, as every sound is compared with it: each band held to
// the start of its picture (over its noise, and no deeper than RangeDb
// below the loudest band), and which bands hold more than noise.
struct SoundMatch::Heard
{
    int frames = 0;
    // How far below the loudest band each band's picture starts.
    std::vector<double> depth;
    std::vector<int> live;
    // The live bands side by side, frame by frame, and their running sums
    // over the frames.
    std::vector<double> cells;
    std::vector<double> sums;
    double total = 0;
    double squares = 0;
    // Frame by frame, how far a microphone riding its gain lifted what was
    // heard over where it stood at its lowest, in dB; taken out of cells.
    std::vector<double> gain;

    // How much a band must stand out of its noise to count: fine bands
    // swing far more in noise than pooled ones (Print::pooled()).
    enum class Grain { Fine, Pooled };
    Grain grain = Grain::Fine;

    // levels: frameCount frames of `bands` bands; gaps: the frames that are
    // a gap in the capture (see Print), or empty.
    Heard(const std::vector<double> &levels, int frameCount, int bands, const std::vector<bool> &gaps = {},
          Grain grain = Grain::Fine);
    explicit Heard(const Print &print, Grain grain = Grain::Fine);

    // Live band i of frame f.
    double at(int f, std::size_t i) const { return cells[std::size_t(f) * live.size() + i]; }
    // The sum of live band i over frames [0, f).
    double before(int f, std::size_t i) const { return sums[std::size_t(f) * live.size() + i]; }
};
