/*
 * Checks sound playback from reading a file to what can be heard, and includes a small program
 * mode that the tests start as a child process. Sample files with known tones are written first;
 * the listening cases then play them through one shared player, record the output with a monitor,
 * and compare onset, length, frequency and amplitude with the file read separately. The scheduling
 * rules are tested without sound hardware, by rendering into memory on a fake clock with exact
 * frame numbers. Setup must come first: it fills the sound folder, makes it the working directory,
 * and creates the player only if the monitor starts. Cases that need the monitor skip themselves
 * when it did not.
 */
#include "AlertTone.h"
#include "BusyCores.h"
#include "LocalPlayer.h"
#include "PulseMonitor.h"
#include "SoundFile.h"
#include "SoundSchedule.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "StartPlacement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = PulseMonitor::Clock;

namespace {

// Run as a child with no reachable sound server: plays a few names and
// prints how long each call took.
constexpr char PlayWithoutServerArg[] = "--play-without-server";
// The tone of the minute-long file, apart from every other tone here.
constexpr double MinuteHz = 1900;

// The cast drops the fraction toward zero, so 99.9 ms reads as 99 and -0.9 ms as 0. The result is
// negative when `to` lies before `from`, which the overlap check in secondPlayReplacesFirst relies
// on.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Writes a sine of the given length as a WAV file and reports false if opening, writing or closing
// fails. A length of 0 ms gives a file with a header and no samples, which one of the probe cases
// needs.
bool writeTone(const QString &path, int rate, int channels, int format, double hz, int ms)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The product is widened first because it can exceed 32 bits: 96000 Hz times 60000 ms is
    // 5,760,000,000, which then divides down to 5,760,000 frames.
    const int frames = int(qint64(rate) * ms / 1000);
    // Ten milliseconds of fade at either end, for example 110 frames at 11025 Hz. The ramp is 0 on
    // the first and last frame, so the tone starts and stops without a click that would spread
    // over other frequencies.
    const int fade = rate / 100;
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const double ramp = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        const float x = float(0.4 * ramp * std::sin(2 * std::numbers::pi * hz * i / rate));
        // The same value goes into each channel, interleaved, so readTone loses nothing by looking
        // at the first channel alone.
        samples.insert(samples.end(), std::size_t(channels), x);
    }
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // Closing comes first in the condition so that the handle is released even after a short
    // write. A failure to close also counts, since the header may be completed only then.
    return sf_close(file) == 0 && written;
}

// An empty array succeeds too: 0 bytes written equals a size of 0, and opening for writing has
// already created the file. That is how the 0-byte sample is made.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file{path};
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a file holds, read independently of the player's decoder.
struct FileTone
{
    // The zeros also stand for a file that could not be opened, so a caller that needs a real
    // reference checks `ms` first.
    double hz = 0;
    double amplitude = 0;
    int ms = 0;
};

// Measures the first channel over the whole length, fades included. The frequency has to be found
// first, because the amplitude is then measured at that frequency.
FileTone readTone(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    // libsndfile counts frames, not single samples, so a stereo file needs two floats per frame.
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono;
    for (std::size_t i = 0; i + std::size_t(info.channels) <= frames.size(); i += std::size_t(info.channels))
        mono.push_back(frames[i]);
    FileTone tone;
    tone.hz = PulseMonitor::dominantFrequency(mono, info.samplerate);
    tone.amplitude = PulseMonitor::toneAmplitude(mono, info.samplerate, tone.hz);
    // The frame count is 64 bits wide, so the multiplication does not overflow even for the
    // minute-long file. 4410 frames at 11025 Hz give 400 ms.
    tone.ms = int(info.frames * 1000 / info.samplerate);
    return tone;
}

// A fake clock for the placement: time points counted from an arbitrary
// epoch, in microseconds.
StartPlacement::TimePoint fakeTime(double us)
{
    // The added hour keeps moments before zero, such as two seconds in the past, after the clock's
    // epoch. Rounding to nanoseconds keeps fractions of a microsecond: 123456.7 us becomes
    // 123,456,700 ns.
    return StartPlacement::TimePoint{} + std::chrono::hours{1}
           + std::chrono::nanoseconds{std::llround(us * 1000)};
}

// An output that renders a schedule buffer by buffer on the fake clock:
// frame f reaches the output at `origin` + f / rate.
struct FakeOutput
{
    FakeOutput(SoundSchedule &s, int r, double origin)
        : schedule(s)
        , rate(r)
        , originUs(origin)
    {
    }

    // Held by reference and not owned, so the schedule must outlive the output. The tests declare
    // it first for that reason.
    SoundSchedule &schedule;
    int rate;
    double originUs;
    // One past the highest frame rendered so far, which is also where the next fill() goes on.
    std::int64_t written = 0;
    // Indexed by absolute frame number. A frame rendered twice keeps the later value, as a queue
    // that is overwritten before it plays would.
    std::vector<float> heard;

    // With an origin of 0 and 44100 Hz, frame 4410 comes out at 100,000 us. The time depends on
    // the frame number alone, so a frame written again is given the same output time as before.
    double timeOfUs(std::int64_t frame) const { return originUs + double(frame) * 1e6 / rate; }
    void fill(std::size_t frames) { fillFrom(written, frames); }
    // Writes [first, first + frames) again over what was written, as the
    // player does with the queued part when a new sound comes.
    void fillFrom(std::int64_t first, std::size_t frames)
    {
        std::vector<float> buffer(frames);
        schedule.render(buffer, first, fakeTime(timeOfUs(first)));
        if (heard.size() < std::size_t(first) + frames)
            heard.resize(std::size_t(first) + frames);
        std::copy(buffer.begin(), buffer.end(), heard.begin() + first);
        // The maximum keeps a rewrite from moving the end backwards. With 3528 frames written,
        // fillFrom(882, 2646) ends at 3528 again and the next fill() continues there, with no
        // frame skipped or doubled.
        written = std::max(written, first + std::int64_t(frames));
    }
    // The first frame of the sound, or -1 when none was heard.
    std::int64_t firstSoundFrame() const
    {
        // An exact comparison is enough here because the test sounds begin with a nonzero sample
        // and silence is exactly 0.
        const auto hit = std::find_if(heard.begin(), heard.end(), [](float x) { return x != 0.0f; });
        return hit == heard.end() ? -1 : std::int64_t(hit - heard.begin());
    }
};

