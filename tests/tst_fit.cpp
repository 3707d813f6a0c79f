#include "LoudnessMeter.h"
#include "PeakLimiter.h"
#include "SoundFit.h"
#include "SoundLevels.h"
#include "SoundSlot.h"
#include "TimeStretch.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// What the synthetic sounds of this test are made of: silence, a tone or a
// noise at a level, in stretches.
struct Part
{
    enum Kind { Silence, Tone, Noise, Clicks };
    Kind kind = Silence;
    int ms = 0;
    double db = -6;    // the peak of a tone or click, the RMS of a noise
    double hz = 1000;  // a tone's pitch; the clicks' rate
};

std::vector<float> synthesize(const QList<Part> &parts, int rate)
{
    std::vector<float> out;
    std::mt19937 random(7);
    std::normal_distribution<double> gauss;
    for (const Part &p : parts) {
        const int frames = int(std::llround(double(p.ms) * rate / 1000));
        const double level = std::pow(10.0, p.db / 20);
        for (int i = 0; i < frames; ++i) {
            double x = 0;
            switch (p.kind) {
            case Part::Silence:
                break;
            case Part::Tone:
                // A tone starts at its peak, so its first sample is already loud.
                x = level * std::cos(2 * std::numbers::pi * p.hz * i / rate);
                break;
            case Part::Noise:
                x = std::clamp(level * gauss(random), -1.0, 1.0);
                break;
            case Part::Clicks:
                // A 1-ms burst every 1/hz s over a faint hum: all crest.
                x = (i % int(rate / p.hz)) < rate / 1000 ? level * (i % 2 ? 1 : -1)
                                                         : 0.01 * std::sin(2 * std::numbers::pi * 200 * i / rate);
                break;
            }
            out.push_back(float(x));
        }
    }
    return out;
}

double msOf(std::size_t frames, int rate)
{
    return double(frames) * 1000 / rate;
}

double peakOf(const std::vector<float> &samples)
{
    float peak = 0;
    for (float x : samples)
        peak = std::max(peak, std::abs(x));
    return peak;
}

// The pitch of a steady tone, from the times its rising zero crossings
// are passed (interpolated between samples), over the middle half.
double pitchOf(const std::vector<float> &samples, int rate)
{
    const std::size_t from = samples.size() / 4;
    const std::size_t to = samples.size() * 3 / 4;
    double first = -1;
    double last = -1;
    int periods = -1;
    for (std::size_t i = from; i + 1 < to; ++i) {
        if (samples[i] < 0 && samples[i + 1] >= 0) {
            const double t = double(i) + double(samples[i]) / double(samples[i] - samples[i + 1]);
            if (first < 0)
                first = t;
            last = t;
            ++periods;
        }
    }
    return periods > 0 ? periods * double(rate) / (last - first) : 0;
}

const SoundSlot &slotWithWindow(int windowMs)
{
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && slot.RecordWindowMs == windowMs)
            return slot;
    }
    return slotAt(1);
}

DecodedSound soundOf(const QList<Part> &parts, int rate)
{
    return DecodedSound{rate, synthesize(parts, rate)};
}

} // namespace

class TstFit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silenceIsTrimmedAroundTheAudiblePart_data();
    void silenceIsTrimmedAroundTheAudiblePart();
    void meterReadsAToneAtItsKnownLoudness_data();
    void meterReadsAToneAtItsKnownLoudness();
    void levelReachesTheTargetUnderTheCeiling_data();
    void levelReachesTheTargetUnderTheCeiling();
    void truePeakIsHeldBetweenTheSamples();
    void limiterHoldsEverySampleAndKeepsQuietPartsAlone();
    void fittedSoundFitsItsSlot_data();
    void fittedSoundFitsItsSlot();
    void stretchKeepsThePitch_data();
    void stretchKeepsThePitch();
    void fadeEndsInSilence();
    void clippedSourceIsTold_data();
    void clippedSourceIsTold();
    void silentSourceGivesNothing();
    void outputRate_data();
    void outputRate();
};

