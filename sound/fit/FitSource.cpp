/*
 * Prepares a sound file for fitting in one pass, or in two when it is too long to hold. The first
 * pass feeds the loudness meter and a coarse envelope while the start is kept; if that start is
 * the whole sound, fit() works from it. Otherwise the envelope tells where the second pass should
 * begin keeping samples, and fit() gets the measures and that piece. changed() and stopped() are
 * to be looked at before fit().
 */
#include "FitSource.h"

#include "LoudnessMeter.h"
#include "SoundLevels.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The source's loudest sample is found by blocks of this many frames, so
// the second pass knows where its audible part starts.
constexpr qint64 EnvelopeFrames = 1024;

std::size_t framesOf(double ms, int rate)
{
    // ms must not be negative, or the cast to an unsigned count would wrap.
    return std::size_t(std::llround(ms * rate / 1000));
}

int msAt(qint64 frames, int rate)
{
    return int((frames * 1000 + rate / 2) / rate);
}

} // namespace

FitSource FitSource::read(const QString &path, const SoundSlot &slot, const FitOptions &options,
                          const std::function<bool()> &stopAsked)
{
    FitSource out;
    float peak = 0;
    std::vector<float> envelope;
    std::optional<LoudnessMeter::Stream> loudness;
    qint64 at = 0;
    const auto firstPass = [&](const float *samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++at) {
            const float magnitude = std::abs(samples[i]);
            peak = std::max(peak, magnitude);
            // The position runs on across calls, so envelope blocks do not depend on how the
            // decoder cuts its own: frame 1023 belongs to entry 0 and frame 1024 opens entry 1.
            // Frame 0 opens the first entry, so back() has something to refer to.
            if (at % EnvelopeFrames == 0)
                envelope.push_back(0);
            envelope.back() = std::max(envelope.back(), magnitude);
        }
    };
    out.m_file = SoundFile::read(path, SoundDecoder::Keep{0, -1, SoundFile::HeldMs},
                                 [&](int rate, const float *samples, std::size_t count) {
                                     // The rate is known only once the first samples arrive, so
                                     // the meter is made here.
                                     if (!loudness)
                                         loudness.emplace(rate);
                                     loudness->add(samples, count);
                                     firstPass(samples, count);
                                 },
                                 stopAsked);
    out.m_stopped = out.m_file.problem() == SoundFile::Problem::Stopped;
    if (!out.m_file.isPlayable())
        return out;
    const DecodedSound &head = *out.m_file.sound();
    if (qint64(head.frames()) >= out.m_file.frames())
        return out; // held whole
    // From here on fit() uses m_source and m_audibleStart instead of the samples in m_file.
    out.m_whole = false;

    SoundFit::Source &source = out.m_source;
    source.rate = head.rate;
    source.frames = out.m_file.frames();
    source.clipped = out.m_file.levels().clippedRuns() > 0;
    source.lufs = loudness ? loudness->loudness() : 0;
    // Silence has no audible part, and the test below divides by the peak.
    if (peak <= 0)
        return out;
    // As audiblePart() finds it: the levels' threshold below the peak.
    const float audible = float(std::pow(10.0, SoundLevels::AudibleDb / 20));
    // Relative to the peak: -40 dB is a factor of 0.01, so with a peak of 0.5 a sample counts from
    // just above 0.005.
    const auto loud = [&](float x) { return std::abs(x / peak) > audible; };
    const auto firstBlock = std::find_if(envelope.begin(), envelope.end(), loud);
    if (firstBlock == envelope.end())
        return out;
    // Read again from a little before the block where it becomes audible
    // (the lead-in goes back a few ms before the first loud sample), for as
    // much as a fit can use; the exact first and last loud samples are
    // found on the way.
    const qint64 blockStart = qint64(firstBlock - envelope.begin()) * EnvelopeFrames;
    // The spare 2 ms and 16 frames cover the rounding to whole ms further down, which can move the
    // start slightly earlier than the exact lead-in.
    const qint64 keepFrom = std::max<qint64>(0, blockStart - qint64(framesOf(SoundFit::LeadInMs + 2, source.rate)) - 16);
    // A full block is added because the first loud sample may be the last frame of its block, and
    // the usable length is counted from there.
    const qint64 keepFrames = (blockStart - keepFrom) + EnvelopeFrames
        + qint64(SoundFit::usedFrames(slot, source.rate, options)) + 16;
    qint64 first = -1;
    qint64 last = -1;
    qint64 index = 0;
    const SoundFile again = SoundFile::read(path, SoundDecoder::Keep{keepFrom, keepFrames, 0},
                                            [&](int, const float *samples, std::size_t count) {
                                                for (std::size_t i = 0; i < count; ++i, ++index) {
                                                    // The index is used as a position from the start of
                                                    // the sound, not of the kept piece.
                                                    if (loud(samples[i])) {
                                                        if (first < 0)
                                                            first = index;
                                                        last = index;
                                                    }
                                                }
                                            },
                                            stopAsked);
    if (again.problem() == SoundFile::Problem::Stopped) {
        out.m_stopped = true;
        return out;
    }
    // Another sound by now: neither pass tells what it is.
    if (!again.isPlayable() || again.frames() != source.frames || first < 0) {
        out.m_changed = true;
        return out;
    }
    const qint64 from = qint64(framesOf(std::max(0, msAt(first, source.rate) - SoundFit::LeadInMs), source.rate));
    const qint64 to = std::min<qint64>(source.frames, qint64(framesOf(msAt(last + 1, source.rate) + SoundFit::TailMs, source.rate)));
    // The kept piece was placed by the first pass. If the start found now falls outside it, the
    // two passes saw different sounds, and the slice below would leave the vector.
    if (to <= from || from < keepFrom || from - keepFrom > qint64(again.sound()->samples.size())) {
        out.m_changed = true;
        return out;
    }
    source.audible = SoundFit::Range{std::size_t(from), std::size_t(to)};
    const std::vector<float> &kept = again.sound()->samples;
    const qint64 begin = from - keepFrom;
    // The piece ends at whichever comes first: the kept samples, the audible range or what a fit
    // can use.
    const qint64 end = std::min<qint64>(qint64(kept.size()), begin + qint64(std::min<qint64>(to - from, qint64(SoundFit::usedFrames(slot, source.rate, options)))));
    out.m_audibleStart.assign(kept.begin() + std::ptrdiff_t(begin), kept.begin() + std::ptrdiff_t(end));
    return out;
}

SoundFit::Result FitSource::fit(const SoundSlot &slot, const FitOptions &options,
                                const std::function<bool()> &stopAsked) const
{
    if (m_whole)
        return SoundFit::fit(*m_file.sound(), m_file.fullScale(), slot, options, stopAsked);
    // The piece was cut for the slot and options given to read(), so the same ones belong here;
    // others that use more would find it too short.
    return SoundFit::fit(m_source, m_audibleStart, slot, options, stopAsked);
}
