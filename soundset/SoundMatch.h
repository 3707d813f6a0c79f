#pragma once

#include "DecodedSound.h"
#include "SoundSlot.h"

#include <array>
#include <memory>
#include <vector>

// What was heard while the device played a slot, in a word.
enum class HeardVerdict {
    Ok,      // the slot's own sound is clearly the best match
    Wrong,   // another slot's sound is clearly the best match
    Empty,   // nothing above the input's noise
    Quiet,   // something, but too quiet to tell
    Clipped, // the input was overdriven: the shape is lost
    Unsure,  // two sounds match almost equally, or none matches well
};

// Tells which sound of a set a stretch of heard sound is, whatever the
// device and the room did to it: the voice chip's low rate and narrow band,
// a small speaker, another level, noise, and an unknown start.
//
// Both sides are taken to 8 kHz and cut into 32-ms frames every 10 ms; of
// each frame only the band the chip keeps (250 to 3400 Hz) counts. A sound
// is then compared with what was heard at every start in the range asked
// for, by two figures that no change of level moves:
// - the envelope: the band's loudness frame by frame, correlated (Pearson)
//   with the heard loudness over the sound's length;
// - the spectral shape: the sound's long-term band spectrum against the
//   heard one over the same frames, in decibels over a 40-dB range below
//   its peak (so hiss between the partials does not count), correlated bin
//   by bin at 31 Hz.
// The score is their mean, 1 for the same sound, around 0 for unrelated
// ones; each sound's score is its best over the starts. Identical files
// count as one sound.
class SoundMatch final
{
public:
    using Sounds = std::array<std::shared_ptr<const DecodedSound>, SlotCount>;

    // The thresholds, from the emulator with --lofi (chip rate, 8-bit steps,
    // -6 dB, hiss at -50 dBFS) over the null sink, `bench/with-null-sink
    // build/bench/verify-scores 3`, and from tst_soundmatch's table. Over 25
    // slots in three clean runs the own sound scored 0.985 to 1.000 (0.973
    // in an earlier run) and the best other sound at most 0.831 (slot 6
    // against its neighbour 5, an eighth of an octave apart, with a like
    // envelope): the own sound led by 0.166 at the least (0.163). A head cut
    // by a 150-ms extra delay still scores 0.894, a sound 6 % off pitch 0.67.
    // Every slot played back peaked at -12 dBFS over the null sink's digital
    // silence; with the device's hiss at -50 dBFS the peak stands 37 dB over
    // the quietest 50 ms, and hiss alone 2 dB over its own.
    //
    // Below this no sound of the set is like what was heard.
    static constexpr double MinScore = 0.85;
    // The best sound must lead the next one by this much: half the least
    // lead seen.
    static constexpr double MinMargin = 0.08;
    // A peak less than this over the quietest 50 ms is nothing.
    static constexpr double EmptyRiseDb = 10;
    // A peak less than this over the quietest 50 ms, or below QuietPeakDb,
    // is too faint to be sure of.
    static constexpr double QuietRiseDb = 20;
    static constexpr double QuietPeakDb = -50;
    // Samples at or beyond this, three in a row, are the input's clipping.
    static constexpr float ClipLevel = 0.99f;

    // What judge() looks at: the rate both sides are taken to, the frame step.
    static constexpr int AnalysisRate = 8000;
    static constexpr int FrameMs = 10;

    explicit SoundMatch(const Sounds &sounds);
    ~SoundMatch();

    SoundMatch(const SoundMatch &) = delete;
    SoundMatch &operator=(const SoundMatch &) = delete;

    // Where in what was heard a sound's first sample may lie: from fromMs to
    // toMs after its start (fromMs below zero: its head was not recorded).
    struct Starts
    {
        int fromMs = 0;
        int toMs = 0;
    };

    struct Result
    {
        HeardVerdict verdict = HeardVerdict::Empty;
        int best = -1;        // the slot whose sound matched best, -1 for none
        double score = 0;     // its score
        int startMs = 0;      // where its first sample lies in what was heard
        double ownScore = 0;  // the slot's own sound's score (0 without one)
        int runnerUp = -1;    // the best slot with a different sound
        double runnerUpScore = 0;
        double peakDb = -200; // the loudest frame of the band, as a sine's peak
        double floorDb = -200; // the quietest 50 ms
    };

    // What was heard while the device played `slot`.
    Result judge(int slot, const DecodedSound &heard, Starts starts) const;
    // Whether two slots hold the same sound, sample for sample.
    bool sameSound(int a, int b) const;
    // The score of one slot's sound against what was heard, at its best start.
    double score(int slot, const DecodedSound &heard, Starts starts) const;

private:
    struct Print;
    struct Fit
    {
        double score = -1;
        int startFrame = 0;
    };
    Fit fit(const Print &sound, const Print &heard, int fromFrame, int toFrame) const;

    std::array<std::unique_ptr<Print>, SlotCount> m_prints;
    // The lowest slot holding the same sound; -1 for none.
    std::array<int, SlotCount> m_class{};
};