void TstFit::silenceIsTrimmedAroundTheAudiblePart_data()
{
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<int>("fromMs"); // where the sound really starts and ends
    QTest::addColumn<int>("toMs");
    QTest::addColumn<int>("rate");

    QTest::newRow("loud tone between silences")
        << QList<Part>{{Part::Silence, 300}, {Part::Tone, 500, -6, 440}, {Part::Silence, 800}} << 300 << 800 << 44100;
    QTest::newRow("no silence at all") << QList<Part>{{Part::Tone, 400, -3, 440}} << 0 << 400 << 48000;
    QTest::newRow("long lead, no tail")
        << QList<Part>{{Part::Silence, 2000}, {Part::Tone, 250, -12, 1000}} << 2000 << 2250 << 22050;
    // Measured below its own peak: a quiet source is trimmed as a loud one.
    QTest::newRow("a tone at -50 dBFS")
        << QList<Part>{{Part::Silence, 150}, {Part::Tone, 600, -50, 440}, {Part::Silence, 150}} << 150 << 750 << 44100;
    // Hiss 45 dB under the peak is below the threshold and goes with the silence.
    QTest::newRow("hiss before and after")
        << QList<Part>{{Part::Noise, 400, -60}, {Part::Tone, 300, -6, 700}, {Part::Noise, 400, -60}} << 400 << 700
        << 44100;
    QTest::newRow("a soft part inside is kept")
        << QList<Part>{{Part::Silence, 100}, {Part::Tone, 200, -6, 500}, {Part::Tone, 300, -30, 500},
                       {Part::Tone, 100, -6, 500}, {Part::Silence, 500}}
        << 100 << 700 << 44100;
}

void TstFit::silenceIsTrimmedAroundTheAudiblePart()
{
    QFETCH(QList<Part>, parts);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    QFETCH(int, rate);

    const DecodedSound sound = soundOf(parts, rate);
    const SoundFit::Range audible = SoundFit::audiblePart(sound);
    QVERIFY2(std::abs(msOf(audible.from, rate) - fromMs) <= 5,
             qPrintable(QStringLiteral("starts at %1 ms").arg(msOf(audible.from, rate))));
    QVERIFY2(std::abs(msOf(audible.to, rate) - toMs) <= 5,
             qPrintable(QStringLiteral("ends at %1 ms").arg(msOf(audible.to, rate))));

    // And the whole fit, with nothing to shorten, starts and ends there too.
    const SoundFit::Result fitted = SoundFit::fit(sound, 1.0f, slotWithWindow(3000), {});
    QVERIFY(fitted.audible);
    QVERIFY(std::abs(fitted.sound.durationMs() - (toMs - fromMs)) <= 5);
}

void TstFit::meterReadsAToneAtItsKnownLoudness_data()
{
    QTest::addColumn<double>("db");
    QTest::addColumn<int>("ms");

    // A 1-kHz sine in one channel reads its peak level less 3.01 dB: the
    // reference the loudness standard is calibrated by.
    QTest::newRow("0 dBFS, 3 s") << 0.0 << 3000;
    QTest::newRow("-20 dBFS, 1 s") << -20.0 << 1000;
    QTest::newRow("-6 dBFS, 0.4 s: one block") << -6.0 << 400;
    // Under one block the integrated figure has nothing: the window over
    // the whole sound stands in and gives the same level.
    QTest::newRow("-6 dBFS, 0.15 s shot") << -6.0 << 150;
    QTest::newRow("-30 dBFS, 60 ms") << -30.0 << 60;
}

void TstFit::meterReadsAToneAtItsKnownLoudness()
{
    QFETCH(double, db);
    QFETCH(int, ms);
    const std::vector<float> tone = synthesize({{Part::Tone, ms, db, 1000}}, 48000);
    QVERIFY2(std::abs(LoudnessMeter::loudness(tone, 48000) - (db - 3.01)) < 0.2,
             qPrintable(QString::number(LoudnessMeter::loudness(tone, 48000))));
    QCOMPARE(LoudnessMeter::loudness(synthesize({{Part::Silence, ms}}, 48000), 48000),
             -std::numeric_limits<double>::infinity());
}

