// The device emulator as a program of its own: its command line, its report,
// the faults it can be set up with, its dump folder and its speaker. Bytes go
// through its pseudo-terminal; sound is played on the sound server's null
// sink with libpulse-simple and heard on its monitor.

#include "Commands.h"
#include "EmulatorProcess.h"
#include "MonoFile.h"
#include "RealSpectrum.h"
#include "PulseMonitor.h"
#include "SinkPlayer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = PulseMonitor::Clock;
using SlotTones = QMap<int, double>;

// The one rate for the sounds the tests make and for the blocks they cut from the monitor, so a
// frame count on either side turns into time by dividing by it.
constexpr int Rate = SinkPlayer::SampleRate;

// Appends byte by byte, so a zero byte stays in the result instead of ending it. The braces refuse
// narrowing, which is why callers with a slot held in an int write quint8(slot).
QByteArray bytesOf(std::initializer_list<quint8> bytes)
{
    QByteArray result;
    for (const quint8 b : bytes)
        result += char(b);
    return result;
}

struct Finished
{
    // Stays -1 after a crash or a timeout, which matches neither the 0 nor the 2 that the tests
    // expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the emulator to its end; one that starts to serve a line instead is
// stopped and counts as not finished.
Finished runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(DEVICE_EMULATOR_PATH), arguments);
    Finished finished;
    // Also false when the program could not be started, so that case comes back with exit code -1
    // and the same text.
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Collects the killed child before the QProcess is destroyed, which would otherwise
        // complain of a process still running.
        process.waitForFinished(2000);
        finished.err = QStringLiteral("did not end");
        return finished;
    }
    // QProcess gives a meaningful exit code for a normal exit only, so after a crash the -1 is
    // left in place.
    if (process.exitStatus() == QProcess::NormalExit)
        finished.exitCode = process.exitCode();
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
    return finished;
}

// Sines at the given frequencies and amplitudes, with 5-ms fades so that
// their edges add nothing of their own.
std::vector<float> tones(const std::vector<std::pair<double, double>> &parts, int ms)
{
    // Multiplying before dividing keeps whole milliseconds exact: at 44100 frames a second, 350 ms
    // gives 15435 frames. The product is an int, which at that rate has room for about 48 s.
    const int frames = Rate * ms / 1000;
    const int fade = Rate * 5 / 1000;
    std::vector<float> sound(std::size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        // The smallest of full level, the way in and the way out wins. The first and last frames
        // are exactly 0, and the ramp reaches 1 after 5 ms, some 220 frames at 44100.
        const double ramp = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
        double x = 0;
        // The parts are simply added and nothing is clipped here, so the caller keeps the sum of
        // the amplitudes under 1. The richest sound in these tests adds up to 0.3 + 0.2 + 0.2 =
        // 0.7.
        for (const auto &[hz, amplitude] : parts)
            x += amplitude * std::sin(2 * std::numbers::pi * hz * i / Rate);
        sound[std::size_t(i)] = float(ramp * x);
    }
    return sound;
}

// Writes a mono 16-bit WAV whose content is the same on each run. False means that the file could
// not be opened, was written short or did not close properly.
bool writeNoise(const QString &path, int rate, int frames)
{
    // For writing, libsndfile takes the rate, channel count and format from this struct; the
    // fields not set below have to start at zero.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<short> samples(static_cast<std::size_t>(frames));
    // Steps through the range -10000 to 9999 in a scattered order: frames 0 to 3 give -10000,
    // -2081, 5838 and -6243. The product is an int and would overflow past some 271000 frames; the
    // tests write 800.
    for (int i = 0; i < frames; ++i)
        samples[std::size_t(i)] = short((i * 7919) % 20000 - 10000);
    // The outcome of the write is kept first, and sf_close stands on the left of the && below, so
    // the file is closed even after a short write.
    const bool written = sf_write_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// Power per bin of a Hann-windowed block whose length is a power of two.
std::vector<double> powerSpectrum(const std::vector<float> &block)
{
    const std::size_t n = block.size();
    std::vector<float> windowed(n);
    // The window is 0 at the first sample and 1 in the middle. Without it, a tone that does not
    // fit the block in whole periods would leak across the spectrum and swamp the small shares
    // that lofiPlayback checks.
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = float(block[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n))));
    const RealSpectrum spectrum = realSpectrum(windowed, n);
    std::vector<double> power(spectrum.size());
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(std::complex<double>(spectrum[k]));
    return power;
}

// The part of a spectrum's power (DC left out) that lies in [loHz, hiHz).
double share(const std::vector<double> &power, double loHz, double hiHz)
{
    // A real block of n samples has n / 2 + 1 bins, so n is found again as 2 * (size - 1). A block
    // of 8192 gives 4097 bins, each about 5.4 Hz wide at 44100 frames a second.
    const double binHz = double(Rate) / double(2 * (power.size() - 1));
    double inside = 0;
    double total = 0;
    // Starts at 2 because the Hann window spreads a constant offset from bin 0 into bin 1 as well.
    for (std::size_t k = 2; k < power.size(); ++k) {
        const double hz = double(k) * binHz;
        total += power[k];
        // The upper edge is left out so that neighbouring bands would not count a bin twice.
        // Passing Rate as hiHz means no upper limit, since the last bin lies at Rate / 2.
        if (hz >= loHz && hz < hiHz)
            inside += power[k];
    }
    // A silent block has no power to divide by and gives 0, which makes lofiPlayback's share
    // beside the fundamental 1, so silence does not pass there as a pure tone.
    return total > 0 ? inside / total : 0;
}

// A block's level, RMS in dBFS.
double rmsDb(const std::vector<float> &block)
{
    double squares = 0;
    for (float x : block)
        squares += double(x) * x;
    // The mean square is a power, hence the factor 10. The floor of 1e-20 comes out as -200 dB,
    // the same as for an empty block, so silence never reaches log10(0). A full-scale sine gives
    // about -3.
    return block.empty() ? -200 : 10 * std::log10(std::max(squares / double(block.size()), 1e-20));
}

