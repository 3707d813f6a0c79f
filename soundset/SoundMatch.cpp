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
constexpr double LowHz = 250;
constexpr double HighHz = 3400;
// Even steps of pitch over the band, some 30 cents each at the top; low
// down, where a bin is wider than a step, a band is one bin.
constexpr int PitchSteps = 64;
// The depth of the picture below its loudest band, at the most.
constexpr double RangeDb = 40;
// A band's noise is its level in the quietest tenth of the frames; its
// picture starts this far over that, above the noise's own ups and downs.
constexpr double NoiseShare = 0.1;
constexpr double NoiseLiftDb = 8;
// A band whose loudest frame stands less than this over the start of its
// picture holds nothing but noise.
constexpr double LiveDb = 8;
// A band never falls faster than this from one frame to the next, on
// either side: so what a room's reverberation adds after each part of a
// sound is in both pictures (a decay of 40 dB in 0.1 s).
constexpr double FallDbPerFrame = 4;
constexpr int FloorFrames = 5; // 50 ms
// Below this a band holds nothing at all, not even noise.
constexpr double SilentDb = -150;
// A microphone's gain riding is followed as the noise's lowest over 0.3 s
// either side of a frame, at most 15 dB, rising no faster than 5 dB a
// second (a microphone rises some 3).
constexpr int GainWindow = 30;
constexpr double MaxGainDb = 15;
constexpr double GainRisePerFrame = 0.05;
// Power below this (some -150 dBFS) is taken as digital silence.
constexpr double TinyPower = 1e-15;
// Near-copies: no longer apart than this, and so alike after the best
// small shift and one gain that what is left is this far below the sound.
constexpr int CopyLengthMs = 20;
constexpr int CopyShiftMs = 20;
constexpr double CopyResidueDb = -20;
// Samples under this share of the peak (-60 dB) at either end are silence.
constexpr float CopySilence = 0.001f;
// How likeness() hears a sound: it starts this many frames into what was
// heard (after silence), and may be found from EarlyFrames before that to
// LateFrames after, as verify looks for it.
constexpr int EarlyFrames = 4;
constexpr int LateFrames = 30;
constexpr int PlayedAtFrame = 10;
// Verify listens this long after a slot's recording window.
constexpr int HeardAfterFrames = 40;
constexpr double NothingDb = SoundMatch::NothingDb;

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

    // The power spectrum of the frame starting at `first`, bins LowBin to HighBin.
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

double mel(double hz)
{
    return 2595 * std::log10(1 + hz / 700);
}

// Which band each bin of the frame's spectrum adds to.
struct BandMap
{
    std::array<int, Bins> bandOf{};
    int count = 0;
};

const BandMap &bandMap()
{
    static const BandMap map = [] {
        BandMap out;
        const double low = mel(LowHz);
        const double high = mel(HighHz);
        int last = -1;
        for (int k = LowBin; k <= HighBin; ++k) {
            const double hz = double(k) * SoundMatch::AnalysisRate / Window;
            const int step = std::clamp(int((mel(hz) - low) / (high - low) * PitchSteps), 0, PitchSteps - 1);
            if (step != last)
                ++out.count;
            last = step;
            out.bandOf[std::size_t(k - LowBin)] = out.count - 1;
        }
        return out;
    }();
    return map;
}

const int Bands = bandMap().count;

std::size_t cell(int frame, int band)
{
    return std::size_t(frame) * std::size_t(Bands) + std::size_t(band);
}

// Pearson's correlation from running sums, each pair of values weighted.
struct Correlation
{
    double w = 0;
    double x = 0;
    double y = 0;
    double xx = 0;
    double yy = 0;
    double xy = 0;

    void add(double a, double b, double weight = 1)
    {
        w += weight;
        x += weight * a;
        y += weight * b;
        xx += weight * a * a;
        yy += weight * b * b;
        xy += weight * a * b;
    }
    double value() const
    {
        if (w <= 0)
            return 0;
        const double vx = xx - x * x / w;
        const double vy = yy - y * y / w;
        return vx > 0 && vy > 0 ? (xy - x * y / w) / std::sqrt(vx * vy) : 0;
    }
    // The mean and the standard deviation of the first values.
    std::pair<double, double> scaleOfFirst() const
    {
        const double mean = w > 0 ? x / w : 0;
        return {mean, std::sqrt(std::max(1e-12, (w > 0 ? xx / w : 0) - mean * mean))};
    }
};

} // namespace

