#include "SoundCorpus.h"
#include "SoundDecoder.h"
#include "SoundMatch.h"
#include "SoundSlot.h"
#include "VerifyJob.h"
#include "VerifyReport.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <tuple>
#include <random>

namespace {

constexpr int Rate = 16000;

// Each slot a chord of its own: three tones a fifth and an octave apart,
// 7 % apart from slot to slot, 0.4 s at -6 dB. The near twin of slot 7's
// chord holds its top somewhat under the octave.
std::shared_ptr<const DecodedSound> chordOf(int slot, double top = 2)
{
    auto sound = std::make_shared<DecodedSound>();
    sound->rate = Rate;
    const double hz = 300 * std::pow(1.07, slot);
    sound->samples.resize(std::size_t(Rate * 4 / 10));
    for (std::size_t i = 0; i < sound->samples.size(); ++i) {
        const double t = double(i) / Rate;
        const double envelope = std::min({1.0, t / 0.01, (0.4 - t) / 0.05});
        sound->samples[i] = float(0.25 * envelope
                                  * (std::sin(2 * std::numbers::pi * hz * t) + std::sin(2 * std::numbers::pi * 1.5 * hz * t)
                                     + std::sin(2 * std::numbers::pi * top * hz * t)));
    }
    return sound;
}

// What verify hears of a sound, the device playing it at the slot byte,
// with `share` of it (its middle) replaced by white noise as loud.
DecodedSound heardWithNoise(const DecodedSound &sound, double share = 0)
{
    DecodedSound heard;
    heard.rate = Rate;
    heard.samples.assign(std::size_t(Rate / 1000 * (VerifyJob::EarlyMs + 700 + VerifyJob::LateMs)), 0.0f);
    const std::size_t lead = std::size_t(Rate / 1000 * VerifyJob::EarlyMs);
    const std::size_t n = sound.samples.size();
    const std::size_t from = std::size_t(double(n) * (1 - share) / 2);
    const std::size_t to = std::size_t(double(n) * (1 + share) / 2);
    std::mt19937 random{5};
    std::normal_distribution<float> noise{0.0f, 0.3f};
    for (std::size_t i = 0; i < n; ++i)
        heard.samples[lead + i] = i >= from && i < to ? noise(random) : sound.samples[i];
    return heard;
}

} // namespace

// The verify's rules that read the verdicts of a whole device: what the
// input's overload says to the operator.
class TstVerifyRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anInputClippedIsNamed_data();
    void anInputClippedIsNamed();
    void aPoorMatchAtTheLine();
    void oneClippedRunIsTheInputs_data();
    void oneClippedRunIsTheInputs();
    void aSetRecordedWithADelay_data();
    void aSetRecordedWithADelay();
    void theContrastAtItsLine();
    void aNearTwinIsNamed_data();
    void aNearTwinIsNamed();
    void shortSoundsHeardCleanAreTheirOwn_data();
    void shortSoundsHeardCleanAreTheirOwn();

private:
    SoundCorpus m_corpus;
};

void TstVerifyRules::anInputClippedIsNamed_data()
{
    QTest::addColumn<QList<int>>("clipped"); // the slots whose capture the input clipped, told all the same
    QTest::addColumn<QString>("advice");

    const QString tail = QStringLiteral("убавьте усиление входа или громкость устройства и проверьте заново");
    QList<int> every;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && slot.Index != 9)
            every << slot.Index;
    }
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("one slot") << QList<int>{15} << QStringLiteral("Звук слота 15 перегружает вход: ") + tail;
    QTest::newRow("two slots") << QList<int>{3, 15}
                               << QStringLiteral("Звуки слотов 3, 15 перегружают вход: ") + tail;
    QTest::newRow("every slot heard") << every << QStringLiteral("Звуки с устройства перегружают вход: ") + tail;
}

// A capture that clipped but still holds its own sound is ok: the input's
// level is what the operator must change, and the advice says so.
void TstVerifyRules::anInputClippedIsNamed()
{
    QFETCH(QList<int>, clipped);
    QFETCH(QString, advice);

    // Slot 9 came back empty: it says nothing of the input.
    VerifyReport report;
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &h = report.slots[slot.Index];
        h.played = HasFile(slot);
        h.match.verdict = HeardVerdict::Ok;
        h.match.best = slot.Index;
        h.match.soundPeakDb = -3;
        h.match.peakDb = -6;
        h.match.inputClipped = clipped.contains(int(slot.Index));
    }
    report.slots[9].match = SoundMatch::Result{};
    QCOMPARE(report.levelAdvice(), advice);
}

