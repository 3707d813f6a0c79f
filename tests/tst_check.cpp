/*
 * Writes small sets of sound files into temporary folders, runs SoundSetCheck over them and
 * compares the findings, their Russian texts and the measured levels with tables of expected
 * results. For the set tests, data goes from a Tone through samplesOf and writeSound into a file,
 * then through SoundSet and the check into a SoundSetReport, whose findings and per-slot entries
 * are compared. writeSet must run before the check, since it lays down a good set and then spoils
 * one slot according to a text keyword. The tests share no state, as those that need files build a
 * folder of their own. Further tests cover the level measurement alone, output latency, refused
 * folders, how often the folder is opened, and a fit that cures a sound at full scale.
 */
#include "HostileFile.h"
#include "RecordAllJob.h"
#include "SoundLevels.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetFitter.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"
#include "WavBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int Rate = 44100;
// 100 samples a period at 44100 Hz; a tone starts at its peak, so its
// first sample is audible and its last one too.
constexpr double ToneHz = 441;
// As an amplitude this is 10^(-6/20), about 0.501. It lies well above the -30 dB that the quiet
// finding asks for and well below full scale, so a plain tone draws no finding about its level.
constexpr double BaseDb = -6;

// One sound the test writes with libsndfile: silence, a tone, silence.
struct Tone
{
    // libsndfile takes the container and the sample encoding joined in one number. A row that
    // needs another kind of file replaces both halves together.
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int channels = 1;
    int rate = Rate;
    int leadMs = 0;
    int toneMs = 500;
    int tailMs = 0;
    // The tail holds the tone this loud instead of silence.
    double tailAmplitude = 0;
    double hz = ToneHz;
    double amplitude = std::pow(10.0, BaseDb / 20);
    // Stretches at full scale: first frame and length, positive and
    // negative in turn.
    QList<QPair<int, int>> bursts;
    // Written into a LIST chunk before the data when set.
    QByteArray title;
};

// Gives interleaved samples as 32-bit integers at full range, and libsndfile scales them to the
// file's own encoding when it writes. The lead is left at the zeros the vector starts with, and
// bursts go on last so that they replace the tone under them. Burst positions are not checked
// against the length, so they must lie inside the sound: the furthest one used ends at frame
// 20103, and a 500 ms tone at 44100 Hz has 22050.
std::vector<int> samplesOf(const Tone &tone)
{
    // The products are plain int: 44100 * 2500 is about 110 million and fits, but a part of 49 s
    // at this rate would overflow.
    const int lead = tone.rate * tone.leadMs / 1000;
    const int body = tone.rate * tone.toneMs / 1000;
    const int frames = lead + body + tone.rate * tone.tailMs / 1000;
    std::vector<int> samples(std::size_t(frames) * std::size_t(tone.channels), 0);
    for (int i = 0; i < body; ++i) {
        // The phase counts from the tone's own start, not the file's, so the first sample after
        // the lead is at the peak whatever the lead. With 100 samples a period, an amplitude of 1
        // touches full scale for one sample a peak: its neighbours reach cos(3.6°), about 0.998. A
        // full-scale tone therefore holds no run of three and does not count as clipped.
        const double x = tone.amplitude * std::cos(2 * std::numbers::pi * tone.hz * i / tone.rate);
        for (int c = 0; c < tone.channels; ++c)
            samples[std::size_t(lead + i) * tone.channels + c] = int(std::lround(x * INT_MAX));
    }
    // Here the phase counts from the start of the file, so with no lead the tail carries on the
    // tone's wave without a jump and differs in loudness alone. An amplitude of 0 gives plain
    // silence.
    for (int i = lead + body; i < frames; ++i) {
        const double x = tone.tailAmplitude * std::cos(2 * std::numbers::pi * tone.hz * i / tone.rate);
        for (int c = 0; c < tone.channels; ++c)
            samples[std::size_t(i) * tone.channels + c] = int(std::lround(x * INT_MAX));
    }
    // Turning the sign from burst to burst tests both ends of the range: INT_MAX becomes
    // 32767/32768 in a 16-bit file, just under 1, while INT_MIN becomes exactly -1.
    bool positive = true;
    for (const auto &[first, length] : tone.bursts) {
        for (int i = first; i < first + length; ++i)
            for (int c = 0; c < tone.channels; ++c)
                samples[std::size_t(i) * tone.channels + c] = positive ? INT_MAX : INT_MIN;
        positive = !positive;
    }
    return samples;
}

// Returns an empty string on success and otherwise a text naming the path, so that a test can show
// why its fixture could not be made. An existing file at the path is replaced.
QString writeSound(const QString &path, const Tone &tone)
{
    SF_INFO info{};
    info.samplerate = tone.rate;
    info.channels = tone.channels;
    info.format = tone.format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    // The title has to be set before the first samples are written. libsndfile puts strings set by
    // then into the header part, and the fixtures cut inside a LIST chunk rely on it standing
    // before the data.
    if (!tone.title.isEmpty())
        sf_set_string(file, SF_STR_TITLE, tone.title.constData());
    const std::vector<int> samples = samplesOf(tone);
    const sf_count_t frames = sf_count_t(samples.size()) / tone.channels;
    // This call counts in frames, not samples: a stereo vector of 44100 values is 22050 frames.
    // Comparing the count catches a short write.
    const bool written = sf_writef_int(file, samples.data(), frames) == frames;
    // sf_close stands first in the condition so that it runs even after a failed write. Closing
    // also completes the header sizes, so its own result matters as much as the write's.
    if (sf_close(file) != 0 || !written)
        return QStringLiteral("%1: write failed").arg(path);
    return {};
}

// A file that cannot be opened gives the same empty array as an empty file, so callers have to
// notice from the contents that something is wrong.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing empties an existing file first. A short write counts as failure, and writing
// an empty array succeeds with 0 of 0 bytes.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where a WAV's samples start: after the data chunk's header.
qsizetype dataStart(const QByteArray &wav)
{
    // The search starts at 12 to pass over the RIFF id, its size and the WAVE id, and the 8 added
    // bytes are the chunk's own id and size. It looks for the word and does not step from chunk to
    // chunk, so a title written before the data must not contain "data".
    const qsizetype at = wav.indexOf("data", 12);
    return at < 0 ? -1 : at + 8;
}

// Each slot of the base set holds a tone that fits its window: 0.5 s, 2.5 s
// or 1.2 s from the start, at -6 dB.
int baseToneMs(const SoundSlot &slot)
{
    // These lengths are repeated in the expected results: baseLine speaks of 0,50 s for a 700 ms
    // window, and check() compares the audible end of the untouched slots with this function.
    // Change them together.
    return slot.RecordWindowMs == 700 ? 500 : slot.RecordWindowMs == 3000 ? 2500 : 1200;
}

// ... each at its own pitch, 7 % apart from 630 Hz up and a whole number of
// samples a period, so that no two slots sound alike (nor like ToneHz).
double baseToneHz(const SoundSlot &slot)
{
    // Slot 1 gets 70 samples a period, which is 630 Hz; slot 10 gets 70 / 1.07^9, about 38.1,
    // rounded to 38, or about 1160 Hz. Rounding to whole samples makes a sample fall on the
    // positive peak in each period, so the pitch hardly alters the measured level.
    return Rate / std::round(70 / std::pow(1.07, slot.Index - 1));
}

// The base set's own findings under an extra delay: the 0.5-s tones end
// before a delay of 500 ms or more, every other tone loses its start.
QString baseLine(const SoundSlot &slot, int delay)
{
    // The base tones fit their windows and start at once, so without a delay they give no finding.
    // The texts below hold for delays under 1200 ms, the length of the middle tone; a longer delay
    // in a new row would need another case here.
    if (delay == 0)
        return {};
    const QString label = QStringLiteral("%1 (%2) — ").arg(slot.caption(), SoundSet::baseName(slot));
    if (slot.RecordWindowMs == 700 && delay >= 500)
        return label
            + QStringLiteral("звук слышен только до 0,50 с, а с задержкой при записи %1 мс запись начнётся "
                             "позже: слот останется пустым")
                  .arg(delay);
    return label + QStringLiteral("задержка при записи %1 мс срежет начало звука: он слышен уже с 0,00 с").arg(delay);
}

// The enum's value is the index, so the table must follow the order of SlotVerdict and grow with
// it. Otherwise rows would compare wrong names, or the read would go past the end.
QString verdictName(SlotVerdict verdict)
{
    static const char *const names[] = {"Missing", "Unplayable", "NotWav", "Truncated", "TooLong", "HeadCut",
        "LeftEmpty", "SilentStart", "TooQuiet", "Clipped", "AtFullScale", "SourceClipped", "Silent", "TooLow",
        "OtherCase", "NamedOtherFormat", "SeveralFiles"};
    return QString::fromLatin1(names[int(verdict)]);
}

