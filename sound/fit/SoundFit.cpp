#include "SoundFit.h"

#include "AudioConvert.h"
#include "LoudnessMeter.h"
#include "PeakLimiter.h"
#include "SoundLevels.h"
#include "SoundSlot.h"
#include "TimeStretch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

std::size_t framesOf(double ms, int rate)
{
    return std::size_t(std::llround(ms * rate / 1000));
}

int msOf(std::size_t frames, int rate)
{
    return rate > 0 ? int((static_cast<long long>(frames) * 1000 + rate / 2) / rate) : 0;
}

double dbOf(double linear)
{
    return 20 * std::log10(linear);
}

// The crest of the wave around each sample: the largest magnitude of the
// sound taken to four times its rate, over the four points nearest the
// sample. A limiter that holds these holds the true peak.
std::vector<float> crestsOf(const std::vector<float> &samples, int rate)
{
    const std::vector<float> fine = resampleMono(samples, rate, rate * 4);
    std::vector<float> crests(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float crest = std::abs(samples[i]);
        const std::size_t from = 4 * i >= 2 ? 4 * i - 2 : 0;
        for (std::size_t k = from; k < std::min(fine.size(), 4 * i + 3); ++k)
            crest = std::max(crest, std::abs(fine[k]));
        crests[i] = crest;
    }
    return crests;
}

} // namespace

SoundFit::Range SoundFit::audiblePart(const DecodedSound &sound)
{
    float peak = 0;
    for (float x : sound.samples)
        peak = std::max(peak, std::abs(x));
    if (peak <= 0 || sound.rate <= 0)
        return {};
    // The levels' threshold, taken below this sound's own peak.
    DecodedSound scaled{sound.rate, sound.samples};
    for (float &x : scaled.samples)
        x /= peak;
    const SoundLevels levels = SoundLevels::measure(scaled, 0);
    if (!levels.isAudible())
        return {};
    const std::size_t from = framesOf(std::max(0, levels.audibleFromMs() - LeadInMs), sound.rate);
    const std::size_t to = std::min(sound.frames(), framesOf(levels.audibleToMs() + TailMs, sound.rate));
    return to > from ? Range{from, to} : Range{};
}

std::size_t SoundFit::budgetFrames(const SoundSlot &slot, int rate)
{
    return framesOf(slot.RecordWindowMs - EndGuardMs, rate);
}

std::vector<float> SoundFit::fadeOutTo(std::vector<float> samples, int rate, std::size_t frames)
{
    if (samples.size() <= frames)
        return samples;
    samples.resize(frames);
    const std::size_t fade = std::min(frames / 5, framesOf(LongestFadeMs, rate));
    // A quarter cosine: it starts falling gently and reaches zero on the
    // last sample, so the cut itself is silent.
    for (std::size_t i = 0; i < fade; ++i) {
        const double t = double(i + 1) / double(fade);
        samples[frames - fade + i] *= float(std::cos(t * std::numbers::pi / 2));
    }
    return samples;
}

SoundFit::Shortened SoundFit::shorten(std::vector<float> samples, int rate, std::size_t frames,
                                      const FitOptions &options, const std::function<bool()> &stopAsked)
{
    const std::size_t whole = samples.size();
    return shortenPart(std::move(samples), whole, rate, frames, options, stopAsked);
}

SoundFit::Shortened SoundFit::shortenPart(std::vector<float> samples, std::size_t whole, int rate, std::size_t frames,
                                          const FitOptions &options, const std::function<bool()> &stopAsked)
{
    Shortened out;
    if (whole <= frames || frames == 0) {
        out.samples = std::move(samples);
        return out;
    }
    if (options.shorten == FitOptions::Shorten::Fade) {
        out.cutFrames = whole - frames;
        out.samples = fadeOutTo(std::move(samples), rate, frames);
        return out;
    }
    const double needed = double(whole) / double(frames);
    const double stretch = std::clamp(needed, 1.0, std::max(1.0, options.maxStretch));
    // What the stretch cannot take is cut first, so the stretcher only
    // works on what is kept.
    const std::size_t kept = std::min(whole, std::size_t(std::llround(double(frames) * stretch)));
    out.cutFrames = whole - kept;
    out.stretch = stretch;
    out.samples = TimeStretch::toLength(fadeOutTo(std::move(samples), rate, kept), rate, frames, stopAsked);
    return out;
}

