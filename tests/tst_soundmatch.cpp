// The comparison behind the verify job: on the synthetic set with the
// degradations a device and a room bring, one at a time and together, and
// past where it can still tell; on real sounds made at test time, pairs a
// listener tells apart (one word apart, left and right), near-copies that
// are one sound, and sounds nobody tells apart, which the check names
// before a recording; and the scores between a poor match and a good one.

#include "AudioConvert.h"
#include "SoundCorpus.h"
#include "SoundFile.h"
#include "SoundSetCheck.h"
#include "SoundMatch.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "VerifyJob.h"
#include "VerifyReport.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>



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
    double clipOverDb = 0;  // driven to a peak this far over full scale and clipped there; 0: not
    double noiseDb = -200;  // white noise of this RMS, dBFS
    unsigned noiseSeed = 7; // another seed: another stretch of the same noise
    int noiseMs = 0;        // the noise only from the sound's start for this long (the chip's hiss); 0: throughout
    int startMs = 100;      // where the sound's first sample lies in what is heard
    bool room = false;      // a room's echoes over the next 150 ms, some 3 dB under the sound
    // One reflection, echoGain times the sound, echoMs after it: in opposite
    // phase for a tone of a pitch it cancels, which then sinks once it steadies.
    int echoMs = 0;
    double echoGain = 0;
    // Digital silence over [gapFromMs, gapFromMs + gapMs) of what is heard:
    // a capture that started late, or lost a moment on a starved server.
    int gapFromMs = 0;
    int gapMs = 0;
    // A microphone raising its gain this much a second all through what is
    // heard, as it does in the quiet between sounds.
    double gainRiseDbPerSecond = 0;
};

DecodedSound converted(const DecodedSound &sound, int fromRate, int toRate)
{
    DecodedSound out;
    out.rate = toRate;
    out.samples = resampleMono(sound.samples, fromRate, toRate);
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
        if (d.room) {
            const std::vector<float> dry = body.samples;
            body.samples.resize(dry.size() + std::size_t(rate * 3 / 20), 0.0f);
            for (const auto &[ms, level] : {std::pair{11, 0.35}, {23, 0.3}, {37, 0.25}, {52, 0.2}, {71, 0.15},
                                            {97, 0.1}, {131, 0.06}}) {
                const std::size_t delay = std::size_t(rate * ms / 1000);
                for (std::size_t i = 0; i < dry.size(); ++i)
                    body.samples[i + delay] += float(level) * dry[i];
            }
        }
        if (d.echoMs > 0) {
            const std::vector<float> dry = body.samples;
            const std::size_t delay = std::size_t(rate * d.echoMs / 1000);
            body.samples.resize(dry.size() + delay, 0.0f);
            for (std::size_t i = 0; i < dry.size(); ++i)
                body.samples[i + delay] += float(d.echoGain) * dry[i];
        }
        auto gain = float(std::pow(10.0, d.gainDb / 20));
        if (d.clipOverDb != 0) {
            float peak = 0;
            for (const float x : body.samples)
                peak = std::max(peak, std::abs(x));
            gain = float(std::pow(10.0, d.clipOverDb / 20)) / peak;
        }
        for (float &x : body.samples) {
            x *= gain;
            if (d.clipGain > 0)
                x = std::clamp(x * float(d.clipGain), -1.0f, 1.0f);
            if (d.clipOverDb != 0)
                x = std::clamp(x, -1.0f, 1.0f);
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
        std::mt19937 random{d.noiseSeed};
        std::normal_distribution<float> noise{0.0f, float(std::pow(10.0, d.noiseDb / 20))};
        const qint64 end = d.noiseMs > 0 ? start + qint64(rate) * d.noiseMs / 1000 : qint64(heard.samples.size());
        for (qint64 i = d.noiseMs > 0 ? std::max<qint64>(0, start) : 0; i < std::min<qint64>(end, heard.samples.size()); ++i)
            heard.samples[std::size_t(i)] += noise(random);
    }
    for (std::size_t i = 0; i < heard.samples.size(); ++i)
        heard.samples[i] *= float(std::pow(10.0, d.gainRiseDbPerSecond * double(i) / rate / 20));
    const qint64 gapFrom = qint64(rate) * d.gapFromMs / 1000;
    for (qint64 i = gapFrom; i < gapFrom + qint64(rate) * d.gapMs / 1000 && i < qint64(heard.samples.size()); ++i)
        heard.samples[std::size_t(i)] = 0.0f;
    return heard;
}

} // namespace

