// Runs the record-all job, the erase job and the playback test in real time
// against the device emulator on a pseudo-terminal, and prints how far each
// byte the emulator received lies from its nominal time.

#include "Commands.h"
#include "DeviceLink.h"
#include "EComPort.h"
#include "EmulatorProcess.h"
#include "EraseJob.h"
#include "JobControls.h"
#include "LinkView.h"
#include "LocalPlayer.h"
#include "PlaybackTest.h"
#include "RecordAllJob.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"
#include "SteadyWaits.h"
#include "TBComPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

class BenchControls final : public JobControls, public LinkView
{
public:
    void DisableSndBtn() override {}
    void EnableSndBtn() override {}
    void setGauge(int) override {}
    void setGaugeVisible(bool) override {}
    QString delayText() const override { return QStringLiteral("0"); }
    void delayUsed(int) override {}
    bool confirmSoundSetProblems(const SoundSetReport &report) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(report.lines().join(QLatin1Char('\n'))));
        return true;
    }
    void jobRefused(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void jobStopped(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void applyConnectedView() override { connected = true; }
    void applyDisconnectedView() override { connected = false; }

    bool connected = false;
};

struct Nominal
{
    qint64 atMs;
    quint8 byte;
    bool pacedAfterPrevious; // sent 10 ms after the byte before it
};

std::vector<Nominal> recordAllNominal()
{
    std::vector<Nominal> bytes;
    qint64 t = 700;
    for (const SoundSlot &slot : soundSlots()) {
        t += 10;
        bytes.push_back({t, CmdPrepare, false});
        t += 100;
        if (!HasFile(slot))
            continue;
        t += 10;
        bytes.push_back({t, CmdRecord, false});
        t += 10;
        bytes.push_back({t, slot.Index, true});
        t += slot.RecordWindowMs;
    }
    return bytes;
}

std::vector<Nominal> eraseNominal()
{
    std::vector<Nominal> bytes;
    const quint8 sequence[]{CmdPrepare, CmdErase, EraseArguments[0], EraseArguments[1], EraseArguments[2],
                            EraseArguments[3]};
    qint64 t = 0;
    bool first = true;
    for (quint8 b : sequence) {
        t += 10;
        bytes.push_back({t, b, !first});
        first = false;
    }
    return bytes;
}

std::vector<Nominal> playbackNominal()
{
    std::vector<Nominal> bytes;
    qint64 t = 0;
    for (int pair = 0; pair < 10; ++pair) {
        t += 10;
        bytes.push_back({t, CmdPlay, false});
        t += 10;
        bytes.push_back({t, ShotSlot, true});
        t += pair < 2 ? 600 : 100;
    }
    return bytes;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Compares what the emulator logged from index `from` on with the nominal
// timeline, both taken relative to their first byte; false on a wrong byte.
bool report(const char *what, const QList<EmulatorProcess::LogLine> &log, int from,
            const std::vector<Nominal> &nominal, qint64 measuredMs, qint64 nominalTotalMs)
{
    if (log.size() - from < static_cast<int>(nominal.size())) {
        std::printf("%s: only %lld of %zu bytes arrived\n", what, static_cast<long long>(log.size() - from),
                    nominal.size());
        return false;
    }
    std::vector<double> errors;
    double shortestPaced = 1e9;
    const double first = static_cast<double>(log[from].us) / 1000.0;
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const auto &line = log[from + static_cast<int>(i)];
        if (line.byte != nominal[i].byte) {
            std::printf("%s: byte %zu is 0x%02X, expected 0x%02X\n", what, i, line.byte, nominal[i].byte);
            return false;
        }
        const double at = static_cast<double>(line.us) / 1000.0 - first;
        errors.push_back(std::abs(at - static_cast<double>(nominal[i].atMs - nominal[0].atMs)));
        if (nominal[i].pacedAfterPrevious) {
            const double gap = static_cast<double>(line.us - log[from + static_cast<int>(i) - 1].us) / 1000.0;
            shortestPaced = std::min(shortestPaced, gap);
        }
    }
    std::printf("%s: %zu bytes in order\n", what, nominal.size());
    std::printf("  per-byte error against the nominal timeline: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(errors, 0.5), percentile(errors, 0.99), *std::max_element(errors.begin(), errors.end()));
    std::printf("  shortest paced gap: %.3f ms (nominal 10)\n", shortestPaced);
    std::printf("  duration from the click: %lld ms (nominal %lld)\n", static_cast<long long>(measuredMs),
                static_cast<long long>(nominalTotalMs));
    return true;
}

qint64 timed(const std::function<void()> &job)
{
    QElapsedTimer timer;
    timer.start();
    job();
    return timer.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    SoundSetDir sounds;
    if (!sounds.isValid()) {
        std::fprintf(stderr, "record-timing: %s\n", qPrintable(sounds.error()));
        return 1;
    }
    QDir::setCurrent(sounds.path());

    EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "record-timing: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }

    BenchControls controls;
    SteadyWaits waits;
    TBComPort port;
    LocalPlayer player;
    DeviceLink link(port, waits, controls);
    const SoundSet set = SoundSet::inWorkingFolder();
    RecordAllJob recordAll(link, player, waits, controls, set);
    EraseJob erase(link, waits, controls);
    PlaybackTest test(link, waits);

    try {
        link.BtnConnectClick(emulator.portName());
        QElapsedTimer answer;
        answer.start();
        while (!controls.connected && answer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The emulator answers before it logs the connect byte.
        if (!controls.connected || !emulator.waitForBytes(1)) {
            std::fprintf(stderr, "record-timing: the emulator did not answer\n");
            return 1;
        }

        const auto recordNominal = recordAllNominal();
        const auto eraseBytes = eraseNominal();
        const auto testBytes = playbackNominal();

        int from = static_cast<int>(emulator.log().size());
        const qint64 recordMs = timed([&] { recordAll.RecAllBtnClick(); });
        emulator.waitForBytes(from + static_cast<int>(recordNominal.size()));
        bool ok = report("record-all", emulator.log(), from, recordNominal, recordMs, 39060);

        from = static_cast<int>(emulator.log().size());
        const qint64 eraseMs = timed([&] { erase.EraseBtnClick(); });
        emulator.waitForBytes(from + static_cast<int>(eraseBytes.size()));
        ok = report("erase", emulator.log(), from, eraseBytes, eraseMs, 60 + 4000) && ok;

        from = static_cast<int>(emulator.log().size());
        const qint64 testMs = timed([&] { test.btnTestClick(); });
        emulator.waitForBytes(from + static_cast<int>(testBytes.size()));
        ok = report("playback test", emulator.log(), from, testBytes, testMs, 2200) && ok;

        link.btnDisConnectClick();
        emulator.stop();
        return ok ? 0 : 1;
    } catch (const EComPort &e) {
        std::fprintf(stderr, "record-timing: %s\n", qPrintable(e.message()));
        return 1;
    }
}