// A sound whose every frame tells its index (1-based), so a test sees which
// frames were heard in which order.
SoundSchedule::Samples countingSound(std::size_t frames)
{
    // Counting from 1 keeps the first frame apart from silence. Floats hold whole numbers exactly
    // up to 16,777,216, so the few thousand frames used here can be compared for equality.
    auto samples = std::make_shared<std::vector<float>>(frames);
    for (std::size_t i = 0; i < frames; ++i)
        (*samples)[i] = float(i + 1);
    return samples;
}


// A sine that starts at its peak, so its first sample is its onset.
std::shared_ptr<DecodedSound> onsetTone(int rate, double hz, int ms, float amplitude = 0.5f)
{
    // There is no fade-in, since a ramp would move the first audible sample away from the first
    // frame and blur the timing checks. Only the last 5 ms fade, 110 frames at 22050 Hz, down to 0
    // on the last frame.
    auto tone = std::make_shared<DecodedSound>();
    tone->rate = rate;
    const int frames = rate * ms / 1000;
    const int fade = rate * 5 / 1000;
    for (int i = 0; i < frames; ++i) {
        const double ramp = std::min(1.0, double(frames - 1 - i) / fade);
        tone->samples.push_back(float(amplitude * ramp * std::cos(2 * std::numbers::pi * hz * i / rate)));
    }
    return tone;
}

// Silent runs of at least a millisecond in a block of monitor samples.
int silentGaps(const std::vector<float> &block)
{
    // A pure tone must not count as gaps at its zero crossings. At 1000 Hz and amplitude 0.5 it
    // stays below 0.02 for only about 13 us at a time, far less than the millisecond counted here.
    constexpr int GapFrames = PulseMonitor::SampleRate / 1000;
    int gaps = 0;
    int quiet = 0;
    for (float x : block) {
        if (std::abs(x) < 0.02f) {
            // Comparing for equality counts a run once, at the moment it reaches a millisecond,
            // however long it goes on. Shorter runs are reset before they get there.
            if (++quiet == GapFrames)
                ++gaps;
        } else {
            quiet = 0;
        }
    }
    return gaps;
}

// Keeps the fraction that msBetween drops, for checks whose tolerance is only a few milliseconds.
double msBetweenF(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Prints one line per call on standard output, which noSoundServerWarnsOnceAndStaysSilent reads
// back; warnings go to standard error, so the two do not mix. The number of names here must match
// the number of lines that test expects.
int playWithoutServer()
{
    LocalPlayer player;
    for (const char *name : {"sounds\\02_fire.wav", "1", "sounds\\03_hotfire.wav"}) {
        const Clock::time_point before = Clock::now();
        player.PlayLocally(localSoundPath(QString::fromLatin1(name)));
        std::printf("%lld\n", static_cast<long long>(msBetween(before, Clock::now())));
    }
    // The times are handed over before the player is destroyed at the return, so they are out even
    // if closing it were to hang.
    std::fflush(stdout);
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last, and calls a slot once per row of its `_data` function. The sound folder,
// the monitor and the player are shared by all cases, so a sound left playing by one case could be
// heard by the next; the cases therefore wait past the end of what they play.
class TstPlayer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void probe_data();
    void probe();
    void playedToneReachesMonitor_data();
    void playedToneReachesMonitor();
    void secondPlayReplacesFirst();
    void blockingTheCallerDoesNotCutTheSound();
    void unplayableFileGivesAlertTone_data();
    void unplayableFileGivesAlertTone();
    void noSoundServerWarnsOnceAndStaysSilent_data();
    void noSoundServerWarnsOnceAndStaysSilent();
    void placement_data();
    void placement();
    void scheduleLandsOnItsFrame_data();
    void scheduleLandsOnItsFrame();
    void scheduleTakesOnlyTheNewestRequest_data();
    void scheduleTakesOnlyTheNewestRequest();
    void reportsTheStreamsLatency();
    void scheduledPlayLandsOnItsMoment_data();
    void scheduledPlayLandsOnItsMoment();
    void noGapInALongToneWithEveryCoreBusy();
    void costlyFileDoesNotHoldTheCaller();
    void stopSilencesAndDropsWhatWaits_data();
    void stopSilencesAndDropsWhatWaits();
    void cleanupTestCase();

private:
    // Gives a path inside the sound folder with forward slashes, independent of the working
    // directory. The names with backslashes used elsewhere go through localSoundPath instead.
    QString soundsPath(const QString &name) const
    {
        return QDir{m_set.path()}.filePath(QStringLiteral("sounds/") + name);
    }

    // Declared before the monitor and the player, and so destroyed after them.
    SoundSetDir m_set;
    PulseMonitor m_monitor;
    // Stays null when the monitor did not start. A case that uses it must begin with
    // REQUIRE_MONITOR, or it would call through a null pointer.
    std::unique_ptr<LocalPlayer> m_player;
    // The monitor's own error text when it could not start. Empty means that the listening cases
    // can run.
    QString m_noMonitor;
    QString m_startDir;
};

// The cases that listen to the sound server cannot run without one.
#define REQUIRE_MONITOR()                                                                                    \
    do {                                                                                                     \
        if (!m_noMonitor.isEmpty())                                                                          \
            QSKIP(qPrintable(QStringLiteral("no sound server to listen to (%1); scripts/test starts one")   \
                                 .arg(m_noMonitor)));                                                        \
    } while (false)

// If a check fails here, Qt Test runs none of the test functions, so the later cases can rely on
// the files being in place.
void TstPlayer::initTestCase()
{
    QVERIFY2(m_set.isValid(), qPrintable(m_set.error()));
    // Remembered before the change below, so that cleanupTestCase can go back. Relative sound
    // names resolve only while the folder is the working directory.
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_set.path()));

    // These four files differ in rate and sample format, one of them also in its channel count,
    // and each has its own frequency. A mix-up of files or a wrong rate conversion would show as a
    // wrong pitch.
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_u8_11025.wav")), 11025, 1, SF_FORMAT_PCM_U8, 700, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_s16_48000_stereo.wav")), 48000, 2, SF_FORMAT_PCM_16, 1300, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_s24_32000.wav")), 32000, 1, SF_FORMAT_PCM_24, 950, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_float_96000.wav")), 96000, 1, SF_FORMAT_FLOAT, 1750, 400));
    // Costly to decode: a minute at 96 kHz in floats, some 23 MB.
    QVERIFY(writeTone(soundsPath(QStringLiteral("minute_float_96000.wav")), 96000, 1, SF_FORMAT_FLOAT, MinuteHz,
                      60'000));
    QVERIFY(writeTone(soundsPath(QStringLiteral("no_samples.wav")), 22050, 1, SF_FORMAT_PCM_16, 440, 0));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("empty.wav")), {}));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("text.wav")), "This is a text file, not a sound.\n"));
    QFile shot{m_set.filePath(slotAt(ShotSlot))};
    QVERIFY(shot.open(QIODevice::ReadOnly));
    // Thirty bytes are fewer than the 44 that a plain PCM WAV header takes, so the file begins
    // like a sound but ends before any samples.
    QVERIFY(writeBytes(soundsPath(QStringLiteral("cut_header.wav")), shot.read(30)));
    // A directory whose name ends in .wav, so that a check of the name alone would take it for a
    // sound.
    QVERIFY(QDir{m_set.path()}.mkpath(QStringLiteral("sounds/folder.wav")));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("locked.wav")), shot.readAll()));
    QVERIFY(QFile::setPermissions(soundsPath(QStringLiteral("locked.wav")), {}));

    // A missing sound server is not a failure: the reason is kept for the skip messages, and the
    // cases that work in memory or in a child process still run.
    if (!m_monitor.start()) {
        m_noMonitor = m_monitor.error();
        return;
    }
    m_player = std::make_unique<LocalPlayer>();
    // Opens the device, and gives the recorder's timing its time to settle.
    m_player->PlayLocally(m_set.filePath(slotAt(ShotSlot)));
    std::this_thread::sleep_for(3s);
    // The listening cases compare the monitor's time stamps with the clock to within a few
    // milliseconds, which means nothing until those stamps are steady.
    QVERIFY2(m_monitor.waitUntilSettled(), "the monitor's time stamps did not settle");
}

