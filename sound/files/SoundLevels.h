#pragma once

#include "DecodedSound.h"

// How loud a decoded sound is, where it can be heard and where it is
// clipped, measured on the samples the player plays (the mono mix), so what
// it says of a file is what the device gets.
class SoundLevels final
{
public:
    // A sample above this is audible: quieter than that, the device's
    // recording does not tell it from its own noise.
    static constexpr double AudibleDb = -40;
    // A sound that never rises above this gives a recording that is hardly
    // heard on the field.
    static constexpr double QuietPeakDb = -30;
    // What peakDb says of a sound without a single sample off zero.
    static constexpr double NothingDb = -200;
    // A clipped stretch is at least this many samples in a row at full scale;
    // a wave that merely peaks there touches it for one or two.
    static constexpr int ClippedRunSamples = 3;

    // fullScale: the value of the file format's largest sample (see
    // SoundFile::fullScale); samples at or beyond it in magnitude are at
    // full scale.
    static SoundLevels measure(const DecodedSound &sound, float fullScale);

    double peakDb() const { return m_peakDb; }
    bool isAudible() const { return m_audibleFromMs >= 0; }
    // The audible part: from the start of the first sample above AudibleDb
    // to the end of the last one; -1 when there is none.
    int audibleFromMs() const { return m_audibleFromMs; }
    int audibleToMs() const { return m_audibleToMs; }
    // Stretches of ClippedRunSamples or more at full scale.
    int clippedRuns() const { return m_clippedRuns; }

private:
    double m_peakDb = NothingDb;
    int m_audibleFromMs = -1;
    int m_audibleToMs = -1;
    int m_clippedRuns = 0;
};