SoundFit::Levelled SoundFit::level(std::vector<float> samples, int rate, double lufs, double ceilingDbtp)
{
    Levelled out;
    const double start = LoudnessMeter::loudness(samples, rate);
    float peak = 0;
    for (float x : samples)
        peak = std::max(peak, std::abs(x));
    if (!std::isfinite(start) || peak <= 0) {
        out.samples = std::move(samples);
        out.lufs = start;
        return out;
    }
    const double ceiling = std::pow(10.0, ceilingDbtp / 20);
    // One step of a 16-bit file under the ceiling: the rounding when the
    // sound is written cannot then lift a sample over it.
    float sampleCeiling = float(ceiling - 1.0 / 32768);
    // The limiter looks at the crests between the samples, so a gain that
    // holds them holds the true peak, give or take what the gain's own
    // movement adds.
    const std::vector<float> crests = crestsOf(samples, rate);
    for (float c : crests)
        peak = std::max(peak, c);
    double gainDb = lufs - start;
    double lastGainDb = 0;
    double lastLufs = 0;
    std::vector<float> y;
    for (int round = 0; round < 10; ++round) {
        // Never so loud that the limiter has to take more than MostLimitingDb.
        const double mostGainDb = MostLimitingDb + dbOf(sampleCeiling) - dbOf(peak);
        gainDb = std::min(gainDb, mostGainDb);
        const float gain = float(std::pow(10.0, gainDb / 20));
        // The limiter holds the samples; between them the wave may still
        // rise higher, most after limiting: hold the samples lower until
        // the true peak is under the ceiling too.
        std::vector<float> scaledCrests(crests.size());
        for (std::size_t i = 0; i < crests.size(); ++i)
            scaledCrests[i] = crests[i] * gain;
        for (int tries = 0; tries < 4; ++tries) {
            y = samples;
            for (float &x : y)
                x *= gain;
            out.limitedDb = PeakLimiter::limit(y, rate, sampleCeiling, &scaledCrests);
            const double truePeak = LoudnessMeter::truePeak(y, rate);
            if (truePeak <= ceiling)
                break;
            sampleCeiling *= float(ceiling / truePeak) * 0.999f;
        }
        out.lufs = LoudnessMeter::loudness(y, rate);
        const double missing = lufs - out.lufs;
        if (std::abs(missing) < 0.05 || (missing > 0 && gainDb >= mostGainDb - 1e-6))
            break;
        // Where the limiter works, a dB more gain gives less than a dB more
        // loudness: step by the slope of the last two rounds.
        double slope = 1;
        if (round > 0 && std::abs(gainDb - lastGainDb) > 1e-3)
            slope = std::clamp((out.lufs - lastLufs) / (gainDb - lastGainDb), 0.1, 1.0);
        lastGainDb = gainDb;
        lastLufs = out.lufs;
        gainDb += missing / slope;
    }
    // Tries ran out while the peaks still moved: the ceiling holds first.
    if (const double truePeak = LoudnessMeter::truePeak(y, rate); truePeak > ceiling) {
        for (float &x : y)
            x *= float(ceiling / truePeak) * 0.999f;
        out.lufs = LoudnessMeter::loudness(y, rate);
    }
    out.samples = std::move(y);
    return out;
}

int SoundFit::outputRate(int sourceRate)
{
    return sourceRate >= LowestRate && sourceRate <= HighestRate ? sourceRate : UsualRate;
}

std::size_t SoundFit::usedFrames(const SoundSlot &slot, int rate, const FitOptions &options)
{
    const std::size_t budget = budgetFrames(slot, rate);
    return std::size_t(std::llround(double(budget) * std::max(1.0, options.maxStretch))) + 1;
}

SoundFit::Result SoundFit::fit(const DecodedSound &source, float fullScale, const SoundSlot &slot,
                               const FitOptions &options, const std::function<bool()> &stopAsked)
{
    const auto stopped = [&] { return stopAsked && stopAsked(); };
    Result givenUp;
    givenUp.stopped = true;
    Source measured;
    measured.rate = source.rate;
    measured.frames = qint64(source.frames());
    measured.clipped = SoundLevels::measure(source, fullScale).clippedRuns() > 0;
    if (stopped())
        return givenUp;
    measured.lufs = LoudnessMeter::loudness(source.samples, source.rate);
    if (stopped())
        return givenUp;
    measured.audible = audiblePart(source);
    std::vector<float> part(source.samples.begin() + std::ptrdiff_t(measured.audible.from),
                            source.samples.begin() + std::ptrdiff_t(measured.audible.to));
    return fit(measured, std::move(part), slot, options, stopAsked);
}

SoundFit::Result SoundFit::fit(const Source &source, std::vector<float> audibleStart, const SoundSlot &slot,
                               const FitOptions &options, const std::function<bool()> &stopAsked)
{
    Result result;
    const auto stopped = [&] {
        result.stopped = stopAsked && stopAsked();
        return result.stopped;
    };
    result.sourceMs = source.rate > 0 ? int(std::min<qint64>((source.frames * 1000 + source.rate / 2) / source.rate, INT_MAX)) : 0;
    result.sourceClipped = source.clipped;
    result.sourceLufs = source.lufs;
    if (stopped())
        return result;
    const Range audible = source.audible;
    if (audible.frames() == 0)
        return result;
    result.audible = true;
    result.audibleFromMs = msOf(audible.from, source.rate);
    result.audibleToMs = msOf(audible.to, source.rate);

    Shortened shortened = shortenPart(std::move(audibleStart), audible.frames(), source.rate,
                                      budgetFrames(slot, source.rate), options, stopAsked);
    if (stopped())
        return result;
    result.stretch = shortened.stretch;
    result.cutMs = msOf(shortened.cutFrames, source.rate);

    const int rate = outputRate(source.rate);
    std::vector<float> atRate = resampleMono(shortened.samples, source.rate, rate);
    // Resampling may leave a frame more or less; the budget stays a budget.
    atRate.resize(std::min(atRate.size(), budgetFrames(slot, rate)));
    Levelled levelled = level(std::move(atRate), rate, options.loudnessLufs, options.ceilingDbtp);
    result.lufs = levelled.lufs;
    result.limitedDb = levelled.limitedDb;

    result.sound.rate = rate;
    result.sound.samples.assign(framesOf(std::max(0, options.extraDelayMs), rate), 0.0f);
    result.sound.samples.insert(result.sound.samples.end(), levelled.samples.begin(), levelled.samples.end());
    return result;
}
