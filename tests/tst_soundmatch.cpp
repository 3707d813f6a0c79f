// The comparison behind the verify job, on the synthetic set with the
// degradations a device and a room bring, one at a time and together, and
// past where it can still tell.

#include "AudioConvert.h"
#include "SoundFile.h"
#include "SoundMatch.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "VerifyJob.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>



namespace {

enum class SetKind {
    Demo,      // the synthetic set as make-sounds writes it
    TwinFiles, // slot 12 holds a copy of slot 11's file
    NearTwins, // slot 12 holds slot 11's sound with a few samples changed
};

// What the device and the room do to a sound, in the order applied.
struct Degradation
{
    int chipRate = 0;       // band-limited to this rate and back, 8-bit steps; 0: not
    double pitch = 1;       // played this much faster than recorded
    double gainDb = 0;
    double clipGain = 0;    // driven this many times over and clipped at full scale; 0: not
    double noiseDb = -200;  // white noise of this RMS, dBFS
    int startMs = 100;      // where the sound's first sample lies in what is heard
};

DecodedSound converted(const DecodedSound &sound, int fromRate, int toRate)
{
    SDL_AudioSpec from{};
    from.freq = fromRate;
    from.format = AUDIO_F32SYS;
    from.channels = 1;
    SDL_AudioSpec to = from;
    to.freq = toRate;
    const std::vector<std::uint8_t> bytes = convertAudio(
        from, reinterpret_cast<const Uint8 *>(sound.samples.data()), sound.samples.size() * sizeof(float), to);
    DecodedSound out;
    out.rate = toRate;
    out.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * sizeof(float));
    return out;
}

// What is heard of `sound` over `lengthMs` at the sound's own rate.
DecodedSound heardOf(const DecodedSound *sound, int lengthMs, const Degradation &d, int rate)
{
    DecodedSound body;
    body.rate = rate;
    if (sound) {
        body = *sound;
        if (d.chipRate > 0) {
            body = converted(body, body.rate, d.chipRate);
            for (float &x : body.samples)
                x = std::clamp(std::round(x * 128.0f), -128.0f, 127.0f) / 128.0f;
            body = converted(body, d.chipRate, sound->rate);
        }
        if (d.pitch != 1)
            body = converted(body, int(std::lround(sound->rate * d.pitch)), sound->rate);
        const auto gain = float(std::pow(10.0, d.gainDb / 20));
        for (float &x : body.samples) {
            x *= gain;
            if (d.clipGain > 0)
                x = std::clamp(x * float(d.clipGain), -1.0f, 1.0f);
        }
    }
    DecodedSound heard;
    heard.rate = rate;
    heard.samples.assign(std::size_t(qint64(rate) * lengthMs / 1000), 0.0f);
    const qint64 start = qint64(rate) * d.startMs / 1000;
    for (qint64 i = 0; i < qint64(body.samples.size()); ++i) {
        const qint64 at = start + i;
        if (at >= 0 && at < qint64(heard.samples.size()))
            heard.samples[std::size_t(at)] = body.samples[std::size_t(i)];
    }
    if (d.noiseDb > -200) {
        std::mt19937 random{7};
        std::normal_distribution<float> noise{0.0f, float(std::pow(10.0, d.noiseDb / 20))};
        for (float &x : heard.samples)
            x += noise(random);
    }
    return heard;
}

} // namespace

Q_DECLARE_METATYPE(HeardVerdict)
Q_DECLARE_METATYPE(Degradation)

class TstSoundMatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void judges_data();
    void judges();
    void identicalFilesAreOneSound();

private:
    SoundMatch::Sounds setOf(SetKind kind) const;

    SoundSetDir m_dir;
    SoundMatch::Sounds m_demo;
};

void TstSoundMatch::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.error()));
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        m_demo[slot.Index] = SoundFile::read(m_dir.filePath(slot)).sound();
        QVERIFY(m_demo[slot.Index]);
    }
}

SoundMatch::Sounds TstSoundMatch::setOf(SetKind kind) const
{
    SoundMatch::Sounds sounds = m_demo;
    if (kind == SetKind::TwinFiles)
        sounds[12] = std::make_shared<const DecodedSound>(*m_demo[11]);
    if (kind == SetKind::NearTwins) {
        auto near = std::make_shared<DecodedSound>(*m_demo[11]);
        for (std::size_t i = 1000; i < 1010; ++i)
            near->samples[i] = 0;
        sounds[12] = near;
    }
    return sounds;
}

