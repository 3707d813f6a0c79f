/*
 * Reduces a sound to the bands live in what was heard, so column i is band heard.live[i], not band
 * i. Each band's floor is worked out first, since the cells are then clamped to it while their
 * sums are gathered.
 */
#include "MatchPicture.h"

#include <algorithm>

using namespace match;

SoundMatch::Picture::Picture(const Print &sound, const Heard &heard)
    : frames(sound.frames)
    , bands(int(heard.live.size()))
    , cells(std::size_t(frames) * std::size_t(bands))
    , silence(std::size_t(bands))
    , rowSums(std::size_t(frames + 1), 0.0)
    , rowSquares(std::size_t(frames + 1), 0.0)
{
    // As deep below its own loudest band among those heard, but never
    // deeper than RangeDb below its loudest of all: a sound whose band
    // is lost shows nothing there.
    double loudest = NothingDb;
    for (const int b : heard.live)
        loudest = std::max(loudest, sound.bandTop[std::size_t(b)]);
    const double overall = *std::max_element(sound.bandTop.begin(), sound.bandTop.end());
    for (int i = 0; i < bands; ++i) {
        const auto b = std::size_t(heard.live[std::size_t(i)]);
        // With the loudest live band at -20, a depth of 30 and an overall top of -5, the floor is
        // max(-50, -45) = -45.
        silence[std::size_t(i)] = std::max(loudest - heard.depth[b], overall - RangeDb);
        silenceSum += silence[std::size_t(i)];
        silenceSquares += silence[std::size_t(i)] * silence[std::size_t(i)];
    }
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < bands; ++i) {
            const auto b = heard.live[std::size_t(i)];
            const double v = std::max(sound.at(f, b), silence[std::size_t(i)]);
            cells[std::size_t(f) * std::size_t(bands) + std::size_t(i)] = v;
            sum += v;
            squares += v * v;
        }
        // Entry 0 stays 0, so frames [a, b) add up to rowSums[b] - rowSums[a].
        rowSums[std::size_t(f + 1)] = rowSums[std::size_t(f)] + sum;
        rowSquares[std::size_t(f + 1)] = rowSquares[std::size_t(f)] + squares;
    }
}
