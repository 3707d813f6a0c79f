/*
 * Writes float WAV files with NaN or infinity at chosen samples and checks that such a file is
 * refused everywhere with the same count in the text. The path runs from SoundFile::read through
 * the check of a whole set to the fit command of soundsetup-cli. Before each test init() lays down
 * a set of ordinary tones, so what is found comes from the files a test then spoils. The last test
 * guards the other side: samples that are merely too loud are still numbers and must be read.
 */
#include "CliProcess.h"
#include "SoundFile.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"
#include "ToneFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Rate = 44100;

// Frames and channels a bad value is written at.
using Places = QList<QPair<int, int>>;

// A float WAV written by libsndfile: a 0.4-s tone at -6 dB in every
// channel, with `bad` written over the samples at `where` (frame, channel),
// or over every sample when `where` is empty.
QString writeFloatWav(const QString &path, int channels, float bad, const Places &where)
{
    // 17640 frames; a frame named in a Places list must lie below that, as nothing checks it.
    const int frames = Rate * 4 / 10;
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i * channels + c)] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * i / Rate));
    if (where.isEmpty()) {
        std::fill(samples.begin(), samples.end(), bad);
    } else {
        // Samples are interleaved, so frame 100 of the right channel in stereo is sample 100 * 2 +
        // 1 = 201.
        for (const auto &[frame, channel] : where)
            samples[std::size_t(frame * channels + channel)] = bad;
    }
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return u"%1: %2"_s.arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    // As they are: libsndfile would otherwise leave the floats alone anyway,
    // but a clipping writer must not turn an infinity into full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // The close comes first so that it is run even when the write fell short.
    if (sf_close(file) != 0 || !written)
        return u"%1: write failed"_s.arg(path);
    return {};
}

// A NaN is unequal even to itself, so comparing samples with this constant would never find one.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

} // namespace

class TstNan final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void notNumbersAreNamedAndCounted_data();
    void notNumbersAreNamedAndCounted();
    void theCheckCountsTheFileBroken();
    void fitRefusesTheFileNamingTheCount();
    void anOrdinaryFloatFileStillPlays();

private:
    // Worked out afresh on each call, because init() puts a new folder behind m_dir before every
    // test and row.
    QString set() const { return m_dir->filePath(u"sounds"_s); }
    QString file(const SoundSlot &slot) const { return QDir(set()).filePath(SoundSet::baseName(slot)); }

    // Made once and used by all the tests, unlike m_dir.
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstNan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_config.isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(u"sounds"_s));
    // A full set of ordinary files, so that a missing one cannot add a finding of its own to those
    // the tests count.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QCOMPARE(writeTone(file(slot), 300, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 40 * slot.Index),
                     QString());
    }
}

void TstNan::notNumbersAreNamedAndCounted_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("bad");
    QTest::addColumn<Places>("where");
    QTest::addColumn<QString>("count");

    // What is counted is samples, not frames: 17640 when a mono file is all NaN, but 35280 for
    // stereo.
    const int all = Rate * 4 / 10;
    QTest::newRow("all NaN") << 1 << NaN << Places{} << QString::number(all);
    QTest::newRow("three NaN") << 1 << NaN << Places{{10, 0}, {5000, 0}, {17000, 0}} << u"3"_s;
    QTest::newRow("one +inf") << 1 << Inf << Places{{8000, 0}} << u"1"_s;
    QTest::newRow("one -inf") << 1 << -Inf << Places{{8000, 0}} << u"1"_s;
    // A NaN in one channel spoils the mix the player plays.
    QTest::newRow("stereo, NaN in the right") << 2 << NaN << Places{{100, 1}, {101, 1}} << u"2"_s;
    QTest::newRow("all NaN, stereo") << 2 << NaN << Places{} << QString::number(2 * all);
}

