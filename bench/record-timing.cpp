// What the device receives when the operator runs the jobs: the real window
// (offscreen, repainting at its pump points), the real serial component on
// the device emulator's pseudo-terminal, the real player on the sound server
// and the program's own waits. Prints how far each byte lies from its
// nominal time, how far the end drifts and the shortest gap against its
// nominal length, the priority the job's waits had, and the longest the job
// stayed awake between two waits (as long as a priority held through the
// job keeps the CPU at a stretch). Beside record-all, a naive
// sleep-then-write loop of the same bytes runs into a second emulator, so
// the program can be compared with it. Then everything again with one busy
// thread per core. Then soundsetup-cli records into a gang of four
// emulators: the skew between the ports.
//
// Last, the window's jobs as a desktop user gets them, idle and busy: with
// no real-time priority of their own and no RealtimeKit, then with
// RealtimeKit granting one. Run as root, the bench first drops to the user
// nobody for this (the emulators, the instrument, keep their priority); the
// RealtimeKit is a stand-in on a bus of the bench's own, which grants what
// the real one would, or with --realtimekit system the system's own. Each
// part gives the machine's load and the host's steal time: the figures are
// worth what those allow.
//
//   bench/with-null-sink build/bench/record-timing [--realtimekit standin|system]

#include "BusyCores.h"
#include "Commands.h"
#include "EmulatorProcess.h"
#include "GangTiming.h"
#include "LocalPlayer.h"
#include "PictureButton.h"
#include "Percentile.h"
#include "PrivateSystemBus.h"
#include "RealtimeKitStandIn.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "WindowFakes.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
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
// How the job ran: its priority, and its longest stretch awake between two
// waits in ms (negative: not known).
struct JobRun
{
    const char *priority;
    double awakeMs;
};

bool report(const char *what, JobRun run, const QList<EmulatorProcess::LogLine> &log, qsizetype from,
            const std::vector<Nominal> &nominal)
{
    const char *priority = run.priority;
    if (log.size() - from < qsizetype(nominal.size())) {
        std::printf("  %-22s %-6s only %lld of %zu bytes arrived\n", what, priority,
                    static_cast<long long>(log.size() - from), nominal.size());
        return false;
    }
    std::vector<double> deviations;
    double shortestGap = 1e9;
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const auto &line = log[from + qsizetype(i)];
        if (line.byte != nominal[i].byte) {
            std::printf("  %-22s %-6s byte %zu is 0x%02X, not 0x%02X\n", what, priority, i, line.byte,
                        nominal[i].byte);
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
    std::printf("  %-22s %-6s error median %6.3f  p99 %6.3f  max %6.3f ms | end drift %+7.3f ms | shortest gap %+7.3f ms",
                what, priority, percentile(errors, 0.5), percentile(errors, 0.99),
                *std::max_element(errors.begin(), errors.end()), drift, shortestGap);
    if (run.awakeMs >= 0)
        std::printf(" | awake %6.3f ms", run.awakeMs);
    std::printf("\n");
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

// The program's waits, timed from outside: how long a job stays awake
// between two of its waits (a pump point's repaint, a sound handed to the
// player, the write), which is as long as a real-time priority held through
// the job keeps the CPU without a sleep.
class MeasuredWaits final : public Waits
{
public:
    explicit MeasuredWaits(Waits &inner)
        : m_inner(inner)
    {
    }

    void wait(int ms) override
    {
        awake();
        m_inner.wait(ms);
        m_since = Clock::now();
    }
    void waitGlancing(int ms, int glanceMs, const std::function<bool()> &glance) override
    {
        awake();
        // A glance is time awake too.
        m_inner.waitGlancing(ms, glanceMs, [&] {
            m_since = Clock::now();
            const bool goOn = glance();
            awake();
            return goOn;
        });
        m_since = Clock::now();
    }
    void pumpEvents() override { m_inner.pumpEvents(); }
    void send(int pacingMs, const std::function<void()> &write) override
    {
        awake();
        m_inner.send(pacingMs, write);
        m_since = Clock::now();
    }
    TimePoint timeAfter(std::chrono::microseconds length) const override { return m_inner.timeAfter(length); }
    void jobBegins() override
    {
        m_inner.jobBegins();
        m_inJob = true;
        m_longest = {};
        m_since = Clock::now();
    }
    void jobEnds() override
    {
        awake();
        m_inJob = false;
        m_inner.jobEnds();
    }
    Priority jobPriority() const override { return m_inner.jobPriority(); }

    // In the last job.
    double longestAwakeMs() const { return std::chrono::duration<double, std::milli>(m_longest).count(); }

private:
    void awake()
    {
        if (m_inJob)
            m_longest = std::max(m_longest, Clock::now() - m_since);
    }

    Waits &m_inner;
    bool m_inJob = false;
    Clock::time_point m_since;
    Clock::duration m_longest{};
};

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
              .waits = m_measured,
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

    // The priority the last job's waits had.
    // How the last job ran.
    JobRun jobRun() const { return {priorityName(m_measured.jobPriority()), m_measured.longestAwakeMs()}; }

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
    MeasuredWaits m_measured{m_waits};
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
    ok = report("record-all, window", bench.jobRun(), device.log(), from, recordBytes) && ok;
    report("record-all, naive loop", {"normal", -1}, naive.log(), naiveFrom, recordBytes);

    from = device.log().size();
    bench.click("EraseBtn");
    device.waitForBytes(int(from + 6));
    ok = report("erase", bench.jobRun(), device.log(), from, eraseNominal()) && ok;

    from = device.log().size();
    bench.click("btnTest");
    device.waitForBytes(int(from + 20));
    ok = report("playback test", bench.jobRun(), device.log(), from, playbackNominal()) && ok;
    return ok;
}

// The host's steal time so far, in jiffies: on a shared virtual machine
// the figures mean what they say only where this stayed small.
long long hostSteal()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> cpu = stat.readLine().simplified().split(' ');
    return cpu.size() > 8 ? cpu[8].toLongLong() : 0;
}