void TstPlayer::cleanupTestCase()
{
    // The player goes first, while the monitor still runs, and the working directory is left
    // before the sound folder is destroyed along with this object.
    m_player.reset();
    m_monitor.stop();
    QDir::setCurrent(m_startDir);
}

// Unplayable rows expect a duration of 0 and a reason; playable rows expect an empty reason.
void TstPlayer::probe_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<QString>("problem");

    // These texts are compared letter for letter with problemText(), so a change of wording in the
    // reader has to be repeated here.
    const QString notFound = QStringLiteral("файл не найден");
    const QString unreadable = QStringLiteral("файл не читается");
    const QString empty = QStringLiteral("файл пуст");
    const QString notWav = QStringLiteral("не звуковой файл");
    const QString brokenOff = QStringLiteral("файл оборван до начала звука");

    QTest::newRow("shot sound") << m_set.filePath(slotAt(ShotSlot)) << true << 500 << QString();
    QTest::newRow("game start") << m_set.filePath(slotAt(8)) << true << 2500 << QString();
    QTest::newRow("8-bit 11025 Hz") << soundsPath(QStringLiteral("tone_u8_11025.wav")) << true << 400 << QString();
    QTest::newRow("stereo 48 kHz") << soundsPath(QStringLiteral("tone_s16_48000_stereo.wav")) << true << 400
                                   << QString();
    QTest::newRow("24-bit 32 kHz") << soundsPath(QStringLiteral("tone_s24_32000.wav")) << true << 400 << QString();
    QTest::newRow("float 96 kHz") << soundsPath(QStringLiteral("tone_float_96000.wav")) << true << 400 << QString();
    QTest::newRow("missing") << soundsPath(QStringLiteral("99_none.wav")) << false << 0 << notFound;
    QTest::newRow("placeholder name") << QDir{m_set.path()}.filePath(QStringLiteral("1")) << false << 0 << notFound;
    QTest::newRow("directory") << soundsPath(QStringLiteral("folder.wav")) << false << 0
                               << QStringLiteral("не обычный файл: это папка");
    // Root reads any file, so the permission case exists only for others.
    if (::geteuid() != 0)
        QTest::newRow("no permission") << soundsPath(QStringLiteral("locked.wav")) << false << 0 << unreadable;
    QTest::newRow("0 bytes") << soundsPath(QStringLiteral("empty.wav")) << false << 0 << empty;
    // A valid header followed by nothing gets the same text as a file of 0 bytes, although the
    // reader learns of it at a different point.
    QTest::newRow("header, no samples") << soundsPath(QStringLiteral("no_samples.wav")) << false << 0 << empty;
    // This file has 34 bytes and the cut one 30, so length cannot tell them apart. Only the cut
    // one is the start of a real sound file, and it must be reported as broken off, not as some
    // other kind of file.
    QTest::newRow("text renamed .wav") << soundsPath(QStringLiteral("text.wav")) << false << 0 << notWav;
    QTest::newRow("header cut short") << soundsPath(QStringLiteral("cut_header.wav")) << false << 0 << brokenOff;
}

// Needs neither the player nor the monitor, so it also runs on a machine without sound.
void TstPlayer::probe()
{
    QFETCH(QString, path);
    QFETCH(bool, playable);
    QFETCH(int, durationMs);
    QFETCH(QString, problem);
    const SoundFile file = SoundFile::read(path);
    QCOMPARE(file.isPlayable(), playable);
    QCOMPARE(file.durationMs(), durationMs);
    QCOMPARE(file.problemText(), problem);
}

// The rows cover rates from 11025 to 96000 Hz, mono and stereo, and integer and float samples,
// since each has to be converted before it reaches the output.
void TstPlayer::playedToneReachesMonitor_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("shot sound, 22050 Hz") << slotAt(ShotSlot).fileName();
    QTest::newRow("last hero, 2400 Hz tone") << slotAt(25).fileName();
    QTest::newRow("8-bit 11025 Hz") << QStringLiteral("sounds\\tone_u8_11025.wav");
    QTest::newRow("stereo 48 kHz") << QStringLiteral("sounds\\tone_s16_48000_stereo.wav");
    QTest::newRow("24-bit 32 kHz") << QStringLiteral("sounds\\tone_s24_32000.wav");
    QTest::newRow("float 96 kHz") << QStringLiteral("sounds\\tone_float_96000.wav");
}