void TstFit::levelReachesTheTargetUnderTheCeiling_data()
{
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("ceiling");
    QTest::addColumn<bool>("limited");

    // Whether the limiter has to work follows from the crest: a sine's
    // peak stands 3 dB over its loudness, noise's some 12 dB over, a click
    // train's 20 dB and more.
    QTest::newRow("quiet tone up to -18") << QList<Part>{{Part::Tone, 1000, -40, 440}} << -18.0 << -1.0 << false;
    QTest::newRow("loud tone down to -23") << QList<Part>{{Part::Tone, 1000, -1, 440}} << -23.0 << -1.0 << false;
    QTest::newRow("a 120-ms shot of noise") << QList<Part>{{Part::Noise, 120, -40}} << -18.0 << -1.0 << false;
    QTest::newRow("noise at -10 needs the limiter") << QList<Part>{{Part::Noise, 2000, -30}} << -10.0 << -1.0 << true;
    QTest::newRow("clicks, ten a second") << QList<Part>{{Part::Clicks, 1500, -20, 10}} << -18.0 << -1.0 << true;
    QTest::newRow("a low ceiling") << QList<Part>{{Part::Noise, 1500, -20}} << -17.0 << -9.0 << true;
    QTest::newRow("speech-like: bursts and gaps")
        << QList<Part>{{Part::Noise, 200, -20}, {Part::Silence, 150}, {Part::Tone, 300, -10, 300},
                       {Part::Silence, 100}, {Part::Noise, 250, -25}}
        << -18.0 << -1.0 << false;
}

void TstFit::levelReachesTheTargetUnderTheCeiling()
{
    QFETCH(QList<Part>, parts);
    QFETCH(double, target);
    QFETCH(double, ceiling);
    QFETCH(bool, limited);
    constexpr int Rate = 44100;

    const SoundFit::Levelled out = SoundFit::level(synthesize(parts, Rate), Rate, target, ceiling);
    const double lufs = LoudnessMeter::loudness(out.samples, Rate);
    QVERIFY2(std::abs(lufs - target) <= 0.5, qPrintable(QStringLiteral("%1 LUFS").arg(lufs)));
    QVERIFY(std::abs(out.lufs - lufs) < 0.01);
    const double limit = std::pow(10.0, ceiling / 20);
    QVERIFY2(peakOf(out.samples) <= limit, qPrintable(QString::number(20 * std::log10(peakOf(out.samples)))));
    QVERIFY2(LoudnessMeter::truePeak(out.samples, Rate) <= limit,
             qPrintable(QString::number(20 * std::log10(LoudnessMeter::truePeak(out.samples, Rate)))));
    // Written as 16-bit the samples stay under it too.
    QVERIFY(std::abs(std::lround(peakOf(out.samples) * 32767.0)) / 32767.0 <= limit);
    QCOMPARE(out.limitedDb > 0, limited);
}

void TstFit::truePeakIsHeldBetweenTheSamples()
{
    constexpr int Rate = 44100;
    // A tone at a quarter of the rate, its samples 45 degrees off its
    // peaks: they stand 3 dB under the wave's true crest.
    std::vector<float> tone(Rate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::cos(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4));
    const SoundFit::Levelled out = SoundFit::level(tone, Rate, 0, -1);
    const double ceiling = std::pow(10.0, -1.0 / 20);
    QVERIFY(LoudnessMeter::truePeak(out.samples, Rate) <= ceiling);
    // The samples alone would have allowed 3 dB more.
    QVERIFY(peakOf(out.samples) < ceiling * 0.75);
    QVERIFY(out.limitedDb > 0);
}

void TstFit::limiterHoldsEverySampleAndKeepsQuietPartsAlone()
{
    constexpr int Rate = 44100;
    // A click far over the ceiling, then a second of quiet tone.
    std::vector<float> samples = synthesize({{Part::Tone, 100, -20, 440}, {Part::Clicks, 5, 6, 50},
                                             {Part::Tone, 1000, -20, 440}},
                                            Rate);
    const std::vector<float> before = samples;
    const float ceiling = 0.5f;
    const double limited = PeakLimiter::limit(samples, Rate, ceiling);
    QVERIFY(std::abs(limited - 20 * std::log10(std::pow(10.0, 6.0 / 20) / ceiling)) < 0.01);
    QVERIFY(peakOf(samples) <= ceiling);
    // Far from the click (more than the attack before it, a few releases
    // after it) the tone passes untouched; nothing is ever turned up.
    const std::size_t clickAt = std::size_t(Rate / 10);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        QVERIFY(std::abs(samples[i]) <= std::abs(before[i]) + 1e-7f);
        if (i + std::size_t(Rate * 0.003) < clickAt || i > clickAt + std::size_t(Rate * 0.6))
            QVERIFY2(std::abs(samples[i] - before[i]) < 1e-3f, qPrintable(QString::number(i)));
    }
}

