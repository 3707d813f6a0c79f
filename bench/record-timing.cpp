// What the device receives when the operator runs the jobs: the real window
// (offscreen, repainting at its pump points), the real serial component on
// the device emulator's pseudo-terminal, the real player on the sound server
// and the program's own waits. Prints how far each byte lies from its nominal
// time, how far the end drifts and the shortest gap against its nominal
// length; beside record-all, a naive sleep-then-write loop of the same bytes
// runs into a second emulator, so the program can be compared with it. Then
// everything again with one busy thread per core. Last, soundsetup-cli
// records into a gang of four emulators: the skew between the ports.
//
//   bench/with-null-sink build/bench/record-timing

#include "BusyCores.h"
#include "Commands.h"
#include "EmulatorProcess.h"
#include "GangTiming.h"
#include "LocalPlayer.h"
#include "PictureButton.h"
#include "Percentile.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "WindowFakes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Nominal
{
    qint64 atUs;
    quint8 byte;
};

std::vector<Nominal> recordAllNominal()
{
    std::vector<Nominal> bytes;
    qint64 t = 700;
    for (const SoundSlot &slot : soundSlots()) {
        t += PacingMs;
        bytes.push_back({t * 1000, CmdPrepare});
        t += 100;
        if (!HasFile(slot))
            continue;
        t += PacingMs;
        bytes.push_back({t * 1000, CmdRecord});
        t += PacingMs;
        bytes.push_back({t * 1000, slot.Index});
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
    for (quint8 b : sequence)
        bytes.push_back({(t += PacingMs) * 1000, b});
    return bytes;
}

std::vector<Nominal> playbackNominal()
{
    std::vector<Nominal> bytes;
    qint64 t = 0;
    for (int pair = 0; pair < 10; ++pair) {
        bytes.push_back({(t += PacingMs) * 1000, CmdPlay});
        bytes.push_back({(t += PacingMs) * 1000, ShotSlot});
        t += pair < 2 ? 600 : 100;
    }
    return bytes;
}

double median(std::vector<double> v)
{
    return v.empty() ? 0 : percentile(std::move(v), 0.5);
}

// The bytes the emulator logged from `from` on against the nominal timeline,
// laid where it fits them best (the median offset), so that one byte the
// instrument itself took late does not shift all the others.
bool report(const char *what, const QList<EmulatorProcess::LogLine> &log, qsizetype from,
            const std::vector<Nominal> &nominal)
{
    if (log.size() - from < qsizetype(nominal.size())) {
        std::printf("  %-22s only %lld of %zu bytes arrived\n", what, static_cast<long long>(log.size() - from),
                    nominal.size());
        return false;
    }
    std::vector<double> deviations;
    double shortestGap = 1e9;
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const auto &line = log[from + qsizetype(i)];
        if (line.byte != nominal[i].byte) {
            std::printf("  %-22s byte %zu is 0x%02X, not 0x%02X\n", what, i, line.byte, nominal[i].byte);
            return false;
        }
        deviations.push_back(double(line.us - log[from].us - (nominal[i].atUs - nominal[0].atUs)) / 1000.0);
        if (i > 0) {
            const double gap = double(line.us - log[from + qsizetype(i) - 1].us) / 1000.0;
            shortestGap = std::min(shortestGap, gap - double(nominal[i].atUs - nominal[i - 1].atUs) / 1000.0);
        }
    }
    const double offset = median(deviations);
    std::vector<double> errors;
    for (const double d : deviations)
        errors.push_back(std::abs(d - offset));
    // How far the end has moved against the start: the median deviation of
    // the last tenth of the bytes against that of the first tenth.
    const std::size_t tenth = std::max<std::size_t>(1, deviations.size() / 10);
    const double drift = median({deviations.end() - qsizetype(tenth), deviations.end()})
                         - median({deviations.begin(), deviations.begin() + qsizetype(tenth)});
    if (qEnvironmentVariableIsSet("RECORD_TIMING_WORST")) { // the bytes furthest off, to see where
        std::vector<std::size_t> order(errors.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return errors[a] > errors[b]; });
        for (std::size_t k = 0; k < std::min<std::size_t>(6, order.size()); ++k)
            std::printf("    byte %3zu (0x%02X) off by %.3f ms\n", order[k], nominal[order[k]].byte, errors[order[k]]);
    }
    std::printf("  %-22s error median %6.3f  p99 %6.3f  max %6.3f ms | end drift %+7.3f ms | shortest gap %+7.3f ms\n",
                what, percentile(errors, 0.5), percentile(errors, 0.99), *std::max_element(errors.begin(), errors.end()),
                drift, shortestGap);
    return true;
}