// A sound as the comparison sees it.
struct SoundMatch::Print
{
    int frames = 0;
    // Frame by frame, each band's level in dB.
    std::vector<double> db;
    // Each band's loudest frame.
    std::vector<double> bandTop;
    double peakDb = NothingDb;
    double floorDb = NothingDb;
    // The sound at the analysis rate, kept for telling near-copies.
    std::vector<float> samples;

    Print(const DecodedSound &sound, bool keepSamples)
    {
        std::vector<float> at = atAnalysisRate(sound);
        frames = int((at.size() + Hop - 1) / Hop);
        db.assign(std::size_t(frames) * std::size_t(Bands), NothingDb);
        bandTop.assign(std::size_t(Bands), NothingDb);
        Transform transform;
        std::array<float, Bins> power{};
        std::vector<double> bands(static_cast<std::size_t>(Bands));
        std::vector<double> levels(std::size_t(frames), 0);
        const auto &bandOf = bandMap().bandOf;
        for (int f = 0; f < frames; ++f) {
            transform.frame(at, std::size_t(f) * Hop, power.data());
            std::fill(bands.begin(), bands.end(), 0.0);
            double total = 0;
            for (int k = 0; k < Bins; ++k) {
                bands[std::size_t(bandOf[std::size_t(k)])] += power[std::size_t(k)];
                total += power[std::size_t(k)];
            }
            for (int b = 0; b < Bands; ++b) {
                double level = toDb(bands[std::size_t(b)]);
                if (f > 0)
                    level = std::max(level, db[cell(f - 1, b)] - FallDbPerFrame);
                db[cell(f, b)] = level;
                bandTop[std::size_t(b)] = std::max(bandTop[std::size_t(b)], level);
            }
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
        if (keepSamples) {
            // Silence before and after is no part of the sound: a file
            // padded with it holds the same sound.
            float loudest = 0;
            for (float x : at)
                loudest = std::max(loudest, std::abs(x));
            const float quiet = loudest * CopySilence;
            const auto audible = [quiet](float x) { return std::abs(x) > quiet; };
            const auto first = std::find_if(at.begin(), at.end(), audible);
            const auto last = std::find_if(at.rbegin(), at.rend(), audible).base();
            if (first < last)
                samples.assign(first, last);
        }
    }
};

// What was heard, as every sound is compared with it: each band held to
// the start of its picture (over its noise, and no deeper than RangeDb
// below the loudest band), and which bands hold more than noise.
struct SoundMatch::Heard
{
    int frames = 0;
    // How far below the loudest band each band's picture starts.
    std::vector<double> depth;
    std::vector<int> live;
    // The live bands side by side, frame by frame, and their running sums
    // over the frames.
    std::vector<double> cells;
    std::vector<double> sums;
    double total = 0;
    double squares = 0;

