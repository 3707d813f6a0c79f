// What a gang is worth to a workshop: the built soundsetup-cli runs
// record --repeat on N ports while device emulators come and go on them as
// an operator's hands bring them: each is plugged in after a random 2-5 s of
// handling and taken away once the program calls for it. For N = 1, 4, 8
// and 16 it prints the devices recorded per hour, the time from a device's
// plug-in to its first job byte, the skew between the gang's ports per byte,
// and every device lost (recorded in part, or never); on an idle machine,
// with one busy thread per core, and with every core busy for a program
// without a real-time priority (no CAP_SYS_NICE, as a desktop user).
//
//   bench/with-null-sink build/bench/devices-per-hour [--rounds R] [--sizes 1,4,8,16]
//       [--conditions idle,busy,unprivileged] [--seed S]
//
// Each port serves R devices (default 2), so a run of the four sizes passes
// 58 devices per condition. The emulators are the measuring instrument:
// where the system allows they run at a real-time priority, and their clocks
// are tied to the bench's (EmulatorClock).
//
// With --verify each gang is also heard back: record --verify --at-once (one
// device alone is heard as without it), each emulator playing its slots into its own channel of a
// four-channel null sink (the ports' cables in reverse order, so the wiring
// is found, not given) whose monitor is the input; one device alone plays
// into a sink of its own. It then prints the devices verified per hour, the
// false alarms, and the time a gang took to be heard: four at once against
// one alone.
//
//   bench/with-null-sink build/bench/devices-per-hour --verify --sizes 1,2,4 --conditions idle,busy

#include "BusyCores.h"
#include "Commands.h"
#include "EmulatorClock.h"
#include "EmulatorProcess.h"
#include "Percentile.h"
#include "PrivateSink.h"
#include "RecordTimeline.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int CalibrationBytes = 50;
// About the gap between the job's bytes, so the emulator sleeps as long.
constexpr auto CalibrationGap = 10ms;
constexpr int HandlingFromMs = 2000;
constexpr int HandlingToMs = 5000;
// How long one round may take before the bench gives up on a size.
constexpr auto RoundLimit = 120s;
// Heard back too: the recording, then every slot, four at a time at most.
constexpr auto VerifyRoundLimit = 360s;
// The slot the wiring is found by: of those with a sound, the first of the
// shortest windows.
constexpr int WiringSlot = 1;

// Where the devices play back when the gang is heard: the input's sinks.
struct Hearing
{
    QString quad;   // four channels, aux0..aux3
    QString single; // one device alone
};

enum class Condition { Idle, Busy, Unprivileged };

const char *conditionName(Condition condition)
{
    switch (condition) {
    case Condition::Idle:
        return "idle";
    case Condition::Busy:
        return "busy";
    case Condition::Unprivileged:
        return "busy, unprivileged";
    }
    return "";
}

// One device in an operator's hands: an emulator with its clock.
struct Device
{
    std::unique_ptr<EmulatorProcess> emulator;
    EmulatorClock clock;
    qint64 pluggedAtUs = -1;
};

struct Port
{
    QString path;                 // the name soundsetup-cli is given
    std::unique_ptr<Device> plugged;
    std::unique_ptr<Device> next; // ready for the next plug-in
    int served = 0;               // devices taken away from it
    int waitedRuns = 0;           // runs its plugged device sat out
};

// What one size came to.
struct Figures
{
    int devices = 0;   // recorded whole
    int lost = 0;      // recorded in part, or plugged in and never recorded
    int late = 0;      // plugged in but left for the next run
    double hours = 0;
    std::vector<double> firstByteS; // plug-in to the first job byte
    std::vector<double> skewUs;     // per byte, between the ports of a run
    std::vector<double> noiseUs;    // the instrument's own
    int cliDone = -1;               // as soundsetup-cli counted
    int cliFailed = -1;
    int verified = 0;               // heard back, every slot its own sound
    int falseAlarms = 0;            // a good device said to hold another sound, or none
    std::vector<double> hearS;      // per gang, its first play to its last goodbye
    bool broken = false;
    QString why;
};