// Looks between 100 and 5000 Hz only. The fundamentals used here, 300 to 2400 Hz, lie inside; the
// 5200 and 9100 Hz partials of lofiPlayback lie outside and cannot be taken for the pitch.
double dominantHz(const std::vector<float> &sound, int rate)
{
    return PulseMonitor::dominantFrequency(sound, rate, 100, 5000);
}

} // namespace

// Qt Test calls initTestCase() first and then the test slots in the order declared, each once per
// row of the _data slot of the same name. The tests that need no sound therefore come first, which
// gives the monitor time to settle. Monitor and player are shared by the tests that follow; each
// test starts emulators of its own.
class TstEmulator final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpListsEveryOption_data();
    void helpListsEveryOption();
    void versionPrinted();
    void badCommandLineRefused_data();
    void badCommandLineRefused();
    void reportEscapesNames_data();
    void reportEscapesNames();
    void faultsPlaceRecordings_data();
    void faultsPlaceRecordings();
    void staleSlotFilesGo_data();
    void staleSlotFilesGo();
    void lofiPlayback_data();
    void lofiPlayback();
    void roomPlayback_data();
    void roomPlayback();
    void microphoneRidesItsGain();
    void newPlayCutsTheOneSounding_data();
    void newPlayCutsTheOneSounding();

private:
    // Skips the test where there is no sound server to play to.
    bool needSound();
    // An emulator that hears the sound output and dumps on exit, started and
    // in step with its clock.
    bool startHearing(EmulatorProcess &device);
    // CmdRecord + slot, the sound played to its end, then CmdPrepare, which
    // ends the recording.
    bool record(EmulatorProcess &device, int slot, const std::vector<float> &sound);
    // What was heard on the monitor over [from, to), once it has been.
    std::vector<float> hear(Clock::time_point from, Clock::time_point to);

    // Runs from initTestCase() on. Its samples are asked for by time span, so a test notes the
    // clock before it sends a command and cuts out what it wants afterwards.
    PulseMonitor m_monitor;
    // Opened once and used by record() for each sound; its error() is the text the tests show when
    // a recording fails.
    SinkPlayer m_player;
    // Empty when monitor and player both came up, otherwise why one did not. The tests put it in
    // their skip message.
    QString m_noSound;
};

// A missing sound server does not fail the run here; the reason is kept and the tests that need
// sound skip themselves. The player is tried only once the monitor has started, so the first
// failure is the one reported.
void TstEmulator::initTestCase()
{
    // The monitor needs a few seconds to settle; it does so while the tests
    // without sound run.
    if (!m_monitor.start())
        m_noSound = m_monitor.error();
    else if (!m_player.open())
        m_noSound = m_player.error();
}

// True means that the test may go on.
bool TstEmulator::needSound()
{
    if (!m_noSound.isEmpty())
        return false;
    // The first test with sound pays whatever is left of the settling time. A monitor not settled
    // within 10 s skips the test as well.
    return m_monitor.waitUntilSettled(10s);
}

// The caller still has to end the device with stop(), since the dump is written on exit.
bool TstEmulator::startHearing(EmulatorProcess &device)
{
    device.enableEars();
    device.enableDump();
    // Waiting for the device to hear comes last, because a sound played before that would be
    // missing from the start of its recording.
    return device.start() && device.waitForHearing();
}

bool TstEmulator::record(EmulatorProcess &device, int slot, const std::vector<float> &sound)
{
    // The && fixes the order: the recording is open before the sound starts, and closed only after
    // play() has returned. The first step that fails ends the chain, so a false result may leave a
    // recording open on the device.
    return device.send(bytesOf({CmdRecord, quint8(slot)})) && m_player.play(sound)
           && device.send(bytesOf({CmdPrepare}));
}

// The end may lie in the future, as with played + 1500ms; the call then blocks until the monitor
// has got that far. If it has not 10 s on, the result is empty, which callers check before they
// measure.
std::vector<float> TstEmulator::hear(Clock::time_point from, Clock::time_point to)
{
    if (!m_monitor.waitUntil(to, 10s))
        return {};
    return m_monitor.samples(from, to);
}

void TstEmulator::helpListsEveryOption_data()
{
    QTest::addColumn<QString>("option");
    // The option doubles as the row's name, so a missing one is named in the test output.
    for (const char *option : {"--help", "--version", "--link", "--log", "--silent", "--answer", "--vanish-after",
                               "--dump", "--deaf", "--lofi", "--rate", "--clock-ppm", "--gain", "--room", "--room-noise",
                               "--room-seed", "--agc", "--band", "--swap", "--drop"})
        QTest::newRow(option) << QString::fromLatin1(option);
}

