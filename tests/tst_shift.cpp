// A --repeat shift through the built soundsetup-cli against device
// emulators: a gang member that never answers is told, journalled and
// counted, never sent out under "готово"; a device plugged into a failed
// socket is the next gang's first; every answered knock gets its goodbye,
// and a port that goes with its device is only watched; the journal tells
// shifts apart.

#include "CliRunner.h"
#include "Commands.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "RecordTimeline.h"
#include "SoundSetDir.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>

namespace {

const QString SilentLine =
    QStringLiteral("%1: нет ответа — если устройство на месте, оно не отвечает: не кладите его к записанным");

QStringList shiftArguments(const QString &journal, const QStringList &ports)
{
    QStringList arguments{QStringLiteral("record"),        QStringLiteral("--repeat"), QStringLiteral("--slots"),
                          QStringLiteral("1-2"),           QStringLiteral("--json"),   QStringLiteral("--gang-wait"),
                          QStringLiteral("1"),             QStringLiteral("--answer-timeout"),
                          QStringLiteral("1"),             QStringLiteral("--journal"), journal};
    for (const QString &port : ports)
        arguments << QStringLiteral("--port") << port;
    return arguments;
}

// What a device gets for a recording of these slots, from its CmdConnect
// to the job's CmdDisconnect.
QByteArray recordingOf(const QList<int> &slots)
{
    QByteArray bytes(1, static_cast<char>(CmdConnect));
    for (int slot : slots)
        bytes += QByteArray(1, static_cast<char>(CmdPrepare)) + static_cast<char>(CmdRecord) + static_cast<char>(slot);
    return bytes + static_cast<char>(CmdDisconnect);
}

// Waits, without an event loop, until the device's log ends in CmdDisconnect
// with at least count bytes.
bool waitForGoodbye(const EmulatorProcess &device, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray bytes = device.bytes();
        if (bytes.size() >= count && quint8(bytes.back()) == CmdDisconnect)
            return true;
        QThread::msleep(2);
    }
    return false;
}

} // namespace

class TestShift final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void silentMemberIsNoAnswer();
    void pluggedIntoFailedSocketIsNextFirst();
    void devicesLeaveDisconnected();
    void journalTellsShiftsApart();

private:
    SoundSetDir m_sounds;
    QTemporaryDir m_place;
};

void TestShift::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY(m_place.isValid());
}

