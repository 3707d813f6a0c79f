// The real-time priority of the paced sends for a user who may not take one
// directly: RealtimeKit asked once per job, with RLIMIT_RTTIME set as it
// asks; the priority held through the job and given back at its end; a
// quiet fall-back when the service is not there or says no; the CPU limit
// taking the priority and not the program; the priority each job had named
// in its result. Against a stand-in service on a bus of the test's own; in
// this process (which gives up its own right to SCHED_FIFO first) and
// through the real command line run as another user.

#include "Commands.h"
#include "DirectPriority.h"
#include "EmulatorProcess.h"
#include "JobPriorities.h"
#include "PrivateSystemBus.h"
#include "RealtimeKitStandIn.h"
#include "SteadyWaits.h"
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// For QCOMPARE's message.
char *toString(const Waits::Priority &p)
{
    return QTest::toString(QStringLiteral("%1 %2 %3").arg(QLatin1String(priorityName(p))).arg(int(p.schedulingClass)).arg(p.level));
}

namespace {

// A field of /proc/self/task/TID/stat, counted as proc(5) counts them.
long long threadStat(pid_t thread, int field)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return -1000;
    const QByteArray line = stat.readAll();
    // Field 2, the name, is in parentheses and may hold spaces.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return field - 3 < rest.size() ? rest[field - 3].toLongLong() : -1000;
}

// proc(5)'s "priority": 20 for an ordinary thread at nice 0, −1 − P for a
// real-time one at priority P.
long long schedulingPriority(pid_t thread)
{
    return threadStat(thread, 18);
}

long long policy(pid_t thread)
{
    return threadStat(thread, 41);
}

constexpr long long Ordinary = 20;
constexpr long long Granted = -2; // real-time priority 1

using Through = Waits::Priority::Through;
// What the stand-in makes of a thread, as RealtimeKit does.
const Waits::Priority FromRealtimeKit{Through::RealtimeKit, Waits::Priority::Class::RoundRobin, 1};
const Waits::Priority Ordinarily{};

// Qt's warnings while it lives: a fall-back is to be quiet.
class CollectedWarnings final
{
public:
    CollectedWarnings() { s_texts.clear(), m_previous = qInstallMessageHandler(collect); }
    ~CollectedWarnings() { qInstallMessageHandler(m_previous); }
    QStringList texts() const { return s_texts; }

private:
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text) { s_texts << text; }
    static inline QStringList s_texts;
    QtMessageHandler m_previous = nullptr;
};

// One job through the machine's waits: "b" a paced byte (1 ms), "w" a wait
// of 1 ms, "p" a pump point; each step given as count and letter ("20b").
// Returns the threads the writes ran on.
QList<pid_t> runJob(Waits &waits, const QString &steps)
{
    QList<pid_t> writers;
    waits.jobBegins();
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int count = step.chopped(1).toInt();
        for (int i = 0; i < count; ++i) {
            switch (step.back().toLatin1()) {
            case 'b':
                waits.send(1, [&] { writers << ::gettid(); });
                break;
            case 'w':
                waits.wait(1);
                break;
            case 'p':
                waits.pumpEvents();
                break;
            }
        }
    }
    waits.jobEnds();
    return writers;
}

} // namespace

class TstRealtime final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void asksOncePerJob_data();
    void asksOncePerJob();
    void fallsBackQuietly_data();
    void fallsBackQuietly();
    void heldThroughTheJobOnly();
    void cpuLimitTakesThePriorityNotTheProgram();
    void eachDeviceHasItsJobsPriority_data();
    void eachDeviceHasItsJobsPriority();

    void commandLineAsksOncePerJob_data();
    void commandLineAsksOncePerJob();

private:
    PrivateSystemBus m_bus;
    bool m_root = ::geteuid() == 0;
};