// The file is measured first, then played, and the recording of the same stretch of time is
// measured in the same way. Start, length, pitch and loudness are checked separately, so a failure
// tells which of them went wrong.
void TstPlayer::playedToneReachesMonitor()
{
    REQUIRE_MONITOR();
    QFETCH(QString, fileName);
    const FileTone file = readTone(localSoundPath(fileName));
    // Without this, an unreadable file would give a reference of zeros and the later comparisons
    // would have no meaning.
    QVERIFY(file.ms > 0);

    const Clock::time_point played = Clock::now();
    m_player->PlayLocally(localSoundPath(fileName));
    const Clock::time_point returned = Clock::now();
    // The half second beyond the file's length leaves room for the output's delay and for a sound
    // that runs on too long.
    const Clock::time_point until = played + std::chrono::milliseconds{file.ms} + 500ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    // The shortest generated tone lasts 400 ms, so a call that waited for the end of the sound
    // could not return within 100 ms.
    QVERIFY2(msBetween(played, returned) < 100, "PlayLocally waits for the sound");
    const auto onset = m_monitor.firstSound(played, until);
    QVERIFY2(onset, "nothing reached the monitor");
    QVERIFY2(msBetween(played, *onset) < 200, qPrintable(QString::number(msBetween(played, *onset))));
    const auto end = m_monitor.lastSound(*onset, until);
    QVERIFY(end);
    const qint64 heardMs = msBetween(*onset, *end);
    QVERIFY2(std::abs(heardMs - file.ms) <= 15,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heardMs).arg(file.ms)));

    // Cutting 50 ms from either end leaves the fades out of the measurement. A 400 ms tone still
    // gives about 300 ms to analyse.
    const std::vector<float> heard = m_monitor.samples(*onset + 50ms, *end - 50ms);
    const double hz = PulseMonitor::dominantFrequency(heard, PulseMonitor::SampleRate);
    // One percent is 13 Hz for the 1300 Hz tone, far tighter than the error that playing at a
    // wrong standard rate would cause.
    QVERIFY2(std::abs(hz - file.hz) <= file.hz * 0.01,
             qPrintable(QStringLiteral("heard %1 Hz, the file has %2 Hz").arg(hz).arg(file.hz)));
    const double amplitude = PulseMonitor::toneAmplitude(heard, PulseMonitor::SampleRate, hz);
    // A tone of amplitude 0.4 passes between 0.28 and 0.52, which catches muting, clipping and
    // doubling but not small changes of level.
    QVERIFY2(amplitude > file.amplitude * 0.7 && amplitude < file.amplitude * 1.3,
             qPrintable(QStringLiteral("heard amplitude %1, the file has %2").arg(amplitude).arg(file.amplitude)));
}

// Starts a short sound in the middle of a long one, then follows the two frequencies separately
// through one recording.
void TstPlayer::secondPlayReplacesFirst()
{
    REQUIRE_MONITOR();
    const QString longName = slotAt(8).fileName();
    const QString shortName = slotAt(1).fileName();
    const FileTone first = readTone(localSoundPath(longName));
    const FileTone second = readTone(localSoundPath(shortName));
    // The two sounds are told apart by pitch alone, so the case needs them well separated before
    // it plays anything.
    QVERIFY(std::abs(first.hz - second.hz) > 200);

    const Clock::time_point firstPlayed = Clock::now();
    m_player->PlayLocally(localSoundPath(longName));
    // The first sound lasts 2500 ms, so at 600 ms it is surely still playing and there is
    // something to replace.
    std::this_thread::sleep_for(600ms);
    const Clock::time_point secondPlayed = Clock::now();
    m_player->PlayLocally(localSoundPath(shortName));
    const Clock::time_point until = secondPlayed + std::chrono::milliseconds{second.ms} + 600ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    const auto firstSpans = m_monitor.toneSpans(firstPlayed, until, first.hz);
    const auto secondSpans = m_monitor.toneSpans(firstPlayed, until, second.hz);
    QVERIFY2(!firstSpans.empty(), "the first sound was not heard");
    QVERIFY(firstSpans.front().begin < secondPlayed);
    // Exactly one span means that the second sound came through whole, without a break or a
    // repeat.
    QCOMPARE(secondSpans.size(), std::size_t(1));
    const PulseMonitor::Span heard = secondSpans.front();
    QVERIFY(heard.begin > secondPlayed - 20ms);

    // Negative when the first sound ended before the second began, which passes. Had the first not
    // been replaced, about 1900 ms of it would have remained.
    const qint64 overlapMs = msBetween(heard.begin, firstSpans.back().end);
    QVERIFY2(overlapMs <= 40, qPrintable(QStringLiteral("the first sound went on %1 ms").arg(overlapMs)));
    QVERIFY2(std::abs(heard.ms() - second.ms) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heard.ms()).arg(second.ms)));
}

// Nothing runs on the calling thread during the sleep, neither an event loop nor a timer, so the
// sound can be whole only if the player feeds the output from elsewhere.
void TstPlayer::blockingTheCallerDoesNotCutTheSound()
{
    REQUIRE_MONITOR();
    const QString name = slotAt(9).fileName();
    const FileTone file = readTone(localSoundPath(name));

    const Clock::time_point played = Clock::now();
    m_player->PlayLocally(localSoundPath(name));
    // The record-all job blocks the window's thread exactly like this.
    std::this_thread::sleep_for(3s);
    QVERIFY2(m_monitor.waitUntil(played + 3s), qPrintable(m_monitor.error()));

    const auto spans = m_monitor.toneSpans(played, played + 3s, file.hz);
    // A single span of nearly the full length rules out a sound that stopped during the sleep and
    // resumed after it.
    QCOMPARE(spans.size(), std::size_t(1));
    QVERIFY(msBetween(played, spans.front().begin) < 200);
    QVERIFY2(std::abs(spans.front().ms() - file.ms) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(spans.front().ms()).arg(file.ms)));
}