QString loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readLine().split(' ').value(0)) : QString();
}

// Idle, then with every core busy; each with the machine's load around it.
bool runPart(const char *who, Bench &bench, EmulatorProcess &device, EmulatorProcess &naive)
{
    long long steal = hostSteal();
    std::printf("record-timing: the real window, %s, idle machine (load %s)\n", who, qPrintable(loadAverage()));
    bool ok = runAll(bench, device, naive);
    std::printf("  (host steal %lld jiffies)\n", hostSteal() - steal);
    steal = hostSteal();
    {
        BusyCores busy;
        std::printf("record-timing: the real window, %s, %zu busy threads (one per core; load %s)\n", who,
                    busy.count(), qPrintable(loadAverage()));
        ok = runAll(bench, device, naive) && ok;
    }
    std::printf("  (host steal %lld jiffies)\n", hostSteal() - steal);
    return ok;
}

// Everything under the folder, for the user the bench goes on as: it reads
// the sound set and the logs there, and cleans it all up at the end.
bool handOver(const QString &folder, uid_t user, gid_t group)
{
    bool ok = ::chown(QFile::encodeName(folder).constData(), user, group) == 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        ok = ::lchown(QFile::encodeName(entries.next()).constData(), user, group) == 0 && ok;
    return ok;
}