Q_DECLARE_METATYPE(HeardVerdict)
Q_DECLARE_METATYPE(Degradation)
Q_DECLARE_METATYPE(SoundCorpus::Kind)

class TstSoundMatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void judges_data();
    void judges();
    void identicalFilesAreOneSound();
    void corpusPairs_data();
    void corpusPairs();
    void tooAlikeToTell_data();
    void tooAlikeToTell();
    void poorMatchIsUnsure_data();
    void poorMatchIsUnsure();

private:
    SoundMatch::Sounds setOf(SetKind kind) const;
    // A corpus set's sounds as the player decodes them, and their comparison.
    const SoundMatch::Sounds &soundsOf(SoundCorpus::Kind kind);
    const SoundMatch &matchOf(SoundCorpus::Kind kind);

    SoundSetDir m_dir;
    SoundMatch::Sounds m_demo;
    SoundCorpus m_corpus;
    std::map<SoundCorpus::Kind, SoundMatch::Sounds> m_sounds;
    std::map<SoundCorpus::Kind, std::unique_ptr<SoundMatch>> m_matches;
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
    // Between sounds a microphone raises its gain, and the room's noise with
    // it: over a long slot that is no sound.
    Degradation risingRoom;
    risingRoom.noiseDb = -35;
    risingRoom.gainRiseDbPerSecond = 3;
    QTest::newRow("room noise a microphone raises") << demo << 9 << -1 << risingRoom << 0 << HeardVerdict::Empty << -1;
    Degradation risingDevice = device;
    risingDevice.noiseDb = -35;
    risingDevice.gainRiseDbPerSecond = 3;
    QTest::newRow("a tone while a microphone raises the noise")
        << demo << 9 << 9 << risingDevice << 0 << HeardVerdict::Ok << 9;
    // A tone stands out of white noise as loud as itself; 40 dB under it,
    // it is gone.
    Degradation loudNoise = device;
    loudNoise.noiseDb = -15;
    QTest::newRow("as loud as white noise") << demo << 7 << 7 << loudNoise << 0 << HeardVerdict::Ok << 7;
    Degradation drowned = device;
    drowned.gainDb = -40;
    drowned.noiseDb = -30;
    QTest::newRow("drowned in noise") << demo << 7 << 7 << drowned << 0 << HeardVerdict::Empty << -1;
    Degradation faint = device;
    faint.gainDb = -50;
    faint.noiseDb = -200;
    QTest::newRow("50 dB down") << demo << 7 << 7 << faint << 0 << HeardVerdict::Quiet << -1;
    Degradation buried = device;
    buried.noiseDb = -30;
    QTest::newRow("16 dB over the noise") << demo << 7 << 7 << buried << 0 << HeardVerdict::Ok << 7;
    Degradation room = device;
    room.room = true;
    room.noiseDb = -35;
    QTest::newRow("in a room") << demo << 7 << 7 << room << 0 << HeardVerdict::Ok << 7;
    QTest::newRow("a neighbour's sound in a room") << demo << 5 << 6 << room << 0 << HeardVerdict::Wrong << 6;
    // A reflection 20 ms late cancels slot 5's tone (424 Hz, 8.5 periods):
    // each steady part sinks by some 18 dB after its onset, and each change
    // of level stands out. Its neighbours' tones it does not cancel.
    Degradation wall = device;
    wall.chipRate = 4000;
    wall.echoMs = 20;
    wall.echoGain = 0.9;
    wall.noiseDb = -30;
    QTest::newRow("a tone a reflection cancels") << demo << 5 << 5 << wall << 0 << HeardVerdict::Ok << 5;
    QTest::newRow("a neighbour's tone where a cancelled one belongs")
        << demo << 5 << 6 << wall << 0 << HeardVerdict::Wrong << 6;
    QTest::newRow("a cancelled tone where a neighbour's belongs")
        << demo << 6 << 5 << wall << 0 << HeardVerdict::Wrong << 5;
    // A capture the input clipped is judged as any other: its own tone told
    // however far over full scale, another tone named, and only where
    // nothing can be told is the input's overload the verdict.
    Degradation overdriven = device;
    overdriven.clipGain = 8;
    QTest::newRow("overdriven input, its tone still told")
        << demo << 7 << 7 << overdriven << 0 << HeardVerdict::Ok << 7;
    QTest::newRow("overdriven input, another tone")
        << demo << 7 << 8 << overdriven << 0 << HeardVerdict::Wrong << 8;
    Degradation overdrivenLate = overdriven;
    overdrivenLate.startMs = 700;
    QTest::newRow("overdriven input, too late to tell")
        << demo << 12 << 12 << overdrivenLate << 0 << HeardVerdict::Clipped << -1;
    // Clipped in one place only, as a file peaking at full scale comes back.
    Degradation oneClip = device;
    oneClip.clipOverDb = 0.05;
    QTest::newRow("one peak clipped") << demo << 9 << 9 << oneClip << 0 << HeardVerdict::Ok << 9;

    QTest::newRow("copies of one file, the first slot")
        << int(SetKind::TwinFiles) << 11 << 11 << device << 0 << HeardVerdict::Ok << 11;
    QTest::newRow("copies of one file, the second slot")
        << int(SetKind::TwinFiles) << 12 << 12 << device << 0 << HeardVerdict::Ok << 12;
    QTest::newRow("two files nearly the same are one sound")
        << int(SetKind::NearTwins) << 12 << 12 << device << 0 << HeardVerdict::Ok << 12;
    QTest::newRow("either of them in the other's slot")
        << int(SetKind::NearTwins) << 11 << 12 << device << 0 << HeardVerdict::Ok << 11;

    // Where it can no longer tell: a sound played 6 % fast (a clock that
    // ran off between recording and playback, which one clock for both
    // rules out) lies nearer the next tone up than its own; a start far
    // outside the range looked at is not found.
    Degradation fast = device;
    fast.pitch = 1.06;
    QTest::newRow("played 6 % fast") << demo << 12 << 12 << fast << 0 << HeardVerdict::Wrong << 13;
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
    // Whatever the verdict, a capture the input clipped says so.
    QCOMPARE(r.inputClipped, degradation.clipGain > 0 || degradation.clipOverDb > 0);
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
    QVERIFY(nearTwins.sameSound(11, 12));
    QVERIFY(!nearTwins.sameSound(11, 13));
    // One sound is not too alike with itself.
    QVERIFY(!nearTwins.tooAlike(11, 12));
}