// The reasons differ but the signal must not: each row expects the same beeps.
void TstPlayer::unplayableFileGivesAlertTone_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("missing") << QStringLiteral("sounds\\99_none.wav");
    QTest::newRow("placeholder") << QStringLiteral("1");
    QTest::newRow("text renamed .wav") << QStringLiteral("sounds\\text.wav");
    QTest::newRow("0 bytes") << QStringLiteral("sounds\\empty.wav");
    QTest::newRow("directory") << QStringLiteral("sounds\\folder.wav");
}

// Checks the whole pattern: the number of beeps, the length of each, the pauses between them, the
// pitch, and silence before and after.
void TstPlayer::unplayableFileGivesAlertTone()
{
    REQUIRE_MONITOR();
    QFETCH(QString, fileName);

    const Clock::time_point played = Clock::now();
    m_player->PlayLocally(localSoundPath(fileName));
    const Clock::time_point returned = Clock::now();
    QVERIFY2(msBetween(played, returned) < 100, "PlayLocally waits");
    // The window must hold the complete alert plus the delay before it. If the alert's constants
    // grow, this has to grow too.
    const Clock::time_point until = played + 800ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    const auto beeps = m_monitor.toneSpans(played, until, AlertToneHz);
    QCOMPARE(beeps.size(), std::size_t(AlertBeeps));
    QVERIFY(msBetween(played, beeps.front().begin) < 200);
    for (std::size_t i = 0; i < beeps.size(); ++i) {
        QVERIFY2(std::abs(beeps[i].ms() - AlertBeepMs) <= 20, qPrintable(QString::number(beeps[i].ms())));
        // The first beep has no predecessor, so gaps are measured from the second one on.
        if (i > 0) {
            const qint64 gap = msBetween(beeps[i - 1].end, beeps[i].begin);
            QVERIFY2(std::abs(gap - AlertGapMs) <= 20, qPrintable(QString::number(gap)));
        }
    }
    const double hz = PulseMonitor::dominantFrequency(
        m_monitor.samples(beeps.front().begin + 20ms, beeps.front().end - 20ms), PulseMonitor::SampleRate);
    QVERIFY2(std::abs(hz - AlertToneHz) < 10, qPrintable(QString::number(hz)));
    // Nothing else sounds around the beeps.
    QVERIFY(!m_monitor.firstSound(played, beeps.front().begin - 10ms));
    QVERIFY(!m_monitor.firstSound(beeps.back().end + 10ms, until));
}

void TstPlayer::noSoundServerWarnsOnceAndStaysSilent_data()
{
    QTest::addColumn<bool>("namedServer");
    QTest::newRow("the named server is not there") << true;
    QTest::newRow("no server in the session") << false;
}

// A child process is used because the server is chosen through environment variables, and changing
// them here would affect the shared player. The child also gives a separate error stream in which
// the warnings can be counted.
void TstPlayer::noSoundServerWarnsOnceAndStaysSilent()
{
    QFETCH(bool, namedServer);
    // With a card the player plays straight to it, so no warning comes.
    if (QFile::exists(QStringLiteral("/dev/snd")))
        QSKIP("this machine has a sound card, which the player would use");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty folder that takes the place of the runtime and home folders. It is declared in the
    // function's scope, so it exists until the child has finished.
    QTemporaryDir session;
    QVERIFY(session.isValid());
    if (namedServer) {
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/soundsetup/native"));
    } else {
        // Where libpulse looks for the session's server: the runtime folder,
        // the client configuration under HOME, the X display.
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
        env.insert(QStringLiteral("HOME"), session.path());
    }
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(m_set.path());
    // Starts this same program again; main() sees the argument and plays the names instead of
    // running the tests.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PlayWithoutServerArg)});
    // The limit is far above the sum of the time allowed for three calls, so running into it means
    // a hang and not a slow machine.
    QVERIFY2(child.waitForFinished(20000), "the player hung without a sound server");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QStringList warnings =
        QString::fromUtf8(child.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three calls are made but one line is expected: the first failure is reported, and the later
    // calls stay quiet.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.front().contains(QLatin1String("no audio output")), qPrintable(warnings.front()));
    const QStringList calls =
        QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(calls.size(), 3);
    for (const QString &call : calls)
        QVERIFY2(call.toInt() < 2000, qPrintable(call));
}

void TstPlayer::placement_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("aheadUs"); // the moment asked for, less the buffer's output time
    // The offset is the distance rounded to the nearest frame. At 48000 Hz a frame lasts about
    // 20.8 us, so 6.9 us is 0.33 of a frame and gives 0, while 13.9 us is 0.67 and gives 1.
    QTest::addColumn<int>("offset");     // -1: a later buffer

    QTest::newRow("on the buffer's first frame") << 44100 << 512 << 0.0 << 0;
    QTest::newRow("past by 3 ms: at once") << 44100 << 512 << -3000.0 << 0;
    QTest::newRow("past by 2 s: at once") << 48000 << 480 << -2e6 << 0;
    QTest::newRow("a third of a frame in") << 48000 << 480 << 6.9 << 0;
    QTest::newRow("two thirds of a frame in") << 48000 << 480 << 13.9 << 1;
    QTest::newRow("middle of a 10-ms buffer") << 48000 << 480 << 5000.0 << 240;
    QTest::newRow("last frame") << 48000 << 480 << 9979.2 << 479;
    // 9990 us is 479.52 frames, which rounds to 480. That is one past the last frame of this
    // buffer, so the start is left to the next one instead of being forced onto frame 479.
    QTest::newRow("nearer the next buffer's first frame") << 48000 << 480 << 9990.0 << -1;
    QTest::newRow("the next buffer's first frame") << 48000 << 480 << 10000.0 << -1;
    QTest::newRow("80-ms buffer, 29.6 ms in") << 44100 << 3528 << 29600.0 << 1305;
    // 121040 us at 44100 Hz is 5337.86 frames, so the nearest is 5338. The schedule rows below
    // expect the same frame for the same lead.
    QTest::newRow("odd depth, 121.04 ms in") << 44100 << 5400 << 121040.0 << 5338;
    QTest::newRow("2048 frames, 40 ms in") << 48000 << 2048 << 40000.0 << 1920;
    QTest::newRow("96 kHz, 1 ms in") << 96000 << 960 << 1000.0 << 96;
    QTest::newRow("a second beyond") << 44100 << 3528 << 1e6 << -1;
    QTest::newRow("an hour beyond") << 44100 << 3528 << 3.6e9 << -1;
    // A past moment would otherwise start at once on frame 0, but an empty buffer has no frame 0.
    QTest::newRow("an empty buffer") << 44100 << 0 << -1000.0 << -1;
}