// sink: where it plays back when heard (empty: it keeps to bytes); channel:
// the one channel of it, -1 for all.
std::unique_ptr<Device> prepareDevice(QString &why, const QString &sink = {}, int channel = -1)
{
    auto device = std::make_unique<Device>();
    QStringList options;
    if (!sink.isEmpty()) {
        options << QStringLiteral("--lofi") << QStringLiteral("--play-to") << sink;
        if (channel >= 0)
            options << QStringLiteral("--play-channel") << QString::number(channel);
    }
    device->emulator = std::make_unique<EmulatorProcess>(options);
    if (!sink.isEmpty())
        device->emulator->enableEars();
    if (!device->emulator->start()) {
        why = device->emulator->errorString();
        return nullptr;
    }
    if (!sink.isEmpty() && !device->emulator->waitForHearing()) {
        why = QStringLiteral("the emulator does not hear the sound output");
        return nullptr;
    }
    const sched_param param{50};
    ::sched_setscheduler(pid_t(device->emulator->processId()), SCHED_FIFO, &param);
    const auto clock = EmulatorClock::calibrate(*device->emulator, CalibrationBytes, CalibrationGap);
    if (!clock) {
        why = QStringLiteral("cannot calibrate ") + device->emulator->slavePath();
        return nullptr;
    }
    device->clock = *clock;
    return device;
}

// The job's bytes on a device's log, after the bench's own and the knocks:
// their times on the bench's clock; none before the job began.
std::vector<qint64> jobByteTimes(const Device &device, const QByteArray &job, bool &whole)
{
    const auto log = device.emulator->log();
    std::vector<qint64> times;
    qsizetype start = -1;
    for (qsizetype i = CalibrationBytes; i < log.size(); ++i) {
        if (log[i].byte == CmdPrepare) {
            start = i;
            break;
        }
    }
    whole = false;
    if (start < 0)
        return times;
    for (qsizetype k = 0; k < job.size() && start + k < log.size(); ++k) {
        if (log[start + k].byte != static_cast<quint8>(job[k]))
            break;
        times.push_back(device.clock.originUs + log[start + k].us);
    }
    whole = qsizetype(times.size()) == job.size() && start + job.size() < log.size()
        && log[start + job.size()].byte == CmdDisconnect;
    return times;
}

// The verify's plays after a recording: the wiring's slot first when heard
// at once, then every slot with a file.
QByteArray verifyPlays(bool atOnce)
{
    QByteArray plays;
    if (atOnce)
        plays += QByteArray(1, static_cast<char>(CmdPlay)) + static_cast<char>(WiringSlot);
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            plays += QByteArray(1, static_cast<char>(CmdPlay)) + static_cast<char>(slot.Index);
    }
    return plays;
}

// When the device took its first play and its goodbye, on the bench's clock.
std::pair<qint64, qint64> hearingSpan(const Device &device)
{
    const auto log = device.emulator->log();
    qint64 first = -1;
    qint64 last = -1;
    for (qsizetype i = CalibrationBytes; i < log.size(); ++i) {
        if (log[i].byte == CmdPlay && first < 0)
            first = device.clock.originUs + log[i].us;
        if (log[i].byte == CmdDisconnect)
            last = device.clock.originUs + log[i].us;
    }
    return {first, last};
}

class Workshop final
{
public:
    Workshop(int size, int rounds, Condition condition, std::mt19937 &random, const QString &workDir,
             const TerminationSignals &stop, const std::optional<Hearing> &hearing)
        : m_hearing(hearing)
        , m_rounds(rounds)
        , m_condition(condition)
        , m_random(random)
        , m_workDir(workDir)
        , m_stop(stop)
    {
        for (int i = 0; i < size; ++i)
            m_ports.push_back(Port{m_portDir.filePath(QStringLiteral("ttyGANG%1").arg(i)), {}, {}, 0, 0});
    }

    Figures run()
    {
        std::unique_ptr<BusyCores> load;
        if (m_condition != Condition::Idle)
            load = std::make_unique<BusyCores>();
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            QString why;
            m_ports[i].next = prepareFor(i, why);
            if (!m_ports[i].next)
                return broken(why);
        }
        m_startUs = steadyNowUs();
        for (std::size_t i = 0; i < m_ports.size(); ++i)
            scheduleHandling(i);
        if (!startCli())
            return m_figures;