void TstEmulator::helpListsEveryOption()
{
    QFETCH(QString, option);
    const Finished help = runToEnd({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.err.isEmpty(), qPrintable(help.err));
    // Each option on a line of its own, with what it does after it.
    const QRegularExpression line(QStringLiteral("^\\s+(-\\w, )?%1(\\s<[^>]+>)?\\s{2,}\\S")
                                      .arg(QRegularExpression::escape(option)),
                                  QRegularExpression::MultilineOption);
    // The option must be followed by a value in angle brackets or by at least two spaces, so a
    // line for --room-noise does not count as one for --room. Something like "  --room-noise <dB>
    // text" matches for --room-noise; the multiline option lets the pattern start at any line of
    // the help.
    QVERIFY2(line.match(help.out).hasMatch(), qPrintable(help.out));
}

void TstEmulator::versionPrinted()
{
    const Finished version = runToEnd({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // Takes for example "device-emulator 1.2.3" and a newline: two numbers with a dot between them
    // are required, and further characters without spaces may follow.
    QVERIFY2(QRegularExpression(QStringLiteral("^device-emulator \\d+\\.\\d+\\S*\\n$")).match(version.out).hasMatch(),
             qPrintable(version.out));
    QVERIFY(version.err.isEmpty());
}

void TstEmulator::badCommandLineRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    // The reason is text that the first line of the error output has to contain. For most rows it
    // is the option at fault, so being refused on other grounds does not pass.
    auto row = [](const char *name, QStringList arguments, const char *reason) {
        QTest::newRow(name) << arguments << QString::fromUtf8(reason);
    };
    row("unknown option", {QStringLiteral("--bogus")}, "bogus");
    row("unknown short option", {QStringLiteral("-x")}, "'x'");
    row("an argument", {QStringLiteral("ttyS0")}, "ttyS0");
    row("option without its value", {QStringLiteral("--link")}, "--link");
    row("answer not hex", {QStringLiteral("--answer"), QStringLiteral("zz")}, "--answer");
    // Three hex digits make one byte and a half.
    row("answer half a byte", {QStringLiteral("--answer"), QStringLiteral("616")}, "--answer");
    row("vanish after none", {QStringLiteral("--vanish-after"), QStringLiteral("0")}, "--vanish-after");
    row("vanish after a word", {QStringLiteral("--vanish-after"), QStringLiteral("two")}, "--vanish-after");
    row("dump into nothing", {QStringLiteral("--dump"), QString()}, "--dump");
    row("swap one slot", {QStringLiteral("--swap"), QStringLiteral("3")}, "--swap");
    row("swap with itself", {QStringLiteral("--swap"), QStringLiteral("3,3")}, "--swap");
    // Slots run from 0 to 25, so 26 is the first number past the end.
    row("swap past the last slot", {QStringLiteral("--swap"), QStringLiteral("3,26")}, "--swap");
    row("swap three", {QStringLiteral("--swap"), QStringLiteral("1,2,3")}, "--swap");
    // Each pair is fine by itself, but slot 2 is in both. The reason holds the second pair, which
    // is the one to be refused.
    row("swap a slot twice", {QStringLiteral("--swap"), QStringLiteral("1,2"), QStringLiteral("--swap"), QStringLiteral("2,3")},
        "--swap 2,3");
    row("drop past the last slot", {QStringLiteral("--drop"), QStringLiteral("26")}, "--drop");
    // The value begins with a dash, yet the message has to be about --drop and not about an
    // unknown option.
    row("drop below the first", {QStringLiteral("--drop"), QStringLiteral("-1")}, "--drop");
    row("drop a word", {QStringLiteral("--drop"), QStringLiteral("all")}, "--drop");
    // One below the slowest rate taken; lofiPlayback runs with 4000. The next row does the same at
    // the top, one above the 12000 that is used there.
    row("a chip slower than any", {QStringLiteral("--rate"), QStringLiteral("3999")}, "--rate");
    row("a chip faster than any", {QStringLiteral("--rate"), QStringLiteral("12001")}, "--rate");
    row("a rate in words", {QStringLiteral("--rate"), QStringLiteral("fast")}, "--rate");
    // Refused at 2000, while lofiPlayback runs with 1000.
    row("a clock far off", {QStringLiteral("--clock-ppm"), QStringLiteral("2000")}, "--clock-ppm");
    row("a gain past the speaker's", {QStringLiteral("--gain"), QStringLiteral("30")}, "--gain");
    row("a gain in words", {QStringLiteral("--gain"), QStringLiteral("loud")}, "--gain");
    // The room is switched on here so that only the level can be at fault. The two rows after the
    // next statement's pattern, without --room, cover the options that depend on it.
    row("a room louder than the sound", {QStringLiteral("--room"), QStringLiteral("--room-noise"), QStringLiteral("-5")},
        "--room-noise");
    row("room noise without a room", {QStringLiteral("--room-noise"), QStringLiteral("-40")}, "--room-noise");
    row("a room seed without a room", {QStringLiteral("--room-seed"), QStringLiteral("2")}, "--room-seed");
    row("a band of one number", {QStringLiteral("--band"), QStringLiteral("300")}, "--band");
    row("a band upside down", {QStringLiteral("--band"), QStringLiteral("3000-300")}, "--band");
    // The fastest chip takes 12000 samples a second and so carries nothing above 6000 Hz.
    row("a band above any chip's", {QStringLiteral("--band"), QStringLiteral("300-7000")}, "--band");
    // The row's name is a temporary that lives until the call to row is over; that is long enough,
    // as QTest::newRow keeps a copy.
    for (const char *seed : {"0", "2.5", "many"})
        row(qPrintable(QStringLiteral("room seed %1").arg(QLatin1String(seed))),
            {QStringLiteral("--room"), QStringLiteral("--room-seed"), QString::fromLatin1(seed)}, "--room-seed");
}

void TstEmulator::badCommandLineRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    // --deaf: a mistake that slipped through would not reach for the server.
    const Finished refused = runToEnd(QStringList{QStringLiteral("--deaf")} + arguments);
    // Tells a refusal from the -1 that runToEnd() gives for a crash or for an emulator that
    // accepted the options and went on to serve.
    QCOMPARE(refused.exitCode, 2);
    // No line was opened: nothing on stdout, not even a slave's path.
    QCOMPARE(refused.out, QString());
    // Only the first line counts, so an option mentioned further down in the error output does not
    // satisfy the check for the reason.
    const QString firstLine = refused.err.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(firstLine.startsWith(QStringLiteral("device-emulator: ")), qPrintable(refused.err));
    QVERIFY2(firstLine.contains(reason), qPrintable(refused.err));
}

// Names with characters that JSON must escape. They reach the report through its list of arguments
// and have to come back unchanged after parsing.
void TstEmulator::reportEscapesNames_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::newRow("plain") << QStringLiteral("ttyEMU");
    QTest::newRow("quotes") << QStringLiteral("tty\"EMU\"");
    // A backslash at the very end would, if written as it is, escape the closing quote of the JSON
    // string.
    QTest::newRow("backslashes") << QStringLiteral("tty\\EMU\\");
    // The name is a\"b. Escaping the quote but not the backslash would write a\\"b, where the
    // string ends after the backslash; both have to be escaped.
    QTest::newRow("quote after backslash") << QStringLiteral("a\\\"b");
    QTest::newRow("tab, newline, Cyrillic") << QStringLiteral("порт\t1\n2");
}