const SoundMatch::Sounds &TstSoundMatch::soundsOf(SoundCorpus::Kind kind)
{
    auto &sounds = m_sounds[kind];
    if (sounds[1])
        return sounds;
    const SoundCorpus::Set *set = m_corpus.set(kind);
    if (!set)
        return sounds;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            sounds[slot.Index] = SoundFile::read(set->filePath(slot.Index)).sound();
    }
    return sounds;
}

const SoundMatch &TstSoundMatch::matchOf(SoundCorpus::Kind kind)
{
    auto &match = m_matches[kind];
    if (!match)
        match = std::make_unique<SoundMatch>(soundsOf(kind));
    return *match;
}

void TstSoundMatch::corpusPairs_data()
{
    QTest::addColumn<SoundCorpus::Kind>("kind");
    QTest::addColumn<int>("slot");     // the slot the device was told to play
    QTest::addColumn<int>("sounding"); // whose sound it played; -1: nothing
    QTest::addColumn<Degradation>("degradation");
    QTest::addColumn<HeardVerdict>("verdict");
    QTest::addColumn<int>("named");    // the slot named: the best, or the alike one; -1: none

    Degradation device;
    device.chipRate = 7000;
    device.gainDb = -6;
    device.noiseDb = -50;
    device.startMs = 140;
    Degradation room = device;
    room.room = true;
    room.noiseDb = -35;
    Degradation narrow = device;
    narrow.chipRate = 4000;

    using K = SoundCorpus::Kind;
    const auto both = [&](const char *what, K kind, int slot, int sounding, HeardVerdict verdict, int named) {
        for (const auto &[where, d] : {std::pair{"the device", device}, {"a room", room}, {"a 4-kHz chip", narrow}})
            QTest::addRow("%s, through %s", what, where) << kind << slot << sounding << d << verdict << named;
    };
    // Pairs a listener tells apart at once, each way round.
    both("Side_Left", K::Pairs, 10, 10, HeardVerdict::Ok, 10);
    both("Side_Right in Side_Left's slot", K::Pairs, 10, 11, HeardVerdict::Wrong, 11);
    both("Front_Left in Front_Right's slot", K::Pairs, 13, 12, HeardVerdict::Wrong, 12);
    both("ten seconds left", K::Pairs, 8, 8, HeardVerdict::Ok, 8);
    both("five seconds where ten belong", K::Pairs, 8, 9, HeardVerdict::Wrong, 9);
    both("reload end where reload start belongs", K::Pairs, 16, 17, HeardVerdict::Wrong, 17);
    both("\"Right\" where \"Left\" belongs", K::Pairs, 5, 6, HeardVerdict::Wrong, 6);
    both("battery low", K::SpeechEn, 18, 18, HeardVerdict::Ok, 18);
    both("battery good where battery low belongs", K::SpeechEn, 18, 17, HeardVerdict::Wrong, 17);
    both("reload, its end where its start belongs", K::SpeechRu, 13, 14, HeardVerdict::Wrong, 14);
    // A shot and a hit: both a burst of noise that dies away, the shot's
    // within 50 ms, the hit's over 150 ms and longer.
    both("a shot", K::Effects, 2, 2, HeardVerdict::Ok, 2);
    both("a hit", K::Effects, 10, 10, HeardVerdict::Ok, 10);
    both("a shot where a hit belongs", K::Effects, 10, 2, HeardVerdict::Wrong, 2);
    // The chip plays its hiss for the whole recording and nothing around it.
    Degradation hiss = device;
    hiss.noiseMs = slotAt(2).RecordWindowMs;
    QTest::newRow("a shot, the chip's hiss to the end of its slot") << K::Effects << 2 << 2 << hiss << HeardVerdict::Ok << 2;
    // In a room the hit's long tail sinks into the room's noise where the
    // shot's slot is heard (it reads quiet there): only the device and the chip.
    for (const auto &[where, d] : {std::pair{"the device", device}, {"a 4-kHz chip", narrow}})
        QTest::addRow("a hit where a shot belongs, through %s", where)
            << K::Effects << 2 << 10 << d << HeardVerdict::Wrong << 10;
    // A click against a set with tones, glides among them: compared in
    // held pictures too, its tail would die away as slowly as a glide's.
    both("one click in a second of silence", K::Effects, 25, 25, HeardVerdict::Ok, 25);
    both("a rising glide", K::Effects, 13, 13, HeardVerdict::Ok, 13);
    both("a falling glide where a rising one belongs", K::Effects, 13, 14, HeardVerdict::Wrong, 14);
    // Near-copies are one sound, whichever of them the device holds.
    both("a copy of the file", K::Pairs, 7, 5, HeardVerdict::Ok, 7);
    both("resampled", K::Pairs, 19, 18, HeardVerdict::Ok, 19);
    both("1 dB quieter, 24-bit", K::Pairs, 20, 21, HeardVerdict::Ok, 20);
    both("1 dB louder, 5 ms shorter", K::Pairs, 23, 22, HeardVerdict::Ok, 23);
    both("dithered to 8 bits", K::Pairs, 24, 25, HeardVerdict::Ok, 24);
    // Sounds nobody tells apart: alike, naming the other.
    both("one burst of white noise", K::Pairs, 3, 3, HeardVerdict::Alike, 4);
    both("the other burst where the first belongs", K::Pairs, 3, 4, HeardVerdict::Alike, 4);
    both("a lone click", K::Pairs, 1, 1, HeardVerdict::Alike, 2);

    // A burst of noise through a 4-kHz chip keeps a tenth of its power and
    // comes back a few dB over the room's noise, no band of it standing out
    // of its own noise: heard in pools of bands, it is still the burst, and
    // the room's noise alone is still nothing.
    Degradation faint = narrow;
    faint.gainDb = -18;
    faint.noiseDb = -35;
    QTest::newRow("a burst a few dB over the noise") << K::Pairs << 3 << 3 << faint << HeardVerdict::Alike << 4;
    QTest::newRow("the other burst a few dB over the noise") << K::Pairs << 4 << 3 << faint << HeardVerdict::Alike << 3;
    // So faint, the pools can still leave a spoken word within the margin
    // of the burst, and where the two differ favour the word, which scores
    // lower: that is a guess, and the burst is too faint to tell, not wrong.
    // Where the word falls behind (burst 3 at 0.94 against "Right" at 0.79),
    // the burst is told, alike with the other one.
    for (const auto &[slot, gainDb, seed, verdict, named] :
         {std::tuple{3, -20.0, 50u, HeardVerdict::Alike, 4}, {4, -18.0, 63u, HeardVerdict::Quiet, -1}}) {
        Degradation fainter = faint;
        fainter.gainDb = gainDb;
        fainter.noiseSeed = seed;
        QTest::addRow("burst %d %g dB down, the word \"Right\" close behind", slot, -gainDb)
            << K::Pairs << slot << slot << fainter << verdict << named;
    }
    // A lone click so faint scores within the margin of a word or a
    // recording, and the two differ in little but noise: the contrast there
    // names neither.
    for (const auto &[slot, inRoom, seed] : {std::tuple{1, true, 17u}, {2, false, 6u}}) {
        Degradation fainter = faint;
        fainter.gainDb = -13;
        fainter.room = inRoom;
        fainter.noiseSeed = seed;
        QTest::addRow("a lone click 13 dB down%s, another sound close behind", inRoom ? " in a room" : "")
            << K::Pairs << slot << slot << fainter << HeardVerdict::Quiet << -1;
    }
    QTest::newRow("the noise alone where a burst belongs") << K::Pairs << 3 << -1 << faint << HeardVerdict::Empty << -1;
    QTest::newRow("a phrase 18 dB quieter where a burst belongs")
        << K::Pairs << 3 << 16 << faint << HeardVerdict::Wrong << 16;

    // Digital silence in what was heard is a gap in the capture, not the
    // room's quiet: the noise is judged without it.
    Degradation lateCapture = room;
    lateCapture.gapMs = 130;
    Degradation lostMoment = room;
    lostMoment.gapFromMs = 600;
    lostMoment.gapMs = 250;
    for (const auto &[where, d] : {std::pair{"the capture 130 ms late", lateCapture}, {"250 ms lost", lostMoment}}) {
        QTest::addRow("a lone click in a room, %s", where) << K::Pairs << 1 << 1 << d << HeardVerdict::Alike << 2;
        QTest::addRow("a phrase in a room, %s", where) << K::SpeechEn << 12 << 12 << d << HeardVerdict::Ok << 12;
    }
}