void TestShift::silentMemberIsNoAnswer()
{
    // Two devices in the gang, the second dead: it never answers.
    EmulatorProcess good;
    EmulatorProcess dead(QStringList{QStringLiteral("--silent")});
    good.setLinkName(QStringLiteral("ttyGOOD"));
    dead.setLinkName(QStringLiteral("ttyDEAD"));
    for (EmulatorProcess *e : {&good, &dead})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    const QString journal = m_place.filePath(QStringLiteral("silent.jsonl"));

    CliRunner cli;
    QVERIFY(cli.start(shiftArguments(journal, {good.portName(), dead.portName()}), m_sounds.path()));
    QVERIFY(cli.waitForErr(QStringLiteral("отключите устройства"), 60000));
    // Taken away, the good one; the shift waits for the next gang and is
    // ended there.
    good.stop();
    QVERIFY(cli.waitForErr(QStringLiteral("Подключите устройства"), 20000));
    ::kill(pid_t(cli.process().processId()), SIGINT);
    const CliRun run = cli.finish(20000);

    QVERIFY2(run.err.contains(SilentLine.arg(dead.portName())), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("готово")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("не подключено")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("отказ — отключите устройства")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Итого устройств: записано 1, с ошибкой 0, прервано 0, без ответа 1")),
             qPrintable(run.err));
    // A shift that left a device behind is no clean one.
    QCOMPARE(run.exitCode, 1);

    const QJsonObject result = run.json();
    const QJsonArray ports = result[QStringLiteral("runs")][0][QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    QCOMPARE(ports[1][QStringLiteral("outcome")].toString(), QStringLiteral("no-answer"));
    const QJsonObject devices = result[QStringLiteral("devices")].toObject();
    QCOMPARE(devices[QStringLiteral("done")].toInt(-1), 1);
    QCOMPARE(devices[QStringLiteral("failed")].toInt(-1), 0);
    QCOMPARE(devices[QStringLiteral("noAnswer")].toInt(-1), 1);

    // Each port its line and its own number.
    const QList<QJsonObject> lines = Journal::read(journal);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0][QStringLiteral("port")].toString(), good.portName());
    QCOMPARE(lines[0][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    QCOMPARE(lines[1][QStringLiteral("port")].toString(), dead.portName());
    QCOMPARE(lines[1][QStringLiteral("outcome")].toString(), QStringLiteral("no-answer"));
    QCOMPARE(lines[0][QStringLiteral("deviceNumber")].toInt(-1), 1);
    QCOMPARE(lines[1][QStringLiteral("deviceNumber")].toInt(-1), 2);
    // The dead device heard its knocks and nothing of the job.
    QVERIFY(!dead.bytes().isEmpty());
    for (const char byte : dead.bytes())
        QCOMPARE(quint8(byte), quint8(0x62));
}

void TestShift::pluggedIntoFailedSocketIsNextFirst()
{
    // A gang of two: the second device goes at slot 2 (its fifth byte), and
    // a new one is plugged into its socket while the first still records.
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString lineA = place.filePath(QStringLiteral("ttyA"));
    const QString lineB = place.filePath(QStringLiteral("ttyB"));
    auto a = std::make_unique<EmulatorProcess>();
    auto dying = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("5")});
    for (EmulatorProcess *e : {a.get(), dying.get()})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    QVERIFY(repoint(lineA, a->portName()));
    QVERIFY(repoint(lineB, dying->portName()));

    CliRunner cli;
    QVERIFY(cli.start(shiftArguments(m_place.filePath(QStringLiteral("failed.jsonl")), {lineA, lineB}),
                      m_sounds.path()));
    QVERIFY(dying->waitForVanish(30000));
    EmulatorProcess fresh;
    fresh.setLinkName(QStringLiteral("ttyFRESH"));
    QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
    QVERIFY(repoint(lineB, fresh.portName()));
    QVERIFY(cli.waitForErr(QStringLiteral("отказ — отключите устройства"), 30000));
    // Plugged in mid-job, it heard nothing of it.
    QCOMPARE(fresh.bytes().toHex(' '), QByteArray().toHex(' '));

    // Only the first is taken away: the new one on the failed socket starts
    // the next gang, and is recorded whole.
    a->stop();
    QVERIFY(cli.waitForErr(QStringLiteral("ответило: %1").arg(lineB), 20000));
    QVERIFY(cli.waitForErr(QStringLiteral("отключите устройства"), 30000));
    QVERIFY(waitForGoodbye(fresh, int(recordingOf({1, 2}).size()), 30000));
    ::kill(pid_t(cli.process().processId()), SIGINT);
    const CliRun run = cli.finish(20000);
    QVERIFY2(run.err.contains(QStringLiteral("%1: устройство, подключённое сюда, будет первым в следующей записи").arg(lineB)),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("жду, пока отключат: %1").arg(lineA)), qPrintable(run.err));
    QCOMPARE(fresh.bytes().left(recordingOf({1, 2}).size()).toHex(' '), recordingOf({1, 2}).toHex(' '));
    const QJsonArray runs = run.json()[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[1][QStringLiteral("ports")][1][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
}

void TestShift::devicesLeaveDisconnected()
{
    // One device in --repeat on a line the test points: left plugged in a
    // while after its job, then taken away with its adapter (the port goes).
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString line = place.filePath(QStringLiteral("ttyONE"));
    auto first = std::make_unique<EmulatorProcess>();
    QVERIFY2(first->start(), qPrintable(first->errorString()));
    QVERIFY(repoint(line, first->portName()));

    CliRunner cli;
    QVERIFY(cli.start(shiftArguments(m_place.filePath(QStringLiteral("goodbye.jsonl")), {line}), m_sounds.path()));
    QVERIFY(cli.waitForErr(QStringLiteral("готово — отключите устройство"), 30000));
    const QByteArray recorded = recordingOf({1, 2});
    // Three knocks answered while it stays: each followed by the goodbye.
    QVERIFY(waitForGoodbye(*first, int(recorded.size()) + 6, 10000));
    first->stop();
    const QByteArray bytes = first->bytes();
    QCOMPARE(bytes.left(recorded.size()).toHex(' '), recorded.toHex(' '));
    const QByteArray after = bytes.mid(recorded.size());
    QVERIFY(after.size() >= 6);
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(quint8(after[i]), i % 2 == 0 ? CmdConnect : CmdDisconnect);
    QCOMPARE(quint8(bytes.back()), CmdDisconnect);

    // The port went with the device: from now on it is only watched. The
    // next device gets its job and not a byte more while it stays.
    EmulatorProcess second;
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    // Plugged in once the program has seen the first one's port go.
    QThread::msleep(2500);
    QVERIFY(repoint(line, second.portName()));
    QVERIFY(waitForGoodbye(second, int(recorded.size()), 30000));
    QThread::msleep(2000);
    QCOMPARE(second.bytes().toHex(' '), recorded.toHex(' '));
    // Its port goes: the shift waits for the next device at once.
    QVERIFY(QFile::remove(line));
    QThread::msleep(1500);
    ::kill(pid_t(cli.process().processId()), SIGINT);
    const CliRun run = cli.finish(20000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.count(QStringLiteral("Подключите устройство")) == 3, qPrintable(run.err));
    QCOMPARE(second.bytes().toHex(' '), recorded.toHex(' '));
}

void TestShift::journalTellsShiftsApart()
{
    // Two runs of a gang of two into one journal.
    EmulatorProcess a;
    EmulatorProcess b;
    a.setLinkName(QStringLiteral("ttyJA"));
    b.setLinkName(QStringLiteral("ttyJB"));
    for (EmulatorProcess *e : {&a, &b})
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    const QString journal = m_place.filePath(QStringLiteral("shifts.jsonl"));
    CliRunner cli;
    for (int run = 0; run < 2; ++run) {
        const CliRun done = cli.run({QStringLiteral("record"), QStringLiteral("--slots"), QStringLiteral("1"),
                                     QStringLiteral("--journal"), journal, QStringLiteral("--port"), a.portName(),
                                     QStringLiteral("--port"), b.portName()},
                                    m_sounds.path());
        QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    }
    const QList<QJsonObject> lines = Journal::read(journal);
    QCOMPARE(lines.size(), 4);
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}([+-]\\d{2}:\\d{2}|Z)/[0-9a-f]{8}$"));
    for (const QJsonObject &line : lines)
        QVERIFY2(shape.match(line[QStringLiteral("shift")].toString()).hasMatch(),
                 qPrintable(line[QStringLiteral("shift")].toString()));
    // One shift a run, the gang's lines at the gang's one end.
    QCOMPARE(lines[0][QStringLiteral("shift")], lines[1][QStringLiteral("shift")]);
    QCOMPARE(lines[2][QStringLiteral("shift")], lines[3][QStringLiteral("shift")]);
    QVERIFY(lines[0][QStringLiteral("shift")] != lines[2][QStringLiteral("shift")]);
    QCOMPARE(lines[0][QStringLiteral("time")], lines[1][QStringLiteral("time")]);
    QCOMPARE(lines[2][QStringLiteral("time")], lines[3][QStringLiteral("time")]);
}

QTEST_GUILESS_MAIN(TestShift)
#include "tst_shift.moc"