void TstRealtime::initTestCase()
{
    QVERIFY2(m_bus.isValid(), qPrintable(m_bus.errorString()));
    // Read by Qt once, at the first look at the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    // The stand-ins this process starts get CAP_SYS_NICE back at exec when
    // it runs as root: only this thread and those it starts lose it.
    QVERIFY(giveUpDirectPriority());
}

void TstRealtime::asksOncePerJob_data()
{
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<int>("requests");

    QTest::newRow("76 paced bytes") << QStringList{QStringLiteral("76b")} << 1;
    QTest::newRow("bytes, then 100 waits and pump points")
        << QStringList{QStringLiteral("6b 1w 1p 1w 1p 1w 1p 97w 97p")} << 1;
    QTest::newRow("two jobs") << QStringList{QStringLiteral("5b 2p"), QStringLiteral("5b")} << 2;
}

void TstRealtime::asksOncePerJob()
{
    QFETCH(QStringList, jobs);
    QFETCH(int, requests);

    RealtimeKitStandIn standIn;
    QVERIFY2(standIn.start(m_bus.address()), qPrintable(standIn.errorString()));
    SteadyWaits waits;
    // Paced bytes outside a job (a sound button's play) ask for nothing.
    waits.send(1, [] {});
    waits.send(1, [] {});
    QCOMPARE(standIn.calls().size(), 0);

    for (int j = 0; j < jobs.size(); ++j) {
        const QList<pid_t> writers = runJob(waits, jobs[j]);
        // All writes stay on the thread that runs the job.
        for (const pid_t writer : writers)
            QCOMPARE(writer, ::gettid());
        const auto calls = standIn.calls();
        QCOMPARE(calls.size(), j + 1);
        const auto &call = calls.last();
        QCOMPARE(call.method, QStringLiteral("MakeThreadRealtime"));
        QCOMPARE(call.pid, QCoreApplication::applicationPid());
        QVERIFY(call.callersThread);
        // The thread that sleeps and writes.
        QCOMPARE(call.thread, qint64(::gettid()));
        QCOMPARE(call.priority, 1);
        // RLIMIT_RTTIME as the service asks, and SIGXCPU before SIGKILL.
        QVERIFY2(call.rtTimeHard > 0 && call.rtTimeHard <= 200000, qPrintable(QString::number(call.rtTimeHard)));
        QVERIFY(call.rtTimeSoft > 0 && call.rtTimeSoft < call.rtTimeHard);
        QCOMPARE(waits.jobPriority(), (call.granted ? FromRealtimeKit : Ordinarily));
        // Given back with the job's end.
        QCOMPARE(policy(::gettid()), (long long)SCHED_OTHER);
    }
    QCOMPARE(standIn.calls().size(), requests);
}

void TstRealtime::fallsBackQuietly_data()
{
    QTest::addColumn<bool>("serving");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("requests");

    QTest::newRow("refuses") << true << QStringList{QStringLiteral("--refuse")} << 1;
    QTest::newRow("hands out no real-time priority")
        << true << QStringList{QStringLiteral("--max-priority"), QStringLiteral("0")} << 0;
    QTest::newRow("not on the bus") << false << QStringList{} << 0;
}

void TstRealtime::fallsBackQuietly()
{
    QFETCH(bool, serving);
    QFETCH(QStringList, options);
    QFETCH(int, requests);

    RealtimeKitStandIn standIn(options);
    if (serving)
        QVERIFY2(standIn.start(m_bus.address()), qPrintable(standIn.errorString()));
    SteadyWaits waits;
    const CollectedWarnings warnings;
    const QList<pid_t> writers = runJob(waits, QStringLiteral("20b 2p 5w"));

    QCOMPARE(writers.size(), 20);
    QCOMPARE(waits.jobPriority(), Ordinarily);
    QCOMPARE(warnings.texts(), QStringList{});
    QCOMPARE(standIn.calls().size(), requests);
    for (const auto &call : standIn.calls())
        QVERIFY(!call.granted);
}