// The switch has no default, which lets a compiler warn when a severity is added and not handled.
// The question mark after it then makes the row's comparison fail visibly.
QChar severityLetter(Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Information:
        return QLatin1Char('I');
    case Finding::Severity::Warning:
        return QLatin1Char('W');
    case Finding::Severity::Error:
        return QLatin1Char('E');
    }
    return QLatin1Char('?');
}

// An ID3v2.3 tag holding a title, as tag editors put before MP3 frames.
QByteArray id3Tag()
{
    // The length is passed because the text starts with a zero byte, where the constructor without
    // a length would stop. That byte is the ID3v2.3 mark for Latin-1 text, so "Shot" takes 5 bytes
    // here.
    const QByteArray text("\0Shot", 5);
    QByteArray frame("TIT2");
    frame += QByteArray("\0\0\0", 3) + char(text.size()) + QByteArray("\0\0", 2) + text;
    const QByteArray padding(10, '\0');
    // The size leaves out the tag's own 10-byte header: the frame is 4 + 4 + 2 + 5 = 15 bytes,
    // with the padding 25. A synchsafe byte carries 7 bits, so a total of 128 or more would need
    // the next byte up, which is written as zero.
    const int size = int(frame.size() + padding.size()); // below 128: one synchsafe byte
    return QByteArray("ID3\x03\x00\x00\x00\x00\x00", 9) + char(size) + frame + padding;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data, once per row. writeSet is declared outside the slots so that it is not run as a test.
// The class keeps no fields; what a test needs lives in its own local variables.
class TestCheck final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levels_data();
    void levels();
    void check_data();
    void check();
    void anyFormatUnderAnyName_data();
    void anyFormatUnderAnyName();
    void latencyAgainstTheJobsHeadStart_data();
    void latencyAgainstTheJobsHeadStart();
    void aFolderWithoutTheSetIsRefused_data();
    void aFolderWithoutTheSetIsRefused();
    void theFolderIsListedOnce();
    void aFitTakesASoundAtFullScaleUnderIt();

private:
    // Writes the base set into sounds, then spoils the subject slot as
    // `kind` says; an error text when something could not be written.
    QString writeSet(const QDir &sounds, int subject, const QString &kind);
};

void TestCheck::levels_data()
{
    QTest::addColumn<QList<float>>("samples"); // at 1000 Hz: a sample a millisecond
    QTest::addColumn<float>("fullScale");
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");
    QTest::addColumn<int>("runs");

    // The largest positive values 16-bit and 8-bit samples can hold, as fractions of 1. The
    // negative side reaches exactly -1, so full scale differs a little between the two signs.
    const float s16 = 32767.0f / 32768;
    const float u8 = 127.0f / 128;
    const float edge = 0.01f; // -40 dB: not above it
    // Without a sound above zero the peak is the NothingDb mark instead of a logarithm of 0, and
    // both audible times are -1.
    QTest::newRow("nothing") << QList<float>{0, 0, 0} << s16 << SoundLevels::NothingDb << -1 << -1 << 0;
    QTest::newRow("at -40 dB is not audible") << QList<float>{0, edge, -edge, 0} << s16 << -40.0 << -1 << -1 << 0;
    QTest::newRow("above -40 dB from ms 2 to the end of ms 4")
        << QList<float>{0, edge, 0.02f, 0, -0.02f, edge, 0} << s16 << 20 * std::log10(0.02) << 2 << 5 << 0;
    // Clipping starts at three samples in a row, so two pairs, one on each side, give no run. The
    // peak is 0 dB because of the -1 samples, and the audible stretch covers all seven samples.
    QTest::newRow("two at full scale are a peak")
        << QList<float>{0.5f, s16, s16, 0.5f, -1, -1, 0.5f} << s16 << 0.0 << 0 << 7 << 0;
    QTest::newRow("three at full scale are clipped")
        << QList<float>{0.5f, s16, s16, s16, 0.5f} << s16 << 0.0 << 0 << 5 << 1;
    // Six samples at -1, three at the positive top and three at -1 again make three runs. The six
    // count once and not as two threes.
    QTest::newRow("a long run counts once, each run counts")
        << QList<float>{-1, -1, -1, -1, -1, -1, 0.5f, s16, s16, s16, 0.5f, -1, -1, -1} << s16 << 0.0 << 0 << 14 << 3;
    // Three equal samples at 127/128, about -0.07 dB, are flat but lie under the 16-bit limit and
    // are no run. The next row holds the same samples with the 8-bit limit and expects one, which
    // shows that the limit has to match the encoding of the file.
    QTest::newRow("8-bit top short of 16-bit full scale")
        << QList<float>{0.5f, u8, u8, u8, 0.5f} << s16 << 20 * std::log10(double(u8)) << 0 << 5 << 0;
    QTest::newRow("8-bit top is 8-bit full scale")
        << QList<float>{0.5f, u8, u8, u8, 0.5f} << u8 << 20 * std::log10(double(u8)) << 0 << 5 << 1;
    // Float samples may exceed 1. They still count toward a run, and the peak is not held at 0 dB:
    // 1.5 gives about +3.5 dB.
    QTest::newRow("float beyond full scale")
        << QList<float>{0.5f, 1.5f, 1.2f, 1.0f, 0.5f} << 1.0f << 20 * std::log10(1.5) << 0 << 5 << 1;
}

void TestCheck::levels()
{
    QFETCH(QList<float>, samples);
    QFETCH(float, fullScale);
    QFETCH(double, peakDb);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    QFETCH(int, runs);

    DecodedSound sound;
    // At 1000 samples a second the index of a sample is its time in milliseconds, which is why the
    // tables can state times directly. The end time is exclusive: a last audible sample at index 4
    // gives 5.
    sound.rate = 1000;
    sound.samples.assign(samples.begin(), samples.end());
    const SoundLevels levels = SoundLevels::measure(sound, fullScale);
    // The tolerance also covers rows that expect 0 dB but hold nothing louder than 32767/32768,
    // which is about -0.0003 dB.
    QVERIFY2(std::abs(levels.peakDb() - peakDb) < 0.001, qPrintable(QString::number(levels.peakDb())));
    QCOMPARE(levels.audibleFromMs(), fromMs);
    QCOMPARE(levels.audibleToMs(), toMs);
    QCOMPARE(levels.isAudible(), fromMs >= 0);
    QCOMPARE(levels.clippedRuns(), runs);
}

