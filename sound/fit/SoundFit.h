#pragma once

#include "DecodedSound.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

struct SoundSlot;

// How a sound is to be fitted into its slot.
struct FitOptions
{
    // What to do with a sound longer than its slot's recording.
    enum class Shorten {
        Fade,    // keep its start, fade it out where the recording ends
        Stretch, // play it faster at the same pitch, up to MaxStretch, then fade
    };

    Shorten shorten = Shorten::Fade;
    double loudnessLufs = -18;
    double ceilingDbtp = -1;
    double maxStretch = 1.5;
    // The part of each sound the recording skips: the fitted sound starts
    // with that much silence, so none of it is lost.
    int extraDelayMs = 0;
};

// Turns any sound into one that records well into a slot: the silence
// before and after it trimmed, no longer than the slot's recording, at the
// set's common loudness with its peaks under a ceiling, mono at a rate the
// player takes as it is. Every step is a function of the samples alone.
//
// The defaults, and why:
// - loudness -18 LUFS: loud enough to stand well over the device's hiss
//   (speech and shots at -18 LUFS peak around -6 to -2 dBFS), and low
//   enough that sounds with ordinary peaks (up to 17 dB over their
//   loudness: speech, alarms, most shots) get there without limiting;
//   louder targets (-14, as streaming uses) squash every sharp shot;
// - ceiling -1 dBTP: the usual margin for inter-sample peaks, so neither
//   the sound card's reconstruction filter nor the device's input clips;
// - stretch at most 1.5x: beyond that speech turns into chatter and a shot
//   into a click; what is still too long after it is faded out.
class SoundFit final
{
public:
    // The end of the fitted sound stays this far inside the slot's
    // recording, so the device's own timing never cuts its fade.
    static constexpr int EndGuardMs = 30;
    // Kept around the audible part when silence is trimmed, so its first
    // rise and its last decay stay whole.
    static constexpr int LeadInMs = 2;
    static constexpr int TailMs = 3;
    // The fade-out of a cut sound: a fifth of its length, at most this.
    static constexpr int LongestFadeMs = 250;
    // Beyond this much turning down at the peaks a sound is left quieter
    // than the target: a limiter working harder than that flattens it.
    static constexpr double MostLimitingDb = 12;
    // Rates kept as they are; others become 44.1 kHz.
    static constexpr int LowestRate = 8000;
    static constexpr int HighestRate = 48000;
    static constexpr int UsualRate = 44100;

    struct Range
    {
        std::size_t from = 0; // first frame
        std::size_t to = 0;   // one past the last
        std::size_t frames() const { return to - from; }
    };

    struct Result
    {
        // False when the source holds nothing audible: nothing else is set.
        bool audible = false;
        DecodedSound sound;
        int sourceMs = 0;
        int audibleFromMs = 0; // in the source
        int audibleToMs = 0;
        double stretch = 1;    // how much faster it plays (1: not at all)
        int cutMs = 0;         // how much of the audible part (source time) was faded away at the end
        double sourceLufs = 0;
        double lufs = 0;       // what the fitted sound measures
        double limitedDb = 0;  // how far its loudest peak was turned down
        bool sourceClipped = false;
        // Given up between its steps or inside the stretch, once stopAsked
        // said so: nothing else is to be used.
        bool stopped = false;
    };

    // The whole fit, for a slot and its options.
    static Result fit(const DecodedSound &source, float fullScale, const SoundSlot &slot, const FitOptions &options,
                      const std::function<bool()> &stopAsked = {});

    // What the fit needs of a source besides the samples it uses, measured
    // over the whole of it: so a source too long to hold (FitSource) is
    // fitted from its figures and the start of its audible part.
    struct Source
    {
        int rate = 0;
        qint64 frames = 0;
        double lufs = 0;
        bool clipped = false;
        Range audible; // as audiblePart() finds it
    };
    // How many frames from the start of the audible part a fit can use:
    // the slot's budget, as far as the stretch reaches, and a frame more.
    static std::size_t usedFrames(const SoundSlot &slot, int rate, const FitOptions &options);
    // `audibleStart`: the source's frames from audible.from, up to
    // audible.to or at least usedFrames of them.
    static Result fit(const Source &source, std::vector<float> audibleStart, const SoundSlot &slot,
                      const FitOptions &options, const std::function<bool()> &stopAsked = {});

    // The steps:
    // Where the source can be heard, with LeadInMs before and TailMs after;
    // measured by the levels' own threshold below the source's peak, so a
    // quiet source is trimmed as a loud one would be. Empty when silent.
    static Range audiblePart(const DecodedSound &sound);
    // How many frames the audible part of a sound for this slot may take.
    static std::size_t budgetFrames(const SoundSlot &slot, int rate);
    // Cut to `frames` with a fade-out over its last part.
    static std::vector<float> fadeOutTo(std::vector<float> samples, int rate, std::size_t frames);
    // Shortened to at most `frames` as the options say; how much faster it
    // plays and how many of its frames did not fit and were faded away.
    struct Shortened
    {
        std::vector<float> samples;
        double stretch = 1;
        std::size_t cutFrames = 0;
    };
    static Shortened shorten(std::vector<float> samples, int rate, std::size_t frames, const FitOptions &options,
                             const std::function<bool()> &stopAsked = {});
    // At the target loudness with every sample and every true peak under
    // the ceiling.
    struct Levelled
    {
        std::vector<float> samples;
        double lufs = 0;
        double limitedDb = 0;
    };
    static Levelled level(std::vector<float> samples, int rate, double lufs, double ceilingDbtp);
    // The rate the fitted sound is written at.
    static int outputRate(int sourceRate);

private:
    // shorten() of a part `whole` frames long of which `samples` holds the
    // start: at least as much as the shortening keeps.
    static Shortened shortenPart(std::vector<float> samples, std::size_t whole, int rate, std::size_t frames,
                                 const FitOptions &options, const std::function<bool()> &stopAsked);
};
