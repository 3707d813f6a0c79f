#include "SoundMatch.h"

#include "AudioConvert.h"
#include "SoundLevels.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace {

constexpr int Hop = SoundMatch::AnalysisRate * SoundMatch::FrameMs / 1000; // 80
constexpr int Window = 256;                                               // 32 ms
constexpr int LowBin = 8;    // 250 Hz
constexpr int HighBin = 108; // 3375 Hz
constexpr int Bins = HighBin - LowBin + 1;
constexpr double SpectrumRangeDb = 40;
constexpr int FloorFrames = 5; // 50 ms
constexpr double NothingDb = -200;
// Power below this (some -150 dBFS) is taken as digital silence.
constexpr double TinyPower = 1e-15;

// FFTW's planner is not thread-safe; plans are made once and then only run.
class Transform final
{
public:
    Transform()
    {
        const std::lock_guard lock{planning()};
        m_in = fftwf_alloc_real(Window);
        m_out = fftwf_alloc_complex(Window / 2 + 1);
        m_plan = fftwf_plan_dft_r2c_1d(Window, m_in, m_out, FFTW_ESTIMATE);
        for (int i = 0; i < Window; ++i)
            m_window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / Window));
        double squares = 0;
        for (float w : m_window)
            squares += double(w) * w;
        // One side's power to the band's mean square.
        m_scale = 2.0 / (double(Window) * squares);
    }
    ~Transform()
    {
        const std::lock_guard lock{planning()};
        fftwf_destroy_plan(m_plan);
        fftwf_free(m_in);
        fftwf_free(m_out);
    }
    Transform(const Transform &) = delete;
    Transform &operator=(const Transform &) = delete;

    // The band's power spectrum of the frame starting at `first`.
    void frame(const std::vector<float> &samples, std::size_t first, float *power)
    {
        for (std::size_t i = 0; i < std::size_t(Window); ++i) {
            const std::size_t at = first + i;
            m_in[i] = at < samples.size() ? samples[at] * m_window[i] : 0.0f;
        }
        fftwf_execute(m_plan);
        for (int k = LowBin; k <= HighBin; ++k) {
            const double re = m_out[k][0];
            const double im = m_out[k][1];
            power[k - LowBin] = float((re * re + im * im) * m_scale);
        }
    }

private:
    static std::mutex &planning()
    {
        static std::mutex mutex;
        return mutex;
    }

    float *m_in = nullptr;
    fftwf_complex *m_out = nullptr;
    fftwf_plan m_plan = nullptr;
    std::array<float, Window> m_window{};
    double m_scale = 1;
};