// The lowest score a slot's own sound may have and still be told: just
// over 0.70 it is ok, just under it cannot be told. The share of the sound
// lost to noise is found for each side of the line, as the score falls
// with it.
void TstVerifyRules::aPoorMatchAtTheLine()
{
    SoundMatch::Sounds sounds{};
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            sounds[slot.Index] = chordOf(slot.Index);
    }
    const SoundMatch match(sounds);
    const auto judged = [&](double share) {
        return match.judge(7, heardWithNoise(*sounds[7], share), VerifyJob::soundStarts(0));
    };
    // The score where `share` is lost, found by halving between all and none.
    const auto shareScoring = [&](double low, double high) -> std::optional<double> {
        double kept = 0;
        double lost = 1;
        for (int step = 0; step < 40; ++step) {
            const double share = (kept + lost) / 2;
            const double score = judged(share).ownScore;
            if (score >= low && score <= high)
                return share;
            (score > high ? kept : lost) = share;
        }
        return std::nullopt;
    };
    for (const auto &[low, high, verdict] : {std::tuple{0.705, 0.73, HeardVerdict::Ok},
                                              std::tuple{0.67, 0.695, HeardVerdict::Unsure}}) {
        const std::optional<double> share = shareScoring(low, high);
        QVERIFY2(share, qPrintable(QStringLiteral("no share of noise scores %1 to %2").arg(low).arg(high)));
        const SoundMatch::Result r = judged(*share);
        const QByteArray said = QStringLiteral("%1 lost: own %2, next %3 at %4, verdict %5")
                                    .arg(*share, 0, 'f', 3)
                                    .arg(r.ownScore, 0, 'f', 3)
                                    .arg(r.runnerUp)
                                    .arg(r.runnerUpScore, 0, 'f', 3)
                                    .arg(VerifyReport::verdictKey(r.verdict))
                                    .toUtf8();
        // The own sound leads clearly: only the score decides.
        QVERIFY2(r.ownScore - r.runnerUpScore >= 0.12, said.constData());
        QVERIFY2(r.verdict == verdict, said.constData());
    }
}

// Two chords heard at once, slot 7's and slot 8's: the scores follow the
// mix, and within the margin so does how much better each matches where the
// two differ. That contrast must reach 0.15 to tell: just over it the chord
// mixed in more is named, just under it neither; with slot 8's the louder
// but its lead under the margin, the contrast names it, never the slot's
// own runner-up.
void TstVerifyRules::theContrastAtItsLine()
{
    SoundMatch::Sounds sounds{};
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            sounds[slot.Index] = chordOf(slot.Index);
    }
    const SoundMatch match(sounds);
    const auto judged = [&](double other) {
        DecodedSound mixed = *sounds[7];
        for (std::size_t i = 0; i < mixed.samples.size(); ++i)
            mixed.samples[i] = float((1 - other) * mixed.samples[i] + other * sounds[8]->samples[i]);
        return match.judge(7, heardWithNoise(mixed), VerifyJob::soundStarts(0));
    };
    const auto said = [](double other, const SoundMatch::Result &r) {
        return QStringLiteral("%1 of slot 8's: %2, best %3 at %4, next %5 at %6, contrast %7")
            .arg(other, 0, 'f', 3)
            .arg(VerifyReport::verdictKey(r.verdict))
            .arg(r.best)
            .arg(r.score, 0, 'f', 3)
            .arg(r.runnerUp)
            .arg(r.runnerUpScore, 0, 'f', 3)
            .arg(r.contrast, 0, 'f', 3)
            .toUtf8();
    };
    // The contrast falls as slot 8's chord is mixed in, from a third of it
    // (a lead just under the margin) to where the two score alike.
    const auto mixFor = [&](double low, double high) -> std::optional<double> {
        double less = 0.3;
        double more = 0.44;
        for (int step = 0; step < 40; ++step) {
            const double other = (less + more) / 2;
            const double contrast = judged(other).contrast;
            if (contrast >= low && contrast <= high)
                return other;
            (contrast > high ? less : more) = other;
        }
        return std::nullopt;
    };
    for (const auto &[low, high, verdict] : {std::tuple{0.155, 0.17, HeardVerdict::Ok},
                                              std::tuple{0.138, 0.147, HeardVerdict::Unsure}}) {
        const std::optional<double> other = mixFor(low, high);
        QVERIFY2(other, qPrintable(QStringLiteral("no mix gives a contrast of %1 to %2").arg(low).arg(high)));
        const SoundMatch::Result r = judged(*other);
        QVERIFY2(r.best == 7 && r.score - r.runnerUpScore < 0.08, said(*other, r).constData());
        QVERIFY2(r.verdict == verdict, said(*other, r).constData());
    }
    // Slot 8's chord the louder, by less than the margin: the slot holds it.
    for (const double other : {0.5, 0.52, 0.54}) {
        const SoundMatch::Result r = judged(other);
        QVERIFY2(r.score - r.runnerUpScore < 0.08 && r.contrast >= 0.15, said(other, r).constData());
        QVERIFY2(r.verdict == HeardVerdict::Wrong && r.best == 8, said(other, r).constData());
    }
}