// For good: that user and group, no other groups, and with them every
// capability.
bool becomeUser(const passwd &user)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) == 0
           && ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Each line as it comes: a part takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The window as the operator sees it, drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool systemKit = arguments == QStringList{QStringLiteral("--realtimekit"), QStringLiteral("system")};
    if (!systemKit && !arguments.isEmpty()
        && arguments != QStringList{QStringLiteral("--realtimekit"), QStringLiteral("standin")}) {
        std::fprintf(stderr, "usage: record-timing [--realtimekit standin|system]\n");
        return 2;
    }

    // Run as root, the bench goes on as nobody after its first part; what it
    // starts runs as nobody from the start, so it can stop it at the end.
    const bool root = ::geteuid() == 0;
    const passwd *nobody = ::getpwnam("nobody");
    if (root && !nobody) {
        std::fprintf(stderr, "record-timing: no user nobody to run the unprivileged part as\n");
        return 1;
    }
    const uid_t user = root ? nobody->pw_uid : ::geteuid();
    const gid_t group = root ? nobody->pw_gid : ::getegid();
    // Every temporary folder of the bench's inside this one, made first and
    // removed last, by then as that user.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "record-timing: no temporary folder\n");
        return 1;
    }
    // Passable for that user while still root's: the bus and the emulators
    // run as that user in folders of their own inside it.
    QFile::setPermissions(scratch.path(), QFile::permissions(scratch.path()) | QFile::ExeOther);
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));

    // The stand-in, refusing until the part that has it grant, on a bus of
    // our own; Qt reads the address at its first look at the system bus.
    // The stand-in grants as RealtimeKit does, with root's CAP_SYS_NICE.
    std::optional<PrivateSystemBus> bus;
    RealtimeKitStandIn standIn({QStringLiteral("--refuse")});
    if (!systemKit) {
        bus.emplace(user, group);
        if (!bus->isValid() || !standIn.start(bus->address())) {
            std::fprintf(stderr, "record-timing: no stand-in RealtimeKit: %s%s\n", qPrintable(bus->errorString()),
                         qPrintable(standIn.errorString()));
            return 1;
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());
    }

    SoundSetDir sounds;
    if (!sounds.isValid()) {
        std::fprintf(stderr, "record-timing: %s\n", qPrintable(sounds.error()));
        return 1;
    }
    QDir::setCurrent(sounds.path());

    EmulatorProcess device;
    EmulatorProcess naive;
    if (root) {
        device.setUser(user, group);
        naive.setUser(user, group);
    }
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

    Bench bench(device.portName());
    if (!bench.connect()) {
        std::fprintf(stderr, "record-timing: the emulator did not answer\n");
        return 1;
    }

    bool ok = true;
    // A user with an rtprio limit has SCHED_FIFO here; one without, what
    // the unprivileged parts below measure.
    if (root)
        ok = runPart("as root", bench, device, naive) && ok;

    // The command line's gang: the same waits, one byte to every port.
    ok = measureGangTiming(sounds.path()) && ok;

    if (root) {
        // Connected again as nobody, whose the port's lock is then.
        bench.click("BtnDisconnect");
        if (!handOver(scratch.path(), user, group) || !becomeUser(*nobody) || !bench.connect()) {
            std::fprintf(stderr, "record-timing: cannot go on as the user nobody\n");
            return 1;
        }
        rlimit rtprio{};
        ::getrlimit(RLIMIT_RTPRIO, &rtprio);
        std::printf("record-timing: from here on as the user nobody (uid %u, no capabilities, rtprio limit %llu)\n",
                    unsigned(::getuid()), static_cast<unsigned long long>(rtprio.rlim_cur));
    }
    if (!systemKit) {
        ok = runPart("unprivileged, RealtimeKit refuses", bench, device, naive) && ok;
        standIn.setGranting(true);
        ok = runPart("unprivileged, RealtimeKit (stand-in) grants", bench, device, naive) && ok;
        int granted = 0;
        for (const auto &call : standIn.calls())
            granted += call.granted ? 1 : 0;
        std::printf("record-timing: the stand-in had %lld requests, granted %d\n",
                    static_cast<long long>(standIn.calls().size()), granted);
    } else {
        ok = runPart("unprivileged, the system's RealtimeKit", bench, device, naive) && ok;
    }

    const QString problems = bench.problems();
    if (!problems.isEmpty())
        std::fprintf(stderr, "record-timing: the window said:\n%s\n", qPrintable(problems));
    bench.click("BtnDisconnect");
    return ok && problems.isEmpty() ? 0 : 1;
}
