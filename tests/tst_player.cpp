#include "AlertTone.h"
#include "LocalPlayer.h"
#include "PulseMonitor.h"
#include "SoundFile.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;
using Clock = PulseMonitor::Clock;

namespace {

// Run as a child with no reachable sound server: plays a few names and
// prints how long each call took.
constexpr char PlayWithoutServerArg[] = "--play-without-server";

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool writeTone(const QString &path, int rate, int channels, int format, double hz, int ms)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const int frames = rate * ms / 1000;
    const int fade = rate / 100;
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const double ramp = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        const float x = float(0.4 * ramp * std::sin(2 * std::numbers::pi * hz * i / rate));
        samples.insert(samples.end(), std::size_t(channels), x);
    }
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file{path};
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a file holds, read independently of the player's decoder.
struct FileTone
{
    double hz = 0;
    double amplitude = 0;
    int ms = 0;
};

FileTone readTone(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono;
    for (std::size_t i = 0; i + std::size_t(info.channels) <= frames.size(); i += std::size_t(info.channels))
        mono.push_back(frames[i]);
    FileTone tone;
    tone.hz = PulseMonitor::dominantFrequency(mono, info.samplerate);
    tone.amplitude = PulseMonitor::toneAmplitude(mono, info.samplerate, tone.hz);
    tone.ms = int(info.frames * 1000 / info.samplerate);
    return tone;
}

int playWithoutServer()
{
    LocalPlayer player;
    for (const char *name : {"sounds\\02_fire.wav", "1", "sounds\\03_hotfire.wav"}) {
        const Clock::time_point before = Clock::now();
        player.PlayLocally(localSoundPath(QString::fromLatin1(name)));
        std::printf("%lld\n", static_cast<long long>(msBetween(before, Clock::now())));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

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
    void cleanupTestCase();

private:
    QString soundsPath(const QString &name) const
    {
        return QDir{m_set.path()}.filePath(QStringLiteral("sounds/") + name);
    }

    SoundSetDir m_set;
    PulseMonitor m_monitor;
    std::unique_ptr<LocalPlayer> m_player;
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

void TstPlayer::initTestCase()
{
    QVERIFY2(m_set.isValid(), qPrintable(m_set.error()));
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_set.path()));

    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_u8_11025.wav")), 11025, 1, SF_FORMAT_PCM_U8, 700, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_s16_48000_stereo.wav")), 48000, 2, SF_FORMAT_PCM_16, 1300, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_s24_32000.wav")), 32000, 1, SF_FORMAT_PCM_24, 950, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("tone_float_96000.wav")), 96000, 1, SF_FORMAT_FLOAT, 1750, 400));
    QVERIFY(writeTone(soundsPath(QStringLiteral("no_samples.wav")), 22050, 1, SF_FORMAT_PCM_16, 440, 0));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("empty.wav")), {}));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("text.wav")), "This is a text file, not a sound.\n"));
    QFile shot{m_set.filePath(slotAt(ShotSlot))};
    QVERIFY(shot.open(QIODevice::ReadOnly));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("cut_header.wav")), shot.read(30)));
    QVERIFY(QDir{m_set.path()}.mkpath(QStringLiteral("sounds/folder.wav")));
    QVERIFY(writeBytes(soundsPath(QStringLiteral("locked.wav")), shot.readAll()));
    QVERIFY(QFile::setPermissions(soundsPath(QStringLiteral("locked.wav")), {}));

    if (!m_monitor.start()) {
        m_noMonitor = m_monitor.error();
        return;
    }
    m_player = std::make_unique<LocalPlayer>();
    // Opens the device, and gives the recorder's timing its time to settle.
    m_player->PlayLocally(m_set.filePath(slotAt(ShotSlot)));
    std::this_thread::sleep_for(3s);
    QVERIFY2(m_monitor.waitUntilSettled(), "the monitor's time stamps did not settle");
}

