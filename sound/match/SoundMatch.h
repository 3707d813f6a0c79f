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
    Clipped, // the input was overdriven so far that the sound cannot be told
    Unsure,  // two sounds match almost equally, or none matches well
    Alike,   // the own sound or one too like it to tell apart (the check said so)
};

// Tells which sound of a set a stretch of heard sound is, whatever the
// device and the room did to it: the voice chip's low rate and narrow band,
// a small speaker, another level, reverberation and noise, a microphone
// that rides its gain, and an unknown start.
//
// Both sides are taken to 8 kHz and cut into 32-ms frames every 10 ms; of
// each frame only the band a voice chip keeps (125 to 3400 Hz) counts, in
// bands of even steps of pitch as the ear hears it, each as its level in
// decibels: a picture of the sound over time and pitch. A sound is
// compared with what was heard at every start in the range asked for, by
// the correlation of the two pictures, cell by cell, which no change of
// level moves. What was heard shows only what stood out of its noise: each
// band is held to its own noise floor, the bands that hold nothing but
// noise (above the chip's band, or below what its speaker gives) are left
// out, and the sound's picture is held to the same depth below its loudest,
// band by band, so the detail the noise hides counts on neither side. The
// score is 1 for the same sound, around 0 for unrelated ones; each sound's
// score is its best over the starts. What was heard so faint that no fine
// band stands out of its noise (FaintRiseDb), though all of them rise a
// little at once, is compared in pools of neighbouring bands over 50 ms,
// which swing far less in noise, on both sides. A tone, whose steady parts
// a room's reverberation can cancel, is compared also with each band held
// after every onset (ToneShare).
//
// Sounds of the set that are the same within a small tolerance count as
// one sound (copies of a file, a sound resampled, re-quantised, a decibel
// louder or quieter, a few milliseconds shorter): the same after both are
// taken to 8 kHz and to one level. Sounds that differ but score so alike
// against each other that no channel would leave them apart are one group:
// verify calls a slot of such a group alike rather than unsure.
class SoundMatch final
{
public:
    using Sounds = std::array<std::shared_ptr<const DecodedSound>, SlotCount>;

    // The figures behind each constant, and the commands that measure them,
    // are in docs/verify.md.
    // Below this no sound of the set is like what was heard.
    static constexpr double MinScore = 0.70;
    // The best sound must lead the next one by this much.
    static constexpr double MinMargin = 0.08;
    // Within MinMargin, what was heard must favour one sound by this much where the two differ.
    static constexpr double MinContrast = 0.15;
    // Two sounds that score this alike against each other, as the device plays one, are too alike to tell.
    static constexpr double AlikeScore = 0.93;
    // A sound with this share of its power in one narrow band is a tone, also compared held (a room's notches sink its steady parts).
    static constexpr double ToneShare = 0.98;
    // What was heard is a tone too, but for the noise (a click held would die away like a glide).
    static constexpr double HeardToneShare = 0.6;
    // How fast a held band may fall: 100 dB a second.
    static constexpr double HeldFallDbPerFrame = 1;
    // What rises less than this over the quietest 50 ms may stand out of its noise only in pools of bands.
    static constexpr double FaintRiseDb = 12;
    // A peak less than this over the quietest 50 ms is nothing.
    static constexpr double EmptyRiseDb = 10;
    // When no sound matches clearly, a peak less than this over the quietest 50 ms is too faint to tell.
    static constexpr double QuietRiseDb = 20;
    // A peak below this is too faint, however well it matches.
    static constexpr double QuietPeakDb = -50;
    // Samples at or beyond this, three in a row, are the input's clipping.
    static constexpr float ClipLevel = 0.99f;

    // A level of nothing at all (digital silence), in dB.
    static constexpr double NothingDb = -200;

    // What judge() looks at: the rate both sides are taken to, the frame step.
    static constexpr int AnalysisRate = 8000;
    static constexpr int FrameMs = 10;
    // Each sound of the set is analysed with this much silence either side, as
    // it lies in what is heard: a sound of a few frames is nearly all edge.
    static constexpr int PadFrames = 5;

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
        int runnerUp = -1;    // the best slot with a sound not like the best's
        double runnerUpScore = 0;
        int alike = -1;       // with Alike: the other slot of the group named
        double peakDb = -200; // the loudest frame of the band, as a sine's peak
        double floorDb = -200; // the quietest 50 ms
        // The loudest frame of the band of the sound matched best (the own
        // one where that is ok or alike), as a sine's peak; -200 for none.
        double soundPeakDb = -200;
        // Where the best and the runner-up scored within MinMargin: how much
        // better the best matches where the two differ (below 0 only where
        // that was judged in pools, in which it does not overturn the
        // scores); 0 otherwise.
        double contrast = 0;
        // The input clipped: the verdict stands where the sound could still
        // be told (the level advice then names the input), else Clipped.
        bool inputClipped = false;
    };

    // What was heard while the device played `slot`.
    Result judge(int slot, const DecodedSound &heard, Starts starts) const;
    // Whether two slots hold the same sound, within the small tolerance.
    bool sameSound(int a, int b) const;
    // Whether two slots hold sounds too alike to tell apart (and not the same).
    bool tooAlike(int a, int b) const;
    // The groups of slots whose sounds are too alike, each in slot order,
    // lowest first; slots that hold the same sound are in one group.
    std::vector<std::vector<int>> alikeGroups() const;
    // How alike two slots' sounds score, as the device would play either
    // one: the higher of the two ways round; 1 for the same sound.
    double likeness(int a, int b) const;

private:
    struct Print;
    struct Heard;
    struct Picture;
    struct Fit
    {
        double score = -1;
        int startFrame = 0;
    };
    using Prints = std::array<std::unique_ptr<Print>, SlotCount>;
    // Every sound fitted to what was heard: the best, the best one that can
    // be told from it, and whether the best is clear of it.
    struct Ranking
    {
        std::array<Fit, SlotCount> fits{};
        int best = -1;
        double score = 0;
        int runnerUp = -1;
        double runnerUpScore = 0;
        double contrast = 0;
        bool clear = false;
    };
    // slot: the slot heard (its own sound, for the contrast in pools);
    // held: what was heard as held (see ToneShare), or null.
    Ranking rank(const Prints &prints, const Heard &heard, int fromFrame, int toFrame, int slot,
                 const Heard *held = nullptr) const;
    Fit fit(const Print &sound, const Heard &heard, int fromFrame, int toFrame) const;
    double correlate(const Picture &picture, const Heard &heard, int start) const;
    // How much better what was heard matches a than b (each at its start)
    // where the two differ: from -2 (all b) to 2 (all a). Where following
    // its ups and downs and lying nearer it agree, the clearer of the two.
    double contrast(const Print &a, const Fit &fa, const Print &b, const Fit &fb, const Heard &heard) const;
    // A slot's sound as verify would hear it, and another sound's best
    // score against that.
    Heard heardAs(int slot) const;
    double scoreAs(const Heard &heard, int slot) const;
    bool nearCopies(const Print &a, const Print &b) const;

    Prints m_prints;
    // The same sounds pooled, for what was heard too faint to tell in
    // fine bands.
    Prints m_pooled;
    // The tones of the set as held (see ToneShare); null for other sounds.
    Prints m_held;
    // The lowest slot holding the same sound; -1 for none.
    std::array<int, SlotCount> m_class{};
    // The lowest slot of the group of too-alike sounds; -1 for none.
    std::array<int, SlotCount> m_group{};
    // likeness() between the classes, filled once.
    std::array<std::array<double, SlotCount>, SlotCount> m_likeness{};
};