// The same bytes the simplest way: sleep for the gap, write, repeat.
void naiveLoop(const QString &port, const std::vector<Nominal> &bytes, Clock::time_point start)
{
    const int fd = ::open(QFile::encodeName(port).constData(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        return;
    std::this_thread::sleep_until(start);
    qint64 previous = 0;
    for (const Nominal &b : bytes) {
        std::this_thread::sleep_for(std::chrono::microseconds(b.atUs - previous));
        [[maybe_unused]] const ssize_t n = ::write(fd, &b.byte, 1);
        previous = b.atUs;
    }
    ::close(fd);
}

class Bench final
{
public:
    explicit Bench(const QString &port)
        : m_ports(listing())
        , m_window(SoundDlgServices{
              .ports = m_ports,
              .boxes = m_boxes,
              .end = m_end,
              .comPort = m_port,
              .player = m_player,
              .waits = m_waits,
              .choices = m_choices.choices(),
              .portArgument = port,
              .soundFolder = {},
          })
    {
    }

    bool connect()
    {
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return false;
        click("BtnConnect");
        QElapsedTimer t;
        t.start();
        while (!m_window.inConnectedView() && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_window.inConnectedView();
    }

    // A left click where the pointer would give it; the job runs inside it.
    void click(const char *name)
    {
        auto *control = m_window.findChild<QWidget *>(QString::fromLatin1(name));
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {},
                          control->mapTo(&m_window, control->rect().center()));
    }

    QString problems() const
    {
        QStringList texts;
        for (const auto &box : m_boxes.boxes) {
            // The erase's question and the words at a job's end are no problem.
            const bool ended = box.kind == RecordingBoxes::Information
                               && (box.text.startsWith(QStringLiteral("Набор записан"))
                                   || box.text == QStringLiteral("Устройство стёрто."));
            if (box.kind != RecordingBoxes::Question && !ended)
                texts << box.text;
        }
        return texts.join(QLatin1Char('\n'));
    }

private:
    static FakePorts listing()
    {
        FakePorts ports;
        ports.names = QStringList{QStringLiteral("ttyS0")};
        return ports;
    }

    FakePorts m_ports;
    TemporaryChoices m_choices;
    RecordingEnd m_end;
    RecordingBoxes m_boxes{m_end};
    TBComPort m_port;
    LocalPlayer m_player;
    SteadyWaits m_waits;
    TSoundDlg m_window;
};

bool runAll(Bench &bench, EmulatorProcess &device, EmulatorProcess &naive)
{
    const auto recordBytes = recordAllNominal();
    bool ok = true;

    qsizetype from = device.log().size();
    const qsizetype naiveFrom = naive.log().size();
    // The naive loop starts when the window's job sends its first byte.
    std::thread loop(naiveLoop, naive.slavePath(), recordBytes,
                     Clock::now() + std::chrono::microseconds(recordBytes.front().atUs));
    bench.click("RecAllBtn");
    loop.join();
    device.waitForBytes(int(from + qsizetype(recordBytes.size())));
    naive.waitForBytes(int(naiveFrom + qsizetype(recordBytes.size())));
    ok = report("record-all, window", device.log(), from, recordBytes) && ok;
    report("record-all, naive loop", naive.log(), naiveFrom, recordBytes);

    from = device.log().size();
    bench.click("EraseBtn");
    device.waitForBytes(int(from + 6));
    ok = report("erase", device.log(), from, eraseNominal()) && ok;

    from = device.log().size();
    bench.click("btnTest");
    device.waitForBytes(int(from + 20));
    ok = report("playback test", device.log(), from, playbackNominal()) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // The window as the operator sees it, drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SoundSetDir sounds;
    if (!sounds.isValid()) {
        std::fprintf(stderr, "record-timing: %s\n", qPrintable(sounds.error()));
        return 1;
    }
    QDir::setCurrent(sounds.path());

    EmulatorProcess device;
    EmulatorProcess naive;
    if (!device.start() || !naive.start()) {
        std::fprintf(stderr, "record-timing: %s%s\n", qPrintable(device.errorString()),
                     qPrintable(naive.errorString()));
        return 1;
    }

    // The emulators are the measuring instrument: where the system allows,
    // they wake on every byte at once, whatever else the machine does.
    bool instrumentPunctual = true;
    for (const EmulatorProcess *e : {&device, &naive}) {
        const sched_param param{50};
        instrumentPunctual = ::sched_setscheduler(pid_t(e->processId()), SCHED_FIFO, &param) == 0 && instrumentPunctual;
    }
    std::printf("record-timing: the emulators log %s\n",
                instrumentPunctual ? "at a real-time priority" : "at normal priority (not allowed more here)");

    // The program's waits take a real-time priority where the user may.
    const sched_param raised{1};
    const sched_param ordinary{0};
    const bool realTime = ::sched_setscheduler(0, SCHED_FIFO, &raised) == 0;
    if (realTime)
        ::sched_setscheduler(0, SCHED_OTHER, &ordinary);
    std::printf("record-timing: the program's waits %s\n",
                realTime ? "sleep at a real-time priority" : "sleep at normal priority (no real-time priority allowed)");

    Bench bench(device.portName());
    if (!bench.connect()) {
        std::fprintf(stderr, "record-timing: the emulator did not answer\n");
        return 1;
    }

    std::printf("record-timing: the real window, idle machine\n");
    bool ok = runAll(bench, device, naive);
    {
        BusyCores busy;
        std::printf("record-timing: the real window, %zu busy threads (one per core)\n", busy.count());
        ok = runAll(bench, device, naive) && ok;
    }
    const QString problems = bench.problems();
    if (!problems.isEmpty())
        std::fprintf(stderr, "record-timing: the window said:\n%s\n", qPrintable(problems));
    bench.click("BtnDisconnect");

    // The command line's gang: the same waits, one byte to every port.
    ok = measureGangTiming(sounds.path()) && ok;
    return ok && problems.isEmpty() ? 0 : 1;
}