void TstEmulator::reportEscapesNames()
{
    QFETCH(QString, linkName);
    EmulatorProcess device;
    device.setLinkName(linkName);
    device.enableDump();
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // Six bytes and five commands: the 5 is the slot of CmdRecord, and 0x22 is counted as unknown.
    // The log has an entry per byte, so entry 3 is the slot number and entry 4 the CmdPrepare that
    // ends the recording.
    const QByteArray sent = bytesOf({CmdConnect, CmdPrepare, CmdRecord, 5, CmdPrepare, 0x22});
    QVERIFY(device.send(sent));
    // Stopping sooner could cut off the last bytes and with them the counts checked below.
    QVERIFY(device.waitForBytes(int(sent.size())));
    QCOMPARE(device.stop(), 0);

    QString error;
    const QJsonObject report = device.report(&error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    const QJsonArray arguments = report.value(QStringLiteral("arguments")).toArray();
    const qsizetype link = arguments.toVariantList().indexOf(QStringLiteral("--link"));
    // Makes sure that there is an argument after --link before it is read.
    QVERIFY(link >= 0 && link + 1 < arguments.size());
    QCOMPARE(arguments.at(link + 1).toString(), device.portName());

    // The fallback is the opposite of what is expected, so a missing entry fails too. The -1 for
    // the frames below does the same. This device was started without ears, hence false.
    QCOMPARE(report.value(QStringLiteral("heard")).toBool(true), false);
    QCOMPARE(report.value(QStringLiteral("rate")).toInt(), 44100);
    const QJsonObject bytes = report.value(QStringLiteral("bytes")).toObject();
    const auto log = device.log();
    QCOMPARE(bytes.value(QStringLiteral("count")).toInt(), int(sent.size()));
    QCOMPARE(bytes.value(QStringLiteral("first_us")).toInteger(), log.first().us);
    QCOMPARE(bytes.value(QStringLiteral("last_us")).toInteger(), log.last().us);
    const QJsonObject commands = bytes.value(QStringLiteral("commands")).toObject();
    // The slot number is not counted as a command, so the counts add up to 5 for 6 bytes.
    QCOMPARE(commands.toVariantMap(), (QVariantMap{{QStringLiteral("CmdConnect"), 1},
                                                   {QStringLiteral("CmdPrepare"), 2},
                                                   {QStringLiteral("CmdRecord"), 1},
                                                   {QStringLiteral("unknown"), 1}}));
    const QJsonArray slots = report.value(QStringLiteral("slots")).toArray();
    QCOMPARE(slots.size(), 1);
    const QJsonObject slot = slots.at(0).toObject();
    QCOMPARE(slot.value(QStringLiteral("slot")).toInt(), 5);
    QCOMPARE(slot.value(QStringLiteral("start_us")).toInteger(), log.at(3).us);
    // The report gives milliseconds with a fraction; times 1000 and rounded they are whole
    // microseconds again and can be compared exactly. The recording runs from the slot byte to the
    // next command.
    QCOMPARE(qRound64(slot.value(QStringLiteral("length_ms")).toDouble() * 1000), log.at(4).us - log.at(3).us);
    // A recording made without ears is still listed with its times, but has no file, no frames and
    // no peak.
    QVERIFY(slot.value(QStringLiteral("file")).isNull());
    QCOMPARE(slot.value(QStringLiteral("frames")).toInt(-1), 0);
    QVERIFY(slot.value(QStringLiteral("peak")).isNull());
}

void TstEmulator::faultsPlaceRecordings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<SlotTones>("expected");

    // Played: 500 Hz for slot 3, 900 Hz for 4, 1400 Hz for 5.
    QTest::newRow("every slot where it was sent") << QStringList{} << SlotTones{{3, 500}, {4, 900}, {5, 1400}};
    // The 500 Hz sent for slot 3 land in 4, and the 900 Hz sent for 4 land in 3; slot 5 is not
    // touched.
    QTest::newRow("swap 3,4") << QStringList{QStringLiteral("--swap"), QStringLiteral("3,4")}
                              << SlotTones{{3, 900}, {4, 500}, {5, 1400}};
    QTest::newRow("swap 5,3 and drop 4")
        << QStringList{QStringLiteral("--swap"), QStringLiteral("5,3"), QStringLiteral("--drop"), QStringLiteral("4")}
        << SlotTones{{3, 1400}, {5, 500}};
    QTest::newRow("drop 3 and 5") << QStringList{QStringLiteral("--drop"), QStringLiteral("3"), QStringLiteral("--drop"),
                                                 QStringLiteral("5")}
                                  << SlotTones{{4, 900}};
    // A drop holds for the slot a recording lands in, not the one it was sent for.
    QTest::newRow("swap 4,5 and drop 5")
        << QStringList{QStringLiteral("--swap"), QStringLiteral("4,5"), QStringLiteral("--drop"), QStringLiteral("5")}
        << SlotTones{{3, 500}, {4, 1400}};
}