std::vector<float> atAnalysisRate(const DecodedSound &sound)
{
    if (sound.rate == SoundMatch::AnalysisRate || sound.samples.empty())
        return sound.samples;
    SDL_AudioSpec from{};
    from.freq = sound.rate;
    from.format = AUDIO_F32SYS;
    from.channels = 1;
    SDL_AudioSpec to = from;
    to.freq = SoundMatch::AnalysisRate;
    const std::vector<std::uint8_t> bytes = convertAudio(
        from, reinterpret_cast<const Uint8 *>(sound.samples.data()), sound.samples.size() * sizeof(float), to);
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

double toDb(double power)
{
    return power > TinyPower ? 10 * std::log10(power) : NothingDb;
}

double pearson(const double *a, const double *b, int n)
{
    if (n < 2)
        return 0;
    double sa = 0;
    double sb = 0;
    for (int i = 0; i < n; ++i) {
        sa += a[i];
        sb += b[i];
    }
    const double ma = sa / n;
    const double mb = sb / n;
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (int i = 0; i < n; ++i) {
        const double da = a[i] - ma;
        const double db = b[i] - mb;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    if (aa <= 0 || bb <= 0)
        return 0;
    return ab / std::sqrt(aa * bb);
}

// A long-term spectrum in decibels, held to SpectrumRangeDb below its peak.
void shape(const double *power, double *db)
{
    double top = NothingDb;
    for (int k = 0; k < Bins; ++k) {
        db[k] = toDb(power[k]);
        top = std::max(top, db[k]);
    }
    for (int k = 0; k < Bins; ++k)
        db[k] = std::max(db[k], top - SpectrumRangeDb);
}

} // namespace

// A sound as the comparison sees it.
struct SoundMatch::Print
{
    int frames = 0;
    // Per frame: the band's amplitude (root of its mean square) ...
    std::vector<double> envelope;
    // ... and running sums of the band's power spectrum, frame by frame:
    // row f holds frames [0, f).
    std::vector<double> sums;
    double peakDb = NothingDb;
    double floorDb = NothingDb;

    explicit Print(const DecodedSound &sound)
    {
        const std::vector<float> samples = atAnalysisRate(sound);
        frames = int((samples.size() + Hop - 1) / Hop);
        envelope.assign(std::size_t(frames), 0);
        sums.assign(std::size_t(frames + 1) * Bins, 0);
        Transform transform;
        std::array<float, Bins> power{};
        std::vector<double> levels(std::size_t(frames), 0);
        for (int f = 0; f < frames; ++f) {
            transform.frame(samples, std::size_t(f) * Hop, power.data());
            double total = 0;
            const double *before = &sums[std::size_t(f) * Bins];
            double *row = &sums[std::size_t(f + 1) * Bins];
            for (int k = 0; k < Bins; ++k) {
                total += power[std::size_t(k)];
                row[k] = before[k] + power[std::size_t(k)];
            }
            envelope[std::size_t(f)] = std::sqrt(total);
            levels[std::size_t(f)] = total;
        }
        // As a sine's peak: twice the mean square.
        for (double level : levels)
            peakDb = std::max(peakDb, toDb(2 * level));
        if (frames >= FloorFrames) {
            double quietest = -1;
            double run = 0;
            for (int f = 0; f < frames; ++f) {
                run += levels[std::size_t(f)];
                if (f >= FloorFrames)
                    run -= levels[std::size_t(f - FloorFrames)];
                if (f >= FloorFrames - 1 && (quietest < 0 || run < quietest))
                    quietest = run;
            }
            floorDb = toDb(2 * std::max(0.0, quietest) / FloorFrames);
        } else {
            floorDb = peakDb;
        }
    }

    // The summed spectrum of frames [first, last).
    void spectrum(int first, int last, double *out) const
    {
        first = std::clamp(first, 0, frames);
        last = std::clamp(last, first, frames);
        const double *a = &sums[std::size_t(first) * Bins];
        const double *b = &sums[std::size_t(last) * Bins];
        for (int k = 0; k < Bins; ++k)
            out[k] = b[k] - a[k];
    }
};

SoundMatch::SoundMatch(const Sounds &sounds)
{
    for (const SoundSlot &slot : soundSlots()) {
        const auto &sound = sounds[slot.Index];
        m_class[slot.Index] = -1;
        if (!sound || sound->samples.empty() || sound->rate <= 0)
            continue;
        m_prints[slot.Index] = std::make_unique<Print>(*sound);
        m_class[slot.Index] = slot.Index;
        for (int other = 0; other < slot.Index; ++other) {
            const auto &earlier = sounds[std::size_t(other)];
            if (m_class[std::size_t(other)] == other && earlier->rate == sound->rate
                && earlier->samples == sound->samples) {
                m_class[slot.Index] = other;
                break;
            }
        }
    }
}

SoundMatch::~SoundMatch() = default;

bool SoundMatch::sameSound(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount)
        return false;
    return m_class[std::size_t(a)] >= 0 && m_class[std::size_t(a)] == m_class[std::size_t(b)];
}