// Granted, the priority holds through the job, its sleeps, writes and pump
// points alike, and goes with the job's end.
void TstRealtime::heldThroughTheJobOnly()
{
    RealtimeKitStandIn standIn;
    QVERIFY2(standIn.start(m_bus.address()), qPrintable(standIn.errorString()));
    SteadyWaits waits;
    const pid_t me = ::gettid();

    waits.jobBegins();
    const auto calls = standIn.calls();
    QCOMPARE(calls.size(), 1);
    if (!calls.first().granted)
        QSKIP(qPrintable(QStringLiteral("the stand-in could not grant: ") + calls.first().refusal));
    QCOMPARE(waits.jobPriority(), FromRealtimeKit);

    // The weakest priority seen while it sleeps.
    std::atomic<bool> sampling{true};
    std::atomic<long long> inSleep{-1000};
    std::thread sampler([&] {
        while (sampling) {
            inSleep = std::max(inSleep.load(), schedulingPriority(me));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    long long inWrite = Ordinary;
    waits.send(200, [&] { inWrite = schedulingPriority(me); });
    sampling = false;
    sampler.join();
    QCOMPARE(inSleep.load(), Granted);
    QCOMPARE(inWrite, Granted);

    long long atPump = Ordinary;
    QTimer::singleShot(0, this, [&] { atPump = schedulingPriority(me); });
    waits.pumpEvents();
    QCOMPARE(atPump, Granted);

    waits.jobEnds();
    QCOMPARE(waits.jobPriority(), FromRealtimeKit);
    QCOMPARE(schedulingPriority(me), Ordinary);
    QCOMPARE(policy(me), (long long)SCHED_OTHER);
    // Outside a job nothing is asked for or held.
    long long outside = Granted;
    waits.send(1, [&] { outside = schedulingPriority(me); });
    QCOMPARE(outside, Ordinary);
    QCOMPARE(standIn.calls().size(), 1);
}

// A write that keeps the CPU past RLIMIT_RTTIME's soft limit at the granted
// priority: SIGXCPU, whose default ends the program, takes the priority
// instead, long before the hard limit's SIGKILL.
void TstRealtime::cpuLimitTakesThePriorityNotTheProgram()
{
    RealtimeKitStandIn standIn({QStringLiteral("--rttime-max"), QStringLiteral("40000")});
    QVERIFY2(standIn.start(m_bus.address()), qPrintable(standIn.errorString()));
    SteadyWaits waits;
    const pid_t me = ::gettid();

    long long spunAt = Ordinary;
    long long spunUntil = Ordinary;
    waits.jobBegins();
    if (!standIn.calls().value(0).granted)
        QSKIP("the stand-in could not grant a real-time priority here");
    QCOMPARE(standIn.calls().first().rtTimeHard, 40000);
    waits.send(1, [&] {
        spunAt = schedulingPriority(me);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        volatile unsigned long spin = 0;
        while (std::chrono::steady_clock::now() < end)
            spin = spin + 1;
        spunUntil = schedulingPriority(me);
    });
    waits.jobEnds();
    QCOMPARE(spunAt, Granted);
    QCOMPARE(spunUntil, Ordinary);
    // The job did not keep its priority to the end, and says so.
    QCOMPARE(waits.jobPriority(), Ordinarily);

    // The next job asks again and has it.
    runJob(waits, QStringLiteral("3b"));
    QCOMPARE(standIn.calls().size(), 2);
    QCOMPARE(waits.jobPriority(), (standIn.calls().last().granted ? FromRealtimeKit : Ordinarily));
}

void TstRealtime::eachDeviceHasItsJobsPriority_data()
{
    // Jobs in order, each "DEVICES:HOW" (devices in at its start, "-" for
    // none; HOW d direct, k RealtimeKit, n the ordinary class), "|" where
    // the front end starts a new report; then what each of devices 0..2 is
    // said to have had since, "-" for nothing.
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<QString>("had");

    QTest::newRow("no job") << "" << "---";
    QTest::newRow("a gang's record") << "01:k" << "kk-";
    QTest::newRow("the record, then each device's verify") << "012:k 0:k 1:n 2:k" << "knk";
    QTest::newRow("RealtimeKit after the direct one") << "0:d 0:k" << "k--";
    QTest::newRow("direct throughout") << "01:d 1:d" << "dd-";
    QTest::newRow("a job with no device in") << "-:k" << "---";
    QTest::newRow("a new report forgets the last") << "01:n | 1:k" << "-k-";
}

// What the front ends put beside each port: the priority of the jobs that
// talked to it, the weakest where there were several.
void TstRealtime::eachDeviceHasItsJobsPriority()
{
    QFETCH(QString, jobs);
    QFETCH(QString, had);

    const auto priority = [](QChar how) -> std::optional<Waits::Priority> {
        switch (how.toLatin1()) {
        case 'd':
            return Waits::Priority{Through::Direct, Waits::Priority::Class::Fifo, 1};
        case 'k':
            return FromRealtimeKit;
        case 'n':
            return Ordinarily;
        }
        return std::nullopt;
    };
    VirtualClock clock;
    QList<int> in;
    JobPriorities priorities(clock, [&] { return in; });
    for (const QString &job : jobs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (job == QLatin1String("|")) {
            priorities.clear();
            continue;
        }
        in.clear();
        for (const QChar device : job.section(QLatin1Char(':'), 0, 0)) {
            if (device.isDigit())
                in << device.digitValue();
        }
        priorities.jobBegins();
        // Devices that come or go mid-job count as they were at its start.
        in = {0, 1, 2};
        priorities.send(1, [] {});
        clock.setJobPriority(*priority(job.back()));
        priorities.jobEnds();
    }
    for (int device = 0; device < had.size(); ++device) {
        const std::optional<Waits::Priority> said = priorities.of(device);
        const std::optional<Waits::Priority> expected = priority(had[device]);
        QVERIFY2(said.has_value() == expected.has_value(), qPrintable(QString::number(device)));
        if (expected)
            QCOMPARE(*said, *expected);
    }
    // The job's own priority passes through as it is.
    clock.setJobPriority(FromRealtimeKit);
    QCOMPARE(priorities.jobPriority(), FromRealtimeKit);
}

void TstRealtime::commandLineAsksOncePerJob_data()
{
    QTest::addColumn<QString>("subcommand"); // "test": 20 paced bytes; "erase": 6, and a journal
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("service"); // "grant", "refuse", "absent", "no bus"
    QTest::addColumn<int>("requests");
    // What --json and the journal say the job ran at: class, level, how.
    QTest::addColumn<QStringList>("priority");

    const QStringList direct{QStringLiteral("fifo"), QStringLiteral("1"), QStringLiteral("direct")};
    const QStringList granted{QStringLiteral("rr"), QStringLiteral("1"), QStringLiteral("realtimekit")};
    const QStringList none{QStringLiteral("other"), QStringLiteral("0"), QStringLiteral("none")};
    for (const QString subcommand : {QStringLiteral("test"), QStringLiteral("erase")}) {
        const QByteArray at = " (" + subcommand.toLatin1() + ")";
        QTest::newRow("root: SCHED_FIFO of its own" + at) << subcommand << false << "grant" << 0 << direct;
        QTest::newRow("a user, RealtimeKit grants" + at) << subcommand << true << "grant" << 1 << granted;
        QTest::newRow("a user, RealtimeKit refuses" + at) << subcommand << true << "refuse" << 1 << none;
    }
    QTest::newRow("a user, no RealtimeKit") << "test" << true << "absent" << 0 << none;
    QTest::newRow("a user, no system bus") << "test" << true << "no bus" << 0 << none;
}

// soundsetup-cli's playback test (20 paced bytes) and erase (6, and 100
// pump points) with the user's priority: one request for the job, quiet
// whatever the answer, and the priority the job had named in --json and in
// its journal line.
void TstRealtime::commandLineAsksOncePerJob()
{
    QFETCH(QString, subcommand);
    QFETCH(bool, unprivileged);
    QFETCH(QString, service);
    QFETCH(int, requests);
    QFETCH(QStringList, priority);
    if (!m_root)
        QSKIP("runs the command line as root and as another user, which takes root");

    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(QFile::setPermissions(device.slavePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                                          | QFile::WriteOther));
    RealtimeKitStandIn standIn(service == QLatin1String("refuse") ? QStringList{QStringLiteral("--refuse")}
                                                                   : QStringList{});
    if (service == QLatin1String("grant") || service == QLatin1String("refuse"))
        QVERIFY2(standIn.start(m_bus.address()), qPrintable(standIn.errorString()));
    // Where the user the job runs as may write its journal.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    QVERIFY(QFile::setPermissions(state.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    const QString journal = state.filePath(QStringLiteral("journal.jsonl"));
    const bool erase = subcommand == QLatin1String("erase");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               service == QLatin1String("no bus") ? QStringLiteral("unix:path=/nonexistent/bus") : m_bus.address());
    QStringList command{QStringLiteral(SOUNDSETUP_CLI_PATH), subcommand, QStringLiteral("--port"),
                        device.slavePath(), QStringLiteral("--json")};
    if (erase)
        command << QStringLiteral("--journal") << journal;
    if (unprivileged)
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")}
                  + command;
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(command.takeFirst(), command);
    QVERIFY(cli.waitForStarted());
    // setpriv runs the command in its own process.
    const qint64 pid = cli.processId();
    QVERIFY(cli.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 0);
    // CmdConnect, the job, CmdDisconnect.
    const int jobBytes = erase ? 2 + int(EraseArguments.size()) : 20;
    QVERIFY(device.waitForBytes(1 + jobBytes + 1));
    QCOMPARE(device.bytes().count(char(erase ? CmdErase : CmdPlay)), erase ? 1 : 10);

    const auto calls = standIn.calls();
    QCOMPARE(calls.size(), requests);
    for (const auto &call : calls) {
        QCOMPARE(call.pid, pid);
        QVERIFY(call.callersThread);
        QVERIFY(call.rtTimeHard > 0 && call.rtTimeHard <= 200000);
        // What the job says it had is what the service did.
        QCOMPARE(call.granted, service == QLatin1String("grant"));
        QCOMPARE(call.priority, 1);
    }
    for (const char *word : {"DBus", "D-Bus", "dbus", "RealtimeKit", "rtkit"})
        QVERIFY2(!errors.contains(QLatin1String(word)), qPrintable(errors));

    const auto said = [](const QJsonValue &value) {
        const QJsonObject p = value.toObject();
        return QStringList{p.value(QStringLiteral("class")).toString(),
                           QString::number(p.value(QStringLiteral("level")).toInt(-1)),
                           p.value(QStringLiteral("through")).toString()};
    };
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    const QJsonArray ports = result.value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(said(ports.first().toObject().value(QStringLiteral("priority"))), priority);
    if (erase) {
        QFile lines(journal);
        QVERIFY(lines.open(QIODevice::ReadOnly));
        const QList<QByteArray> written = lines.readAll().split('\n');
        QCOMPARE(written.size(), 2); // one line, and the end of it
        const QJsonObject line = QJsonDocument::fromJson(written.first()).object();
        QCOMPARE(line.value(QStringLiteral("job")).toString(), QStringLiteral("erase"));
        QCOMPARE(said(line.value(QStringLiteral("priority"))), priority);
    }
}

QTEST_GUILESS_MAIN(TstRealtime)
#include "tst_realtime.moc"