void TstPlayer::cleanupTestCase()
{
    m_player.reset();
    m_monitor.stop();
    QDir::setCurrent(m_startDir);
}

void TstPlayer::probe_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<QString>("problem");

    const QString notFound = QStringLiteral("файл не найден");
    const QString unreadable = QStringLiteral("файл не читается");
    const QString empty = QStringLiteral("файл пуст");
    const QString notWav = QStringLiteral("не звуковой файл WAV");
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
    QTest::newRow("directory") << soundsPath(QStringLiteral("folder.wav")) << false << 0 << unreadable;
    // Root reads any file, so the permission case exists only for others.
    if (::geteuid() != 0)
        QTest::newRow("no permission") << soundsPath(QStringLiteral("locked.wav")) << false << 0 << unreadable;
    QTest::newRow("0 bytes") << soundsPath(QStringLiteral("empty.wav")) << false << 0 << empty;
    QTest::newRow("header, no samples") << soundsPath(QStringLiteral("no_samples.wav")) << false << 0 << empty;
    QTest::newRow("text renamed .wav") << soundsPath(QStringLiteral("text.wav")) << false << 0 << notWav;
    QTest::newRow("header cut short") << soundsPath(QStringLiteral("cut_header.wav")) << false << 0 << brokenOff;
}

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

void TstPlayer::playedToneReachesMonitor()
{
    REQUIRE_MONITOR();
    QFETCH(QString, fileName);
    const FileTone file = readTone(localSoundPath(fileName));
    QVERIFY(file.ms > 0);

    const Clock::time_point played = Clock::now();
    m_player->PlayLocally(localSoundPath(fileName));
    const Clock::time_point returned = Clock::now();
    const Clock::time_point until = played + std::chrono::milliseconds{file.ms} + 500ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    QVERIFY2(msBetween(played, returned) < 100, "PlayLocally waits for the sound");
    const auto onset = m_monitor.firstSound(played, until);
    QVERIFY2(onset, "nothing reached the monitor");
    QVERIFY2(msBetween(played, *onset) < 200, qPrintable(QString::number(msBetween(played, *onset))));
    const auto end = m_monitor.lastSound(*onset, until);
    QVERIFY(end);
    const qint64 heardMs = msBetween(*onset, *end);
    QVERIFY2(std::abs(heardMs - file.ms) <= 15,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heardMs).arg(file.ms)));

    const std::vector<float> heard = m_monitor.samples(*onset + 50ms, *end - 50ms);
    const double hz = PulseMonitor::dominantFrequency(heard, PulseMonitor::SampleRate);
    QVERIFY2(std::abs(hz - file.hz) <= file.hz * 0.01,
             qPrintable(QStringLiteral("heard %1 Hz, the file has %2 Hz").arg(hz).arg(file.hz)));
    const double amplitude = PulseMonitor::toneAmplitude(heard, PulseMonitor::SampleRate, hz);
    QVERIFY2(amplitude > file.amplitude * 0.7 && amplitude < file.amplitude * 1.3,
             qPrintable(QStringLiteral("heard amplitude %1, the file has %2").arg(amplitude).arg(file.amplitude)));
}

