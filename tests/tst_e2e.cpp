// The whole job as an operator runs it: the real window (offscreen), the real
// serial component on the device emulator's pseudo-terminal, the real player
// on the sound server, and the synthetic sound set as the working folder.
// The emulator hears the sound server's output as the device hears the
// computer's line-out; what it recorded into each slot is compared with the
// file that was played for that slot.

#include "EmulatorProcess.h"
#include "MonoFile.h"
#include "RealSpectrum.h"
#include "Gauge.h"
#include "LocalPlayer.h"
#include "PictureButton.h"
#include "PulseMonitor.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "WindowFakes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = PulseMonitor::Clock;

// The device's recording starts at the slot byte, the moment the sound's
// first sample is due at the output; lags of the recording against its
// source are looked for this far either way.
constexpr int MaxLagMs = 100;
constexpr double MinOwnCorrelation = 0.9;
// Loose enough for a loaded CI machine; bench/audio-latency and the table
// this test prints show the real figures.
constexpr double MaxHeadLostMs = 5;
constexpr double MaxDeadAirMs = 5;

// Band-limited interpolation (Hann-windowed sinc), independent of the
// player's own converter, so a fault there shows as a poor match.
std::vector<float> resampled(const MonoFile &sound, int rate)
{
    if (sound.rate == rate)
        return sound.samples;
    constexpr int Taps = 32;
    const double step = double(sound.rate) / rate;
    const double cutoff = std::min(1.0, 1.0 / step);
    const double halfWidth = Taps / cutoff;
    const auto size = qint64(sound.samples.size());
    std::vector<float> out(std::size_t(std::llround(double(size) / step)));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * step;
        double sum = 0;
        for (qint64 k = qint64(std::ceil(t - halfWidth)); k <= qint64(std::floor(t + halfWidth)); ++k) {
            if (k < 0 || k >= size)
                continue;
            const double u = t - double(k);
            const double x = std::numbers::pi * cutoff * u;
            const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / halfWidth);
            sum += sound.samples[std::size_t(k)] * cutoff * sinc * window;
        }
        out[n] = float(sum);
    }
    return out;
}

// A sound ready to be correlated: its spectrum, zero-padded, and its energy.
struct Prepared
{
    RealSpectrum spectrum;
    std::size_t n = 0;
    double norm = 0;
    qint64 length = 0;
};

Prepared prepare(const std::vector<float> &samples, std::size_t n, std::size_t keep)
{
    Prepared p;
    p.length = qint64(samples.size());
    double energy = 0;
    for (const float x : samples)
        energy += double(x) * x;
    p.norm = std::sqrt(energy);
    p.n = n;
    const auto kept = qsizetype(std::min(keep, samples.size()));
    p.spectrum = realSpectrum(std::vector<float>(samples.begin(), samples.begin() + kept), n);
    return p;
}

struct Alignment
{
    double correlation = 0;
    // How many samples of the source's beginning the recording lacks;
    // negative when the recording starts with that much before the source.
    qint64 lag = 0;
};

// The normalised cross-correlation of a recording with a source, at its
// best lag within ±maxLag.
Alignment align(const Prepared &recording, const Prepared &source, qint64 maxLag)
{
    const std::size_t n = recording.n;
    RealSpectrum product(recording.spectrum.size());
    for (std::size_t k = 0; k < product.size(); ++k)
        product[k] = std::conj(recording.spectrum[k]) * source.spectrum[k];
    const std::vector<float> correlation = fromSpectrum(product, n);
    Alignment best{-2, 0};
    const double norm = recording.norm * source.norm;
    for (qint64 lag = -maxLag; lag <= maxLag; ++lag) {
        const double c = norm > 0 ? correlation[std::size_t(lag >= 0 ? lag : qint64(n) + lag)] / norm : 0;
        if (c > best.correlation)
            best = {c, lag};
    }
    return best;
}

std::size_t powerOfTwoAtLeast(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

struct SlotResult
{
    double own = 0;
    double bestOther = -1;
    int bestOtherSlot = -1;
    double headLostMs = 0; // the source's start missing from the recording
    double deadAirMs = 0;  // silence in the recording before the source starts
    bool tailOk = false;
};

} // namespace