void TstFit::fittedSoundFitsItsSlot_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("sourceMs");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<double>("expectedStretch");

    QTest::newRow("0.7 s slot, 1.33 s source, fade") << 700 << 1330 << 0 << false << 1.0;
    QTest::newRow("0.7 s slot, 1.33 s source, stretch past the limit") << 700 << 1330 << 0 << true << 1.5;
    QTest::newRow("0.7 s slot, 0.9 s source, stretch within it") << 700 << 900 << 0 << true << 900.0 / 670;
    QTest::newRow("3 s slot, 30 s source, stretch") << 3000 << 30000 << 0 << true << 1.5;
    QTest::newRow("1.5 s slot, 30 s source, fade, 150 ms delay") << 1500 << 30000 << 150 << false << 1.0;
    QTest::newRow("1.5 s slot, 2 s source, stretch, 40 ms delay") << 1500 << 2000 << 40 << true << 2000.0 / 1470;
    QTest::newRow("short enough: untouched length") << 1500 << 1000 << 0 << true << 1.0;
}

void TstFit::fittedSoundFitsItsSlot()
{
    QFETCH(int, window);
    QFETCH(int, sourceMs);
    QFETCH(int, delay);
    QFETCH(bool, stretch);
    QFETCH(double, expectedStretch);
    constexpr int Rate = 22050;

    const SoundSlot &slot = slotWithWindow(window);
    QCOMPARE(slot.RecordWindowMs, window);
    const DecodedSound source = soundOf(
        {{Part::Silence, 250}, {Part::Noise, sourceMs / 2, -24}, {Part::Tone, sourceMs - sourceMs / 2, -9, 523},
         {Part::Silence, 400}},
        Rate);
    FitOptions options;
    options.shorten = stretch ? FitOptions::Shorten::Stretch : FitOptions::Shorten::Fade;
    options.extraDelayMs = delay;
    const SoundFit::Result fitted = SoundFit::fit(source, 1.0f, slot, options);
    QVERIFY(fitted.audible);
    QCOMPARE(fitted.sound.rate, Rate);
    QVERIFY(std::abs(fitted.stretch - expectedStretch) < 0.01);

    // As the check sees it: heard from the delay on, to the end of the
    // recording at the latest.
    const SoundLevels levels = SoundLevels::measure(fitted.sound, 32767.0f / 32768);
    QVERIFY(levels.isAudible());
    QVERIFY2(levels.audibleFromMs() >= delay && levels.audibleFromMs() <= delay + 5,
             qPrintable(QString::number(levels.audibleFromMs())));
    QVERIFY2(levels.audibleToMs() <= delay + window - SoundFit::EndGuardMs,
             qPrintable(QString::number(levels.audibleToMs())));
    QVERIFY(fitted.sound.durationMs() <= delay + window - SoundFit::EndGuardMs);
    QCOMPARE(levels.clippedRuns(), 0);
    // What did not fit is said, in the source's time.
    const int kept = int(std::lround((window - SoundFit::EndGuardMs) * fitted.stretch));
    QVERIFY2(std::abs(fitted.cutMs - std::max(0, sourceMs - kept)) <= 10, qPrintable(QString::number(fitted.cutMs)));
    QVERIFY(std::abs(fitted.lufs - options.loudnessLufs) <= 0.5);
}

void TstFit::stretchKeepsThePitch_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("sourceMs");
    QTest::addColumn<int>("targetMs");

    QTest::newRow("440 Hz, 1.43x") << 440.0 << 44100 << 1000 << 700;
    QTest::newRow("1 kHz, 1.5x") << 1000.0 << 48000 << 1500 << 1000;
    QTest::newRow("230 Hz, 1.1x") << 230.0 << 22050 << 3300 << 3000;
}