void TstEmulator::faultsPlaceRecordings()
{
    QFETCH(QStringList, options);
    // The alias is needed here: the comma in QMap<int, double> would split the macro's arguments.
    QFETCH(SlotTones, expected);
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    EmulatorProcess device(options);
    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    const QMap<int, double> played{{3, 500}, {4, 900}, {5, 1400}};
    QByteArray sent;
    // QMap iterates by rising key, so the slots are recorded as 3, 4, 5. The check of the log
    // below counts on that order.
    for (auto it = played.begin(); it != played.end(); ++it) {
        QVERIFY2(record(device, it.key(), tones({{it.value(), 0.4}}, 350)), qPrintable(m_player.error()));
        sent += bytesOf({CmdRecord, quint8(it.key()), CmdPrepare});
    }
    QVERIFY(device.waitForBytes(int(sent.size())));
    // The slot files and the report are read below, so the device has to have ended by then; it
    // gets 10 s to write them.
    QCOMPARE(device.stop(SIGTERM, 10000), 0);

    // The line shows what was sent, whatever the device made of it.
    QCOMPARE(device.bytes(), sent);
    const auto log = device.log();
    // Three bytes per recording put the slot bytes at entries 1, 4 and 7, which must name slots 3,
    // 4 and 5 even when the device swaps or drops them.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(log.at(3 * i + 1).name, QStringLiteral("CmdRecord:slot=%1").arg(3 + i));

    QString error;
    const QJsonObject report = device.report(&error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    QMap<int, QJsonObject> reported;
    for (const QJsonValue &entry : report.value(QStringLiteral("slots")).toArray())
        reported.insert(entry.toObject().value(QStringLiteral("slot")).toInt(), entry.toObject());
    // Compares the whole set of slots: a dropped recording must not be listed at all.
    QCOMPARE(reported.keys(), expected.keys());

    const QDir dump(device.dumpPath());
    // Goes through all 26 slots, so a recording that ended up in a slot nobody used is found too.
    for (int slot = 0; slot < 26; ++slot) {
        const QString file = QStringLiteral("slot_%1.wav").arg(slot, 2, 10, QLatin1Char('0'));
        QCOMPARE(dump.exists(file), expected.contains(slot));
        if (!expected.contains(slot))
            continue;
        QCOMPARE(reported.value(slot).value(QStringLiteral("file")).toString(), file);
        const auto sound = readMono(dump.filePath(file));
        QVERIFY(sound);
        const double hz = dominantHz(sound->samples, sound->rate);
        // Within 2 percent, 490 to 510 Hz for the 500 Hz tone; the three tones are much further
        // apart than that, so one cannot pass for another.
        QVERIFY2(std::abs(hz / expected.value(slot) - 1) < 0.02,
                 qPrintable(QStringLiteral("slot %1 holds %2 Hz").arg(slot).arg(hz)));
    }
}

void TstEmulator::staleSlotFilesGo_data()
{
    // The columns are the slot files present before the start, the slots recorded, whether an
    // erase follows, and the slot files that must be left at the end.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("stale");
    QTest::addColumn<QList<int>>("recorded");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<QList<int>>("files");

    // Slots 2 and 11 have old files but are not used in this run, so their files must go; the one
    // for slot 7 must be replaced.
    QTest::newRow("slots empty now") << QStringList{} << QList<int>{2, 7, 11} << QList<int>{7} << false << QList<int>{7};
    QTest::newRow("a slot that kept nothing")
        << QStringList{QStringLiteral("--drop"), QStringLiteral("11")} << QList<int>{7, 11} << QList<int>{7, 11} << false
        << QList<int>{7};
    // The erase comes after the recording, so the new file for slot 7 must be missing as well as
    // the old one for slot 2.
    QTest::newRow("erased after recording") << QStringList{} << QList<int>{2, 7} << QList<int>{7} << true << QList<int>{};
}

void TstEmulator::staleSlotFilesGo()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, stale);
    QFETCH(QList<int>, recorded);
    QFETCH(bool, erased);
    QFETCH(QList<int>, files);
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    EmulatorProcess device(options);
    // An earlier run's dump: slot files at another rate, and a file of
    // someone else's that is none of the dump's business.
    const QDir dump(device.dumpPath());
    // The device has not been started yet, so the folder is made here. The old files have to be in
    // place before it starts.
    QVERIFY(dump.mkpath(QStringLiteral(".")));
    for (const int slot : stale)
        QVERIFY(writeNoise(dump.filePath(QStringLiteral("slot_%1.wav").arg(slot, 2, 10, QLatin1Char('0'))), 8000, 800));
    QFile notes(dump.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("kept") == 4);
    notes.close();

    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    QByteArray sent;
    for (const int slot : recorded) {
        QVERIFY2(record(device, slot, tones({{700, 0.4}}, 200)), qPrintable(m_player.error()));
        sent += bytesOf({CmdRecord, quint8(slot), CmdPrepare});
    }
    if (erased) {
        // The command is followed by its four argument bytes, and all five count towards the bytes
        // waited for below.
        const QByteArray erase = bytesOf({CmdErase, EraseArguments[0], EraseArguments[1], EraseArguments[2],
                                          EraseArguments[3]});
        QVERIFY(device.send(erase));
        sent += erase;
    }
    QVERIFY(device.waitForBytes(int(sent.size())));
    QCOMPARE(device.stop(SIGTERM, 10000), 0);

    QString error;
    const QJsonObject report = device.report(&error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    // The length of each slot as the report states it, to be held against the files themselves.
    QMap<int, qint64> frames;
    for (const QJsonValue &entry : report.value(QStringLiteral("slots")).toArray())
        frames.insert(entry.toObject().value(QStringLiteral("slot")).toInt(),
                      entry.toObject().value(QStringLiteral("frames")).toInteger());

    QStringList expected;
    for (const int slot : files)
        expected << QStringLiteral("slot_%1.wav").arg(slot, 2, 10, QLatin1Char('0'));
    // Sorting by name gives rising slot numbers because they are padded to two digits, and that is
    // the order in which the rows list them.
    QCOMPARE(dump.entryList({QStringLiteral("slot_*.wav")}, QDir::Files, QDir::Name), expected);
    // What is there is this run's recording, not the old file.
    for (const int slot : files) {
        const auto sound = readMono(dump.filePath(expected.at(files.indexOf(slot))));
        QVERIFY(sound);
        QCOMPARE(sound->rate, 44100);
        // A slot missing from the report gives -1, which no file length can equal.
        QCOMPARE(qint64(sound->samples.size()), frames.value(slot, -1));
    }
    QVERIFY(dump.exists(QStringLiteral("notes.txt")));
}

