// The gang part of record-timing: records the demo set into four device
// emulators at once with the built soundsetup-cli, and prints how far apart
// the four received each byte (on the emulators' clocks tied to the
// bench's, see EmulatorClock): on an idle machine, then with one busy
// thread per core.

#include "GangTiming.h"

#include "BusyCores.h"
#include "Commands.h"
#include "EmulatorClock.h"
#include "EmulatorProcess.h"
#include "Percentile.h"
#include "SoundSlot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Ports = 4;
// Takes about half a second per port (50 gaps of 10 ms). These bytes sit at the head of each
// emulator's log, so runOnce skips this many entries to reach the job's bytes.
constexpr int CalibrationBytes = 50;
// About the gap between the job's bytes, so the emulator sleeps as long.
constexpr auto CalibrationGap = std::chrono::milliseconds(10);

// The bytes expected between connect and disconnect, in slot order: three for a slot with a file
// (prepare, record, index), a lone prepare for one without. One slot of each kind gives four
// bytes.
QByteArray nominalBytes()
{
    QByteArray bytes;
    for (const SoundSlot &slot : soundSlots()) {
        bytes += static_cast<char>(CmdPrepare);
        if (!HasFile(slot))
            continue;
        bytes += static_cast<char>(CmdRecord);
        bytes += static_cast<char>(slot.Index);
    }
    return bytes;
}