        QEventLoop loop;
        m_loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [this] { fail(QStringLiteral("the run took too long")); });
        limit.start(std::chrono::duration_cast<std::chrono::milliseconds>((m_hearing ? VerifyRoundLimit : RoundLimit)
                                                                          * m_rounds));
        QObject::connect(&m_cli, &QProcess::readyReadStandardError, &loop, [this] { readCli(); });
        // Ctrl+C: every emulator and the program stopped on the way out.
        QObject::connect(&m_stop, &TerminationSignals::arrived, &loop, [this] { fail(QStringLiteral("stopped")); });
        QObject::connect(&m_cli, &QProcess::finished, &loop, [this] {
            if (!m_ending)
                fail(QStringLiteral("soundsetup-cli ended by itself"));
        });
        loop.exec();
        m_loop = nullptr;

        endCli();
        m_figures.hours = double(m_lastUnplugUs - m_startUs) / 3.6e9;
        for (const Port &port : m_ports) {
            if (port.plugged)
                ++m_figures.lost;
        }
        return m_figures;
    }

private:
    // Port i's next device; heard on channel i from the end.
    std::unique_ptr<Device> prepareFor(std::size_t index, QString &why)
    {
        if (!m_hearing)
            return prepareDevice(why);
        if (m_ports.size() == 1)
            return prepareDevice(why, m_hearing->single);
        return prepareDevice(why, m_hearing->quad, int((m_ports.size() - 1 - index) % 4));
    }

    Figures broken(const QString &why)
    {
        m_figures.broken = true;
        m_figures.why = why;
        return m_figures;
    }

    void fail(const QString &why)
    {
        m_figures.broken = true;
        m_figures.why = why;
        if (m_loop)
            m_loop->quit();
    }

    bool startCli()
    {
        QStringList arguments{QStringLiteral("record"), QStringLiteral("--repeat"), QStringLiteral("--yes")};
        if (m_hearing) {
            arguments << QStringLiteral("--verify") << QStringLiteral("--input")
                      << (m_ports.size() == 1 ? m_hearing->single : m_hearing->quad) + QStringLiteral(".monitor");
            // --verify goes with --repeat only so; one device is heard alone all the same.
            arguments << QStringLiteral("--at-once");
        }
        for (const Port &port : m_ports)
            arguments << QStringLiteral("--port") << port.path;
        QString program = QStringLiteral(SOUNDSETUP_CLI_PATH);
        if (m_condition == Condition::Unprivileged && ::geteuid() == 0) {
            // Root keeps its files, loses the right to a real-time priority.
            arguments.prepend(program);
            arguments = QStringList{QStringLiteral("--inh-caps=-sys_nice"), QStringLiteral("--bounding-set=-sys_nice")}
                + arguments;
            program = QStringLiteral("setpriv");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        m_cli.setProcessEnvironment(env);
        m_cli.setWorkingDirectory(m_workDir);
        m_cli.setStandardOutputFile(QProcess::nullDevice());
        m_cli.setReadChannel(QProcess::StandardError);
        m_cli.start(program, arguments);
        if (!m_cli.waitForStarted(10000)) {
            broken(program + QStringLiteral(": ") + m_cli.errorString());
            return false;
        }
        return true;
    }

    void endCli()
    {
        m_ending = true;
        if (m_cli.state() == QProcess::Running) {
            ::kill(pid_t(m_cli.processId()), SIGINT);
            if (!m_cli.waitForFinished(20000)) {
                m_cli.kill();
                m_cli.waitForFinished(5000);
            }
        }
        readCli();
        // A false alarm is counted, and its exit code with it.
        const bool alarmed = m_cli.exitCode() == 4 && m_figures.falseAlarms > 0;
        if (!m_figures.broken && (m_cli.exitStatus() != QProcess::NormalExit || (m_cli.exitCode() != 0 && !alarmed)))
            broken(QStringLiteral("soundsetup-cli ended with %1: %2").arg(m_cli.exitCode()).arg(m_lastLines.join(QLatin1Char('\n'))));
    }

    void scheduleHandling(std::size_t index)
    {
        const int handling = std::uniform_int_distribution<int>(HandlingFromMs, HandlingToMs)(m_random);
        QTimer::singleShot(handling, &m_timers, [this, index] { plugIn(index); });
    }

    void plugIn(std::size_t index)
    {
        Port &port = m_ports[index];
        if (!port.next) {
            QString why;
            port.next = prepareFor(index, why);
            if (!port.next)
                return fail(why);
        }
        port.plugged = std::move(port.next);
        if (!repoint(port.path, port.plugged->emulator->slavePath()))
            return fail(QStringLiteral("cannot plug into ") + port.path);
        port.plugged->pluggedAtUs = steadyNowUs();
        port.waitedRuns = 0;
    }

    void unplug(Port &port)
    {
        port.plugged->emulator->stop();
        QFile::remove(port.path);
        port.plugged.reset();
        ++port.served;
        m_lastUnplugUs = steadyNowUs();
    }

    void readCli()
    {
        while (m_cli.canReadLine()) {
            const QString line = QString::fromUtf8(m_cli.readLine()).trimmed();
            m_lastLines << line;
            if (m_lastLines.size() > 8)
                m_lastLines.removeFirst();
            if (line.startsWith(QStringLiteral("Итого устройств"))) {
                // "Итого устройств: записано N, с ошибкой M, прервано K"
                const QStringList numbers = line.section(QLatin1Char(':'), 1).split(QLatin1Char(','));
                if (numbers.size() == 3) {
                    m_figures.cliDone = numbers[0].section(QLatin1Char(' '), -1).toInt();
                    m_figures.cliFailed = numbers[1].section(QLatin1Char(' '), -1).toInt();
                }
            }
            // The job runs, past the gang's wait: the next devices are
            // readied while nobody plugs anything in.
            if (line.startsWith(QStringLiteral("слот 3/25")))
                prepareNextDevices();
            // With its port before it in a gang; alone, without.
            if (line.endsWith(QStringLiteral("проверка устройства: в каждом слоте свой звук")))
                ++m_figures.verified;
            else if (line.contains(QStringLiteral("проверка устройства: слотов с замечаниями"))
                     || line.contains(QStringLiteral("проверка устройства не закончена"))
                     || line.contains(QStringLiteral("не слышно ни на одном входе")))
                ++m_figures.falseAlarms;
            if (line.contains(QStringLiteral("отключите устройств")))
                runEnded();
        }
    }

    void prepareNextDevices()
    {
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            Port &port = m_ports[i];
            if (port.next || port.served + (port.plugged ? 1 : 0) >= m_rounds)
                continue;
            QString why;
            port.next = prepareFor(i, why);
            if (!port.next)
                return fail(why);
        }
    }

    void runEnded()
    {
        const QByteArray recording = bytesOf(nominalRecordAll());
        const QByteArray job = m_hearing ? recording + verifyPlays(m_ports.size() > 1) : recording;
        std::vector<std::vector<qint64>> recorded;
        qint64 heardFrom = -1;
        qint64 heardTo = -1;
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            Port &port = m_ports[i];
            if (!port.plugged)
                continue;
            bool whole = false;
            const std::vector<qint64> times = jobByteTimes(*port.plugged, job, whole);
            if (times.empty()) {
                // Not in this run: it waits for the next, plugged in.
                if (port.waitedRuns++ == 0)
                    ++m_figures.late;
                continue;
            }
            if (whole) {
                ++m_figures.devices;
                recorded.push_back({times.begin(), times.begin() + recording.size()});
                if (m_hearing) {
                    const auto [from, to] = hearingSpan(*port.plugged);
                    heardFrom = heardFrom < 0 ? from : std::min(heardFrom, from);
                    heardTo = std::max(heardTo, to);
                }
                m_figures.firstByteS.push_back(double(times.front() - port.plugged->pluggedAtUs) / 1e6);
                m_figures.noiseUs.insert(m_figures.noiseUs.end(), port.plugged->clock.lateUs.begin(),
                                         port.plugged->clock.lateUs.end());
            } else {
                ++m_figures.lost;
            }
            unplug(port);
            if (port.served < m_rounds)
                scheduleHandling(i);
        }
        if (heardFrom >= 0 && heardTo > heardFrom)
            m_figures.hearS.push_back(double(heardTo - heardFrom) / 1e6);
        for (std::size_t k = 0; recorded.size() > 1 && k < std::size_t(recording.size()); ++k) {
            qint64 earliest = recorded.front()[k];
            qint64 latest = earliest;
            for (const auto &times : recorded) {
                earliest = std::min(earliest, times[k]);
                latest = std::max(latest, times[k]);
            }
            m_figures.skewUs.push_back(double(latest - earliest));
        }
        const bool allServed = std::all_of(m_ports.begin(), m_ports.end(), [this](const Port &p) {
            return p.served >= m_rounds;
        });
        if (allServed && m_loop)
            m_loop->quit();
    }

    std::optional<Hearing> m_hearing;
    int m_rounds;
    Condition m_condition;
    std::mt19937 &m_random;
    QString m_workDir;
    const TerminationSignals &m_stop;
    // Ends the plug-ins still pending when the run ends early.
    QObject m_timers;
    QTemporaryDir m_portDir;
    QTemporaryDir m_config;
    std::vector<Port> m_ports;
    QProcess m_cli;
    QEventLoop *m_loop = nullptr;
    bool m_ending = false;
    qint64 m_startUs = 0;
    qint64 m_lastUnplugUs = 0;
    QStringList m_lastLines;
    Figures m_figures;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const TerminationSignals stop;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Devices per hour through soundsetup-cli record --repeat."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Devices each port serves."),
                                          QStringLiteral("R"), QStringLiteral("2"));
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("The gang sizes."),
                                         QStringLiteral("N,N"), QStringLiteral("1,4,8,16"));
    const QCommandLineOption conditionsOption(QStringLiteral("conditions"),
                                              QStringLiteral("idle, busy, unprivileged (busy, no CAP_SYS_NICE)."),
                                              QStringLiteral("LIST"), QStringLiteral("idle,busy,unprivileged"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("The handling times' seed."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"),
                                          QStringLiteral("Hear each gang back: record --verify --at-once."));
    parser.addOptions({roundsOption, sizesOption, conditionsOption, seedOption, verifyOption});
    parser.process(app);

    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    std::vector<int> sizes;
    for (const QString &n : parser.value(sizesOption).split(QLatin1Char(',')))
        sizes.push_back(qMax(1, n.toInt()));
    std::vector<Condition> conditions;
    for (const QString &c : parser.value(conditionsOption).split(QLatin1Char(','))) {
        if (c == QLatin1String("idle"))
            conditions.push_back(Condition::Idle);
        else if (c == QLatin1String("busy"))
            conditions.push_back(Condition::Busy);
        else if (c == QLatin1String("unprivileged")) {
            if (::geteuid() != 0)
                std::printf("devices-per-hour: not root: the busy run is the unprivileged one already\n");
            else if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                std::printf("devices-per-hour: no setpriv (util-linux): no unprivileged run\n");
            else
                conditions.push_back(Condition::Unprivileged);
        }
    }
    const unsigned seed = parser.value(seedOption).toUInt();
    std::mt19937 random(seed);

    const SoundSetDir sounds;
    if (!sounds.isValid()) {
        std::fprintf(stderr, "devices-per-hour: %s\n", qPrintable(sounds.error()));
        return 1;
    }
    const bool verify = parser.isSet(verifyOption);
    // Loaded for the run, unloaded after it.
    std::optional<PrivateSink> quad;
    std::optional<PrivateSink> single;
    std::optional<Hearing> hearing;
    if (verify) {
        quad.emplace(QStringLiteral("aux0,aux1,aux2,aux3"));
        single.emplace();
        if (quad->name().isEmpty() || single->name().isEmpty()) {
            std::fprintf(stderr, "devices-per-hour: --verify needs a sound server (bench/with-null-sink)\n");
            return 1;
        }
        hearing = Hearing{quad->name(), single->name()};
    }
    std::printf("devices-per-hour: soundsetup-cli record --repeat --yes%s (gang wait 5 s), handling %d-%d s "
                "(seed %u), %d device(s) a port, %u cores\n",
                verify ? " --verify --at-once" : "", HandlingFromMs / 1000, HandlingToMs / 1000, seed,
                rounds, std::thread::hardware_concurrency());
    std::printf("%-19s %3s %7s %4s %4s %8s %5s  %-23s %-21s %s\n", "condition", "N", "devices", "lost", "late",
                "per hour", "×N=1", "plug-in→1st byte med/max", "skew p99/max", "noise p99");
    if (verify)
        std::printf("%-19s %3s %8s %6s %8s %5s  %s\n", "", "", "verified", "alarms", "per hour", "×N=1",
                    "heard in med/max");
    bool ok = true;
    for (const Condition condition : conditions) {
        double single = 0;
        double verifiedSingle = 0;
        double hearSingle = 0;
        for (const int size : sizes) {
            if (stop.requested())
                return 1;
            const Figures f = Workshop(size, rounds, condition, random, sounds.path(), stop, hearing).run();
            if (f.broken) {
                std::printf("%-19s %3d  broken: %s\n", conditionName(condition), size, qPrintable(f.why));
                ok = false;
                continue;
            }
            const double perHour = f.hours > 0 ? f.devices / f.hours : 0;
            if (size == 1)
                single = perHour;
            const QString firstByte = f.firstByteS.empty()
                ? QStringLiteral("-")
                : QString::asprintf("%.2f / %.2f s", percentile(f.firstByteS, 0.5),
                                    *std::max_element(f.firstByteS.begin(), f.firstByteS.end()));
            const QString skew = f.skewUs.empty()
                ? QStringLiteral("-")
                : QString::asprintf("%.2f / %.2f ms", percentile(f.skewUs, 0.99) / 1000,
                                    *std::max_element(f.skewUs.begin(), f.skewUs.end()) / 1000);
            const QString noise = f.noiseUs.empty() ? QStringLiteral("-")
                                                    : QString::asprintf("%.2f ms", percentile(f.noiseUs, 0.99) / 1000);
            std::printf("%-19s %3d %7d %4d %4d %8.0f %5s  %-23s %-21s %s\n", conditionName(condition), size, f.devices,
                        f.lost, f.late, perHour,
                        single > 0 ? qPrintable(QString::asprintf("%.2f", perHour / single)) : "-",
                        qPrintable(firstByte), qPrintable(skew), qPrintable(noise));
            if (f.cliDone != f.devices || f.cliFailed != 0)
                std::printf("%-19s %3d  soundsetup-cli counted %d recorded, %d failed\n", "", size, f.cliDone,
                            f.cliFailed);
            if (verify) {
                const double verifiedPerHour = f.hours > 0 ? f.verified / f.hours : 0;
                const double hear = f.hearS.empty() ? 0 : percentile(f.hearS, 0.5);
                if (size == 1) {
                    verifiedSingle = verifiedPerHour;
                    hearSingle = hear;
                }
                const QString heard = f.hearS.empty()
                    ? QStringLiteral("-")
                    : QString::asprintf("%.1f / %.1f s", hear, *std::max_element(f.hearS.begin(), f.hearS.end()));
                std::printf("%-19s %3d %8d %6d %8.0f %5s  %s\n", "  heard back", size, f.verified, f.falseAlarms,
                            verifiedPerHour,
                            verifiedSingle > 0 ? qPrintable(QString::asprintf("%.2f", verifiedPerHour / verifiedSingle))
                                               : "-",
                            qPrintable(heard));
                if (size > 1 && hearSingle > 0 && hear > 0)
                    std::printf("%-19s %3d  heard at once in %.1f s against %.1f s for one alone: ×%.2f\n", "", size,
                                hear, hearSingle, hear / hearSingle);
                ok = ok && f.falseAlarms == 0;
            }
            std::fflush(stdout);
            ok = ok && f.lost == 0;
        }
    }
    return ok ? 0 : 1;
}