void TstEmulator::lofiPlayback_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("fundamentalHz");
    QTest::addColumn<double>("bandHz"); // nothing above this comes back; 0: not band-limited
    QTest::addColumn<double>("gainDb");

    const auto options = [](std::initializer_list<const char *> words) {
        QStringList list;
        for (const char *w : words)
            list << QString::fromLatin1(w);
        return list;
    };
    QTest::newRow("as recorded") << QStringList{} << 800.0 << 0.0 << 0.0;
    // The chip of --lofi runs at 7 kHz, so its band ends at 3500 Hz; it also plays 6 dB quieter
    // than what was recorded.
    QTest::newRow("lofi, 800 Hz") << options({"--lofi"}) << 800.0 << 3500.0 << -6.0;
    QTest::newRow("lofi, 2400 Hz") << options({"--lofi"}) << 2400.0 << 3500.0 << -6.0;
    QTest::newRow("lofi, 300 Hz") << options({"--lofi"}) << 300.0 << 3500.0 << -6.0;
    // A rate alone limits the band to half of it, here 2000 Hz, and leaves the level as it was.
    QTest::newRow("a 4-kHz chip") << options({"--rate", "4000"}) << 800.0 << 2000.0 << 0.0;
    QTest::newRow("a 12-kHz chip") << options({"--rate", "12000"}) << 2400.0 << 6000.0 << 0.0;
    // The given rate takes the place of lofi's own, while the 6 dB loss stays.
    QTest::newRow("lofi on a 5-kHz chip") << options({"--lofi", "--rate", "5000"}) << 1200.0 << 2500.0 << -6.0;
    QTest::newRow("10 dB quieter") << options({"--gain", "-10"}) << 800.0 << 0.0 << -10.0;
    // Recording and playback on one clock: every pitch stays, however far
    // the chip's clock is off the computer's.
    QTest::newRow("a clock 1000 ppm fast") << options({"--clock-ppm", "1000"}) << 800.0 << 3500.0 << 0.0;
}

void TstEmulator::lofiPlayback()
{
    QFETCH(QStringList, options);
    QFETCH(double, fundamentalHz);
    QFETCH(double, bandHz);
    QFETCH(double, gainDb);
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    // Rich above 4 kHz; a voice chip at 7 kHz that merely dropped samples
    // would fold 5200 Hz to 1800 Hz and 9100 Hz to 2100 Hz.
    constexpr double Fundamental = 0.3;
    const std::vector<float> source = tones({{fundamentalHz, Fundamental}, {5200, 0.2}, {9100, 0.2}}, 700);
    EmulatorProcess device(options);
    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    QVERIFY2(record(device, 6, source), qPrintable(m_player.error()));

    // Taken before the command is sent, so the window surely includes the start of the sound.
    const Clock::time_point played = Clock::now();
    QVERIFY(device.send(bytesOf({CmdPlay, 6})));
    const std::vector<float> heard = hear(played, played + 1500ms);
    QVERIFY(!heard.empty());
    // Finds the sound inside the window by its first and last samples above 0.02, a level meant to
    // pass over the hiss around it.
    const auto first = std::find_if(heard.begin(), heard.end(), [](float x) { return std::abs(x) > 0.02f; });
    const auto last = std::find_if(heard.rbegin(), heard.rend(), [](float x) { return std::abs(x) > 0.02f; });
    QVERIFY2(first != heard.end(), "the device played nothing");
    // The base of a reverse iterator points one past the element found, so the last loud sample is
    // included in the length.
    const auto length = std::distance(first, last.base());
    // Also guards the blocks cut below: they span 20480 frames, and half a second at 44100 is
    // 22050, so they lie within the sound.
    QVERIFY2(length > Rate / 2, qPrintable(QStringLiteral("%1 frames played").arg(length)));
    // Three stretches of the middle of the sound, away from its fades. Each
    // figure is the median of the three: a moment a starved sound server
    // loses (a gap, a jump) spoils one stretch, and is not the device's.
    constexpr qsizetype Block = 8192;
    // Neighbouring blocks overlap by 2048 frames.
    constexpr qsizetype Hop = 6144;
    // Centres the three blocks. For 700 ms at 44100, 30870 frames, they begin (30870 - 20480) / 2
    // = 5195 frames in, about 118 ms after the start.
    const auto start = first + (length - (Block + 2 * Hop)) / 2;
    std::vector<double> aboves;
    std::vector<double> besides;
    std::vector<double> levels;
    for (int b = 0; b < 3; ++b) {
        const std::vector<float> block(start + b * Hop, start + b * Hop + Block);
        const std::vector<double> power = powerSpectrum(block);
        aboves.push_back(share(power, bandHz > 0 ? bandHz : 4000, Rate));
        // 60 Hz to either side is about 11 bins, wide enough to take in the spread that the window
        // gives the tone.
        besides.push_back(1 - share(power, fundamentalHz - 60, fundamentalHz + 60));
        // The level is relative to the 0.3 that was recorded, so amplitude 0.15 gives about -6 dB
        // whatever became of the other partials.
        levels.push_back(20 * std::log10(PulseMonitor::toneAmplitude(block, Rate, fundamentalHz) / Fundamental));
    }
    // Sorts its own copy; index 1 is the middle of exactly three values.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[1];
    };
    const double above = median(aboves);
    const double besidesFundamental = median(besides);
    const double level = median(levels);
    // Uses the whole stretch of 20480 frames, as a longer piece resolves the frequency more finely
    // than one block.
    const double pitch = dominantHz(std::vector<float>(start, start + Block + 2 * Hop), Rate);
    qInfo("above the band %.2e, besides the fundamental %.2e, level %+.2f dB, pitch %.1f Hz", above,
          besidesFundamental, level, pitch);
    // The shares are of power, so 1e-3 is 30 dB down. On the 12-kHz chip the 5200 Hz partial lies
    // within the band and rightly comes back, so only the first check applies there.
    if (bandHz > 0) {
        QVERIFY2(above < 1e-3, qPrintable(QString::number(above)));
        // Nothing folded back into the band either: only hiss and steps
        // (where the band ends below the partials).
        if (bandHz < 5000)
            QVERIFY2(besidesFundamental < 1e-2, qPrintable(QString::number(besidesFundamental)));
    } else {
        // With nothing cut, the partials above 4 kHz hold 0.2² + 0.2² = 0.08 of a total of 0.17, a
        // share of about 0.47.
        QVERIFY2(above > 0.3, qPrintable(QString::number(above)));
    }
    QVERIFY2(std::abs(level - gainDb) < 1.0, qPrintable(QString::number(level)));
    QVERIFY2(std::abs(pitch / fundamentalHz - 1) < 0.01, qPrintable(QString::number(pitch)));
}

