/*
 * Writes sounds of known layout with libsndfile and checks that reading them in part changes no
 * result. Two tests read the same file twice, once the ordinary way and once with Keep{}, which
 * keeps every frame and so gives the reference for levels, samples and fits. The check of a whole
 * set is held instead to figures known from the written layout. Every test works in a fresh folder
 * made by init(), and a failed write ends the test before its file is read.
 */
#include "FitSource.h"
#include "SoundFile.h"
#include "SoundFit.h"
#include "SoundLevels.h"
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
#include <numbers>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Silence, then a sound of a tone and noise that swells and fades (so its
// loudness, peaks and stretch are not a pure tone's), then silence; the
// channels apart. Written by libsndfile.
struct Long
{
    // The rows below fill these by position, so their order is part of the tables: Long{30000,
    // 1000, 29000} is 30 s of silence, 1 s of sound and 29 s of silence, with rate, channels and
    // format left as here.
    int leadMs = 0;
    int soundMs = 1000;
    int tailMs = 0;
    int rate = 44100;
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
};

// Gives an empty string on success and the reason otherwise, so a QCOMPARE with QString() prints
// what went wrong.
QString writeLong(const QString &path, const Long &l)
{
    SF_INFO info{};
    info.samplerate = l.rate;
    info.channels = l.channels;
    info.format = l.format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return u"%1: %2"_s.arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    // Widened before multiplying: 30000 ms at 192000 Hz is 5760000000 before the division, too
    // much for a 32-bit int.
    const qint64 lead = qint64(l.rate) * l.leadMs / 1000;
    const qint64 body = qint64(l.rate) * l.soundMs / 1000;
    const qint64 frames = lead + body + qint64(l.rate) * l.tailMs / 1000;
    // Zeros throughout, so the silences are already there and the loop has only the body to fill.
    std::vector<float> samples(std::size_t(frames * l.channels), 0.0f);
    // The seed is fixed, so the noise does not change from run to run and a failure can be
    // repeated.
    std::mt19937 random{3};
    std::normal_distribution<float> noise(0, 0.05f);
    for (qint64 i = 0; i < body; ++i) {
        // t goes from 0 to just under 1, so swell is 0 at the edges and 1 in the middle and the
        // sound starts and ends without a click. As t also stands inside the sine, the pitch
        // glides from 300 Hz to nearly 700 Hz.
        const double t = double(i) / double(body);
        const double swell = std::sin(std::numbers::pi * t);
        const double x = 0.6 * swell * std::sin(2 * std::numbers::pi * (300 + 200 * t) * double(i) / l.rate);
        // The tone weakens by 0.2 a channel: full in channel 0, gone in channel 5, inverted in 6
        // and 7. Noise is drawn anew for each channel, so even channel 5 is not silent.
        for (int c = 0; c < l.channels; ++c)
            samples[std::size_t((lead + i) * l.channels + c)] = float(x * (1 - 0.2 * c) + swell * noise(random));
    }
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // The close stands first in the condition so that it is run even after a short write; the
    // other way round, || would skip it and leave the handle open.
    if (sf_close(file) != 0 || !written)
        return u"%1: write failed"_s.arg(path);
    return {};
}

} // namespace

// Lets a Long travel through a table column to QFETCH. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Long)

// Sounds are measured whole and held only in part: what the check says and
// what a fit makes of a long file is what they were when every sound was
// held whole, and what is held stays a few seconds whatever the file.
class TstMemory final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void aLongFileIsHeldOnlyInPart_data();
    void aLongFileIsHeldOnlyInPart();
    void theCheckOfALongFileIsAsOfTheWhole();
    void aLongSourceFitsAsWhole_data();
    void aLongSourceFitsAsWhole();