    Heard(const std::vector<double> &levels, int frameCount)
        : frames(frameCount)
        , depth(std::size_t(Bands), 0.0)
    {
        std::vector<double> floor(std::size_t(Bands), NothingDb);
        std::vector<double> top(std::size_t(Bands), NothingDb);
        std::vector<double> band(std::size_t(std::max(1, frames)));
        for (int b = 0; b < Bands; ++b) {
            if (frames == 0)
                break;
            for (int f = 0; f < frames; ++f)
                band[std::size_t(f)] = levels[cell(f, b)];
            top[std::size_t(b)] = *std::max_element(band.begin(), band.begin() + frames);
            const auto quiet = band.begin() + long(NoiseShare * (frames - 1));
            std::nth_element(band.begin(), quiet, band.begin() + frames);
            floor[std::size_t(b)] = *quiet + NoiseLiftDb;
        }
        // A microphone that rides its gain lifts and lowers the noise with
        // the sound: the noise's own ups and downs, frame by frame, are its
        // gain, and are taken out of the frame again.
        std::vector<double> gain(std::size_t(frames), 0.0);
        {
            std::vector<double> over(std::size_t(frames), 0.0);
            std::vector<double> rise(static_cast<std::size_t>(Bands));
            for (int f = 0; f < frames; ++f) {
                int n = 0;
                for (int b = 0; b < Bands; ++b) {
                    if (floor[std::size_t(b)] - NoiseLiftDb > SilentDb)
                        rise[std::size_t(n++)] = levels[cell(f, b)] - (floor[std::size_t(b)] - NoiseLiftDb);
                }
                if (n < Bands / 2)
                    continue;
                std::nth_element(rise.begin(), rise.begin() + n / 2, rise.begin() + n);
                over[std::size_t(f)] = rise[std::size_t(n / 2)];
            }
            for (int f = 0; f < frames; ++f) {
                double least = over[std::size_t(f)];
                for (int g = std::max(0, f - GainWindow); g < std::min(frames, f + GainWindow + 1); ++g)
                    least = std::min(least, over[std::size_t(g)]);
                gain[std::size_t(f)] = std::clamp(least, 0.0, MaxGainDb);
            }
            // A microphone's gain rises slowly; what rises faster is sound.
            for (int f = 1; f < frames; ++f)
                gain[std::size_t(f)] = std::min(gain[std::size_t(f)], gain[std::size_t(f - 1)] + GainRisePerFrame);
            for (int f = frames - 2; f >= 0; --f)
                gain[std::size_t(f)] = std::min(gain[std::size_t(f)], gain[std::size_t(f + 1)] + GainRisePerFrame);
        }
        for (int b = 0; b < Bands; ++b)
            top[std::size_t(b)] = NothingDb;
        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < Bands; ++b)
                top[std::size_t(b)] = std::max(top[std::size_t(b)], levels[cell(f, b)] - gain[std::size_t(f)]);
        const double loudest = *std::max_element(top.begin(), top.end());
        for (int b = 0; b < Bands; ++b) {
            floor[std::size_t(b)] = std::max(floor[std::size_t(b)], loudest - RangeDb);
            depth[std::size_t(b)] = loudest - floor[std::size_t(b)];
            if (top[std::size_t(b)] - floor[std::size_t(b)] >= LiveDb)
                live.push_back(b);
        }
        const std::size_t n = live.size();
        cells.resize(std::size_t(frames) * n);
        sums.assign(std::size_t(frames + 1) * n, 0.0);
        for (int f = 0; f < frames; ++f)
            for (std::size_t i = 0; i < n; ++i) {
                const auto b = std::size_t(live[i]);
                const double h = std::max(levels[cell(f, int(b))] - gain[std::size_t(f)], floor[b]);
                cells[std::size_t(f) * n + i] = h;
                sums[std::size_t(f + 1) * n + i] = sums[std::size_t(f) * n + i] + h;
                total += h;
                squares += h * h;
            }
    }

    // Live band i of frame f.
    double at(int f, std::size_t i) const { return cells[std::size_t(f) * live.size() + i]; }
    // The sum of live band i over frames [0, f).
    double before(int f, std::size_t i) const { return sums[std::size_t(f) * live.size() + i]; }
};

// A sound's picture as it is compared with what was heard: in the live
// bands, as deep as what was heard shows each, and silence (the top of
// nothing) outside the sound.
struct SoundMatch::Picture
{
    int frames = 0;
    int bands = 0;
    std::vector<double> cells;
    // Outside the sound each band holds its silence.
    std::vector<double> silence;
    double silenceSum = 0;
    double silenceSquares = 0;
    // Running sums of the frames: [0, f).
    std::vector<double> rowSums;
    std::vector<double> rowSquares;

