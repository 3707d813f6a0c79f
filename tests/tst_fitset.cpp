/*
 * Takes a set of real recordings and synthesised speech through the whole chain: check, fit, pack,
 * then record into an emulated device and verify by ear. The Sources table says where each slot's
 * sound comes from; the test copies or speaks it into a folder, and every later step works on what
 * the one before it left there. The last part needs a sound server and is skipped without one,
 * after the file-based steps have been checked. A sink of the test's own carries the sound, and
 * the environment has to point to it before any process is started.
 */
#include "CliProcess.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundSet.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// What a club brings: the ALSA sample recordings (1.3 to 1.5 s of speech
// and a noise, at 48 kHz) and phrases spoken by espeak-ng, some saved as
// MP3, Ogg or FLAC, one far too quiet, one after a long silence, one too
// long for its slot.
struct Source
{
    // A non-null alsa selects a plain copy, and then format, gainDb and leadMs are not applied;
    // the default format still supplies the .wav extension. Otherwise voice and phrase must both
    // be set.
    int slot;
    const char *alsa;   // a file of /usr/share/sounds/alsa, or
    const char *voice;  // espeak-ng's voice and
    const char *phrase; // what it says
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    double gainDb = 0;
    int leadMs = 0;
};

const Source Sources[] = {
    {1, "Noise.wav", nullptr, nullptr},
    {2, "Front_Center.wav", nullptr, nullptr},
    {3, "Rear_Left.wav", nullptr, nullptr},
    {4, "Side_Right.wav", nullptr, nullptr},
    {5, nullptr, "ru", "Промах"},
    {6, nullptr, "ru", "Смена режима"},
    {7, nullptr, "ru", "Тик так"},
    {8, "Front_Left.wav", nullptr, nullptr},
    {9, "Rear_Right.wav", nullptr, nullptr},
    {10, nullptr, "ru", "Ранение", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {11, nullptr, "ru", "Аптечка", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {12, nullptr, "ru", "Плюс патроны", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {13, "Front_Right.wav", nullptr, nullptr},
    {14, "Rear_Center.wav", nullptr, nullptr},
    {15, nullptr, "ru", "Последняя обойма", SF_FORMAT_WAV | SF_FORMAT_PCM_16, -40},
    {16, nullptr, "en", "Terminator"},
    {17, nullptr, "ru", "Аккумулятор в норме"},
    {18, nullptr, "ru", "Аккумулятор разряжен, замените батарею"},
    {19, nullptr, "ru", "Ошибка датчика", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 400},
    {20, nullptr, "ru", "Аномалия"},
    {21, nullptr, "ru", "Радиация"},
    {22, nullptr, "ru", "Деактивация бомбы"},
    {23, nullptr, "ru", "Захват базы"},
    {24, nullptr, "ru", "Зомби"},
    {25, "Side_Left.wav", nullptr, nullptr},
};

QString extensionOf(int format)
{
    // The mask drops the encoding bits and leaves the container: SF_FORMAT_MPEG |
    // SF_FORMAT_MPEG_LAYER_III becomes SF_FORMAT_MPEG and gives "mp3".
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_MPEG: return QStringLiteral("mp3");
    case SF_FORMAT_OGG: return QStringLiteral("ogg");
    case SF_FORMAT_FLAC: return QStringLiteral("flac");
    default: return QStringLiteral("wav");
    }
}

// Speech from espeak-ng, rewritten by libsndfile in the source's format,
// level and lead.
QString speak(const Source &s, const QString &scratch, const QString &to)
{
    // The slot number in the name keeps the intermediate files of different phrases apart. They go
    // to the scratch folder so that the set's folder holds nothing but its sounds.
    const QString spoken = QDir(scratch).filePath(QStringLiteral("spoken_%1.wav").arg(s.slot));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QString::fromLatin1(s.voice), QStringLiteral("-w"), spoken,
                  QString::fromUtf8(s.phrase)});
    // waitForFinished() is also false when the program could not be started, so a machine without
    // espeak-ng ends up here too.
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return QStringLiteral("espeak-ng: %1").arg(QString::fromUtf8(espeak.readAllStandardError()));
    // libsndfile wants the format field to be zero when a file is opened for reading, hence the
    // braces.
    SF_INFO in{};
    SNDFILE *from = sf_open(QFile::encodeName(spoken).constData(), SFM_READ, &in);
    if (!from)
        return QStringLiteral("%1: %2").arg(spoken, QString::fromUtf8(sf_strerror(nullptr)));
    // Samples are interleaved, so the buffer needs frames times channels, while sf_readf_float
    // counts in frames.
    std::vector<float> samples(std::size_t(in.frames) * std::size_t(in.channels));
    sf_readf_float(from, samples.data(), in.frames);
    sf_close(from);
    // Turns decibels into an amplitude factor: 0 gives 1, and the -40 of slot 15 gives 0.01.
    const float gain = float(std::pow(10.0, s.gainDb / 20));
    for (float &x : samples)
        x *= gain;
    // The division comes before the multiplication by channels, so the silence is a whole number
    // of frames and the channels keep their places. For 400 ms at 22050 Hz that is 8820 frames.
    samples.insert(samples.begin(), std::size_t(in.samplerate) * std::size_t(s.leadMs) / 1000 * std::size_t(in.channels),
                   0.0f);
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    out.format = s.format;
    SNDFILE *file = sf_open(QFile::encodeName(to).constData(), SFM_WRITE, &out);
    if (!file)
        return QStringLiteral("%1: %2").arg(to, QString::fromUtf8(sf_strerror(nullptr)));
    const sf_count_t frames = sf_count_t(samples.size()) / in.channels;
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // sf_close() stands first so that the file is closed even after a short write. Its own result
    // counts too, because the last data may reach the disk only then.
    return sf_close(file) == 0 && written ? QString() : QStringLiteral("%1: write failed").arg(to);
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TstFitSet final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aSetOfRealSoundsIsFittedRecordedAndHeardBack();

private:
    CliProcess cli(const QStringList &arguments, int timeoutMs = 60000) const
    {
        // The time limit can be raised for a single call; recording and verifying a whole set
        // needs more than the default minute.
        return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, m_config.path(), timeoutMs);
    }

    // Played into and heard from a sink of the test's own.
    PrivateSink m_sink;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
};