class TstE2e final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void connects();
    void recordsAll();
    void devicePlaysBackASlot_data();
    void devicePlaysBackASlot();
    void disconnects();
    void emulatorDumpsItsSlots();
    void slotHoldsItsOwnSound_data();
    void slotHoldsItsOwnSound();
    void reportMatchesTheLine();
    void cleanupTestCase();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    // A left click where the pointer would give it, hit-tested by Qt.
    void clickOn(const QWidget *control) const
    {
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          control->mapTo(m_window.get(), control->rect().center()));
    }
    QString source(int slot) const { return m_set.filePath(slotAt(slot)); }

    SoundSetDir m_set;
    QString m_startDir;
    PulseMonitor m_monitor;
    EmulatorProcess m_emulator;

    FakePorts m_ports;
    RecordingEnd m_end;
    RecordingBoxes m_boxes{m_end};
    TBComPort m_port;
    LocalPlayer m_player;
    SteadyWaits m_waits;
    TemporaryChoices m_choices;
    std::unique_ptr<TSoundDlg> m_window;

    int m_plays = 0;
    QJsonObject m_report;
    QMap<int, SlotResult> m_results;
};

void TstE2e::initTestCase()
{
    QVERIFY2(m_set.isValid(), qPrintable(m_set.error()));
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_set.path()));

    if (!m_monitor.start())
        QSKIP(qPrintable(QStringLiteral("no sound server to play to and listen on (%1); scripts/test starts one")
                             .arg(m_monitor.error())));

    m_emulator.enableEars();
    m_emulator.enableDump();
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    QVERIFY2(m_emulator.waitForHearing(), qPrintable(m_emulator.standardError()));

    m_ports.names = QStringList{QStringLiteral("ttyS0")};
    m_window = std::make_unique<TSoundDlg>(SoundDlgServices{
        .ports = m_ports,
        .boxes = m_boxes,
        .end = m_end,
        .comPort = m_port,
        .player = m_player,
        .waits = m_waits,
        .choices = m_choices.choices(),
        .portArgument = m_emulator.portName(),
        .soundFolder = {}, // the working folder's sounds/
        .journal = {},     // none kept: this test reads the device, not the journal
    });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_end.requests, 0);
}