SoundMatch::Fit SoundMatch::fit(const Print &sound, const Print &heard, int fromFrame, int toFrame) const
{
    Fit best;
    const int n = sound.frames;
    if (n < 2)
        return best;
    std::array<double, Bins> total{};
    sound.spectrum(0, n, total.data());
    std::array<double, Bins> soundShape{};
    shape(total.data(), soundShape.data());

    std::vector<double> heardEnvelope(static_cast<std::size_t>(n));
    std::array<double, Bins> heardTotal{};
    std::array<double, Bins> heardShape{};
    for (int start = fromFrame; start <= toFrame; ++start) {
        for (int f = 0; f < n; ++f) {
            const int at = start + f;
            heardEnvelope[std::size_t(f)] = at >= 0 && at < heard.frames ? heard.envelope[std::size_t(at)] : 0.0;
        }
        const double envelope = pearson(sound.envelope.data(), heardEnvelope.data(), n);
        heard.spectrum(start, start + n, heardTotal.data());
        shape(heardTotal.data(), heardShape.data());
        const double spectral = pearson(soundShape.data(), heardShape.data(), Bins);
        const double score = (envelope + spectral) / 2;
        if (score > best.score)
            best = {score, start};
    }
    return best;
}

double SoundMatch::score(int slot, const DecodedSound &heard, Starts starts) const
{
    if (slot < 0 || slot >= SlotCount || !m_prints[std::size_t(slot)])
        return 0;
    const Print print{heard};
    return fit(*m_prints[std::size_t(slot)], print, starts.fromMs / FrameMs, starts.toMs / FrameMs).score;
}

SoundMatch::Result SoundMatch::judge(int slot, const DecodedSound &heard, Starts starts) const
{
    Result result;
    const Print print{heard};
    result.peakDb = print.peakDb;
    result.floorDb = print.floorDb;

    const int fromFrame = starts.fromMs / FrameMs;
    const int toFrame = std::max(fromFrame, starts.toMs / FrameMs);
    std::array<Fit, SlotCount> fits{};
    for (const SoundSlot &s : soundSlots()) {
        // One fit per sound: identical files share the first one's.
        if (m_class[s.Index] == s.Index)
            fits[s.Index] = fit(*m_prints[s.Index], print, fromFrame, toFrame);
    }
    for (const SoundSlot &s : soundSlots()) {
        const int cls = m_class[s.Index];
        if (cls < 0)
            continue;
        const Fit &f = fits[std::size_t(cls)];
        if (result.best < 0 || f.score > result.score) {
            result.best = s.Index;
            result.score = f.score;
            result.startMs = f.startFrame * FrameMs;
        }
    }
    for (const SoundSlot &s : soundSlots()) {
        const int cls = m_class[s.Index];
        if (cls < 0 || sameSound(s.Index, result.best))
            continue;
        const double score = fits[std::size_t(cls)].score;
        if (result.runnerUp < 0 || score > result.runnerUpScore) {
            result.runnerUp = s.Index;
            result.runnerUpScore = score;
        }
    }
    const bool hasOwn = slot >= 0 && slot < SlotCount && m_class[std::size_t(slot)] >= 0;
    if (hasOwn)
        result.ownScore = fits[std::size_t(m_class[std::size_t(slot)])].score;
    // The slot's own sound is named before an identical one in another slot.
    if (hasOwn && sameSound(slot, result.best))
        result.best = slot;

    const double rise = print.peakDb - print.floorDb;
    if (print.peakDb <= NothingDb || rise < EmptyRiseDb) {
        result.verdict = HeardVerdict::Empty;
        return result;
    }
    if (SoundLevels::measure(heard, ClipLevel).clippedRuns() > 0) {
        result.verdict = HeardVerdict::Clipped;
        return result;
    }
    if (rise < QuietRiseDb || print.peakDb < QuietPeakDb) {
        result.verdict = HeardVerdict::Quiet;
        return result;
    }
    if (result.best < 0 || result.score < MinScore
        || (result.runnerUp >= 0 && result.score - result.runnerUpScore < MinMargin)) {
        result.verdict = HeardVerdict::Unsure;
        return result;
    }
    result.verdict = hasOwn && sameSound(slot, result.best) ? HeardVerdict::Ok : HeardVerdict::Wrong;
    return result;
}