// First writes a good file for each slot that has one, so that a finding about another slot means
// a mistake and not an unfinished set. Then the subject's file is removed and a new one made from
// the keyword; "clean" returns before the removal and "missing" right after it. Keywords with
// values carry them after a space, and the branches test the prefix including that space.
QString TestCheck::writeSet(const QDir &sounds, int subject, const QString &kind)
{
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        Tone base;
        base.toneMs = baseToneMs(slot);
        base.hz = baseToneHz(slot);
        const QString error = writeSound(sounds.filePath(SoundSet::baseName(slot)), base);
        if (!error.isEmpty())
            return error;
    }
    const QString path = sounds.filePath(SoundSet::baseName(slotAt(subject)));
    if (kind == QLatin1String("clean"))
        return {};
    // Removed even where the fixture would overwrite it: the link and folder fixtures need the
    // name free, and for the other-case fixtures the exact name would otherwise remain beside the
    // new file and be found.
    if (!QFile::remove(path))
        return QStringLiteral("cannot remove %1").arg(path);
    if (kind == QLatin1String("missing"))
        return {};

    // Starts from the defaults, 500 ms at 441 Hz and -6 dB in 16-bit mono, and the branches change
    // just what their case is about.
    Tone tone;
    if (kind.startsWith(QLatin1String("tone "))) {
        // "tone 1900" or "tone 400+600": lead silence and tone length.
        const QStringList parts = kind.mid(5).split(QLatin1Char('+'));
        tone.leadMs = parts.size() == 2 ? parts[0].toInt() : 0;
        tone.toneMs = parts.last().toInt();
        return writeSound(path, tone);
    }
    if (kind == QLatin1String("silent") || kind == QLatin1String("faint") || kind == QLatin1String("quiet")
        || kind == QLatin1String("full scale")) {
        // The levels are placed around two limits: -34 dB is audible (above -40) but under the -30
        // the check asks for, while -46 dB is under both. The 0 dB left for "silent" has no
        // effect, as the next line sets its amplitude to 0.
        const double db = kind == QLatin1String("faint") ? -46 : kind == QLatin1String("quiet") ? -34 : 0;
        tone.amplitude = kind == QLatin1String("silent") ? 0 : std::pow(10.0, db / 20);
        return writeSound(path, tone);
    }
    if (kind == QLatin1String("clipped 16-bit")) {
        // Twelve runs of four at frames 100, 1100 and so on to 11100, then a pair at 13000 and
        // three at 14000. The pair is too short to count, so the report must say 13 and not 14.
        for (int k = 0; k < 12; ++k)
            tone.bursts << qMakePair(100 + 1000 * k, 4);
        tone.bursts << qMakePair(13000, 2) << qMakePair(14000, 3);
        return writeSound(path, tone);
    }
    if (kind == QLatin1String("clipped 8-bit")) {
        tone.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        // 21 also tests the Russian wording: numbers ending in 1, apart from those ending in 11,
        // take "месте", while the 13 of the 16-bit case takes "местах". The flat tops sit at
        // 127/128, so they are found only when measured against 8-bit full scale.
        for (int k = 0; k < 21; ++k)
            tone.bursts << qMakePair(100 + 1000 * k, 3);
        return writeSound(path, tone);
    }
    if (kind == QLatin1String("clipped 24-bit stereo")) {
        tone.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        tone.channels = 2;
        // samplesOf puts the burst into both channels, yet the row expects one run, so a flat top
        // shared by the channels must not be counted twice.
        tone.bursts << qMakePair(5000, 5);
        return writeSound(path, tone);
    }
    if (kind.startsWith(QLatin1String("peak "))) {
        // "peak -0.05": a tone of that peak, dB.
        tone.amplitude = std::pow(10.0, kind.mid(5).toDouble() / 20);
        return writeSound(path, tone);
    }
    if (kind.startsWith(QLatin1String("tail "))) {
        // "tail -15 -54": 1.2 s of a tone at -15 dB, then 1 s of it at -54 dB.
        const QStringList parts = kind.mid(5).split(QLatin1Char(' '));
        // In slot 10, whose window is 1500 ms, the loud part ends inside the window and the tail
        // runs past it to 2200 ms. What is cut off is thus the tail alone.
        tone.toneMs = 1200;
        tone.tailMs = 1000;
        tone.amplitude = std::pow(10.0, parts[0].toDouble() / 20);
        tone.tailAmplitude = std::pow(10.0, parts[1].toDouble() / 20);
        return writeSound(path, tone);
    }
    if (kind.startsWith(QLatin1String("low "))) {
        // "low 215": 1.2 s of a tone of that pitch.
        tone.toneMs = 1200;
        tone.hz = kind.mid(4).toDouble();
        return writeSound(path, tone);
    }
    if (kind.startsWith(QLatin1String("padded "))) {
        tone.toneMs = kind.mid(7).toInt();
        // With 1200 ms of tone this makes a file of 2500 ms: longer than the window of slot 10 by
        // its length, but not by what can be heard.
        tone.tailMs = 1300;
        return writeSound(path, tone);
    }
    // Writes a whole file and then keeps its first bytes, so the header goes on promising 2.5 s.
    // The third word says where to cut: inside the LIST chunk, one byte short of the first frame's
    // end, or that many bytes past 1.1 s of frames.
    if (kind.startsWith(QLatin1String("cut "))) {
        // "cut 16 1 +1": 16-bit mono, 1.1 s of its 2.5 s held and one byte
        // of the next frame; "list" puts a LIST chunk before the data.
        const QStringList parts = kind.mid(4).split(QLatin1Char(' '));
        const int bits = parts[0].toInt();
        tone.format = SF_FORMAT_WAV | (bits == 8 ? SF_FORMAT_PCM_U8 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        tone.channels = parts[1].toInt();
        tone.toneMs = 2500;
        if (parts.contains(QLatin1String("list")))
            tone.title = "Start of the game, take 3";
        const QString error = writeSound(path, tone);
        if (!error.isEmpty())
            return error;
        const QByteArray whole = readAll(path);
        const qsizetype start = dataStart(whole);
        // For example, 24-bit stereo has 6 bytes a frame, and "cut 24 2 3" keeps 48510 whole
        // frames and half of the next. The expected 1100 ms shows that the partial frame is
        // dropped.
        const int frameBytes = bits / 8 * tone.channels;
        qsizetype keep = 0;
        if (parts[2] == QLatin1String("in-list"))
            keep = whole.indexOf("LIST") + 20;
        else if (parts[2] == QLatin1String("in-frame"))
            keep = start + frameBytes - 1;
        else
            keep = start + qsizetype(Rate * 11 / 10) * frameBytes + parts[2].toInt();
        // Makes the fixture fail loudly if no data chunk was found or the cut would leave the file
        // whole; the row would otherwise run against a sound that is not damaged.
        if (start < 0 || keep <= 0 || keep >= whole.size())
            return QStringLiteral("%1: nothing to cut at %2").arg(path).arg(keep);
        // The bytes are cut without touching the sizes in the header. That mismatch is what the
        // truncation finding is built on.
        return writeBytes(path, whole.left(keep)) ? QString() : QStringLiteral("%1: cannot cut").arg(path);
    }
    if (kind == QLatin1String("FLAC") || kind == QLatin1String("Ogg Vorbis") || kind == QLatin1String("Ogg Opus")
        || kind == QLatin1String("MP3") || kind == QLatin1String("MP3 with ID3") || kind == QLatin1String("AIFF")
        || kind == QLatin1String("GSM WAV")) {
        // Opus does not take 44100 Hz, so its rate is set to 48000, and GSM gets the 8000 Hz usual
        // for telephony. samplesOf computes its frame counts from the rate, so the tone still
        // lasts 500 ms.
        if (kind == QLatin1String("FLAC"))
            tone.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        else if (kind == QLatin1String("Ogg Vorbis"))
            tone.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        else if (kind == QLatin1String("Ogg Opus"))
            tone.format = SF_FORMAT_OGG | SF_FORMAT_OPUS, tone.rate = 48000;
        else if (kind.startsWith(QLatin1String("MP3")))
            tone.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        else if (kind == QLatin1String("AIFF"))
            tone.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        else
            tone.format = SF_FORMAT_WAV | SF_FORMAT_GSM610, tone.rate = 8000;
        const QString error = writeSound(path, tone);
        if (!error.isEmpty() || kind != QLatin1String("MP3 with ID3"))
            return error;
        // The argument is evaluated before writeBytes opens the path and empties it, so the file
        // can be read and rewritten in one expression.
        return writeBytes(path, id3Tag() + readAll(path)) ? QString() : QStringLiteral("%1: cannot tag").arg(path);
    }
    if (kind == QLatin1String("dangling") || kind == QLatin1String("loop") || kind == QLatin1String("folder"))
        return HostileFile::make(kind, path);
    if (kind.startsWith(QLatin1String("sox pipe "))) {
        // As sox writes into a pipe: the sizes left at its guess.
        WavBytes wav;
        wav.ms = kind.mid(9).toInt();
        // The header promises about 2 GiB of data. The RIFF size is larger by 0x24, 36 bytes,
        // which is the usual WAV header of 44 bytes less the 8 for the RIFF id and size. The check
        // is expected to see no truncation here and to report a declared length of 0.
        wav.dataSize = 0x7FFFF000;
        wav.riffSize = 0x7FFFF024;
        return writeBytes(path, wav.bytes()) ? QString() : path;
    }
    // On failure the path itself is returned as the error text; callers need no more than a string
    // that is not empty.
    if (kind == QLatin1String("text"))
        return writeBytes(path, "Выстрел: взять из набора 2019 года\n") ? QString() : path;
    if (kind == QLatin1String("empty"))
        return writeBytes(path, {}) ? QString() : path;
    // Handles three keywords: "lower case", the same with "quiet", and with "twice", which adds a
    // second file in capitals. It needs a file system that tells letter case apart, and a slot
    // whose name is not already in small letters, such as 19_Error.wav.
    if (kind.startsWith(QLatin1String("lower case"))) {
        // The set's own name in small letters, as Windows keeps it unseen.
        if (kind.endsWith(QLatin1String("quiet")))
            tone.amplitude = std::pow(10.0, -34 / 20.0);
        const QString lower = sounds.filePath(SoundSet::baseName(slotAt(subject)).toLower());
        QString error = writeSound(lower, tone);
        if (error.isEmpty() && kind.endsWith(QLatin1String("twice")))
            error = writeSound(sounds.filePath(SoundSet::baseName(slotAt(subject)).toUpper()), tone);
        return error;
    }
    // A mistyped keyword in a table ends here as an error text and fails the test, instead of
    // leaving the slot missing without a word.
    return QStringLiteral("no fixture named %1").arg(kind);
}

