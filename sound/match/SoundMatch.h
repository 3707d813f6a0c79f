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

    // The thresholds, from the corpus of real sounds (tests/fixtures/
    // SoundCorpus: speech, alsa-utils' recordings, effects, the demo tones
    // and the hard pairs) through the emulator under every condition,
    // `bench/with-null-sink build/bench/verify-corpus`, one condition to an
    // instance, seven side by side on 15 cores (two pairs swapped, one slot
    // dropped and a third sound in each run; "own" over the slots holding
    // their own sound, "other" the best other sound's score there, "margin"
    // the own sound's lead over it, which the contrast step decides below
    // MinMargin)
    //   lofi:            own >= 0.823, other <= 0.896, margin >= 0.096; of 208 slots 0 false alarms, 0 misses
    //   rate 4000:       own >= 0.810, other <= 0.908, margin >= 0.084; of 208 slots 0 false alarms, 0 misses
    //   room:            own >= 0.783, other <= 0.879, margin >= 0.053; of 208 slots 0 false alarms, 0 misses
    //   agc:             own >= 0.829, other <= 0.891, margin >= 0.095; of 208 slots 0 false alarms, 0 misses
    //   gain -6:         own >= 0.826, other <= 0.896, margin >= 0.095; of 208 slots 0 false alarms, 0 misses
    //   clock +500:      own >= 0.815, other <= 0.896, margin >= 0.095; of 208 slots 0 false alarms, 0 misses
    //   all:             own >= 0.734, other <= 0.882, margin >= 0.047; of 208 slots 0 false alarms, 0 misses
    //   every condition: own >= 0.734, other <= 0.908, margin >= 0.047; of 1456 slots 0 false alarms, 0 misses
    // Not counted: the demo's three top tones (2.0 to 2.4 kHz) through a
    // 4-kHz chip (rate 4000 and all), which keeps nothing of them and plays
    // back only its hiss there. In four other rooms (`--room-seed 2..5`)
    // every condition at once gave 1 false alarm in 832 slots, no miss: the
    // shot read quiet against the hot shot (0.920 against 0.945).
    // In 20 rooms instead of the emulator's one (`build/bench/verify-offline
    // --seeds 20`), every condition at once gives 9 false alarms in 4000
    // slots, no miss, all read quiet: the hard pairs' lone clicks 5 times
    // (the word "Right" scoring within the margin of them, or higher), their
    // bursts 3 times and a train of clicks once; each single condition none
    // in 10 rooms.
    //
    // Below this no sound of the set is like what was heard. A sound with a
    // fifth to a half of it lost to noise scores 0.60 to 0.69 (tst_soundmatch,
    // poorMatchIsUnsure), its own sound heard whole 0.73 or more at the
    // conditions' default strengths (0.72 at the least in 20 rooms offline:
    // an effect under every condition at once).
    static constexpr double MinScore = 0.70;
    // The best sound must lead the next one by this much: the closest
    // different sounds told apart ("battery good" and "battery low", two
    // neighbouring demo tones) lead by 0.06 to 0.11.
    static constexpr double MinMargin = 0.08;
    // Where two sounds match almost equally, what was heard must favour one
    // by this much where the two differ (see contrast()); it tells those
    // that lead by less than MinMargin.
    static constexpr double MinContrast = 0.15;
    // Two different sounds of the set that score this alike against each
    // other, as the device would play one of them, are too alike to tell:
    // two bursts of white noise or two lone clicks score 0.97 and more, the
    // closest sounds a listener tells apart 0.90 at the most (two English
    // captions; one word apart, left and right 0.73; tst_soundmatch,
    // tooAlikeToTell).
    static constexpr double AlikeScore = 0.93;
    // A tone in a room: once the room's reverberation has built up, it adds
    // to the tone or cancels it, as the tone's pitch falls among the room's
    // peaks and notches. So each steady part sinks after its onset (by some
    // 15 dB at a notch), and each change of level stands out again. A sound
    // of the set with this share of its power in one narrow band, frame by
    // frame (Print::toneShare(): the demo's and the effects' tones and slow
    // glides 0.998 to 1.000, fast glides and a siren 0.95 to 0.97, speech
    // and recordings 0.66 at most), is also compared with its bands held,
    // falling no faster than HeldFallDbPerFrame, on both sides, where what
    // was heard is a tone too (HeardToneShare). Each steady part then keeps
    // its onset's level. The better of the two scores counts. Under every
    // condition at once, in 20 rooms, this lifts the demo tone that read
    // quiet from 0.68-0.84 (3 false alarms) to 0.77 and more (none).
    static constexpr double ToneShare = 0.98;
    // What was heard holds its power in one narrow band but for the noise:
    // tones under every condition at once 0.74 or more, a lone click 0.47 at
    // most. A click compared in held pictures dies away as slowly as a glide
    // does there: without this step the effects' click came back wrong or
    // quiet in 7 of 20 rooms, a glide scoring best.
    static constexpr double HeardToneShare = 0.6;
    // 100 dB a second.
    static constexpr double HeldFallDbPerFrame = 1;
    // What rises less than this over the quietest 50 ms may stand out of
    // its noise only in pools of bands (see judge()).
    static constexpr double FaintRiseDb = 12;
    // A peak less than this over the quietest 50 ms is nothing.
    static constexpr double EmptyRiseDb = 10;
    // When no sound matches clearly, a peak less than this over the quietest
    // 50 ms, or below QuietPeakDb, is taken as too faint to tell.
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