void TstPlayer::placement()
{
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(double, aheadUs);
    QFETCH(int, offset);
    const StartPlacement placement{rate};
    // Not a whole number of milliseconds, so that the result can be right only if it depends on
    // the difference between the two times.
    const double bufferAtUs = 123456.7;
    const auto placed = placement.offset(fakeTime(bufferAtUs + aheadUs), fakeTime(bufferAtUs), std::size_t(frames));
    // The offset -1 cannot occur in a buffer, so it stands for an empty result and lets one column
    // describe both outcomes.
    QCOMPARE(placed ? int(*placed) : -1, offset);
}

void TstPlayer::scheduleLandsOnItsFrame_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("depth");       // frames per buffer the output asks for
    QTest::addColumn<int>("queued");      // frames written when the request comes
    QTest::addColumn<int>("rewriteFrom"); // the queued frames written again from here; -1: none
    QTest::addColumn<bool>("soon");       // as soon as possible
    QTest::addColumn<double>("atUs");     // else the moment, from frame 0's output time
    QTest::addColumn<int>("first");       // the frame the sound starts on

    QTest::newRow("job's lead, 512-frame buffers") << 44100 << 512 << 1024 << -1 << false << 121040.0 << 5338;
    QTest::newRow("job's lead, 80-ms buffers") << 44100 << 3528 << 3528 << -1 << false << 121040.0 << 5338;
    QTest::newRow("job's lead, 30-ms buffers") << 44100 << 1323 << 2646 << -1 << false << 121040.0 << 5338;
    // 121040 us at 48000 Hz is 5809.92 frames, hence 5810. The buffer size changes between these
    // rows, but the starting frame must follow from the moment and the rate alone.
    QTest::newRow("job's lead, 48 kHz") << 48000 << 480 << 3840 << -1 << false << 121040.0 << 5810;
    QTest::newRow("a second ahead") << 44100 << 1323 << 3528 << -1 << false << 1e6 << 44100;
    // 40 ms is frame 1764, which lies within the rewritten stretch from 882 to 3528, so the exact
    // moment can still be met.
    QTest::newRow("inside the queue, written again") << 44100 << 1323 << 3528 << 882 << false << 40000.0 << 1764;
    // 5 ms is about frame 220, before the first frame that can still be changed, so the sound
    // starts whole at 882.
    QTest::newRow("before the part written again") << 44100 << 1323 << 3528 << 882 << false << 5000.0 << 882;
    // Same moment as two rows up, but the queue up to 3528 is left as it was. Frame 1764 is out of
    // reach and the sound begins on the first new frame.
    QTest::newRow("inside the queue, not written again") << 44100 << 1323 << 3528 << -1 << false << 40000.0 << 3528;
    QTest::newRow("past") << 44100 << 1323 << 3528 << -1 << false << -50000.0 << 3528;
    QTest::newRow("soon, written again") << 44100 << 1323 << 3528 << 882 << true << 0.0 << 882;
    QTest::newRow("soon, not written again") << 48000 << 2048 << 4096 << -1 << true << 0.0 << 4096;
}

// Queues silence, makes a request, optionally rewrites the tail of the queue, and renders on until
// the sound is over.
void TstPlayer::scheduleLandsOnItsFrame()
{
    QFETCH(int, rate);
    QFETCH(int, depth);
    QFETCH(int, queued);
    QFETCH(int, rewriteFrom);
    QFETCH(bool, soon);
    QFETCH(double, atUs);
    QFETCH(int, first);

    SoundSchedule schedule{rate};
    FakeOutput output{schedule, rate, 5e6};
    output.fill(std::size_t(queued));
    constexpr std::size_t SoundFrames = 3000;
    // The ticket has to be taken before the offer, since offer() uses it to decide whether the
    // request is still the newest.
    const std::uint64_t ticket = schedule.cut();
    // No time at all means as soon as possible, which is different from a moment in the past even
    // though both start on the first frame that can be written.
    QVERIFY(schedule.offer(ticket, countingSound(SoundFrames),
                           soon ? std::nullopt : std::optional{fakeTime(output.timeOfUs(0) + atUs)}));
    if (rewriteFrom >= 0)
        output.fillFrom(rewriteFrom, std::size_t(output.written - rewriteFrom));
    // Goes at least one buffer past the end of the sound, so that the frame after the last one
    // exists and can be checked for silence.
    while (output.written < first + std::int64_t(SoundFrames) + depth)
        output.fill(std::size_t(depth));

    QCOMPARE(output.firstSoundFrame(), std::int64_t(first));
    // Whole and in order from there, across every buffer boundary.
    for (std::size_t i = 0; i < SoundFrames; ++i)
        QCOMPARE(output.heard[std::size_t(first) + i], float(i + 1));
    QCOMPARE(output.heard[std::size_t(first) + SoundFrames], 0.0f);
}

void TstPlayer::scheduleTakesOnlyTheNewestRequest_data()
{
    // A stop is the same as a request that never offers a sound: it takes a ticket and thereby
    // makes the earlier ones stale.
    QTest::addColumn<int>("cuts");              // requests (and stops), each cutting what plays
    QTest::addColumn<int>("offered");           // whose ticket the late sound comes under, 1-based
    QTest::addColumn<bool>("newestOfferedFirst");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("heard"); // 0: silence, 1: the late sound, 2: the newest request's sound

    QTest::newRow("the only request") << 1 << 1 << false << true << 1;
    QTest::newRow("the newest of two") << 2 << 2 << false << true << 1;
    // The late sound is refused even though nothing else is playing yet, so silence is expected
    // until the newer sound arrives.
    QTest::newRow("the older of two, the newer still decoding") << 2 << 1 << false << false << 0;
    QTest::newRow("the older of two, after the newer started") << 2 << 1 << true << false << 2;
    QTest::newRow("the oldest of three, after the newest started") << 3 << 1 << true << false << 2;
    QTest::newRow("a request, then a stop") << 2 << 1 << false << false << 0;
}