void TstVerifyRules::aNearTwinIsNamed_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("sounding");
    QTest::addColumn<HeardVerdict>("verdict");
    QTest::addColumn<int>("named");

    QTest::newRow("the chord") << 7 << 7 << HeardVerdict::Ok << 7;
    QTest::newRow("its twin") << 8 << 8 << HeardVerdict::Ok << 8;
    QTest::newRow("the twin where the chord belongs") << 7 << 8 << HeardVerdict::Wrong << 8;
    QTest::newRow("the chord where the twin belongs") << 8 << 7 << HeardVerdict::Wrong << 7;
}

// Two chords that differ in their top tone alone (the octave, or 4.5 %
// under it), which each leads by some 0.09 where the other is played, just
// over MinMargin: the one played is named, either way round.
void TstVerifyRules::aNearTwinIsNamed()
{
    QFETCH(int, slot);
    QFETCH(int, sounding);
    QFETCH(HeardVerdict, verdict);
    QFETCH(int, named);

    SoundMatch::Sounds sounds{};
    for (const SoundSlot &s : soundSlots()) {
        if (HasFile(s))
            sounds[s.Index] = chordOf(s.Index);
    }
    sounds[8] = chordOf(7, 1.91);
    const SoundMatch match(sounds);
    const SoundMatch::Result r = match.judge(slot, heardWithNoise(*sounds[std::size_t(sounding)]), VerifyJob::soundStarts(0));
    const QByteArray said = QStringLiteral("%1, best %2 at %3, own %4, next %5 at %6, contrast %7")
                                .arg(VerifyReport::verdictKey(r.verdict))
                                .arg(r.best)
                                .arg(r.score, 0, 'f', 3)
                                .arg(r.ownScore, 0, 'f', 3)
                                .arg(r.runnerUp)
                                .arg(r.runnerUpScore, 0, 'f', 3)
                                .arg(r.contrast, 0, 'f', 3)
                                .toUtf8();
    qInfo("%s", said.constData());
    // Near twins indeed, but not alike.
    QVERIFY2(r.score - r.runnerUpScore < 0.1, said.constData());
    QVERIFY2(r.verdict == verdict, said.constData());
    QVERIFY2(r.best == named, said.constData());
}

void TstVerifyRules::oneClippedRunIsTheInputs_data()
{
    QTest::addColumn<int>("run");  // samples in a row at full scale, once
    QTest::addColumn<bool>("clipped");

    QTest::newRow("none") << 0 << false;
    QTest::newRow("two samples: a peak") << 2 << false;
    QTest::newRow("three samples: one clipped run") << 3 << true;
}

// One stretch of three samples at full scale is the input clipping: the
// chord is still told, and the advice names the input for its slot.
void TstVerifyRules::oneClippedRunIsTheInputs()
{
    QFETCH(int, run);
    QFETCH(bool, clipped);

    SoundMatch::Sounds sounds{};
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            sounds[slot.Index] = chordOf(slot.Index);
    }
    const SoundMatch match(sounds);
    DecodedSound heard = heardWithNoise(*sounds[7]);
    const std::size_t at = heard.samples.size() / 4;
    for (int i = 0; i < run; ++i)
        heard.samples[at + std::size_t(i)] = 1.0f;
    VerifyReport report;
    SlotHearing &h = report.slots[7];
    h.played = true;
    h.match = match.judge(7, heard, VerifyJob::soundStarts(0));
    QCOMPARE(h.match.verdict, HeardVerdict::Ok);
    QCOMPARE(h.match.inputClipped, clipped);
    for (const SoundSlot &slot : soundSlots()) {
        if (slot.Index != 7 && HasFile(slot)) {
            report.slots[slot.Index].played = true;
            report.slots[slot.Index].match = match.judge(int(slot.Index), heardWithNoise(*sounds[slot.Index]),
                                                         VerifyJob::soundStarts(0));
        }
    }
    QCOMPARE(report.levelAdvice(),
             clipped ? QStringLiteral("Звук слота 7 перегружает вход: убавьте усиление входа или громкость устройства "
                                      "и проверьте заново")
                     : QString());
}

void TstVerifyRules::aSetRecordedWithADelay_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("none") << 0;
    QTest::newRow("150 ms") << 150;
    QTest::newRow("250 ms") << 250;
}