    Picture(const Print &sound, const Heard &heard)
        : frames(sound.frames)
        , bands(int(heard.live.size()))
        , cells(std::size_t(frames) * std::size_t(bands))
        , silence(std::size_t(bands))
        , rowSums(std::size_t(frames + 1), 0.0)
        , rowSquares(std::size_t(frames + 1), 0.0)
    {
        // As deep below its own loudest band among those heard, but never
        // deeper than RangeDb below its loudest of all: a sound whose band
        // is lost shows nothing there.
        double loudest = NothingDb;
        for (const int b : heard.live)
            loudest = std::max(loudest, sound.bandTop[std::size_t(b)]);
        const double overall = *std::max_element(sound.bandTop.begin(), sound.bandTop.end());
        for (int i = 0; i < bands; ++i) {
            const auto b = std::size_t(heard.live[std::size_t(i)]);
            silence[std::size_t(i)] = std::max(loudest - heard.depth[b], overall - RangeDb);
            silenceSum += silence[std::size_t(i)];
            silenceSquares += silence[std::size_t(i)] * silence[std::size_t(i)];
        }
        for (int f = 0; f < frames; ++f) {
            double sum = 0;
            double squares = 0;
            for (int i = 0; i < bands; ++i) {
                const auto b = heard.live[std::size_t(i)];
                const double v = std::max(sound.db[cell(f, b)], silence[std::size_t(i)]);
                cells[std::size_t(f) * std::size_t(bands) + std::size_t(i)] = v;
                sum += v;
                squares += v * v;
            }
            rowSums[std::size_t(f + 1)] = rowSums[std::size_t(f)] + sum;
            rowSquares[std::size_t(f + 1)] = rowSquares[std::size_t(f)] + squares;
        }
    }

    // The cell over heard frame `at`, band i, when the sound starts at `start`.
    double over(int at, int start, int i) const
    {
        const int f = at - start;
        return f >= 0 && f < frames ? cells[std::size_t(f) * std::size_t(bands) + std::size_t(i)]
                                    : silence[std::size_t(i)];
    }
};

double SoundMatch::correlate(const Picture &picture, const Heard &heard, int start) const
{
    // All of what was heard counts: the device plays one sound and nothing
    // else, so sound heard outside this one counts against it.
    const int frames = heard.frames;
    const std::size_t bands = std::size_t(picture.bands);
    const double n = double(frames) * double(bands);
    if (n < 2)
        return 0;
    const int first = std::clamp(start, 0, frames);
    const int last = std::clamp(start + picture.frames, first, frames);
    const int outside = frames - (last - first);
    const double sp = picture.rowSums[std::size_t(last - start)] - picture.rowSums[std::size_t(first - start)]
                      + outside * picture.silenceSum;
    const double spp = picture.rowSquares[std::size_t(last - start)] - picture.rowSquares[std::size_t(first - start)]
                       + outside * picture.silenceSquares;
    double sph = 0;
    for (int at = first; at < last; ++at) {
        const double *p = &picture.cells[std::size_t(at - start) * bands];
        const double *h = &heard.cells[std::size_t(at) * bands];
        for (std::size_t i = 0; i < bands; ++i)
            sph += p[i] * h[i];
    }
    for (std::size_t i = 0; i < bands; ++i)
        sph += picture.silence[i] * (heard.before(frames, i) - (heard.before(last, i) - heard.before(first, i)));
    const double vp = spp - sp * sp / n;
    const double vh = heard.squares - heard.total * heard.total / n;
    return vp > 0 && vh > 0 ? (sph - sp * heard.total / n) / std::sqrt(vp * vh) : 0;
}

SoundMatch::Fit SoundMatch::fit(const Print &sound, const Heard &heard, int fromFrame, int toFrame) const
{
    Fit best;
    if (sound.frames < 2 || heard.live.empty())
        return best;
    const Picture picture(sound, heard);
    for (int start = fromFrame; start <= toFrame; ++start) {
        const double score = correlate(picture, heard, start);
        if (score > best.score)
            best = {score, start};
    }
    return best;
}

double SoundMatch::contrast(const Print &a, const Fit &fa, const Print &b, const Fit &fb, const Heard &heard) const
{
    if (heard.live.empty())
        return 0;
    const Picture pa(a, heard);
    const Picture pb(b, heard);
    const int bands = pa.bands;
    // Each side in its own units (its level, its depth), so that where the
    // two sounds differ is where their shapes do.
    Correlation sa;
    Correlation sb;
    Correlation sh;
    for (int at = 0; at < heard.frames; ++at)
        for (int i = 0; i < bands; ++i) {
            sa.add(pa.over(at, fa.startFrame, i), 0);
            sb.add(pb.over(at, fb.startFrame, i), 0);
            sh.add(heard.at(at, std::size_t(i)), 0);
        }
    const auto [ma, da] = sa.scaleOfFirst();
    const auto [mb, db] = sb.scaleOfFirst();
    const auto [mh, dh] = sh.scaleOfFirst();
    Correlation ca;
    Correlation cb;
    for (int at = 0; at < heard.frames; ++at)
        for (int i = 0; i < bands; ++i) {
            const double za = (pa.over(at, fa.startFrame, i) - ma) / da;
            const double zb = (pb.over(at, fb.startFrame, i) - mb) / db;
            const double zh = (heard.at(at, std::size_t(i)) - mh) / dh;
            const double weight = std::abs(za - zb);
            ca.add(za, zh, weight);
            cb.add(zb, zh, weight);
        }
    return ca.value() - cb.value();
}