// Plays out the case in which files finish decoding in a different order from the one they were
// asked for in. The constant values 1 and 2 show directly which sound is heard.
void TstPlayer::scheduleTakesOnlyTheNewestRequest()
{
    QFETCH(int, cuts);
    QFETCH(int, offered);
    QFETCH(bool, newestOfferedFirst);
    QFETCH(bool, taken);
    QFETCH(int, heard);

    SoundSchedule schedule{44100};
    FakeOutput output{schedule, 44100, 0};
    output.fill(441);
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < cuts; ++i)
        tickets.push_back(schedule.cut());
    // Longer than all that is rendered, so every frame from the start is the sound's.
    auto late = std::make_shared<std::vector<float>>(4410, 1.0f);
    auto newest = std::make_shared<std::vector<float>>(4410, 2.0f);
    if (newestOfferedFirst) {
        QVERIFY(schedule.offer(tickets.back(), newest, std::nullopt));
        // Lets the newest sound start before the late offer comes, so that the check covers a
        // sound already playing and not merely one that waits.
        output.fill(100);
    }
    // The return value and the rendered frames are checked separately: a refused sound must also
    // leave no trace in the output.
    QCOMPARE(schedule.offer(tickets[std::size_t(offered - 1)], late, std::nullopt), taken);
    output.fill(441);

    const std::int64_t from = output.firstSoundFrame();
    if (heard == 0) {
        QCOMPARE(from, std::int64_t(-1));
        return;
    }
    QVERIFY(from >= 0);
    // Nothing but the one sound, from its first frame to the end.
    for (std::size_t i = std::size_t(from); i < output.heard.size(); ++i)
        QCOMPARE(output.heard[i], float(heard));
}

void TstPlayer::reportsTheStreamsLatency()
{
    REQUIRE_MONITOR();
    // The output was opened by the first play in initTestCase, so it must be there by now.
    QVERIFY(m_player->hasOutput());
    const auto latency = m_player->outputLatency();
    // The stream's own figure: its queue and what the sink holds, which the
    // record-all job's 121-ms lead covers.
    QVERIFY2(latency > 10ms && latency < 121ms, qPrintable(QString::number(latency.count())));
}

void TstPlayer::scheduledPlayLandsOnItsMoment_data()
{
    // The rate of the sound itself, not of the output, so the timing is also checked across rate
    // conversion.
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("leadUs"); // negative: a moment already past
    QTest::addColumn<int>("repeats");

    // The job's own lead and a spread of phases against the output's buffers.
    QTest::newRow("job's lead") << 22050 << 121040.0 << 3;
    QTest::newRow("job's lead + 3.1 ms") << 22050 << 124140.0 << 3;
    QTest::newRow("job's lead + 7.7 ms") << 44100 << 128740.0 << 3;
    QTest::newRow("job's lead + 12.5 ms") << 48000 << 133540.0 << 3;
    QTest::newRow("job's lead + 19.9 ms") << 11025 << 140940.0 << 3;
    QTest::newRow("400 ms ahead") << 22050 << 400000.0 << 2;
    QTest::newRow("a second ahead") << 44100 << 1e6 << 1;
    QTest::newRow("already past: at once") << 22050 << -50000.0 << 2;
}

// Schedules a tone for a moment on the real clock and compares that moment with the monitor's time
// stamp of the first audible sample.
void TstPlayer::scheduledPlayLandsOnItsMoment()
{
    REQUIRE_MONITOR();
    QFETCH(int, rate);
    QFETCH(double, leadUs);
    QFETCH(int, repeats);
    constexpr int ToneMs = 300;
    const std::shared_ptr<const DecodedSound> tone = onsetTone(rate, 1000, ToneMs);

    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point called = Clock::now();
        const Clock::time_point at = called + std::chrono::microseconds{std::llround(leadUs)};
        m_player->playAt(tone, at);
        // A moment already past starts at the call, so the wait counts from the later of the two.
        // For a lead of -50 ms that is 600 ms after the call.
        const Clock::time_point until = std::max(at, called) + std::chrono::milliseconds{ToneMs} + 300ms;
        QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

        // The search begins before the call so that a sound that came early is measured as early.
        // The threshold of 0.2 lies well under the tone's peak of 0.5, which its first sample has.
        const auto onset = m_monitor.firstSound(called - 50ms, until, 0.2f);
        QVERIFY2(onset, "nothing reached the monitor");
        const auto end = m_monitor.lastSound(*onset, until, 0.2f);
        QVERIFY(end);
        if (leadUs >= 0) {
            const double offMs = msBetweenF(at, *onset);
            QVERIFY2(std::abs(offMs) <= 5, qPrintable(QStringLiteral("first sample %1 ms off its moment").arg(offMs)));
        } else {
            const double afterMs = msBetweenF(called, *onset);
            QVERIFY2(afterMs >= -2 && afterMs <= 60,
                     qPrintable(QStringLiteral("first sample %1 ms after the call").arg(afterMs)));
        }
        const double heardMs = msBetweenF(*onset, *end);
        // The fade-out falls below 0.2 about 2 ms before the end, so even a perfect 300 ms tone
        // measures near 298 ms.
        QVERIFY2(std::abs(heardMs - ToneMs) <= 10,
                 qPrintable(QStringLiteral("heard %1 ms of %2").arg(heardMs).arg(ToneMs)));
        // Pauses of 20, 37 and 54 ms shift the next call against the output's buffers, so that the
        // repeats do not all meet the same phase.
        std::this_thread::sleep_for(std::chrono::milliseconds{20 + 17 * i});
    }
}