void TstEmulator::roomPlayback_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("noiseDb");

    // Without --room-noise the noise is expected at -35 dBFS.
    QTest::newRow("a room") << QStringList{QStringLiteral("--room")} << -35.0;
    QTest::newRow("another room") << QStringList{QStringLiteral("--room"), QStringLiteral("--room-seed"), QStringLiteral("7")}
                                  << -35.0;
    QTest::newRow("a quiet room, lofi") << QStringList{QStringLiteral("--room"), QStringLiteral("--room-noise"),
                                                       QStringLiteral("-50"), QStringLiteral("--lofi")}
                                        << -50.0;
}

void TstEmulator::roomPlayback()
{
    QFETCH(QStringList, options);
    QFETCH(double, noiseDb);
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    constexpr double ToneHz = 1000;
    constexpr double Amplitude = 0.4;
    EmulatorProcess device(options);
    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    QVERIFY2(record(device, 6, tones({{ToneHz, Amplitude}}, 600)), qPrintable(m_player.error()));
    // A tone, a gap and a tone: the room must not be heard in the gap, the
    // device's line input does not hear it.
    std::vector<float> gapped = tones({{ToneHz, Amplitude}}, 300);
    // Appends 300 ms of silence, so the whole sound lasts 900 ms.
    gapped.resize(gapped.size() + std::size_t(Rate * 3 / 10), 0.0f);
    const std::vector<float> second = tones({{ToneHz, Amplitude}}, 300);
    gapped.insert(gapped.end(), second.begin(), second.end());
    QVERIFY2(record(device, 7, gapped), qPrintable(m_player.error()));

    const Clock::time_point played = Clock::now();
    QVERIFY(device.send(bytesOf({CmdPlay, 6})));
    const Clock::time_point until = played + 2500ms;
    QVERIFY(m_monitor.waitUntil(until, 10s));
    // Looks for the tone at half its recorded level, 0.2, so that the quieter tail is not meant to
    // count. The end of the last span is the moment the measurements below are timed from.
    const auto spans = PulseMonitor::bridged(m_monitor.toneSpans(played, until, ToneHz, Amplitude / 2), 30ms);
    QVERIFY2(!spans.empty(), "the device played nothing");
    const Clock::time_point end = spans.back().end;
    // Ends 100 ms before the tone does, to stay clear of its fade. The next two look just after
    // the end and half a second later.
    const double tone = PulseMonitor::toneAmplitude(m_monitor.samples(end - 300ms, end - 100ms), Rate, ToneHz);
    const double tail = PulseMonitor::toneAmplitude(m_monitor.samples(end + 30ms, end + 80ms), Rate, ToneHz);
    const double late = PulseMonitor::toneAmplitude(m_monitor.samples(end + 500ms, end + 600ms), Rate, ToneHz);
    // Steady between sounds, long after the tail.
    const double noise = rmsDb(m_monitor.samples(end + 1000ms, end + 1800ms));
    // Stopped only after the noise was measured, since that is heard while the device runs, and
    // before its dump is read.
    QCOMPARE(device.stop(SIGTERM, 10000), 0);
    qInfo("tone %.3f, 30-80 ms after its end %.4f, 500-600 ms after %.5f; noise %.1f dBFS", tone, tail, late, noise);

    // The reverberation: some of the tone rings on, and dies away.
    QVERIFY2(tail > tone * 0.03 && tail < tone * 0.5, qPrintable(QString::number(tail / tone)));
    // At most a hundredth of the tone, 40 dB down, half a second after its end.
    QVERIFY2(late < tone * 0.01, qPrintable(QString::number(late / tone)));
    QVERIFY2(std::abs(noise - noiseDb) < 2, qPrintable(QString::number(noise)));

    // What the device recorded holds no room.
    const auto recorded = readMono(QDir(device.dumpPath()).filePath(QStringLiteral("slot_07.wav")));
    QVERIFY(recorded);
    // Gives the first and last positions louder than the minimum, or -1 for both when there are
    // none.
    const auto spansIn = [&](double minimum) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < int(recorded->samples.size()); ++i) {
            if (std::abs(recorded->samples[std::size_t(i)]) > minimum) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return std::pair{first, last};
    };
    const auto [from, to] = spansIn(Amplitude / 2);
    QVERIFY(from >= 0 && to - from > Rate / 2);
    // The gap lies 300 ms after the first tone begins.
    const auto gapStart = recorded->samples.begin() + from + Rate * 32 / 100;
    // Begins 320 ms after the first loud sample, some 20 ms into the gap, and lasts 200 ms. That
    // leaves about 80 ms before the second tone, so neither fade is included.
    const double gap = rmsDb({gapStart, gapStart + Rate / 5});
    QVERIFY2(gap < -60, qPrintable(QString::number(gap)));
}