bool SoundMatch::nearCopies(const Print &a, const Print &b) const
{
    if (a.samples == b.samples)
        return true;
    const long na = long(a.samples.size());
    const long nb = long(b.samples.size());
    if (std::abs(na - nb) > long(AnalysisRate) * CopyLengthMs / 1000 || na == 0 || nb == 0)
        return false;
    const long reach = long(AnalysisRate) * CopyShiftMs / 1000;
    double bestCross = 0;
    long bestShift = 0;
    for (long shift = -reach; shift <= reach; ++shift) {
        double cross = 0;
        for (long i = std::max(0L, -shift); i < na && i + shift < nb; ++i)
            cross += double(a.samples[std::size_t(i)]) * b.samples[std::size_t(i + shift)];
        if (cross > bestCross) {
            bestCross = cross;
            bestShift = shift;
        }
    }
    double aa = 0;
    double bb = 0;
    for (long i = std::max(0L, -bestShift); i < na && i + bestShift < nb; ++i) {
        aa += double(a.samples[std::size_t(i)]) * a.samples[std::size_t(i)];
        bb += double(b.samples[std::size_t(i + bestShift)]) * b.samples[std::size_t(i + bestShift)];
    }
    if (aa <= 0 || bb <= 0)
        return false;
    // What is left of a after the best gain on b, against a.
    const double residue = 1 - bestCross * bestCross / (aa * bb);
    return 10 * std::log10(std::max(residue, 1e-12)) <= CopyResidueDb;
}

SoundMatch::Heard SoundMatch::heardAs(int slot) const
{
    // The slot's sound as verify hears it: after some silence, and as long
    // after it as verify listens for a late start.
    // The device holds no more of it than the slot's window.
    const Print &played = *m_prints[std::size_t(slot)];
    const int window = slotAt(slot).RecordWindowMs / FrameMs;
    const int frames = PlayedAtFrame + window + HeardAfterFrames;
    std::vector<double> levels(std::size_t(frames) * Bands, NothingDb);
    for (int f = 0; f < std::min(played.frames, window); ++f)
        for (int band = 0; band < Bands; ++band)
            levels[cell(PlayedAtFrame + f, band)] = played.db[cell(f, band)];
    return Heard(levels, frames);
}

double SoundMatch::scoreAs(const Heard &heard, int slot) const
{
    const Print &sound = *m_prints[std::size_t(slot)];
    if (sound.frames < 2 || heard.live.empty())
        return -1;
    const Picture picture(sound, heard);
    // Every third start, then the best one's neighbours.
    double best = -1;
    int bestStart = PlayedAtFrame;
    for (int start = PlayedAtFrame - EarlyFrames; start <= PlayedAtFrame + LateFrames; start += 3) {
        const double score = correlate(picture, heard, start);
        if (score > best) {
            best = score;
            bestStart = start;
        }
    }
    for (int start = bestStart - 2; start <= bestStart + 2; ++start)
        best = std::max(best, correlate(picture, heard, start));
    return best;
}