void TstFitSet::initTestCase()
{
    // An empty name means there is no private sink, and the environment is left alone. Otherwise
    // PulseAudio clients play into this sink and listen to its ".monitor" source, which carries
    // whatever is played there. Child processes inherit the variables, so they must be set before
    // the first one starts.
    if (!m_sink.name().isEmpty()) {
        qputenv("PULSE_SINK", m_sink.name().toUtf8());
        qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    }
    QVERIFY(m_dir.isValid() && m_config.isValid());
}

void TstFitSet::aSetOfRealSoundsIsFittedRecordedAndHeardBack()
{
    const QDir dir(m_dir.path());
    QVERIFY(dir.mkpath(s("arena")) && dir.mkpath(s("scratch")));
    const QDir set(dir.filePath(s("arena")));
    for (const Source &source : Sources) {
        // Keeps the slot's base name and changes only the extension: 11_medic.wav becomes
        // 11_medic.ogg for an Ogg source. The set must therefore find its files under other
        // extensions as well.
        const QString name = QFileInfo(SoundSet::baseName(slotAt(source.slot))).completeBaseName() + QLatin1Char('.')
            + extensionOf(source.format);
        if (source.alsa) {
            QVERIFY(QFile::copy(QStringLiteral("/usr/share/sounds/alsa/") + QLatin1String(source.alsa), set.filePath(name)));
        } else {
            QCOMPARE(speak(source, dir.filePath(s("scratch")), set.filePath(name)), QString());
        }
    }
    // As it came, the set is refused: too long, too quiet, late.
    const CliProcess before = cli({s("check"), s("--sounds"), set.path()});
    // Makes sure there is something to mend; on a set that already passed, the fit below would
    // prove nothing.
    QCOMPARE(before.exitCode, 3);

    const CliProcess fitted = cli({s("fit"), s("--sounds"), set.path(), s("--all"), s("--stretch")});
    QVERIFY2(fitted.exitCode == 0, qPrintable(fitted.err));
    QStringList slots;
    // 0xAB is the opening quote « in Latin-1, and QString stores it as one character. The text
    // before it, trimmed, is just the slot and its number, so the slots' titles need not be
    // repeated here.
    for (const QString &line : fitted.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        slots << line.section(QLatin1Char('\xAB'), 0, 0).trimmed();
    // The seven 1.3-s recordings in 0.7-s slots, the quiet one, the long
    // one, the late one; nothing else is touched.
    QCOMPARE(slots, (QStringList{s("слот 1"), s("слот 2"), s("слот 3"), s("слот 4"), s("слот 6"), s("слот 15"),
                                 s("слот 18"), s("слот 19")}));
    const CliProcess check = cli({s("check"), s("--sounds"), set.path()});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    // Packed, recorded from the archive into the device and heard back.
    const QString zip = dir.filePath(s("arena.zip"));
    QCOMPARE(cli({s("pack"), s("--sounds"), set.path(), zip}).exitCode, 0);
    EmulatorProcess emulator;
    // Hearing is switched on before start(), and the port name is asked for only once the emulator
    // is running.
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");
    // Records from the zip rather than the folder, so the archive is tested as a source too. The
    // limit is five minutes, as every slot is recorded and then played back for the check.
    const CliProcess recorded = cli({s("record"), s("--verify"), s("--sounds"), zip, s("--port"), emulator.portName(),
                                     s("--json"), s("--quiet")},
                                    300000);
    const QJsonObject result = recorded.json();
    QStringList heard;
    // Each slot becomes a short text such as "3 ok", so a failed comparison shows which slot was
    // heard wrongly and with what verdict.
    for (const QJsonValue &v : result[s("verify")][s("slots")].toArray())
        heard << QStringLiteral("%1 %2").arg(v[s("slot")].toInt()).arg(v[s("verdict")].toString());
    QStringList expected;
    // Slots are numbered from 1, and SlotCount is one past the last of them.
    for (int slot = 1; slot < SlotCount; ++slot)
        expected << QStringLiteral("%1 ok").arg(slot);
    // Compared before the exit code, because a bare code would not tell which slot failed.
    QCOMPARE(heard, expected);
    QCOMPARE(recorded.exitCode, 0);
    QCOMPARE(result[s("folder")].toString(), zip);
}

QTEST_GUILESS_MAIN(TstFitSet)
#include "tst_fitset.moc"