void TstSoundMatch::corpusPairs()
{
    QFETCH(SoundCorpus::Kind, kind);
    QFETCH(int, slot);
    QFETCH(int, sounding);
    QFETCH(Degradation, degradation);
    QFETCH(HeardVerdict, verdict);
    QFETCH(int, named);

    const SoundMatch::Sounds &sounds = soundsOf(kind);
    QVERIFY2(sounds[std::size_t(slot)] && (sounding < 0 || sounds[std::size_t(sounding)]), qPrintable(m_corpus.error()));
    const SoundMatch &match = matchOf(kind);
    const DecodedSound *played = sounding >= 0 ? sounds[std::size_t(sounding)].get() : nullptr;
    const int lengthMs = VerifyJob::EarlyMs + slotAt(slot).RecordWindowMs + VerifyJob::LateMs;
    const SoundMatch::Result r = match.judge(slot, heardOf(played, lengthMs, degradation, (played ? played : sounds[std::size_t(slot)].get())->rate),
                                             VerifyJob::soundStarts(0));
    const QByteArray said = QStringLiteral("%1, best %2 at %3 (own %4, next %5 at %6, contrast %7), alike %8")
                                .arg(VerifyReport::verdictKey(r.verdict))
                                .arg(r.best)
                                .arg(r.score, 0, 'f', 3)
                                .arg(r.ownScore, 0, 'f', 3)
                                .arg(r.runnerUp)
                                .arg(r.runnerUpScore, 0, 'f', 3)
                                .arg(r.contrast, 0, 'f', 3)
                                .arg(r.alike)
                                .toUtf8();
    qInfo("%s", said.constData());
    QVERIFY2(r.verdict == verdict, said.constData());
    if (named >= 0)
        QCOMPARE(verdict == HeardVerdict::Alike ? r.alike : r.best, named);
}

