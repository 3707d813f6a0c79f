// A --repeat shift on a gang through the built soundsetup-cli against
// device emulators: a member that never answers is told, journalled and
// counted, never sent out under "готово".

#include "CliRunner.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "SoundSetDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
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

} // namespace

class TestShift final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void silentMemberIsNoAnswer();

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

QTEST_GUILESS_MAIN(TestShift)
#include "tst_shift.moc"