SoundMatch::SoundMatch(const Sounds &sounds)
{
    m_class.fill(-1);
    m_group.fill(-1);
    for (const SoundSlot &slot : soundSlots()) {
        const auto &sound = sounds[slot.Index];
        if (!sound || sound->samples.empty() || sound->rate <= 0)
            continue;
        m_prints[slot.Index] = std::make_unique<Print>(*sound, true);
        m_class[slot.Index] = slot.Index;
    }
    for (auto &row : m_likeness)
        row.fill(0);
    // Each sound scored as heard against every other one, both ways round.
    std::array<std::array<double, SlotCount>, SlotCount> as{};
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        const Heard heard = heardAs(a);
        for (int b = 0; b < SlotCount; ++b) {
            if (b != a && m_class[std::size_t(b)] == b)
                as[std::size_t(a)][std::size_t(b)] = scoreAs(heard, b);
        }
    }
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        m_likeness[std::size_t(a)][std::size_t(a)] = 1;
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(b)] != b)
                continue;
            const double like = std::max(as[std::size_t(a)][std::size_t(b)], as[std::size_t(b)][std::size_t(a)]);
            m_likeness[std::size_t(a)][std::size_t(b)] = m_likeness[std::size_t(b)][std::size_t(a)] = like;
        }
    }
    // Near-copies among the sounds that score alike; a copy is one sound
    // with the first slot holding it.
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(b)] == b && m_likeness[std::size_t(a)][std::size_t(b)] >= AlikeScore
                && nearCopies(*m_prints[std::size_t(a)], *m_prints[std::size_t(b)]))
                m_class[std::size_t(b)] = a;
        }
    }
    // A slot whose sound copies a copy is one sound with the first.
    for (int s = 0; s < SlotCount; ++s) {
        if (m_class[std::size_t(s)] >= 0)
            m_class[std::size_t(s)] = m_class[std::size_t(m_class[std::size_t(s)])];
    }
    // Groups of different sounds too alike, joined where they meet.
    for (int a = 0; a < SlotCount; ++a) {
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(a)] < 0 || m_class[std::size_t(b)] < 0 || sameSound(a, b)
                || likeness(a, b) < AlikeScore)
                continue;
            const int ga = m_group[std::size_t(a)] >= 0 ? m_group[std::size_t(a)] : a;
            const int gb = m_group[std::size_t(b)] >= 0 ? m_group[std::size_t(b)] : b;
            const int joined = std::min(ga, gb);
            for (int s = 0; s < SlotCount; ++s) {
                const int g = m_group[std::size_t(s)] >= 0 ? m_group[std::size_t(s)] : s;
                if (g == ga || g == gb || s == a || s == b)
                    m_group[std::size_t(s)] = joined;
            }
        }
    }
    // Copies of a sound in a group are in it too.
    for (int s = 0; s < SlotCount; ++s) {
        if (m_class[std::size_t(s)] >= 0 && m_group[std::size_t(m_class[std::size_t(s)])] >= 0)
            m_group[std::size_t(s)] = m_group[std::size_t(m_class[std::size_t(s)])];
    }
}

SoundMatch::~SoundMatch() = default;

bool SoundMatch::sameSound(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount)
        return false;
    return m_class[std::size_t(a)] >= 0 && m_class[std::size_t(a)] == m_class[std::size_t(b)];
}

bool SoundMatch::tooAlike(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount || sameSound(a, b))
        return false;
    return m_group[std::size_t(a)] >= 0 && m_group[std::size_t(a)] == m_group[std::size_t(b)];
}