// The texts, letters and verdicts describe the subject slot alone; check() adds what the base
// tones say under the row's delay. A line and a verdict need not pair up: a file cut before its
// sound has two verdicts but one line and one letter.
void TestCheck::check_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QStringList>("lines");  // the subject slot's
    QTest::addColumn<QString>("severities"); // one letter a line
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("declaredMs");
    QTest::addColumn<QString>("used"); // the name of the file the report took

    // The peak a 16-bit file really holds: the shift keeps the top 16 bits of the 32-bit sample,
    // giving 16422 of 32768, about -6.0 dB.
    const double base = 20 * std::log10(double(std::lround(std::pow(10.0, BaseDb / 20) * INT_MAX) >> 16) / 32768);
    const QString shot = QStringLiteral("Выстрел (02_fire.wav) — ");
    const QString hot = QStringLiteral("\"Перегретый\" выстрел (03_hotfire.wav) — ");
    const QString miss = QStringLiteral("Промах (05_miss.wav) — ");
    const QString start = QStringLiteral("Начало игры (08_start.wav) — ");
    const QString hit = QStringLiteral("Ранение (10_hit.wav) — ");
    const QString medic = QStringLiteral("Аптечка (11_medic.wav) — ");
    const QString ammo = QStringLiteral("+ Патроны (12_ammo.wav) — ");
    const QString notWav = QStringLiteral("не звуковой файл");
    const QString broken = QStringLiteral("файл оборван до начала звука");
    const QString cut = QStringLiteral("файл оборван: заголовок обещает 2,50 с звука, а в файле только 1,10 с");
    const QStringList none;
    const double nothing = SoundLevels::NothingDb;

    // kind, slot, delay | lines, severities, verdicts | peak, from, to, runs, duration, declared, file
    QTest::newRow("clean") << u"clean"_s << 2 << 0 << none << u""_s << none << base << 0 << 500 << 0 << 500 << 0
                           << u"02_fire.wav"_s;
    // A file of zeros gets the silent finding alone, without the one about a quiet peak. The faint
    // row after it has a peak to name, -46 dB, and so gets both, in that order.
    QTest::newRow("silent") << u"silent"_s << 5 << 0
                            << QStringList{miss
                                   + QStringLiteral("в файле нет ничего громче −40 дБ: слот останется пустым")}
                            << u"W"_s << QStringList{u"Silent"_s} << nothing << -1 << -1 << 0 << 500 << 0
                            << u"05_miss.wav"_s;
    QTest::newRow("faint, -46 dB")
        << u"faint"_s << 5 << 0
        << QStringList{miss + QStringLiteral("звук очень тихий: пик −46,0 дБ, а нужно не ниже −30 дБ"),
               miss + QStringLiteral("в файле нет ничего громче −40 дБ: слот останется пустым")}
        << u"WW"_s << QStringList{u"TooQuiet"_s, u"Silent"_s} << -46.0 << -1 << -1 << 0 << 500 << 0 << u"05_miss.wav"_s;
    QTest::newRow("quiet, -34 dB") << u"quiet"_s << 5 << 0
                                   << QStringList{miss
                                          + QStringLiteral("звук очень тихий: пик −34,0 дБ, а нужно не ниже −30 дБ")}
                                   << u"W"_s << QStringList{u"TooQuiet"_s} << -34.0 << 0 << 500 << 0 << 500 << 0
                                   << u"05_miss.wav"_s;
    // A peak at full scale clips the input that records it, though the file
    // holds no clipped run: within a tenth of a decibel of it, and not further.
    const QString atLimit = QStringLiteral("звук на пределе уровня — запишется с хрипом; подгонка убавит");
    QTest::newRow("peaks at full scale, not clipped")
        << u"full scale"_s << 5 << 0 << QStringList{miss + atLimit} << u"W"_s << QStringList{u"AtFullScale"_s} << 0.0
        << 0 << 500 << 0 << 500 << 0 << u"05_miss.wav"_s;
    QTest::newRow("peaks 0.05 dB under full scale")
        << u"peak -0.05"_s << 5 << 0 << QStringList{miss + atLimit} << u"W"_s << QStringList{u"AtFullScale"_s}
        << -0.05 << 0 << 500 << 0 << 500 << 0 << u"05_miss.wav"_s;
    QTest::newRow("peaks 0.15 dB under full scale")
        << u"peak -0.15"_s << 5 << 0 << none << u""_s << none << -0.15 << 0 << 500 << 0 << 500 << 0 << u"05_miss.wav"_s;
    // What the window cuts off is heard while it is louder than 40 dB under
    // the peak, though under the audible level of -40 dB.
    QTest::newRow("a tail 39 dB under the peak, past the window")
        << u"tail -15 -54"_s << 10 << 0
        << QStringList{hit + QStringLiteral("звук длится 2,20 с, а на запись отведено 1,50 с: конец будет обрезан")}
        << u"W"_s << QStringList{u"TooLong"_s} << -15.0 << 0 << 1200 << 0 << 2200 << 0 << u"10_hit.wav"_s;
    // In both tail rows the audible end stays at 1200 ms, because -54 and -56 dB lie under the
    // fixed -40 dB level. The cut-off rule measures from the peak instead: -15 - 40 gives -55 dB,
    // so a tail at -54 counts as lost sound and one at -56 does not.
    QTest::newRow("a tail 41 dB under the peak, past the window")
        << u"tail -15 -56"_s << 10 << 0 << none << u""_s << none << -15.0 << 0 << 1200 << 0 << 2200 << 0
        << u"10_hit.wav"_s;
    // Under a tenth of its power above 300 Hz (through a fourth-order
    // high-pass there, 228 Hz): a small speaker hardly plays it.
    const QString low = QStringLiteral("почти вся мощность звука ниже 300 Гц: маленький динамик устройства его почти "
                                       "не воспроизведёт, и проверка устройства его не услышит");
    // The two pitches lie on either side of 228 Hz. With a Butterworth response, which agrees with
    // that figure, 215 Hz keeps about 6.5 % of its power and 240 Hz about 14 %, against the limit
    // of a tenth.
    QTest::newRow("a 215-Hz tone")
        << u"low 215"_s << 10 << 0 << QStringList{hit + low} << u"W"_s << QStringList{u"TooLow"_s} << base << 0
        << 1200 << 0 << 1200 << 0 << u"10_hit.wav"_s;
    QTest::newRow("a 240-Hz tone") << u"low 240"_s << 10 << 0 << none << u""_s << none << base << 0 << 1200 << 0
                                   << 1200 << 0 << u"10_hit.wav"_s;
    QTest::newRow("clipped 16-bit: 13 runs, two-sample peak not counted")
        << u"clipped 16-bit"_s << 12 << 0
        << QStringList{ammo + QStringLiteral("звук перегружен: пики срезаны в 13 местах, запись будет хрипеть")}
        << u"W"_s << QStringList{u"Clipped"_s} << 0.0 << 0 << 500 << 13 << 500 << 0 << u"12_ammo.wav"_s;
    QTest::newRow("clipped 8-bit: 21 runs")
        << u"clipped 8-bit"_s << 12 << 0
        << QStringList{ammo + QStringLiteral("звук перегружен: пики срезаны в 21 месте, запись будет хрипеть")}
        << u"W"_s << QStringList{u"Clipped"_s} << 0.0 << 0 << 500 << 21 << 500 << 0 << u"12_ammo.wav"_s;
    QTest::newRow("clipped 24-bit stereo: one run")
        << u"clipped 24-bit stereo"_s << 12 << 0
        << QStringList{ammo + QStringLiteral("звук перегружен: пики срезаны в 1 месте, запись будет хрипеть")} << u"W"_s
        << QStringList{u"Clipped"_s} << 0.0 << 0 << 500 << 1 << 500 << 0 << u"12_ammo.wav"_s;

    QTest::newRow("padded with silence, fits") << u"padded 1200"_s << 10 << 0 << none << u""_s << none << base << 0
                                               << 1200 << 0 << 2500 << 0 << u"10_hit.wav"_s;
    // The same file as in the row before, now in a slot with a 700 ms window. When the audible end
    // differs from the file's length the text names both, here 2,50 s and 1,20 s.
    QTest::newRow("padded with silence, too long")
        << u"padded 1200"_s << 3 << 0
        << QStringList{hot + QStringLiteral("звук длится 2,50 с (слышен до 1,20 с), а на запись отведено 0,70 с: "
                                            "конец будет обрезан")}
        << u"W"_s << QStringList{u"TooLong"_s} << base << 0 << 1200 << 0 << 2500 << 0 << u"03_hotfire.wav"_s;
    // A sound may end exactly where the window does; the next row, 10 ms longer, is the shortest
    // overrun tested.
    QTest::newRow("ends with the window")
        << u"tone 700"_s << 2 << 0 << none << u""_s << none << base << 0 << 700 << 0 << 700 << 0 << u"02_fire.wav"_s;
    QTest::newRow("ends 10 ms after the window")
        << u"tone 710"_s << 2 << 0
        << QStringList{shot + QStringLiteral("звук длится 0,71 с, а на запись отведено 0,70 с: конец будет обрезан")}
        << u"W"_s << QStringList{u"TooLong"_s} << base << 0 << 710 << 0 << 710 << 0 << u"02_fire.wav"_s;
    // The delay moves the window along the sound: slot 10 records from 300 to 300 + 1500 = 1800
    // ms, so a 1900 ms tone loses its end as well as its start. The warning stands before the
    // information.
    QTest::newRow("delay cuts head and end")
        << u"tone 1900"_s << 10 << 300
        << QStringList{hit
                   + QStringLiteral("звук длится 1,90 с, а с задержкой при записи 300 мс запись захватит его "
                                    "только до 1,80 с: конец будет обрезан"),
               hit + QStringLiteral("задержка при записи 300 мс срежет начало звука: он слышен уже с 0,00 с")}
        << u"WI"_s << QStringList{u"TooLong"_s, u"HeadCut"_s} << base << 0 << 1900 << 0 << 1900 << 0 << u"10_hit.wav"_s;
    // The same shift can help: the window of slot 3 now ends at 600 + 700 = 1300 ms, past the 1200
    // ms tone, so the lost start is the one finding left.
    QTest::newRow("delay gives the end room")
        << u"tone 1200"_s << 3 << 600
        << QStringList{hot + QStringLiteral("задержка при записи 600 мс срежет начало звука: он слышен уже с 0,00 с")}
        << u"I"_s << QStringList{u"HeadCut"_s} << base << 0 << 1200 << 0 << 1200 << 0 << u"03_hotfire.wav"_s;
    QTest::newRow("lead silence spares the head") << u"tone 400+600"_s << 11 << 300 << none << u""_s << none << base
                                                  << 400 << 1000 << 0 << 1000 << 0 << u"11_medic.wav"_s;
    QTest::newRow("lead silence, delay just past it")
        << u"tone 400+600"_s << 11 << 410
        << QStringList{medic + QStringLiteral("задержка при записи 410 мс срежет начало звука: он слышен уже с 0,40 с")}
        << u"I"_s << QStringList{u"HeadCut"_s} << base << 400 << 1000 << 0 << 1000 << 0 << u"11_medic.wav"_s;
    // When the delay outlasts the sound, the empty slot is reported in place of the cut head and
    // not beside it. In this row the base tones with a 700 ms window end up the same way, through
    // baseLine.
    QTest::newRow("big delay, short sound")
        << u"tone 300"_s << 2 << 1000
        << QStringList{shot
               + QStringLiteral("звук слышен только до 0,30 с, а с задержкой при записи 1000 мс запись "
                                "начнётся позже: слот останется пустым")}
        << u"W"_s << QStringList{u"LeftEmpty"_s} << base << 0 << 300 << 0 << 300 << 0 << u"02_fire.wav"_s;
    // Equality counts as empty: a tone that ends at 300 ms leaves nothing for a recording that
    // begins at 300 ms. baseLine follows the same rule with its 500.
    QTest::newRow("sound ends where the delay ends")
        << u"tone 300"_s << 2 << 300
        << QStringList{shot
               + QStringLiteral("звук слышен только до 0,30 с, а с задержкой при записи 300 мс запись "
                                "начнётся позже: слот останется пустым")}
        << u"W"_s << QStringList{u"LeftEmpty"_s} << base << 0 << 300 << 0 << 300 << 0 << u"02_fire.wav"_s;

    // The odd byte is half a sample and adds nothing to the length: 1100 ms are held and 2500 ms
    // declared.
    QTest::newRow("cut 16-bit mono, odd byte count")
        << u"cut 16 1 1"_s << 8 << 0 << QStringList{start + cut} << u"W"_s << QStringList{u"Truncated"_s} << base << 0
        << 1100 << 0 << 1100 << 2500 << u"08_start.wav"_s;
    // In steps of 1/128 the tone's top lands on 65/128.
    QTest::newRow("cut 8-bit mono") << u"cut 8 1 0"_s << 8 << 0 << QStringList{start + cut} << u"W"_s
                                    << QStringList{u"Truncated"_s} << 20 * std::log10(65 / 128.0) << 0 << 1100 << 0
                                    << 1100 << 2500 << u"08_start.wav"_s;
    QTest::newRow("cut 24-bit stereo, mid frame")
        << u"cut 24 2 3"_s << 8 << 0 << QStringList{start + cut} << u"W"_s << QStringList{u"Truncated"_s} << base << 0
        << 1100 << 0 << 1100 << 2500 << u"08_start.wav"_s;
    QTest::newRow("cut 16-bit stereo after a LIST chunk")
        << u"cut 16 2 2 list"_s << 8 << 0 << QStringList{start + cut} << u"W"_s << QStringList{u"Truncated"_s} << base
        << 0 << 1100 << 0 << 1100 << 2500 << u"08_start.wav"_s;
    // Cut here, the file ends before the data chunk's header, so no length is declared. In the
    // next row the header is whole and promises 2500 ms, though not one full frame follows it.
    // Both are errors with the same text.
    QTest::newRow("cut inside the LIST chunk")
        << u"cut 16 1 in-list list"_s << 8 << 0 << QStringList{start + broken} << u"E"_s
        << QStringList{u"Unplayable"_s, u"Truncated"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"08_start.wav"_s;
    QTest::newRow("cut inside the first frame")
        << u"cut 24 2 in-frame"_s << 8 << 0 << QStringList{start + broken} << u"E"_s
        << QStringList{u"Unplayable"_s, u"Truncated"_s} << nothing << -1 << -1 << 0 << 0 << 2500 << u"08_start.wav"_s;

    // Read as what they are, whatever their name says; lossy formats have
    // a test of their own, their levels being a codec's.
    const auto renamed = [&](const char *format) {
        return QStringList{hit + QStringLiteral("это %1 под именем .wav: будет прочитан как %1").arg(QLatin1String(format))};
    };
    QTest::newRow("FLAC renamed") << u"FLAC"_s << 10 << 0 << renamed("FLAC") << u"I"_s
                                  << QStringList{u"NamedOtherFormat"_s} << base << 0 << 500 << 0 << 500 << 0
                                  << u"10_hit.wav"_s;
    QTest::newRow("AIFF renamed") << u"AIFF"_s << 10 << 0 << renamed("AIFF") << u"I"_s
                                  << QStringList{u"NamedOtherFormat"_s} << base << 0 << 500 << 0 << 500 << 0
                                  << u"10_hit.wav"_s;
    QTest::newRow("text renamed") << u"text"_s << 10 << 0 << QStringList{hit + notWav} << u"E"_s
                                  << QStringList{u"NotWav"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    // An empty file counts as unplayable and gets a text of its own; text content, in the row
    // before, is judged not to be a sound file at all.
    QTest::newRow("empty") << u"empty"_s << 10 << 0 << QStringList{hit + QStringLiteral("файл пуст")} << u"E"_s
                           << QStringList{u"Unplayable"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    QTest::newRow("missing") << u"missing"_s << 10 << 0 << QStringList{hit + QStringLiteral("файл не найден")} << u"E"_s
                             << QStringList{u"Missing"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    // One finding, naming the broken link; not a file missing and found in
    // other letter case at once.
    QTest::newRow("link to nothing")
        << u"dangling"_s << 10 << 0
        << QStringList{hit + QStringLiteral("битая ссылка: ведёт на <dir>/gone.wav, а такого файла нет")} << u"E"_s
        << QStringList{u"Missing"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    QTest::newRow("links in a circle")
        << u"loop"_s << 10 << 0
        << QStringList{hit + QStringLiteral("битая ссылка: ссылки ведут по кругу, файла за ними нет")} << u"E"_s
        << QStringList{u"Missing"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    QTest::newRow("a folder under the name")
        << u"folder"_s << 10 << 0 << QStringList{hit + QStringLiteral("не обычный файл: это папка")} << u"E"_s
        << QStringList{u"Unplayable"_s} << nothing << -1 << -1 << 0 << 0 << 0 << u"10_hit.wav"_s;
    // Declared length 0 and no finding: the sizes such a header holds are not taken as a promise,
    // and the length comes from the 1200 ms that are there.
    QTest::newRow("written by sox into a pipe")
        << u"sox pipe 1200"_s << 10 << 0 << none << u""_s << none << -6.0 << 0 << 1200 << 0 << 1200 << 0
        << u"10_hit.wav"_s;

    const QString otherCase
        = QStringLiteral("взят этот файл: в наборе он называется 19_Error.wav, буквы отличаются регистром");
    const QString lower = QStringLiteral("Ошибка датчика (19_error.wav) — ");
    QTest::newRow("other letter case") << u"lower case"_s << 19 << 0 << QStringList{lower + otherCase} << u"I"_s
                                       << QStringList{u"OtherCase"_s} << base << 0 << 500 << 0 << 500 << 0
                                       << u"19_error.wav"_s;
    // Findings about the sound come before the remark on the name, and the letters follow the same
    // order.
    QTest::newRow("other letter case, quiet")
        << u"lower case quiet"_s << 19 << 0
        << QStringList{lower + QStringLiteral("звук очень тихий: пик −34,0 дБ, а нужно не ниже −30 дБ"),
               lower + otherCase}
        << u"WI"_s << QStringList{u"TooQuiet"_s, u"OtherCase"_s} << -34.0 << 0 << 500 << 0 << 500 << 0
        << u"19_error.wav"_s;
    // Of two, the one first by name, and a word on the other.
    const QString upper = QStringLiteral("Ошибка датчика (19_ERROR.WAV) — ");
    // Capitals come before small letters in character order, so 19_ERROR.WAV is the first by name,
    // and the text names the file left aside.
    QTest::newRow("two names in other case")
        << u"lower case twice"_s << 19 << 0
        << QStringList{upper + otherCase,
               upper + QStringLiteral("под именем слота несколько файлов: взят этот, а не 19_error.wav")}
        << u"II"_s << QStringList{u"OtherCase"_s, u"SeveralFiles"_s} << base << 0 << 500 << 0 << 500 << 0
        << u"19_ERROR.WAV"_s;
}

// Builds the set, runs the check once and compares the result from several sides: the lines as
// shown, the severities, the verdicts and the numbers for the subject slot, then the untouched
// slots. The last part would catch a fault in one slot that spreads to another.
void TestCheck::check()
{
    QFETCH(QString, kind);
    QFETCH(int, slot);
    QFETCH(int, delay);
    QFETCH(QStringList, lines);
    QFETCH(QString, severities);
    QFETCH(QStringList, verdicts);
    QFETCH(double, peakDb);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    QFETCH(int, runs);
    QFETCH(int, durationMs);
    QFETCH(int, declaredMs);
    QFETCH(QString, used);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir sounds(dir.path());
    const QString written = writeSet(sounds, slot, kind);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    const SoundSet set(dir.path());
    // A latency of 0 keeps the line about sound output away, so just the slots' own findings are
    // expected.
    const SoundSetReport report = SoundSetCheck(set).run({delay, 0us});

    // The report lists findings in slot order, so the expected lines are gathered in the same
    // order, with the row's own lines put in at the subject's place. Rows about links write <dir>
    // because the folder's name is not known until now.
    QStringList expected;
    for (const SoundSlot &s : soundSlots()) {
        if (s.Index == slot)
            expected << lines.replaceInStrings(u"<dir>"_s, dir.path());
        else if (HasFile(s) && !baseLine(s, delay).isEmpty())
            expected << baseLine(s, delay);
    }
    QCOMPARE(report.lines(), expected);
    QCOMPARE(report.isClean(), expected.isEmpty());
    QCOMPARE(report.folder, dir.path());

    QString letters;
    for (const Finding &f : report.findings) {
        if (f.slot == slot)
            letters += severityLetter(f.severity);
    }
    QCOMPARE(letters, severities);

    // The report's slots are indexed by the slot's number, including slot 0, which has no file of
    // its own.
    const SlotReport &r = report.slots[std::size_t(slot)];
    QStringList names;
    for (SlotVerdict v : r.verdicts)
        names << verdictName(v);
    QCOMPARE(names, verdicts);
    // Wide enough for the rounding of samples, yet narrow enough to tell the -0.05 dB row from the
    // -0.15 dB one.
    QVERIFY2(std::abs(r.peakDb - peakDb) < 0.05, qPrintable(QString::number(r.peakDb)));
    QCOMPARE(r.audibleFromMs, fromMs);
    QCOMPARE(r.audibleToMs, toMs);
    QCOMPARE(r.clippedRuns, runs);
    QCOMPARE(r.durationMs, durationMs);
    QCOMPARE(r.declaredMs, declaredMs);

    // The player takes its path from the same set, so both use this file.
    QCOMPARE(r.path, set.file(slotAt(slot)).path);
    QCOMPARE(QFileInfo(r.path).fileName(), used);
    // The flag and the verdict are set for the same condition and have to agree, in rows with an
    // exact name too.
    QCOMPARE(r.caseDiffers, verdicts.contains(QStringLiteral("OtherCase")));

    // What record-all plays: the decoded sound, for a playable file only.
    QCOMPARE(bool(r.sound), r.problem == SoundFile::Problem::None);
    if (r.sound)
        QCOMPARE(r.sound->durationMs(), durationMs);

    // Every other slot holds its base tone, measured alike.
    for (const SoundSlot &s : soundSlots()) {
        if (!HasFile(s) || s.Index == slot)
            continue;
        const SlotReport &other = report.slots[s.Index];
        QVERIFY(other.sound);
        QCOMPARE(other.audibleToMs, baseToneMs(s));
        // A base tone yields one verdict under a delay, either the cut head or the empty slot, and
        // none without a delay.
        QCOMPARE(other.verdicts.size(), baseLine(s, delay).isEmpty() ? 0 : 1);
    }
    QVERIFY(report.slots[0].verdicts.isEmpty());
    QVERIFY(!report.slots[0].sound);
}

void TestCheck::anyFormatUnderAnyName_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("leadMs");
    QTest::addColumn<QStringList>("names");  // written for slot 10, each holding the tone
    QTest::addColumn<QString>("used");
    QTest::addColumn<QStringList>("lines");   // what the check says of slot 10
    QTest::addColumn<double>("levelDb");      // how far a lossy codec may move the level
    QTest::addColumn<int>("blockMs");         // how much a codec's last block may add

    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const int vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const QString hit = QStringLiteral("Ранение (%1) — ");
    // Fills %1 twice with the name of the real format and %2 with the extension, so the rows state
    // what the file is and what it is called.
    const auto as = [&](const char *name, const char *format, const char *ext) {
        return QStringList{hit.arg(QLatin1String(name))
                           + QStringLiteral("это %1 под именем .%2: будет прочитан как %1")
                                 .arg(QLatin1String(format), QLatin1String(ext))};
    };
    const QStringList none;

    // 0.05 dB is the room given to 24-bit and 16-bit lossless files. The lossy rows get from 0.3
    // to 6 dB, since their codecs change the peak.
    QTest::newRow("FLAC as .flac") << flac << Rate << 0 << QStringList{u"10_hit.flac"_s} << u"10_hit.flac"_s << none << 0.05 << 0;
    QTest::newRow("FLAC as .wav") << flac << Rate << 0 << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s
                                  << as("10_hit.wav", "FLAC", "wav") << 0.05 << 0;
    QTest::newRow("Ogg Vorbis as .ogg") << vorbis << Rate << 0 << QStringList{u"10_hit.ogg"_s} << u"10_hit.ogg"_s << none << 1.0 << 0;
    QTest::newRow("Ogg Vorbis as .wav") << vorbis << Rate << 0 << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s
                                        << as("10_hit.wav", "Ogg Vorbis", "wav") << 1.0 << 0;
    QTest::newRow("Opus as .opus") << opus << 48000 << 0 << QStringList{u"10_hit.opus"_s} << u"10_hit.opus"_s << none << 1.0 << 0;
    // Ogg is the container of both Vorbis and Opus, so .ogg is a fitting name for either and no
    // finding is due. The row before gives the same sound its own extension.
    QTest::newRow("Opus as .ogg") << opus << 48000 << 0 << QStringList{u"10_hit.ogg"_s} << u"10_hit.ogg"_s << none << 1.0 << 0;
    // The tone starts and ends at its peak: MP3 rings at both edges.
    QTest::newRow("MP3 as .mp3") << mp3 << Rate << 0 << QStringList{u"10_hit.mp3"_s} << u"10_hit.mp3"_s << none << 2.5 << 0;
    QTest::newRow("MP3 as .wav") << mp3 << Rate << 0 << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s
                                 << as("10_hit.wav", "MP3", "wav") << 2.5 << 0;
    QTest::newRow("AIFF as .aiff") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << Rate << 0 << QStringList{u"10_hit.aiff"_s}
                                   << u"10_hit.aiff"_s << none << 0.05 << 0;
    QTest::newRow("W64 as .w64") << (SF_FORMAT_W64 | SF_FORMAT_PCM_24) << Rate << 0 << QStringList{u"10_hit.w64"_s}
                                 << u"10_hit.w64"_s << none << 0.05 << 0;
    // WAV in every form.
    // A telephone codec: it plays, at a level of its own.
    QTest::newRow("GSM 6.10 WAV") << (SF_FORMAT_WAV | SF_FORMAT_GSM610) << 8000 << 0 << QStringList{u"10_hit.wav"_s}
                                  << u"10_hit.wav"_s << none << 6.0 << 65;
    QTest::newRow("IMA ADPCM WAV") << (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM) << Rate << 0
                                   << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s << none << 0.5 << 60;
    QTest::newRow("A-law WAV") << (SF_FORMAT_WAV | SF_FORMAT_ALAW) << Rate << 0 << QStringList{u"10_hit.wav"_s}
                               << u"10_hit.wav"_s << none << 0.3 << 0;
    QTest::newRow("24-bit WAVEX") << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24) << Rate << 0 << QStringList{u"10_hit.wav"_s}
                                  << u"10_hit.wav"_s << none << 0.05 << 0;
    // The mismatch is reported in the other direction too: a WAV file under a different extension
    // is read as WAV and earns the same remark.
    QTest::newRow("WAV as .mp3") << wav << Rate << 0 << QStringList{u"10_hit.mp3"_s} << u"10_hit.mp3"_s
                                 << as("10_hit.mp3", "WAV", "mp3") << 0.05 << 0;
    // Of several, the exact name; then lossless before lossy.
    QTest::newRow("a FLAC beside the WAV") << wav << Rate << 0 << QStringList{u"10_hit.wav"_s, u"10_hit.flac"_s}
                                           << u"10_hit.wav"_s
                                           << QStringList{hit.arg(u"10_hit.wav"_s)
                                                  + QStringLiteral("под именем слота несколько файлов: взят этот, а не "
                                                                   "10_hit.flac")}
                                           << 0.05 << 0;
    // The extension decides which file is taken: the .flac name wins over .mp3 though its content
    // is a WAV. Two findings follow, first the one about the content and then the one about the
    // file left aside.
    QTest::newRow("an MP3 and a FLAC") << wav << Rate << 0 << QStringList{u"10_hit.mp3"_s, u"10_hit.flac"_s}
                                       << u"10_hit.flac"_s
                                       << QStringList{hit.arg(u"10_hit.flac"_s)
                                                          + QStringLiteral("это WAV под именем .flac: будет прочитан как WAV"),
                                                      hit.arg(u"10_hit.flac"_s)
                                                          + QStringLiteral("под именем слота несколько файлов: взят этот, а "
                                                                           "не 10_hit.mp3")}
                                       << 0.05 << 0;
    // The .txt file must not bring up the remark on several files. The one line expected is about
    // the WAV content under the .ogg name.
    QTest::newRow("a text file is no candidate") << wav << Rate << 0 << QStringList{u"10_hit.ogg"_s, u"10_hit.txt"_s}
                                                 << u"10_hit.ogg"_s
                                                 << as("10_hit.ogg", "WAV", "ogg") << 0.05 << 0;
    // Silence at the start: an MP3's short one is its encoder's, most likely.
    QTest::newRow("50 ms of silence in a WAV") << wav << Rate << 50 << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s
                                               << none << 0.05 << 0;
    // In a WAV 50 ms of silence at the start pass and 200 ms do not. The MP3 row below gets a
    // finding at 50 ms already, with a text that also allows for the encoder's own delay.
    QTest::newRow("200 ms of silence in a WAV")
        << wav << Rate << 200 << QStringList{u"10_hit.wav"_s} << u"10_hit.wav"_s
        << QStringList{hit.arg(u"10_hit.wav"_s) + QStringLiteral("звук начинается только с 0,20 с: запись начнётся с тишины")}
        << 0.05 << 0;
    QTest::newRow("50 ms of silence in an MP3")
        << mp3 << Rate << 50 << QStringList{u"10_hit.mp3"_s} << u"10_hit.mp3"_s
        << QStringList{hit.arg(u"10_hit.mp3"_s)
                       + QStringLiteral("звук начинается только с 0,05 с — это задержка кодировщика MP3 или тишина "
                                        "в начале самого звука: запись начнётся с тишины")}
        << 2.5 << 0;
}

void TestCheck::anyFormatUnderAnyName()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, leadMs);
    QFETCH(QStringList, names);
    QFETCH(QString, used);
    QFETCH(QStringList, lines);
    QFETCH(double, levelDb);
    QFETCH(int, blockMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir sounds(dir.path());
    // Leaves slot 10 free and the other slots with clean tones, so the files under test are the
    // only candidates for it.
    QCOMPARE(writeSet(sounds, 10, u"missing"_s), QString());
    Tone tone;
    tone.format = format;
    tone.rate = rate;
    tone.leadMs = leadMs;
    tone.toneMs = 500;
    for (const QString &name : names) {
        if (name.endsWith(u".txt"_s))
            QVERIFY(writeBytes(sounds.filePath(name), "notes\n"));
        else
            QCOMPARE(writeSound(sounds.filePath(name), tone), QString());
    }
    // A FLAC beside: the WAV's own content is WAV, the others' the format.
    if (names.size() == 2 && names.at(1) == u"10_hit.flac"_s) {
        Tone lossless = tone;
        lossless.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        QCOMPARE(writeSound(sounds.filePath(names.at(1)), lossless), QString());
        // True for "an MP3 and a FLAC", where the .flac name goes back to holding the row's WAV
        // and the .mp3 name gets a real MP3. The choice then has to rest on the names, as the
        // content does not match the chosen one.
        if (names.at(0) == u"10_hit.flac"_s || used == u"10_hit.flac"_s) {
            // "an MP3 and a FLAC": the chosen FLAC holds a WAV by name only.
            QCOMPARE(writeSound(sounds.filePath(names.at(1)), tone), QString());
            Tone lossy = tone;
            lossy.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
            QCOMPARE(writeSound(sounds.filePath(names.at(0)), lossy), QString());
        }
    }

    const SoundSet set(dir.path());
    const SoundSetReport report = SoundSetCheck(set).run({0, 0us});
    // Findings about other slots fail the test at once, as their tones are clean and neither delay
    // nor latency is given.
    QStringList said;
    for (const Finding &f : report.findings) {
        if (f.slot == 10)
            said << f.text;
        else
            QFAIL(qPrintable(f.text));
    }
    QCOMPARE(said, lines);
    const SlotReport &r = report.slots[10];
    QCOMPARE(QFileInfo(r.path).fileName(), used);
    QVERIFY(r.sound);
    // What record-all plays: the tone, whole, at about its level.
    const int extra = r.sound->durationMs() - (leadMs + 500);
    // Codecs work in blocks and may round the length up, so the upper limit grows by the row's
    // blockMs. The lower one stays at -10 ms: padding is accepted, a lost end is not.
    QVERIFY2(extra >= -10 && extra <= 10 + blockMs, qPrintable(QString::number(r.sound->durationMs())));
    QVERIFY2(std::abs(r.peakDb - BaseDb) <= levelDb, qPrintable(QString::number(r.peakDb)));
    QVERIFY(std::abs(r.audibleFromMs - leadMs) <= 10);
    QCOMPARE(set.file(slotAt(10)).path, r.path);
}

void TestCheck::latencyAgainstTheJobsHeadStart_data()
{
    QTest::addColumn<qint64>("latencyUs");
    QTest::addColumn<QString>("line");

    // The job hands a sound over 100 ms + 2 paced bytes + one byte on the
    // wire (20 ms + 1041 us) before it is due.
    QTest::newRow("none told") << qint64(0) << QString();
    QTest::newRow("a sound card") << qint64(40000) << QString();
    QTest::newRow("just what the job gives") << qint64(121041) << QString();
    // One microsecond over the head start is reported as a whole millisecond, so the lateness is
    // rounded up. For Bluetooth, 250000 - 121041 = 128959 us gives the 129 ms in the text.
    QTest::newRow("a microsecond more")
        << qint64(121042)
        << QStringLiteral("Вывод звука — звук доходит до выхода за 121 мс, поэтому каждый звук начнётся на 1 мс "
                          "позже, чем нужно для записи; обычно так бывает с выводом через Bluetooth или по сети");
    QTest::newRow("Bluetooth")
        << qint64(250000)
        << QStringLiteral("Вывод звука — звук доходит до выхода за 250 мс, поэтому каждый звук начнётся на 129 мс "
                          "позже, чем нужно для записи; обычно так бывает с выводом через Bluetooth или по сети");
}

void TestCheck::latencyAgainstTheJobsHeadStart()
{
    QFETCH(qint64, latencyUs);
    QFETCH(QString, line);

    // Ties the table to the job: 100000 + 20000 + 1041 us. If the job's timing changes, this line
    // fails first and shows that the rows' limits have to move with it.
    QCOMPARE(RecordAllJob::playerHeadStart(), 121041us);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A quiet sound gives the report a finding about a slot, so the test can see that the line
    // about the output comes before it.
    const QString written = writeSet(QDir(dir.path()), 5, QStringLiteral("quiet"));
    QVERIFY2(written.isEmpty(), qPrintable(written));

    const SoundSetReport report = SoundSetCheck(SoundSet(dir.path())).run({0, std::chrono::microseconds(latencyUs)});
    // One line for the whole set, before the slots' own.
    QStringList expected;
    if (!line.isEmpty())
        expected << line;
    expected << QStringLiteral("Промах (05_miss.wav) — звук очень тихий: пик −34,0 дБ, а нужно не ниже −30 дБ");
    QCOMPARE(report.lines(), expected);
    if (!line.isEmpty()) {
        // Slot -1 marks a finding about the set as a whole, so it is not an index into the
        // report's slots.
        QCOMPARE(report.findings.first().slot, -1);
        QCOMPARE(report.findings.first().severity, Finding::Severity::Information);
    }
}

void TestCheck::aFolderWithoutTheSetIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // <dir>: the folder looked in

    QTest::newRow("no such folder") << u"none"_s << u"Папка набора звуков не найдена: <dir>"_s;
    QTest::newRow("a file, not a folder") << u"file"_s << u"Папка набора звуков не найдена: <dir>"_s;
    QTest::newRow("an empty folder") << u"empty"_s << u"В папке <dir> нет ни одного файла набора"_s;
    QTest::newRow("only other files") << u"others"_s << u"В папке <dir> нет ни одного файла набора"_s;
    // One file of the set is a set, however poor: the findings say the rest.
    QTest::newRow("one file, in other letter case") << u"one"_s << QString();
    QTest::newRow("one file, a link to nothing") << u"dangling"_s << QString();
}

// Prepares a folder that is absent, a plain file, empty, filled with foreign files, or holding one
// name of the set. The first four must be refused with one line; the last two must go through the
// normal check.
void TestCheck::aFolderWithoutTheSetIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.filePath(u"sounds"_s);
    if (kind == u"none"_s)
        folder = dir.filePath(u"no/such/sounds"_s);
    else if (kind == u"file"_s)
        QVERIFY(writeBytes(folder, "not a folder"));
    else
        QVERIFY(QDir().mkpath(folder));
    const QDir sounds(folder);
    if (kind == u"others"_s) {
        QVERIFY(writeBytes(sounds.filePath(u"readme.txt"_s), "the set is elsewhere"));
        // A playable WAV with a name close to 02_fire.wav: being a sound is not enough, the name
        // has to belong to a slot.
        QVERIFY2(writeSound(sounds.filePath(u"fire.wav"_s), Tone{}).isEmpty(), "fire.wav");
    } else if (kind == u"one"_s) {
        QVERIFY2(writeSound(sounds.filePath(u"02_FIRE.WAV"_s), Tone{}).isEmpty(), "02_FIRE.WAV");
    } else if (kind == u"dangling"_s) {
        const QString made = HostileFile::make(kind, sounds.filePath(u"02_fire.wav"_s));
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    const SoundSetReport report = SoundSetCheck(SoundSet(folder)).run({0, 0us});
    // The expected text is copied first, because replace changes the string it is called on and
    // QFETCH gives the test its own variable to check again below.
    QCOMPARE(report.refusal, QString(refusal).replace(u"<dir>"_s, folder));
    if (refusal.isEmpty()) {
        // The set has 25 files. 24 are missing, and the one present adds one finding: its name in
        // other letter case, or a link that leads nowhere.
        QCOMPARE(report.findings.size(), 24 + 1);
        return;
    }
    // The one line says it all; the rows still show every file missing.
    QCOMPARE(report.lines(), QStringList{report.refusal});
    QCOMPARE(report.findings.first().slot, -1);
    QCOMPARE(report.findings.first().severity, Finding::Severity::Error);
    for (const SoundSlot &slot : soundSlots()) {
        const SlotReport &r = report.slots[slot.Index];
        // The refusal stands alone among the findings, but the slots keep their Missing verdicts,
        // so a table of slots can still be filled from the report.
        QCOMPARE(r.verdicts, HasFile(slot) ? QList<SlotVerdict>{SlotVerdict::Missing} : QList<SlotVerdict>{});
        QVERIFY(!r.sound);
    }
}

void TestCheck::theFolderIsListedOnce()
{
    // A folder of many other files is read through once per check, not
    // once for each file missing from it: the directory is opened once.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir sounds(dir.path());
    const QString written = writeSet(sounds, 5, u"clean"_s);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    // Thins the set to slots 1 to 9 and then renames slot 5, so that the check has both files to
    // miss and a name to match in other letter case. These are the cases that could tempt it to
    // list the folder again.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && slot.Index >= 10)
            QVERIFY(QFile::remove(sounds.filePath(SoundSet::baseName(slot))));
    }
    QVERIFY(QFile::rename(sounds.filePath(u"05_miss.wav"_s), sounds.filePath(u"05_MISS.wav"_s)));
    for (int i = 0; i < 500; ++i)
        QVERIFY(writeBytes(sounds.filePath(QStringLiteral("take_%1.txt").arg(i)), {}));

    // Non-blocking, so that reading ends with an error once the queue is empty instead of waiting
    // for the next event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The watch starts after the files are in place, so the test's own work in the folder is not
    // counted. SoundSet is created after this point and its listing is counted with the check's.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN) >= 0);
    const SoundSetReport report = SoundSetCheck(SoundSet(dir.path())).run({0, 0us});

    int folderOpens = 0;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment. One
    // read may return many events.
    alignas(inotify_event) char events[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(watch, events, sizeof events);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            // An open of the watched folder itself carries the directory flag and no name. Opening
            // a sound inside it gives an event with a name and is not counted.
            folderOpens += (event->mask & IN_ISDIR) && event->len == 0 ? 1 : 0;
            // Events vary in length: the name follows the fixed part and len gives its size with
            // padding, so the step has to include both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    QCOMPARE(folderOpens, 1);
    // What the one look found: the name in other case, and 16 missing.
    QCOMPARE(report.slots[5].caseDiffers, true);
    // Slots 10 to 25 are the 16 missing, and slot 5 adds the remark on letter case. Any other
    // count would mean that the single listing was misread.
    QCOMPARE(report.findings.size(), 1 + 16);
}

// Runs the tests under a core application without the GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestCheck)
// What the check says of a sound at the limit, a fit mends: it brings the
// peak under its ceiling.
void TestCheck::aFitTakesASoundAtFullScaleUnderIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString written = writeSet(QDir(dir.path()), 5, u"full scale"_s);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    const SoundSet set(dir.path());
    const SoundSetReport before = SoundSetCheck(set).run({0, 0us});
    QCOMPARE(before.slots[5].verdicts, QList<SlotVerdict>{SlotVerdict::AtFullScale});
    // The fitter reads the report made before the change and must pick slot 5 alone, as the other
    // slots hold clean tones.
    QCOMPARE(SoundSetFitter::curableSlots(before), QList<int>{5});

    const SoundSetFitter fitter(set, FitOptions{});
    const SoundSetFitter::SlotFit fitted = fitter.fit(slotAt(5), fitter.sourceFor(slotAt(5)), false);
    // Stops here with the fitter's own error text, as the comparison below means nothing if the
    // fit failed.
    QVERIFY2(fitted.ok, qPrintable(fitted.error));
    // The check runs again on the same SoundSet, so the new report has to reflect the fitted sound
    // and not what was measured before the fit.
    const SoundSetReport after = SoundSetCheck(set).run({0, 0us});
    QVERIFY2(!after.slots[5].verdicts.contains(SlotVerdict::AtFullScale), qPrintable(after.lines().join(u'\n')));
    // The margin is given as a positive number of decibels and the peak is negative below full
    // scale, hence the minus sign. The peak has to be strictly under the level at which the
    // finding begins.
    QVERIFY2(after.slots[5].peakDb < -SoundSetCheck::FullScaleMarginDb, qPrintable(QString::number(after.slots[5].peakDb)));
}

#include "tst_check.moc"
