// A line that floods ReplyReady (0x61) without being asked is no device:
// record and erase through the built soundsetup-cli fail its port as one
// carrying foreign data, as they do a line of noise.

#include "CliRunner.h"
#include "NoisyLine.h"
#include "SoundSetDir.h"

#include <QTest>

class TestFlood final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void replyFloodIsNoDevice_data();
    void replyFloodIsNoDevice();

private:
    SoundSetDir m_sounds;
};

void TestFlood::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
}

void TestFlood::replyFloodIsNoDevice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("start"); // NoisyLine::Start
    using S = NoisyLine::Start;
    QTest::newRow("record, flooding from the connect on")
        << QStringList{QStringLiteral("record"), QStringLiteral("--yes")} << int(S::AfterConnect);
    QTest::newRow("erase, flooding from the connect on") << QStringList{QStringLiteral("erase")} << int(S::AfterConnect);
}

void TestFlood::replyFloodIsNoDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, start);

    // Nothing but ReplyReady, 64 bytes a chunk.
    NoisyLine line(NoisyLine::Start(start), QByteArray(64, '\x61'), 64);
    QVERIFY(line.isValid());
    CliRunner cli;
    const CliRun run = cli.run(arguments << QStringLiteral("--port") << line.portName(), m_sounds.path(), 60000);
    QVERIFY2(run.exitCode == 1, qPrintable(QStringLiteral("%1: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(run.err.contains(QStringLiteral("На порту %1 идут посторонние данные: это не устройство лазертага")
                                  .arg(line.portName())),
             qPrintable(run.err));
    // Nothing of a job reached it: only the connect byte.
    QCOMPARE(line.received().toHex(' '), QByteArray("\x62").toHex(' '));
}

QTEST_GUILESS_MAIN(TestFlood)
#include "tst_flood.moc"