private:
    // Replaced by init() before every test and every row; replacing it deletes the former folder
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstMemory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Every row has to last longer than HeldMs, as the test expects exactly that much to be held. In
// the minute-long rows the sound begins at 30 s, so levels taken from a held start of a few
// seconds would show silence.
void TstMemory::aLongFileIsHeldOnlyInPart_data()
{
    QTest::addColumn<Long>("sound");
    QTest::addColumn<QString>("name");
    QTest::newRow("a minute of WAV") << Long{30000, 1000, 29000} << u"minute.wav"_s;
    QTest::newRow("a minute of FLAC, 192 kHz") << Long{30000, 1000, 29000, 192000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}
                                               << u"minute.flac"_s;
    QTest::newRow("40 s of float WAV, 8 channels") << Long{500, 39000, 500, 48000, 8, SF_FORMAT_WAV | SF_FORMAT_FLOAT}
                                                   << u"eight.wav"_s;
    QTest::newRow("20 s of Ogg Vorbis") << Long{12000, 2000, 6000, 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS}
                                        << u"long.ogg"_s;
}

void TstMemory::aLongFileIsHeldOnlyInPart()
{
    QFETCH(Long, sound);
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    QCOMPARE(writeLong(path, sound), QString());
    const int wholeMs = sound.leadMs + sound.soundMs + sound.tailMs;

    const SoundFile held = SoundFile::read(path);
    QVERIFY2(held.isPlayable(), qPrintable(held.problemText()));
    // The start the recording can reach, and no more.
    QCOMPARE(qint64(held.sound()->frames()), qint64(SoundFile::HeldMs) * sound.rate / 1000);
    // Counted and measured whole all the same.
    const SoundFile whole = SoundFile::read(path, SoundDecoder::Keep{});
    // Shows that Keep{} really kept everything, without which the comparisons below would prove
    // nothing.
    QCOMPARE(qint64(whole.sound()->frames()), whole.frames());
    QCOMPARE(held.frames(), whole.frames());
    QVERIFY(std::abs(held.durationMs() - wholeMs) <= 30);
    const SoundLevels measured = SoundLevels::measure(*whole.sound(), whole.fullScale());
    QCOMPARE(held.levels().peakDb(), measured.peakDb());
    QCOMPARE(held.levels().audibleFromMs(), measured.audibleFromMs());
    QCOMPARE(held.levels().audibleToMs(), measured.audibleToMs());
    QCOMPARE(held.levels().clippedRuns(), measured.clippedRuns());
    // What is held is the sound's start, as decoded whole.
    QVERIFY(std::equal(held.sound()->samples.begin(), held.sound()->samples.end(), whole.sound()->samples.begin()));
}

void TstMemory::theCheckOfALongFileIsAsOfTheWhole()
{
    const QString set = m_dir->filePath(u"sounds"_s);
    QVERIFY(QDir().mkpath(set));
    // Every slot gets a short file first, so that a missing one adds no finding. The last argument
    // differs by slot, 280 for slot 2 and 400 for slot 5.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QCOMPARE(writeTone(QDir(set).filePath(SoundSet::baseName(slot)), 300, -6, 0,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 40 * slot.Index),
                     QString());
    }
    // Heard only from 30 s on, to 31 s, in a minute.
    QCOMPARE(writeLong(QDir(set).filePath(SoundSet::baseName(slotAt(2))), Long{30000, 1000, 29000}), QString());
    const SoundSetReport report = SoundSetCheck(SoundSet(set)).run({});
    const SlotReport &r = report.slots[2];
    QCOMPARE(r.durationMs, 60000);
    QVERIFY2(std::abs(r.audibleFromMs - 30000) <= 30, qPrintable(QString::number(r.audibleFromMs)));
    QVERIFY2(std::abs(r.audibleToMs - 31000) <= 30, qPrintable(QString::number(r.audibleToMs)));
    QCOMPARE(r.verdicts, (QList<SlotVerdict>{SlotVerdict::TooLong, SlotVerdict::SilentStart}));
    // The end of the sound goes in as measured, since it may lie 30 ms either way: 31000 ms
    // becomes 31.00 and then 31,00, with the decimal comma of the text. The 60,00 is fixed, being
    // the written length.
    QCOMPARE(report.findings.first().text,
             u"Выстрел (02_fire.wav) — звук длится 60,00 с (слышен до %1 с), а на запись отведено 0,70 с: "
             u"конец будет обрезан"_s.arg(QString::number(r.audibleToMs / 1000.0, 'f', 2).replace(u'.', u',')));
    // What the recording plays of it, and the set view draws: its start.
    QVERIFY(r.sound);
    QCOMPARE(r.sound->durationMs(), SoundFile::HeldMs);
}