void TstSoundMatch::tooAlikeToTell_data()
{
    QTest::addColumn<SoundCorpus::Kind>("kind");
    QTest::addColumn<QList<QList<int>>>("groups");

    using K = SoundCorpus::Kind;
    // Two bursts of white noise, a lone click a little earlier or later;
    // and nothing in sets where everything can be told apart, left from
    // right and one word from another included.
    QTest::newRow("hard pairs") << K::Pairs << QList<QList<int>>{{1, 2}, {3, 4}};
    QTest::newRow("English captions") << K::SpeechEn << QList<QList<int>>{};
    QTest::newRow("Russian captions") << K::SpeechRu << QList<QList<int>>{};
    QTest::newRow("recordings") << K::Recordings << QList<QList<int>>{};
    QTest::newRow("effects") << K::Effects << QList<QList<int>>{};
}

void TstSoundMatch::tooAlikeToTell()
{
    QFETCH(SoundCorpus::Kind, kind);
    QFETCH(QList<QList<int>>, groups);

    QVERIFY2(soundsOf(kind)[1], qPrintable(m_corpus.error()));
    QList<QList<int>> found;
    for (const std::vector<int> &group : matchOf(kind).alikeGroups())
        found << QList<int>(group.begin(), group.end());
    // How near the threshold each side comes.
    double apart = 0;
    double together = 1;
    for (int a = 1; a < SlotCount; ++a)
        for (int b = a + 1; b < SlotCount; ++b) {
            const SoundMatch &match = matchOf(kind);
            if (match.sameSound(a, b))
                continue;
            (match.tooAlike(a, b) ? together : apart) =
                match.tooAlike(a, b) ? std::min(together, match.likeness(a, b)) : std::max(apart, match.likeness(a, b));
        }
    qInfo("likeness of sounds told apart at most %.3f%s", apart,
          groups.isEmpty() ? "" : qPrintable(QStringLiteral(", of sounds grouped at least %1").arg(together, 0, 'f', 3)));
    QCOMPARE(found, groups);

    // The check says so before a recording, and holds nothing up for it.
    const SoundSetReport report = SoundSetCheck(SoundSet(m_corpus.set(kind)->folder + QStringLiteral("/sounds"))).run({});
    QStringList said;
    for (const Finding &f : report.findings) {
        if (f.text.contains(QStringLiteral("звучат почти одинаково"))) {
            said << f.text;
            QCOMPARE(f.severity, Finding::Severity::Information);
        }
    }
    QStringList expected;
    for (const QList<int> &group : groups)
        expected << QStringLiteral("слоты %1 и %2 звучат почти одинаково: проверка устройства их не различит")
                        .arg(group[0])
                        .arg(group[1]);
    QCOMPARE(said, expected);
    for (const QList<int> &group : groups)
        for (const int slot : group)
            QVERIFY(report.slots[std::size_t(slot)].verdicts.contains(SlotVerdict::Alike));
}