void TstEmulator::microphoneRidesItsGain()
{
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    constexpr double ToneHz = 700;
    EmulatorProcess device({QStringLiteral("--agc")});
    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    // Some 9 dB under the microphone's aim, and all but full scale.
    QVERIFY2(record(device, 8, tones({{ToneHz, 0.05}}, 1500)), qPrintable(m_player.error()));
    // Amplitude 0.9 is about -3.9 dBFS RMS, far over the aim of -20.
    QVERIFY2(record(device, 9, tones({{ToneHz, 0.9}}, 1500)), qPrintable(m_player.error()));

    const auto heardOf = [&](int slot) {
        const Clock::time_point played = Clock::now();
        device.send(bytesOf({CmdPlay, quint8(slot)}));
        const auto heard = hear(played, played + 2000ms);
        // The window is 2 s for a tone of 1.5 s; the extra second keeps the end of one play out of
        // the next one's recording.
        QThread::msleep(1000);
        return heard;
    };
    const std::vector<float> quiet = heardOf(8);
    const std::vector<float> loud = heardOf(9);
    QCOMPARE(device.stop(SIGTERM, 10000), 0);
    QVERIFY(!quiet.empty() && !loud.empty());

    // Takes the half second that ends 100 ms before the last loud sample, so the fade is left out
    // and the gain has had most of the 1.5 s to settle.
    const auto lastOfTone = [](const std::vector<float> &heard) {
        const auto last = std::find_if(heard.rbegin(), heard.rend(), [](float x) { return std::abs(x) > 0.02f; });
        const auto end = last.base();
        // The type is spelled out for std::min because an int and an iterator difference are not
        // the same type.
        return std::vector<float>(end - std::min<long>(Rate / 2, end - heard.begin()) - Rate / 10, end - Rate / 10);
    };
    const double quietDb = rmsDb(lastOfTone(quiet));
    const double loudDb = rmsDb(lastOfTone(loud));
    // Taken over all that was heard, including the beginning, where the gain has had the least
    // time to come down.
    float peak = 0;
    for (float x : loud)
        peak = std::max(peak, std::abs(x));
    qInfo("quiet tone heard at %.1f dBFS, loud one at %.1f dBFS, its peak %.3f", quietDb, loudDb, peak);
    // Raised to the aim; cut as far as the microphone goes (a sine's RMS is
    // 3 dB under its peak), and never over full scale.
    QVERIFY2(std::abs(quietDb - (-20)) < 2, qPrintable(QString::number(quietDb)));
    // About -0.9 - 3 - 12 = -15.9 dBFS. Getting to the aim of -20 would take some 16 dB, but the
    // cut ends at 12, so the loud tone stays above it.
    QVERIFY2(std::abs(loudDb - (20 * std::log10(0.9) - 3 - 12)) < 2, qPrintable(QString::number(loudDb)));
    QVERIFY2(peak < 0.92f, qPrintable(QString::number(peak)));
}

void TstEmulator::newPlayCutsTheOneSounding_data()
{
    // Both delays are well short of the first sound's 2000 ms, so it is still sounding when the
    // second play arrives.
    QTest::addColumn<int>("afterMs");
    QTest::newRow("after 300 ms") << 300;
    QTest::newRow("after 900 ms") << 900;
}

void TstEmulator::newPlayCutsTheOneSounding()
{
    QFETCH(int, afterMs);
    if (!needSound())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to (%1); scripts/test starts one").arg(m_noSound)));

    constexpr double FirstHz = 600;
    constexpr double SecondHz = 1500;
    constexpr int SecondMs = 1000;
    EmulatorProcess device;
    QVERIFY2(startHearing(device), qPrintable(device.errorString() + device.standardError()));
    QVERIFY2(record(device, 3, tones({{FirstHz, 0.4}}, 2000)), qPrintable(m_player.error()));
    QVERIFY2(record(device, 4, tones({{SecondHz, 0.4}}, SecondMs)), qPrintable(m_player.error()));

    const Clock::time_point firstPlayed = Clock::now();
    QVERIFY(device.send(bytesOf({CmdPlay, 3})));
    QThread::msleep(ulong(afterMs));
    const Clock::time_point secondPlayed = Clock::now();
    QVERIFY(device.send(bytesOf({CmdPlay, 4})));
    // Long enough for the second sound's 1000 ms, and for the first one to show if it went on or
    // came back.
    const Clock::time_point until = secondPlayed + 2000ms;
    QVERIFY(m_monitor.waitUntil(until, 10s));

    // Both tones are searched for from the first play on, with 0.1 as the threshold, a quarter of
    // what was recorded.
    const auto first = PulseMonitor::bridged(m_monitor.toneSpans(firstPlayed, until, FirstHz, 0.1), 30ms);
    const auto second = PulseMonitor::bridged(m_monitor.toneSpans(firstPlayed, until, SecondHz, 0.1), 30ms);
    QVERIFY2(!first.empty(), "the first sound was not heard");
    // One span only: the second sound is neither broken up nor played twice.
    QCOMPARE(second.size(), std::size_t(1));
    // Keeps fractions and the sign; a negative figure means that the event came before the second
    // play.
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    qInfo("first sound stops %.1f ms after the second play; the second starts %.1f ms after it and lasts %lld ms",
          ms(first.back().end - secondPlayed), ms(second.front().begin - secondPlayed),
          static_cast<long long>(second.front().ms()));

    // The first was sounding until the second play came.
    QVERIFY(first.front().begin < secondPlayed - 100ms);
    QVERIFY(first.back().end > secondPlayed - 20ms);
    // ... and stopped within about one piece of it (the speaker's 10 ms, the
    // monitor's 10-ms windows, a wake-up), never to come back. What the
    // speaker's stream still held, had it not been dropped, would have
    // played on for some 40 ms more.
    QVERIFY2(first.back().end < secondPlayed + 30ms, qPrintable(QString::number(ms(first.back().end - secondPlayed))));
    // Allows the two an overlap of 10 ms at most, one window of the monitor.
    QVERIFY(first.back().end <= second.front().begin + 10ms);
    // The second is heard whole.
    QVERIFY2(std::abs(second.front().ms() - SecondMs) <= 30, qPrintable(QString::number(second.front().ms())));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstEmulator)

#include "tst_emulator.moc"