void TstMemory::aLongSourceFitsAsWhole_data()
{
    QTest::addColumn<Long>("sound");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<int>("delayMs");

    // Heard only after what the first pass holds.
    QTest::newRow("heard from 7 s, fade") << Long{7000, 1400, 500} << 2 << false << 0;
    QTest::newRow("heard from 7 s, stretch") << Long{7000, 1400, 500} << 2 << true << 0;
    QTest::newRow("heard from 6 s, 3-s window, stretch, delay")
        << Long{6000, 5000, 0, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16} << 8 << true << 300;
    // Heard from the start and long after it.
    QTest::newRow("9 s from the start, fade") << Long{100, 9000, 2000} << 2 << false << 0;
    QTest::newRow("9 s from the start, stretch") << Long{100, 9000, 2000} << 2 << true << 0;
    QTest::newRow("192 kHz float, heard from 5.5 s")
        << Long{5500, 2000, 1000, 192000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT} << 2 << true << 0;
    QTest::newRow("8 kHz, a short sound at 9 s") << Long{9000, 300, 3000, 8000} << 2 << false << 0;
    QTest::newRow("MP3, heard from 6 s") << Long{6000, 2500, 500, 44100, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}
                                         << 2 << true << 0;
}

void TstMemory::aLongSourceFitsAsWhole()
{
    QFETCH(Long, sound);
    QFETCH(int, slot);
    QFETCH(bool, stretch);
    QFETCH(int, delayMs);
    const QString path = m_dir->filePath(sound.format & SF_FORMAT_FLAC      ? u"source.flac"_s
                                             : sound.format & SF_FORMAT_MPEG ? u"source.mp3"_s
                                                                             : u"source.wav"_s);
    QCOMPARE(writeLong(path, sound), QString());
    FitOptions options;
    options.shorten = stretch ? FitOptions::Shorten::Stretch : FitOptions::Shorten::Fade;
    options.extraDelayMs = delayMs;

    // The slot and options given here are given again to fit() below and to the reference fit, so
    // the way of reading is the one thing that differs.
    const FitSource source = FitSource::read(path, slotAt(slot), options);
    QVERIFY(source.file().isPlayable());
    // Held: the first pass's start, never the whole.
    QVERIFY(qint64(source.file().sound()->frames()) < source.file().frames());
    const SoundFit::Result got = source.fit(slotAt(slot), options);

    const SoundFile whole = SoundFile::read(path, SoundDecoder::Keep{});
    const SoundFit::Result want = SoundFit::fit(*whole.sound(), whole.fullScale(), slotAt(slot), options);
    // Two inaudible results could agree on everything below without a sound having been fitted.
    QVERIFY(want.audible);
    QCOMPARE(got.audible, want.audible);
    QCOMPARE(got.sourceMs, want.sourceMs);
    QCOMPARE(got.audibleFromMs, want.audibleFromMs);
    QCOMPARE(got.audibleToMs, want.audibleToMs);
    QCOMPARE(got.stretch, want.stretch);
    QCOMPARE(got.cutMs, want.cutMs);
    QCOMPARE(got.sourceClipped, want.sourceClipped);
    QCOMPARE(got.sourceLufs, want.sourceLufs);
    QCOMPARE(got.lufs, want.lufs);
    QCOMPARE(got.limitedDb, want.limitedDb);
    QCOMPARE(got.sound.rate, want.sound.rate);
    // Compared sample by sample with no tolerance: one float that differs in its last bit fails
    // the row.
    QVERIFY(got.sound.samples == want.sound.samples);
}

QTEST_GUILESS_MAIN(TstMemory)
#include "tst_memory.moc"
