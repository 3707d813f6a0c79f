#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

// A sound file's samples, decoded once: mono, full scale at ±1, at the
// file's own rate; of a long file only its start (SoundFile::HeldMs), all a
// recording can take of it. The check looks at these, the set view draws
// them and the record-all job hands them to the player, so no file is
// decoded twice and nothing is decoded while a recording runs.
struct DecodedSound
{
    int rate = 0;
    std::vector<float> samples;

    std::size_t frames() const { return samples.size(); }
    int durationMs() const
    {
        if (rate <= 0)
            return 0;
        return int(std::min((static_cast<long long>(samples.size()) * 1000 + rate / 2) / rate, (long long)INT_MAX));
    }
};