void TstPlayer::secondPlayReplacesFirst()
{
    REQUIRE_MONITOR();
    const QString longName = slotAt(8).fileName();
    const QString shortName = slotAt(1).fileName();
    const FileTone first = readTone(localSoundPath(longName));
    const FileTone second = readTone(localSoundPath(shortName));
    QVERIFY(std::abs(first.hz - second.hz) > 200);

    const Clock::time_point firstPlayed = Clock::now();
    m_player->PlayLocally(localSoundPath(longName));
    std::this_thread::sleep_for(600ms);
    const Clock::time_point secondPlayed = Clock::now();
    m_player->PlayLocally(localSoundPath(shortName));
    const Clock::time_point until = secondPlayed + std::chrono::milliseconds{second.ms} + 600ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    const auto firstSpans = m_monitor.toneSpans(firstPlayed, until, first.hz);
    const auto secondSpans = m_monitor.toneSpans(firstPlayed, until, second.hz);
    QVERIFY2(!firstSpans.empty(), "the first sound was not heard");
    QVERIFY(firstSpans.front().begin < secondPlayed);
    QCOMPARE(secondSpans.size(), std::size_t(1));
    const PulseMonitor::Span heard = secondSpans.front();
    QVERIFY(heard.begin > secondPlayed - 20ms);

    const qint64 overlapMs = msBetween(heard.begin, firstSpans.back().end);
    QVERIFY2(overlapMs <= 40, qPrintable(QStringLiteral("the first sound went on %1 ms").arg(overlapMs)));
    QVERIFY2(std::abs(heard.ms() - second.ms) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(heard.ms()).arg(second.ms)));
}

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
    QCOMPARE(spans.size(), std::size_t(1));
    QVERIFY(msBetween(played, spans.front().begin) < 200);
    QVERIFY2(std::abs(spans.front().ms() - file.ms) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of %2").arg(spans.front().ms()).arg(file.ms)));
}

void TstPlayer::unplayableFileGivesAlertTone_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("missing") << QStringLiteral("sounds\\99_none.wav");
    QTest::newRow("placeholder") << QStringLiteral("1");
    QTest::newRow("text renamed .wav") << QStringLiteral("sounds\\text.wav");
    QTest::newRow("0 bytes") << QStringLiteral("sounds\\empty.wav");
    QTest::newRow("directory") << QStringLiteral("sounds\\folder.wav");
}

void TstPlayer::unplayableFileGivesAlertTone()
{
    REQUIRE_MONITOR();
    QFETCH(QString, fileName);

    const Clock::time_point played = Clock::now();
    m_player->PlayLocally(localSoundPath(fileName));
    const Clock::time_point returned = Clock::now();
    QVERIFY2(msBetween(played, returned) < 100, "PlayLocally waits");
    const Clock::time_point until = played + 800ms;
    QVERIFY2(m_monitor.waitUntil(until), qPrintable(m_monitor.error()));

    const auto beeps = m_monitor.toneSpans(played, until, AlertToneHz);
    QCOMPARE(beeps.size(), std::size_t(AlertBeeps));
    QVERIFY(msBetween(played, beeps.front().begin) < 200);
    for (std::size_t i = 0; i < beeps.size(); ++i) {
        QVERIFY2(std::abs(beeps[i].ms() - AlertBeepMs) <= 20, qPrintable(QString::number(beeps[i].ms())));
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
    QTest::addColumn<bool>("pulseOnly");
    // Left to itself SDL falls back to ALSA; with a sound card that plays,
    // so that case is only meaningful on a machine without one.
    QTest::newRow("SDL picks its driver") << false;
    QTest::newRow("PulseAudio driver only") << true;
}

void TstPlayer::noSoundServerWarnsOnceAndStaysSilent()
{
    QFETCH(bool, pulseOnly);
    if (!pulseOnly && QFile::exists(QStringLiteral("/dev/snd")))
        QSKIP("this machine has a sound card, which SDL would use");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/soundsetup/native"));
    if (pulseOnly)
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    else
        env.remove(QStringLiteral("SDL_AUDIODRIVER"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(m_set.path());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PlayWithoutServerArg)});
    QVERIFY2(child.waitForFinished(20000), "the player hung without a sound server");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QStringList warnings =
        QString::fromUtf8(child.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.front().contains(QLatin1String("no audio output")), qPrintable(warnings.front()));
    const QStringList calls =
        QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(calls.size(), 3);
    for (const QString &call : calls)
        QVERIFY2(call.toInt() < 2000, qPrintable(call));
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], PlayWithoutServerArg) == 0)
        return playWithoutServer();
    QCoreApplication app{argc, argv};
    TstPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player.moc"