// One full pass: start and calibrate the emulators, run the CLI against them, check what each port
// received, then compare the arrival times. The figures are printed only once every port has
// passed the check, so a failed run leaves just an error on stderr.
bool runOnce(const char *title, const QString &workDir, bool busy)
{
    // Created before the emulators, so in the busy run the calibration happens under the same load
    // as the job and its lateness figures describe that run's noise.
    std::unique_ptr<BusyCores> load;
    if (busy)
        load = std::make_unique<BusyCores>();
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
    std::vector<EmulatorClock> calibrations;
    QStringList arguments{QStringLiteral("record"), QStringLiteral("--yes"), QStringLiteral("--json")};
    for (int i = 0; i < Ports; ++i) {
        emulators.push_back(std::make_unique<EmulatorProcess>());
        if (!emulators.back()->start()) {
            std::fprintf(stderr, "record-timing: gang: %s\n", qPrintable(emulators.back()->errorString()));
            return false;
        }
        // The emulators are the measuring instrument: where the system
        // allows, they wake on every byte at once, as in the window's runs.
        const sched_param param{50};
        ::sched_setscheduler(pid_t(emulators.back()->processId()), SCHED_FIFO, &param);
        const auto calibration = EmulatorClock::calibrate(*emulators.back(), CalibrationBytes, CalibrationGap);
        if (!calibration) {
            std::fprintf(stderr, "record-timing: gang: cannot calibrate %s\n", qPrintable(emulators.back()->portName()));
            return false;
        }
        calibrations.push_back(*calibration);
        arguments << QStringLiteral("--port") << emulators.back()->portName();
    }

    QProcess cli;
    cli.setWorkingDirectory(workDir);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    const bool finished = cli.waitForFinished(180000);
    const std::size_t busyThreads = load ? load->count() : 0;
    // The load has to last only as long as the CLI runs. Its thread count is read first because
    // the report needs it after the object is gone.
    load.reset();
    if (!finished || cli.exitCode() != 0) {
        std::fprintf(stderr, "record-timing: gang: soundsetup-cli ended with %d:\n%s\n", cli.exitCode(),
                     cli.readAllStandardError().constData());
        return false;
    }

    const QByteArray expected = QByteArray(1, static_cast<char>(CmdConnect)) + nominalBytes()
        + QByteArray(1, static_cast<char>(CmdDisconnect));
    std::vector<std::vector<qint64>> times(Ports);
    for (int p = 0; p < Ports; ++p) {
        // The wait is for the emulator's whole count, calibration included: a job of 6 bytes needs
        // 56.
        if (!emulators[std::size_t(p)]->waitForBytes(CalibrationBytes + int(expected.size()))) {
            std::fprintf(stderr, "record-timing: gang: port %d got %lld of %lld bytes\n", p,
                         static_cast<long long>(emulators[std::size_t(p)]->bytes().size()),
                         static_cast<long long>(CalibrationBytes + expected.size()));
            return false;
        }
        const auto log = emulators[std::size_t(p)]->log();
        for (qsizetype k = 0; k < expected.size(); ++k) {
            const auto &line = log[CalibrationBytes + k];
            // Times are compared between ports by position, so a byte out of place would pair
            // unrelated events; a mismatch ends the run rather than giving a false skew.
            if (line.byte != static_cast<quint8>(expected[k])) {
                std::fprintf(stderr, "record-timing: gang: port %d byte %lld is 0x%02X, expected 0x%02X\n", p,
                             static_cast<long long>(k), line.byte, static_cast<quint8>(expected[k]));
                return false;
            }
            // Adding the port's own origin moves the stamp onto the scale of steadyNowUs(), where
            // the four ports can be compared.
            times[std::size_t(p)].push_back(calibrations[std::size_t(p)].originUs + line.us);
        }
    }

    // The paced bytes only: CmdConnect and CmdDisconnect go port by port.
    std::vector<double> skews;
    std::vector<std::vector<double>> lagBehindFirst(Ports);
    // Drops the first and the last byte, so k starts at 1: with 6 expected bytes it runs from 1 to
    // 4.
    const qsizetype paced = expected.size() - 2;
    for (qsizetype k = 1; k <= paced; ++k) {
        qint64 earliest = std::numeric_limits<qint64>::max();
        qint64 latest = std::numeric_limits<qint64>::min();
        for (int p = 0; p < Ports; ++p) {
            const qint64 t = times[std::size_t(p)][std::size_t(k)];
            earliest = std::min(earliest, t);
            latest = std::max(latest, t);
            // Signed and relative to port 0, unlike the skew: arrivals at 100, 130, 90 and 110
            // give a skew of 40 and lags of 0, 30, -10 and 10.
            lagBehindFirst[std::size_t(p)].push_back(double(t - times[0][std::size_t(k)]));
        }
        skews.push_back(double(latest - earliest));
    }
    // Pools the 50 lateness figures of each port. They are relative to that port's own quickest
    // byte, so each port adds at least one 0.
    std::vector<double> noise;
    for (const EmulatorClock &c : calibrations)
        noise.insert(noise.end(), c.lateUs.begin(), c.lateUs.end());

    std::printf("%s%s:\n", title, busy ? qPrintable(QStringLiteral(" (%1 busy threads)").arg(busyThreads)) : "");
    std::printf("  %d ports, %lld paced bytes each, all in order\n", Ports, static_cast<long long>(paced));
    std::printf("  skew between the ports per byte: median %.0f us, p99 %.0f us, max %.0f us\n",
                percentile(skews, 0.5), percentile(skews, 0.99), *std::max_element(skews.begin(), skews.end()));
    std::printf("  median lag behind the first port:");
    for (int p = 1; p < Ports; ++p)
        std::printf(" port %d %.0f us%s", p + 1, percentile(lagBehindFirst[std::size_t(p)], 0.5),
                    p + 1 < Ports ? "," : "\n");
    std::printf("  measuring noise (an emulator's wake-up after a byte, above its quickest): median %.0f us, "
                "p99 %.0f us, max %.0f us\n",
                percentile(noise, 0.5), percentile(noise, 0.99), *std::max_element(noise.begin(), noise.end()));

    for (auto &e : emulators)
        e->stop();
    return true;
}

} // namespace

bool measureGangTiming(const QString &workDir)
{
    bool ok = runOnce("record-timing: gang of four through soundsetup-cli, idle machine", workDir, false);
    // The call stands before && so that the busy run takes place even when the idle one failed;
    // the result still needs both.
    ok = runOnce("record-timing: gang of four through soundsetup-cli, every core busy", workDir, true) && ok;
    return ok;
}
