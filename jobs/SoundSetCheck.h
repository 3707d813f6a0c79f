#pragma once

#include "SoundSet.h"
#include "SoundSetReport.h"

#include <chrono>

// Looks at a sound set before a recording, with the player's own decoder:
// files that are missing or cannot be played, and sounds that will not fit
// their slot's recording.
class SoundSetCheck final
{
public:
    explicit SoundSetCheck(SoundSet set);

    struct Conditions
    {
        int extraDelayMs = 0;
        // What the sound system reports for the player's output; zero when
        // it cannot be told.
        std::chrono::microseconds outputLatency{0};
    };

    SoundSetReport run(const Conditions &conditions) const;

private:
    SoundSet m_set;
};