// A device recorded with the extra delay holds each sound from that far in:
// verify finds each one that much before the slot byte, the head it never
// got, and names it.
void TstVerifyRules::aSetRecordedWithADelay()
{
    QFETCH(int, delayMs);

    SoundMatch::Sounds sounds{};
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            sounds[slot.Index] = chordOf(slot.Index);
    }
    const SoundMatch match(sounds);
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        DecodedSound recorded = *sounds[slot.Index];
        recorded.samples.erase(recorded.samples.begin(),
                               recorded.samples.begin() + std::min<long>(long(recorded.samples.size()), Rate / 1000 * delayMs));
        const SoundMatch::Result r =
            match.judge(int(slot.Index), heardWithNoise(recorded), VerifyJob::soundStarts(delayMs));
        const QByteArray said = QStringLiteral("slot %1: %2, best %3, start %4 ms")
                                    .arg(slot.Index)
                                    .arg(VerifyReport::verdictKey(r.verdict))
                                    .arg(r.best)
                                    .arg(r.startMs)
                                    .toUtf8();
        QVERIFY2(r.verdict == HeardVerdict::Ok && r.best == int(slot.Index), said.constData());
        QVERIFY2(std::abs(r.startMs - (VerifyJob::EarlyMs - delayMs)) <= 2 * SoundMatch::FrameMs, said.constData());
    }
}

Q_DECLARE_METATYPE(SoundCorpus::Kind)

void TstVerifyRules::shortSoundsHeardCleanAreTheirOwn_data()
{
    QTest::addColumn<SoundCorpus::Kind>("kind");
    QTest::addColumn<int>("slot");

    // sound-theme-freedesktop's message.oga and dialog-information.oga came
    // back from a clean device as audio-volume-change.oga, whichever slots
    // they were in: a sound of a few frames was compared nearly all edge.
    QTest::newRow("message.oga") << SoundCorpus::Kind::Freedesktop << 2;
    QTest::newRow("dialog-information.oga") << SoundCorpus::Kind::Freedesktop << 6;
    QTest::newRow("audio-volume-change.oga") << SoundCorpus::Kind::Freedesktop << 7;
    QTest::newRow("dialog-information.oga in slot 18") << SoundCorpus::Kind::FreedesktopB << 18;
    QTest::newRow("message.oga in slot 21") << SoundCorpus::Kind::FreedesktopB << 21;
}

// A set's sound heard as it is, at the slot byte: nothing but its own.
void TstVerifyRules::shortSoundsHeardCleanAreTheirOwn()
{
    QFETCH(SoundCorpus::Kind, kind);
    QFETCH(int, slot);

    const SoundCorpus::Set *set = m_corpus.set(kind);
    QVERIFY2(set, qPrintable(m_corpus.error()));
    SoundMatch::Sounds sounds{};
    for (const SoundSlot &s : soundSlots()) {
        QFile file(set->filePath(s.Index));
        if (HasFile(s) && file.open(QIODevice::ReadOnly))
            sounds[s.Index] = SoundDecoder::decode(file.readAll())->sound;
    }
    const SoundMatch match(sounds);
    const DecodedSound &sound = *sounds[std::size_t(slot)];
    DecodedSound heard;
    heard.rate = sound.rate;
    heard.samples.assign(std::size_t(sound.rate / 1000 * (VerifyJob::EarlyMs + slotAt(slot).RecordWindowMs + VerifyJob::LateMs)), 0.0f);
    const std::size_t lead = std::size_t(sound.rate / 1000 * VerifyJob::EarlyMs);
    for (std::size_t i = 0; i < sound.samples.size() && lead + i < heard.samples.size(); ++i)
        heard.samples[lead + i] = sound.samples[i];
    const SoundMatch::Result r = match.judge(slot, heard, VerifyJob::soundStarts(0));
    const QByteArray said = QStringLiteral("%1, best %2 at %3, own %4, next %5 at %6")
                                .arg(VerifyReport::verdictKey(r.verdict))
                                .arg(r.best)
                                .arg(r.score, 0, 'f', 3)
                                .arg(r.ownScore, 0, 'f', 3)
                                .arg(r.runnerUp)
                                .arg(r.runnerUpScore, 0, 'f', 3)
                                .toUtf8();
    qInfo("%s", said.constData());
    QVERIFY2(r.best == slot && r.ownScore > 0.99, said.constData());
    QVERIFY2(r.verdict == HeardVerdict::Ok || r.verdict == HeardVerdict::Alike, said.constData());
}

QTEST_GUILESS_MAIN(TstVerifyRules)
#include "tst_verifyrules.moc"