void TstPlayer::noGapInALongToneWithEveryCoreBusy()
{
    REQUIRE_MONITOR();
    if (qEnvironmentVariableIsSet("SOUNDSETUP_BUSY_CASE_ALONE"))
        QSKIP("run on its own as tst_player_busy, with no other test loading the machine");
    constexpr int ToneMs = 6000;
    const std::shared_ptr<const DecodedSound> tone = onsetTone(22050, 1000, ToneMs);
    Clock::time_point at;
    {
        // The load lives just as long as this block, which covers the request, the start and the
        // whole tone. The recording is analysed after it, when the machine is free again.
        const BusyCores busy;
        at = Clock::now() + 121ms;
        m_player->playAt(tone, at);
        std::this_thread::sleep_until(at + std::chrono::milliseconds{ToneMs} + 200ms);
    }
    const Clock::time_point until = at + std::chrono::milliseconds{ToneMs} + 400ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));
    const auto onset = m_monitor.firstSound(at - 50ms, until, 0.2f);
    QVERIFY2(onset, "nothing reached the monitor");
    const auto end = m_monitor.lastSound(*onset, until, 0.2f);
    QVERIFY(end);
    // A gap filled with silence would leave the positions of start and end plausible, and dropped
    // frames would shorten the tone without silence. The length here and the gap count below catch
    // one each.
    QVERIFY2(std::abs(msBetweenF(*onset, *end) - ToneMs) <= 10, qPrintable(QString::number(msBetweenF(*onset, *end))));
    // The last 5 ms fade out and count as quiet.
    const int gaps = silentGaps(m_monitor.samples(*onset, *end - 6ms));
    QVERIFY2(gaps == 0, qPrintable(QStringLiteral("%1 silent gaps of 1 ms or more inside the tone").arg(gaps)));
}

// Measures how long the minute takes to decode on this machine, then shows that the call returns
// much sooner and that a second request wins over the one still decoding.
void TstPlayer::costlyFileDoesNotHoldTheCaller()
{
    REQUIRE_MONITOR();
    const QString minute = soundsPath(QStringLiteral("minute_float_96000.wav"));
    const Clock::time_point decodeStart = Clock::now();
    const SoundFile decoded = SoundFile::read(minute);
    const double decodeMs = msBetweenF(decodeStart, Clock::now());
    QVERIFY(decoded.isPlayable());
    QCOMPARE(decoded.durationMs(), 60'000);
    // A bound well under the decoding time, so that a call that decoded
    // on the caller's thread could not keep it.
    const double callBoundMs = std::min(10.0, decodeMs / 3);
    const QString shortName = QStringLiteral("sounds\\tone_u8_11025.wav");
    // Read before the clock starts, so that nothing but the first call lies between the two
    // requests.
    const FileTone second = readTone(localSoundPath(shortName));
    const Clock::time_point called = Clock::now();
    m_player->PlayLocally(minute);
    const double callMs = msBetweenF(called, Clock::now());
    // A quick second preview while the minute is still decoding: the minute
    // must never sound, not even for a moment.
    m_player->PlayLocally(localSoundPath(shortName));
    // Four times the decoding time leaves room for the minute to finish and wrongly start. With 40
    // ms of decoding and a 400 ms tone the window is 2060 ms.
    const Clock::time_point until = called + std::chrono::milliseconds{qint64(decodeMs) * 4 + second.ms} + 1500ms;
    QVERIFY2(m_monitor.waitUntil(until, std::chrono::milliseconds{10'000}), qPrintable(m_monitor.error()));

    QVERIFY2(callMs < callBoundMs, qPrintable(QStringLiteral("PlayLocally took %1 ms; decoding takes %2 ms")
                                                  .arg(callMs)
                                                  .arg(decodeMs)));
    const auto minuteSpans = m_monitor.toneSpans(called, until, MinuteHz);
    QVERIFY2(minuteSpans.empty(), qPrintable(QStringLiteral("the replaced minute sounded for %1 ms")
                                                 .arg(minuteSpans.empty() ? 0 : minuteSpans.front().ms())));
    const auto secondSpans = m_monitor.toneSpans(called, until, second.hz);
    QCOMPARE(secondSpans.size(), std::size_t(1));
    QVERIFY2(std::abs(secondSpans.front().ms() - second.ms) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(secondSpans.front().ms()).arg(second.ms)));
    // Not a blip of anything before it: an older sound let through would
    // sound for the few ms the newer one takes to decode.
    const auto firstHeard = m_monitor.firstSound(called, until);
    QVERIFY(firstHeard);
    QVERIFY2(*firstHeard >= secondSpans.front().begin - 10ms,
             qPrintable(QStringLiteral("something sounded %1 ms before the second preview")
                            .arg(msBetweenF(*firstHeard, secondSpans.front().begin))));
}

// The values select a branch in the test below; anything other than the first two takes the
// decoding branch.
void TstPlayer::stopSilencesAndDropsWhatWaits_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a sound playing") << QStringLiteral("playing");
    QTest::newRow("a scheduled sound waiting") << QStringLiteral("scheduled");
    QTest::newRow("a preview still decoding") << QStringLiteral("decoding");
}

// Stops the player in three states: while it plays, while a sound waits for its moment, and while
// a file is still being decoded. In none of them may anything sound afterwards.
void TstPlayer::stopSilencesAndDropsWhatWaits()
{
    REQUIRE_MONITOR();
    QFETCH(QString, what);
    const Clock::time_point called = Clock::now();
    if (what == QLatin1String("playing")) {
        m_player->PlayLocally(localSoundPath(slotAt(8).fileName()));
        std::this_thread::sleep_for(500ms);
    } else if (what == QLatin1String("scheduled")) {
        // The stop comes about 50 ms after the call, so an undropped sound would begin some 250 ms
        // later, well inside the window that is checked.
        m_player->playAt(onsetTone(22050, 1000, 300), called + 300ms);
        std::this_thread::sleep_for(50ms);
    } else {
        m_player->PlayLocally(soundsPath(QStringLiteral("minute_float_96000.wav")));
        // The decoder has taken it by now; it decodes for tens of ms more.
        std::this_thread::sleep_for(5ms);
    }
    const Clock::time_point stopped = Clock::now();
    m_player->stop();
    const Clock::time_point until = stopped + 1500ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    // Only this row has something to hear before the stop. Without the check, a player that made
    // no sound at all would pass.
    if (what == QLatin1String("playing"))
        QVERIFY2(m_monitor.firstSound(called, stopped), "the sound did not play before the stop");
    // What the sink held already plays out; nothing after that.
    const auto after = m_monitor.firstSound(stopped + 40ms, until);
    QVERIFY2(!after, qPrintable(QStringLiteral("sound %1 ms after the stop").arg(after ? msBetweenF(stopped, *after) : 0)));
}

int main(int argc, char **argv)
{
    // Tested before the application object and the test class exist, so the child does none of the
    // setup. Other arguments go to Qt Test as usual.
    if (argc == 2 && qstrcmp(argv[1], PlayWithoutServerArg) == 0)
        return playWithoutServer();
    QCoreApplication app{argc, argv};
    TstPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player.moc"