void TstE2e::connects()
{
    clickOn(child<PictureButton>("BtnConnect"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->inConnectedView(), 5000);
    QVERIFY(child<PictureButton>("RecAllBtn")->isVisible());
    QCOMPARE(m_port.port(), m_emulator.portName());
}

void TstE2e::recordsAll()
{
    QVERIFY(m_window->inConnectedView());
    // The click runs the whole job (some 39 s) before it returns.
    clickOn(child<PictureButton>("RecAllBtn"));

    QVERIFY(!m_window->jobRunning());
    QVERIFY(m_window->inConnectedView());
    QVERIFY(!child<Gauge>("Pbar")->isVisible());
    QCOMPARE(child<Gauge>("Pbar")->progress(), 100);
    // One box, at the end: what was recorded.
    QCOMPARE(m_boxes.boxes.size(), 1);
    QCOMPARE(m_boxes.boxes.first().kind, RecordingBoxes::Information);
    QCOMPARE(m_boxes.boxes.first().text, QStringLiteral("Набор записан: 25 слотов."));
    m_boxes.boxes.clear();

    int recorded = 0;
    for (const SoundSlot &slot : soundSlots())
        recorded += HasFile(slot) ? 1 : 0;
    QVERIFY(m_emulator.waitForBytes(1 + SlotCount + 2 * recorded));
    int slotBytes = 0;
    for (const auto &line : m_emulator.log())
        slotBytes += line.name.startsWith(QStringLiteral("CmdRecord:slot=")) ? 1 : 0;
    QCOMPARE(slotBytes, recorded);
}

void TstE2e::devicePlaysBackASlot_data()
{
    QTest::addColumn<int>("slot");

    QTest::newRow("the shot, slot 2") << 2;
    QTest::newRow("a long one, slot 9") << 9;
    QTest::newRow("the last recorded, slot 25") << 25;
}

void TstE2e::devicePlaysBackASlot()
{
    QFETCH(int, slot);

    QVERIFY(m_window->inConnectedView());
    child<QRadioButton>("ViaISD")->click();
    QVERIFY(m_monitor.waitUntilSettled());

    const auto original = readMono(source(slot));
    QVERIFY(original);
    const double hz = PulseMonitor::dominantFrequency(original->samples, original->rate);
    const auto lengthMs = qint64(original->samples.size()) * 1000 / original->rate;

    const Clock::time_point clicked = Clock::now();
    auto *button = m_window->findChild<QPushButton *>(QString::fromLatin1(slotAt(slot).Button));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    ++m_plays;
    const Clock::time_point until = clicked + std::chrono::milliseconds(slotAt(slot).RecordWindowMs) + 500ms;
    QVERIFY(m_monitor.waitUntil(until, 10s));

    // What the emulator plays is its recording: the sound once, whole, at
    // its own pitch, soon after the command.
    const auto spans = PulseMonitor::bridged(m_monitor.toneSpans(clicked, until, hz, 0.1), 30ms);
    QCOMPARE(spans.size(), std::size_t(1));
    const PulseMonitor::Span heard = spans.front();
    QVERIFY2(std::abs(heard.ms() - lengthMs) <= 30,
             qPrintable(QStringLiteral("heard %1 ms of a %2-ms sound").arg(heard.ms()).arg(lengthMs)));
    const auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(heard.begin - clicked).count();
    QVERIFY2(startMs >= 0 && startMs <= 300, qPrintable(QStringLiteral("began %1 ms after the click").arg(startMs)));
    const double heardHz = PulseMonitor::dominantFrequency(
        m_monitor.samples(heard.begin + 20ms, heard.end - 20ms), PulseMonitor::SampleRate);
    QVERIFY2(std::abs(heardHz - hz) <= hz * 0.01, qPrintable(QStringLiteral("%1 Hz, not %2").arg(heardHz).arg(hz)));
}

void TstE2e::disconnects()
{
    clickOn(child<PictureButton>("BtnDisconnect"));
    QVERIFY(!m_window->inConnectedView());
    QVERIFY(!m_port.connected());
}

void TstE2e::emulatorDumpsItsSlots()
{
    QCOMPARE(m_emulator.stop(SIGTERM, 10000), 0);
    QFile file(QDir{m_emulator.dumpPath()}.filePath(QStringLiteral("report.json")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QJsonParseError error{};
    const QJsonDocument report = QJsonDocument::fromJson(file.readAll(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    m_report = report.object();
    QVERIFY(m_report.value(QStringLiteral("heard")).toBool());

    std::map<int, std::vector<float>> recordings;
    int rate = 0;
    for (const QJsonValue &entry : m_report.value(QStringLiteral("slots")).toArray()) {
        const QJsonObject o = entry.toObject();
        const auto recording = readMono(QDir{m_emulator.dumpPath()}.filePath(o.value(QStringLiteral("file")).toString()));
        QVERIFY2(recording, qPrintable(o.value(QStringLiteral("file")).toString()));
        QVERIFY(rate == 0 || rate == recording->rate);
        rate = recording->rate;
        recordings[o.value(QStringLiteral("slot")).toInt()] = recording->samples;
    }
    QVERIFY(rate > 0);

    std::map<int, std::vector<float>> sources;
    std::size_t longest = 0;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const auto original = readMono(source(slot.Index));
        QVERIFY2(original, qPrintable(source(slot.Index)));
        sources[slot.Index] = resampled(*original, rate);
        longest = std::max(longest, sources[slot.Index].size());
    }

    // A recording only meets a source over the source's length plus the
    // lag, so the rest of a long recording can stay out of the transform;
    // its energy still counts in the norm.
    const auto maxLag = qint64(MaxLagMs) * rate / 1000;
    const std::size_t keep = longest + std::size_t(maxLag);
    const std::size_t n = powerOfTwoAtLeast(keep + std::size_t(maxLag));
    std::map<int, Prepared> preparedSources;
    for (const auto &[slot, samples] : sources)
        preparedSources[slot] = prepare(samples, n, samples.size());

    for (const auto &[slot, samples] : recordings) {
        if (!preparedSources.count(slot))
            continue;
        const Prepared recording = prepare(samples, n, keep);
        SlotResult result;
        for (const auto &[other, prepared] : preparedSources) {
            const Alignment a = align(recording, prepared, maxLag);
            if (other == slot) {
                result.own = a.correlation;
                result.headLostMs = double(std::max<qint64>(0, a.lag)) * 1000.0 / rate;
                result.deadAirMs = double(std::max<qint64>(0, -a.lag)) * 1000.0 / rate;
                result.tailOk = prepared.length - a.lag <= recording.length;
            } else if (a.correlation > result.bestOther) {
                result.bestOther = a.correlation;
                result.bestOtherSlot = other;
            }
        }
        m_results[slot] = result;
    }

    qInfo("slot  own source  best other (slot)  head lost ms  dead air ms  tail");
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
        qInfo("%4d  %10.4f  %10.4f (%2d)     %12.2f  %11.2f  %s", it.key(), it.value().own, it.value().bestOther,
              it.value().bestOtherSlot, it.value().headLostMs, it.value().deadAirMs, it.value().tailOk ? "ok" : "CUT");
}

void TstE2e::slotHoldsItsOwnSound_data()
{
    QTest::addColumn<int>("slot");
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QTest::addRow("slot %d", slot.Index) << int(slot.Index);
    }
}

void TstE2e::slotHoldsItsOwnSound()
{
    QFETCH(int, slot);

    QVERIFY2(m_results.contains(slot), "the emulator recorded nothing into this slot");
    const SlotResult r = m_results.value(slot);
    QVERIFY2(r.own >= MinOwnCorrelation, qPrintable(QStringLiteral("correlation %1 with its own sound").arg(r.own)));
    QVERIFY2(r.own > r.bestOther, qPrintable(QStringLiteral("slot %1's sound matches better: %2 against %3")
                                                 .arg(r.bestOtherSlot)
                                                 .arg(r.bestOther)
                                                 .arg(r.own)));
    QVERIFY2(r.headLostMs <= MaxHeadLostMs, qPrintable(QStringLiteral("%1 ms of the head lost").arg(r.headLostMs)));
    QVERIFY2(r.deadAirMs <= MaxDeadAirMs, qPrintable(QStringLiteral("%1 ms of silence before the sound").arg(r.deadAirMs)));
    QVERIFY2(r.tailOk, "the recording ends before the sound does");
}

void TstE2e::reportMatchesTheLine()
{
    QVERIFY(!m_report.isEmpty());
    const auto log = m_emulator.log();
    QVERIFY(!log.isEmpty());

    const QJsonObject bytes = m_report.value(QStringLiteral("bytes")).toObject();
    QCOMPARE(bytes.value(QStringLiteral("count")).toInteger(), qint64(log.size()));
    QCOMPARE(bytes.value(QStringLiteral("first_us")).toInteger(), log.first().us);
    QCOMPARE(bytes.value(QStringLiteral("last_us")).toInteger(), log.last().us);

    int recorded = 0;
    for (const SoundSlot &slot : soundSlots())
        recorded += HasFile(slot) ? 1 : 0;
    const QJsonObject commands = bytes.value(QStringLiteral("commands")).toObject();
    QCOMPARE(commands.value(QStringLiteral("CmdConnect")).toInt(), 1);
    QCOMPARE(commands.value(QStringLiteral("CmdPrepare")).toInt(), SlotCount);
    QCOMPARE(commands.value(QStringLiteral("CmdRecord")).toInt(), recorded);
    QCOMPARE(commands.value(QStringLiteral("CmdPlay")).toInt(), m_plays);
    QCOMPARE(commands.value(QStringLiteral("CmdDisconnect")).toInt(), 1);
    QCOMPARE(commands.size(), 5);

    // Each slot holds what was heard from its slot byte to the next byte.
    const int rate = m_report.value(QStringLiteral("rate")).toInt();
    QMap<int, QJsonObject> slots;
    for (const QJsonValue &entry : m_report.value(QStringLiteral("slots")).toArray())
        slots.insert(entry.toObject().value(QStringLiteral("slot")).toInt(), entry.toObject());
    QCOMPARE(slots.size(), recorded);
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (!log[i].name.startsWith(QStringLiteral("CmdRecord:slot=")))
            continue;
        const QJsonObject slot = slots.value(log[i].byte);
        QCOMPARE(slot.value(QStringLiteral("start_us")).toInteger(), log[i].us);
        const double lengthMs = double(log[i + 1].us - log[i].us) / 1000.0;
        QCOMPARE(qRound(slot.value(QStringLiteral("length_ms")).toDouble() * 1000), qRound(lengthMs * 1000));
        QCOMPARE(slot.value(QStringLiteral("frames")).toInteger(), qint64(std::llround(lengthMs * rate / 1000.0)));
        // The demo set's sounds peak at half scale.
        QVERIFY(std::abs(slot.value(QStringLiteral("peak")).toDouble() - 0.5) < 0.02);
        QVERIFY(slot.value(QStringLiteral("rms")).toDouble() > 0.05);
    }
}

void TstE2e::cleanupTestCase()
{
    m_window.reset();
    m_monitor.stop();
    if (!m_startDir.isEmpty())
        QDir::setCurrent(m_startDir);
}

QTEST_MAIN(TstE2e)

#include "tst_e2e.moc"
