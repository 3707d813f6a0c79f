#pragma once

#include "SlotSelection.h"
#include "SoundSet.h"
#include "SoundSetReport.h"

#include <chrono>
#include <functional>

// Looks at a sound set before a recording, with the player's own decoder:
// files that are missing, broken off or cannot be played, the part of each
// sound the recording takes (the extra delay on, for the slot's window)
// against the part that can be heard, levels too low or clipped, names found
// only in another letter case, and an output slower than the job allows.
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
        // The slots whose files are looked at: a recording of a few slots
        // has nothing to say about the others' files.
        SlotSelection slots = SlotSelection::all();
    };

    // Silence this long after the extra delay, before the sound, is worth
    // a word: the slot's recording starts with it. An MP3's shorter one
    // too, as it is most likely its encoder's delay.
    static constexpr int SilentStartMs = 150;
    static constexpr int Mp3DelayMs = 20;
    // A peak this near full scale: the sound card's and the input's
    // reconstruction of it overshoot, and the recording clips.
    static constexpr double FullScaleMarginDb = 0.1;
    // What the slot's window cuts off counts as the sound's end while it is
    // louder than this under the sound's own peak (or louder than the
    // audible level, whichever is lower).
    static constexpr double CutTailDb = 40;
    // A small speaker passes little below this ...
    static constexpr double SpeakerLowHz = 300;
    // ... so a sound with less than this share of its power above it is
    // hardly played at all (a kick drum, a low boom).
    static constexpr double SpeakerShare = 0.1;

    // stopAsked is looked at between files and while each is decoded: once
    // it says so, the check ends with what it has (SoundSetReport::stopped).
    SoundSetReport run(const Conditions &conditions, const std::function<bool()> &stopAsked = {}) const;

private:
    SoundSet m_set;
};