void TstSoundMatch::poorMatchIsUnsure_data()
{
    QTest::addColumn<SoundCorpus::Kind>("kind");
    QTest::addColumn<int>("slot");
    QTest::addColumn<double>("kept"); // the share of the sound heard; the rest is noise at its level

    using K = SoundCorpus::Kind;
    QTest::newRow("a tone, a fifth of it noise") << K::Demo << 9 << 0.8;
    QTest::newRow("a high tone, its end noise") << K::Demo << 20 << 0.85;
    QTest::newRow("a phrase, just over half of it noise") << K::SpeechRu << 12 << 0.47;
    QTest::newRow("a recording, a fifth of it noise") << K::Recordings << 10 << 0.8;
}

void TstSoundMatch::poorMatchIsUnsure()
{
    QFETCH(SoundCorpus::Kind, kind);
    QFETCH(int, slot);
    QFETCH(double, kept);

    const SoundMatch::Sounds &sounds = soundsOf(kind);
    QVERIFY2(sounds[std::size_t(slot)], qPrintable(m_corpus.error()));
    // The sound's tail swapped for noise as loud as it: what a device that
    // lost half of a recording, or a passing noise, would give.
    DecodedSound mixed = *sounds[std::size_t(slot)];
    double squares = 0;
    for (float x : mixed.samples)
        squares += double(x) * x;
    std::mt19937 random{3};
    std::normal_distribution<float> noise{0.0f, float(std::sqrt(squares / double(mixed.samples.size())))};
    for (std::size_t i = std::size_t(kept * double(mixed.samples.size())); i < mixed.samples.size(); ++i)
        mixed.samples[i] = noise(random);
    Degradation device;
    device.chipRate = 7000;
    device.gainDb = -6;
    device.noiseDb = -50;
    const int lengthMs = VerifyJob::EarlyMs + slotAt(slot).RecordWindowMs + VerifyJob::LateMs;
    const SoundMatch::Result r = matchOf(kind).judge(slot, heardOf(&mixed, lengthMs, device, mixed.rate),
                                                     VerifyJob::soundStarts(0));
    qInfo("%s: best %d at %.3f, next %d at %.3f", qPrintable(VerifyReport::verdictKey(r.verdict)), r.best, r.score,
          r.runnerUp, r.runnerUpScore);
    // Where the row must land: its own sound best and well ahead, and yet
    // a poor match, half way to a good one.
    constexpr double Poor = 0.5;
    constexpr double Good = 0.7;
    constexpr double WellAhead = 0.08;
    QVERIFY2(r.best == slot && r.score > Poor && r.score < Good && r.score - r.runnerUpScore >= WellAhead,
             "the row no longer lands between a poor and a good match with a lead; choose another share");
    QCOMPARE(r.verdict, HeardVerdict::Unsure);
}

QTEST_GUILESS_MAIN(TstSoundMatch)

#include "tst_soundmatch.moc"
