#pragma once

#include "DecodedSound.h"

#include <cstddef>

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

    // The same measure taken as the samples stream by, block after block,
    // so a sound is measured whole without being held whole.
    class Running final
    {
    public:
        Running(int rate, float fullScale);
        void add(const float *samples, std::size_t count);
        SoundLevels levels() const;

    private:
        int m_rate;
        float m_fullScale;
        float m_audible;
        float m_peak = 0;
        std::size_t m_at = 0;
        std::size_t m_first = 0;
        std::size_t m_last = 0;
        bool m_heard = false;
        int m_run = 0;
        int m_clippedRuns = 0;
    };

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