std::vector<std::vector<int>> SoundMatch::alikeGroups() const
{
    std::vector<std::vector<int>> groups;
    for (int s = 0; s < SlotCount; ++s) {
        if (m_group[std::size_t(s)] != s)
            continue;
        std::vector<int> group;
        for (int t = 0; t < SlotCount; ++t) {
            if (m_group[std::size_t(t)] == s)
                group.push_back(t);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

double SoundMatch::likeness(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount || m_class[std::size_t(a)] < 0 || m_class[std::size_t(b)] < 0)
        return 0;
    return m_likeness[std::size_t(m_class[std::size_t(a)])][std::size_t(m_class[std::size_t(b)])];
}

double SoundMatch::score(int slot, const DecodedSound &heard, Starts starts) const
{
    if (slot < 0 || slot >= SlotCount || !m_prints[std::size_t(slot)])
        return 0;
    const Print print{heard, false};
    const Heard analysed{print.db, print.frames};
    return fit(*m_prints[std::size_t(slot)], analysed, starts.fromMs / FrameMs, starts.toMs / FrameMs).score;
}

SoundMatch::Result SoundMatch::judge(int slot, const DecodedSound &heard, Starts starts) const
{
    Result result;
    const Print print{heard, false};
    const Heard analysed{print.db, print.frames};
    result.peakDb = print.peakDb;
    result.floorDb = print.floorDb;

    const int fromFrame = starts.fromMs / FrameMs;
    const int toFrame = std::max(fromFrame, starts.toMs / FrameMs);
    std::array<Fit, SlotCount> fits{};
    for (const SoundSlot &s : soundSlots()) {
        // One fit per sound: copies share the first one's.
        if (m_class[s.Index] == s.Index)
            fits[s.Index] = fit(*m_prints[s.Index], analysed, fromFrame, toFrame);
    }
    const auto fitOf = [&](int s) -> const Fit & { return fits[std::size_t(m_class[std::size_t(s)])]; };
    for (const SoundSlot &s : soundSlots()) {
        if (m_class[s.Index] < 0)
            continue;
        const Fit &f = fitOf(s.Index);
        if (result.best < 0 || f.score > result.score) {
            result.best = s.Index;
            result.score = f.score;
            result.startMs = f.startFrame * FrameMs;
        }
    }
    // The runner-up is the best sound that could be told from the best one.
    for (const SoundSlot &s : soundSlots()) {
        if (m_class[s.Index] < 0 || sameSound(s.Index, result.best) || tooAlike(s.Index, result.best))
            continue;
        const double score = fitOf(s.Index).score;
        if (result.runnerUp < 0 || score > result.runnerUpScore) {
            result.runnerUp = s.Index;
            result.runnerUpScore = score;
        }
    }
    const bool hasOwn = slot >= 0 && slot < SlotCount && m_class[std::size_t(slot)] >= 0;
    if (hasOwn)
        result.ownScore = fitOf(slot).score;
    // The sound of the level told: what the slot should hold, or what it
    // clearly holds instead.
    const auto told = [&](HeardVerdict verdict) {
        result.verdict = verdict;
        const int named = hasOwn && verdict != HeardVerdict::Wrong ? slot : result.best;
        if (named >= 0)
            result.soundPeakDb = m_prints[std::size_t(m_class[std::size_t(named)])]->peakDb;
        return result;
    };

    if (print.peakDb <= NothingDb)
        return told(HeardVerdict::Empty);
    if (SoundLevels::measure(heard, ClipLevel).clippedRuns() > 0)
        return told(HeardVerdict::Clipped);
    if (print.peakDb < QuietPeakDb)
        return told(HeardVerdict::Quiet);
    // A sound that matches clearly was heard, however little it rose over
    // the noise; where none does, the level says why.
    const double rise = print.peakDb - print.floorDb;
    bool clear = result.best >= 0 && result.score >= MinScore
                 && (result.runnerUp < 0 || result.score - result.runnerUpScore >= MinMargin);
    if (!clear && result.best >= 0 && result.runnerUp >= 0 && result.score >= MinScore
        && result.runnerUpScore >= MinScore) {
        // Two sounds match almost equally: what was heard where they differ tells.
        result.contrast = contrast(*m_prints[std::size_t(m_class[std::size_t(result.best)])], fitOf(result.best),
                                   *m_prints[std::size_t(m_class[std::size_t(result.runnerUp)])],
                                   fitOf(result.runnerUp), analysed);
        clear = std::abs(result.contrast) >= MinContrast;
        if (result.contrast < 0) {
            std::swap(result.best, result.runnerUp);
            std::swap(result.score, result.runnerUpScore);
            result.contrast = -result.contrast;
            result.startMs = fitOf(result.best).startFrame * FrameMs;
        }
    }
    // The slot's own sound is named before the same sound in another slot.
    if (hasOwn && sameSound(slot, result.best))
        result.best = slot;
    // A sound that matches well was heard, even if two match alike.
    const bool nothingLike = result.best < 0 || result.score < MinScore;
    if (!clear)
        return told(nothingLike && rise < EmptyRiseDb ? HeardVerdict::Empty
                    : rise < QuietRiseDb             ? HeardVerdict::Quiet
                                                     : HeardVerdict::Unsure);
    if (!hasOwn || (!sameSound(slot, result.best) && !tooAlike(slot, result.best)))
        return told(HeardVerdict::Wrong);
    // Of the slot's group, the other slot that scored best.
    for (const SoundSlot &s : soundSlots()) {
        if (tooAlike(slot, s.Index) && (result.alike < 0 || fitOf(s.Index).score > fitOf(result.alike).score))
            result.alike = s.Index;
    }
    return told(result.alike >= 0 ? HeardVerdict::Alike : HeardVerdict::Ok);
}