void TstNan::notNumbersAreNamedAndCounted()
{
    QFETCH(int, channels);
    QFETCH(float, bad);
    // The alias is needed here: the comma inside QPair<int, int> would split the macro's
    // arguments.
    QFETCH(Places, where);
    QFETCH(QString, count);
    const QString path = m_dir->filePath(u"bad.wav"_s);
    QCOMPARE(writeFloatWav(path, channels, bad, where), QString());

    const SoundFile sound = SoundFile::read(path);
    QCOMPARE(sound.problem(), SoundFile::Problem::NotNumbers);
    QCOMPARE(sound.problemText(), u"в файле есть нечисловые отсчёты (NaN/∞): %1 шт."_s.arg(count));
    // Neither the player (which decodes through SoundFile) nor the record
    // job (which plays the check's sounds) gets a sample of it.
    QVERIFY(!sound.isPlayable());
    QVERIFY(!sound.sound());
}

void TstNan::theCheckCountsTheFileBroken()
{
    const SoundSlot &fire = slotAt(2);
    // Written over the ordinary file from init(). Slot 2 is bad throughout and slot 5 in two
    // samples only, yet both must come out as the same error.
    QCOMPARE(writeFloatWav(file(fire), 1, NaN, {}), QString());
    const SoundSlot &miss = slotAt(5);
    QCOMPARE(writeFloatWav(file(miss), 1, Inf, {{300, 0}, {301, 0}}), QString());

    const SoundSetReport report = SoundSetCheck(SoundSet(set())).run({});
    // Checked before the findings are indexed, since a failed QCOMPARE leaves the test. Exactly
    // two also means that no other slot is complained of and neither file is reported twice.
    QCOMPARE(report.findings.size(), 2);
    const QStringList texts{report.findings[0].text, report.findings[1].text};
    QCOMPARE(texts, (QStringList{u"Выстрел (02_fire.wav) — в файле есть нечисловые отсчёты (NaN/∞): %1 шт."_s.arg(Rate * 4 / 10),
                                 u"Промах (05_miss.wav) — в файле есть нечисловые отсчёты (NaN/∞): 2 шт."_s}));
    for (const Finding &f : report.findings) {
        QCOMPARE(f.severity, Finding::Severity::Error);
        QCOMPARE(f.verdict, std::optional<SlotVerdict>(SlotVerdict::Unplayable));
    }
    // No "nothing louder than -40 dB", no clean bill: broken, and nothing
    // of it handed on to the player.
    QCOMPARE(report.slots[2].verdicts, QList<SlotVerdict>{SlotVerdict::Unplayable});
    QVERIFY(!report.slots[2].sound);
    QVERIFY(!report.slots[5].sound);
    QVERIFY(report.needsAnswer());
}

void TstNan::fitRefusesTheFileNamingTheCount()
{
    const QString source = m_dir->filePath(u"clicks.wav"_s);
    QCOMPARE(writeFloatWav(source, 1, NaN, {{1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}}), QString());
    // Read before the command runs, to show that a refusal leaves the slot's file as it was.
    // Should this open fail, the bytes are empty and the last comparison fails, so the test cannot
    // pass by mistake.
    const QByteArray before = [&] {
        QFile f(file(slotAt(2)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const CliProcess run = CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH),
                                           {u"fit"_s, u"--sounds"_s, set(), u"2"_s, source}, m_config.path(), 60000);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(u"слот 2 «Выстрел»: не подогнан: %1: в файле есть нечисловые отсчёты (NaN/∞): 4 шт."_s
                                  .arg(QDir::fromNativeSeparators(source))),
             qPrintable(run.err));
    // No loudness is printed, as none can be given for a file with samples that are not numbers.
    QVERIFY2(!run.out.contains(u"LUFS"_s), qPrintable(run.out));
    QFile after(file(slotAt(2)));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TstNan::anOrdinaryFloatFileStillPlays()
{
    // Samples over full scale are numbers: still read, as before.
    const QString path = m_dir->filePath(u"loud.wav"_s);
    // The tone peaks at 0.5; only frame 10 on the left and frame 11 on the right are raised to
    // 1.5, which a float file can store unclipped.
    QCOMPARE(writeFloatWav(path, 2, 1.5f, {{10, 0}, {11, 1}}), QString());
    const SoundFile sound = SoundFile::read(path);
    QCOMPARE(sound.problem(), SoundFile::Problem::None);
    QVERIFY(sound.sound());
    // Frames again, so 17640 although the stereo file has twice as many samples.
    QCOMPARE(int(sound.sound()->frames()), Rate * 4 / 10);
}

QTEST_GUILESS_MAIN(TstNan)
#include "tst_nan.moc"