void TstSoundMatch::judges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("slot");      // the slot the device was told to play
    QTest::addColumn<int>("sounding");  // whose sound it played; -1: nothing
    QTest::addColumn<Degradation>("degradation");
    QTest::addColumn<int>("extraDelayMs");
    QTest::addColumn<HeardVerdict>("verdict");
    QTest::addColumn<int>("best");      // -1: not asked

    const int demo = int(SetKind::Demo);
    const Degradation clean;
    Degradation chip;
    chip.chipRate = 7000;
    Degradation quieter;
    quieter.gainDb = -6;
    Degradation noisy;
    noisy.noiseDb = -40;
    Degradation late;
    late.startMs = 350;
    Degradation device;
    device.chipRate = 7000;
    device.gainDb = -6;
    device.noiseDb = -50;
    device.startMs = 160;

    for (int slot : {1, 2, 6, 9, 17, 25}) {
        QTest::addRow("slot %d as it is", slot) << demo << slot << slot << clean << 0 << HeardVerdict::Ok << slot;
        QTest::addRow("slot %d at 7 kHz", slot) << demo << slot << slot << chip << 0 << HeardVerdict::Ok << slot;
        QTest::addRow("slot %d through the device", slot)
            << demo << slot << slot << device << 0 << HeardVerdict::Ok << slot;
    }
    QTest::newRow("6 dB quieter") << demo << 5 << 5 << quieter << 0 << HeardVerdict::Ok << 5;
    QTest::newRow("noise at -40 dBFS") << demo << 5 << 5 << noisy << 0 << HeardVerdict::Ok << 5;
    QTest::newRow("starting 250 ms late") << demo << 5 << 5 << late << 0 << HeardVerdict::Ok << 5;
    Degradation headCut = device;
    headCut.startMs = 100 - 150;
    QTest::newRow("head cut by a 150-ms extra delay")
        << demo << 10 << 10 << headCut << 150 << HeardVerdict::Ok << 10;

    QTest::newRow("a neighbour's sound") << demo << 5 << 6 << device << 0 << HeardVerdict::Wrong << 6;
    QTest::newRow("a far slot's sound") << demo << 3 << 20 << device << 0 << HeardVerdict::Wrong << 20;
    QTest::newRow("a short sound where a long one belongs")
        << demo << 9 << 2 << device << 0 << HeardVerdict::Wrong << 2;

    QTest::newRow("digital silence") << demo << 7 << -1 << clean << 0 << HeardVerdict::Empty << -1;
    QTest::newRow("hiss alone") << demo << 7 << -1 << noisy << 0 << HeardVerdict::Empty << -1;
    Degradation drowned = device;
    drowned.noiseDb = -15;
    QTest::newRow("drowned in noise") << demo << 7 << 7 << drowned << 0 << HeardVerdict::Empty << -1;
    Degradation faint = device;
    faint.gainDb = -50;
    faint.noiseDb = -200;
    QTest::newRow("50 dB down") << demo << 7 << 7 << faint << 0 << HeardVerdict::Quiet << -1;
    Degradation buried = device;
    buried.noiseDb = -30;
    QTest::newRow("16 dB over the noise") << demo << 7 << 7 << buried << 0 << HeardVerdict::Quiet << -1;
    Degradation overdriven = device;
    overdriven.clipGain = 8;
    QTest::newRow("overdriven input") << demo << 7 << 7 << overdriven << 0 << HeardVerdict::Clipped << -1;

    QTest::newRow("copies of one file, the first slot")
        << int(SetKind::TwinFiles) << 11 << 11 << device << 0 << HeardVerdict::Ok << 11;
    QTest::newRow("copies of one file, the second slot")
        << int(SetKind::TwinFiles) << 12 << 12 << device << 0 << HeardVerdict::Ok << 12;
    QTest::newRow("two files nearly the same")
        << int(SetKind::NearTwins) << 12 << 12 << device << 0 << HeardVerdict::Unsure << -1;

    // Where it can no longer tell: a chip whose clock runs off between
    // recording and playback moves every pitch; a start far outside the
    // range looked at is not found.
    Degradation fast = device;
    fast.pitch = 1.06;
    QTest::newRow("played 6 % fast") << demo << 12 << 12 << fast << 0 << HeardVerdict::Unsure << -1;
    Degradation tooLate = device;
    tooLate.startMs = 100 + VerifyJob::MaxStartMs + 300;
    QTest::newRow("starting 600 ms late") << demo << 12 << 12 << tooLate << 0 << HeardVerdict::Unsure << -1;
}

void TstSoundMatch::judges()
{
    QFETCH(int, kind);
    QFETCH(int, slot);
    QFETCH(int, sounding);
    QFETCH(Degradation, degradation);
    QFETCH(int, extraDelayMs);
    QFETCH(HeardVerdict, verdict);
    QFETCH(int, best);

    const SoundMatch::Sounds sounds = setOf(SetKind(kind));
    const SoundMatch match(sounds);
    const int lengthMs = VerifyJob::EarlyMs + slotAt(slot).RecordWindowMs + VerifyJob::LateMs;
    const DecodedSound *played = sounding >= 0 ? sounds[std::size_t(sounding)].get() : nullptr;
    const DecodedSound heard = heardOf(played, lengthMs, degradation, m_demo[1]->rate);
    const SoundMatch::Starts starts = VerifyJob::soundStarts(extraDelayMs);

    const SoundMatch::Result r = match.judge(slot, heard, starts);
    const QByteArray said = QStringLiteral("verdict %1, best %2 at %3 (own %4, next %5 at %6), peak %7 dB, floor %8 dB")
                                .arg(int(r.verdict))
                                .arg(r.best)
                                .arg(r.score, 0, 'f', 3)
                                .arg(r.ownScore, 0, 'f', 3)
                                .arg(r.runnerUp)
                                .arg(r.runnerUpScore, 0, 'f', 3)
                                .arg(r.peakDb, 0, 'f', 1)
                                .arg(r.floorDb, 0, 'f', 1)
                                .toUtf8();
    qInfo("%s", said.constData());
    QVERIFY2(r.verdict == verdict, said.constData());
    if (best >= 0)
        QVERIFY2(r.best == best, said.constData());
    if (verdict == HeardVerdict::Ok && sounding == slot && degradation.startMs >= 0)
        QVERIFY2(std::abs(r.startMs - degradation.startMs) <= 2 * SoundMatch::FrameMs, said.constData());
}

void TstSoundMatch::identicalFilesAreOneSound()
{
    const SoundMatch twins(setOf(SetKind::TwinFiles));
    QVERIFY(twins.sameSound(11, 12));
    QVERIFY(twins.sameSound(12, 11));
    QVERIFY(!twins.sameSound(11, 13));
    QVERIFY(!twins.sameSound(0, 0)); // slot 0 has no sound
    const SoundMatch nearTwins(setOf(SetKind::NearTwins));
    QVERIFY(!nearTwins.sameSound(11, 12));
}

QTEST_GUILESS_MAIN(TstSoundMatch)

#include "tst_soundmatch.moc"