void TstFit::stretchKeepsThePitch()
{
    QFETCH(double, hz);
    QFETCH(int, rate);
    QFETCH(int, sourceMs);
    QFETCH(int, targetMs);

    const std::vector<float> tone = synthesize({{Part::Tone, sourceMs, -6, hz}}, rate);
    const std::size_t frames = std::size_t(rate) * std::size_t(targetMs) / 1000;
    const std::vector<float> out = TimeStretch::toLength(tone, rate, frames);
    QCOMPARE(out.size(), frames);
    const double pitch = pitchOf(out, rate);
    QVERIFY2(std::abs(pitch / hz - 1) < 0.01, qPrintable(QStringLiteral("%1 Hz").arg(pitch)));
    // A tone stays a tone at its level: the stretcher neither drops nor
    // doubles it.
    QVERIFY(std::abs(20 * std::log10(peakOf(out) / peakOf(tone))) < 1.5);
}

void TstFit::fadeEndsInSilence()
{
    constexpr int Rate = 44100;
    const std::vector<float> tone = synthesize({{Part::Tone, 2000, -3, 440}}, Rate);
    const std::size_t frames = Rate / 2;
    const std::vector<float> out = SoundFit::fadeOutTo(tone, Rate, frames);
    QCOMPARE(out.size(), frames);
    QVERIFY(std::abs(out.back()) < 1e-6f);
    // Untouched before the fade (a fifth of the length), falling through it.
    const std::size_t fadeFrom = frames - frames / 5;
    for (std::size_t i = 0; i < fadeFrom; ++i)
        QCOMPARE(out[i], tone[i]);
    double previous = 1;
    for (std::size_t at = fadeFrom; at + 100 <= frames; at += 100) {
        const std::vector<float> piece(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + 100));
        const double peak = peakOf(piece) / std::pow(10.0, -3.0 / 20);
        QVERIFY(peak <= previous + 1e-3);
        previous = peak;
    }
    QVERIFY(previous < 0.05);
}

void TstFit::clippedSourceIsTold_data()
{
    QTest::addColumn<double>("db");
    QTest::addColumn<bool>("clipped");
    QTest::newRow("peaks just under full scale") << -0.1 << false;
    // Driven 6 dB over and cut off: flat tops.
    QTest::newRow("driven over full scale") << 6.0 << true;
}

void TstFit::clippedSourceIsTold()
{
    QFETCH(double, db);
    QFETCH(bool, clipped);
    constexpr int Rate = 44100;
    std::vector<float> tone = synthesize({{Part::Tone, 500, db, 300}}, Rate);
    for (float &x : tone)
        x = std::clamp(x, -1.0f, 1.0f);
    const SoundFit::Result fitted = SoundFit::fit(DecodedSound{Rate, tone}, 1.0f, slotWithWindow(700), {});
    QCOMPARE(fitted.sourceClipped, clipped);
    // The fitted sound itself is under the ceiling either way.
    QVERIFY(peakOf(fitted.sound.samples) < 0.9f);
}

void TstFit::silentSourceGivesNothing()
{
    const SoundFit::Result fitted =
        SoundFit::fit(soundOf({{Part::Silence, 1000}}, 44100), 1.0f, slotWithWindow(700), {});
    QVERIFY(!fitted.audible);
    QVERIFY(fitted.sound.samples.empty());
}

void TstFit::outputRate_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("written");
    QTest::newRow("8 kHz kept") << 8000 << 8000;
    QTest::newRow("22.05 kHz kept") << 22050 << 22050;
    QTest::newRow("48 kHz kept") << 48000 << 48000;
    QTest::newRow("96 kHz to 44.1") << 96000 << 44100;
    QTest::newRow("4 kHz to 44.1") << 4000 << 44100;
}

void TstFit::outputRate()
{
    QFETCH(int, source);
    QFETCH(int, written);
    QCOMPARE(SoundFit::outputRate(source), written);
    // And the fit resamples to it: the length in time stays.
    const SoundFit::Result fitted =
        SoundFit::fit(soundOf({{Part::Tone, 400, -6, 300}}, source), 1.0f, slotWithWindow(700), {});
    QCOMPARE(fitted.sound.rate, written);
    QVERIFY(std::abs(fitted.sound.durationMs() - 400) <= 6);
}

QTEST_GUILESS_MAIN(TstFit)
#include "tst_fit.moc"
