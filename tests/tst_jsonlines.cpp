// With --json-lines stdout holds JSON lines only: the verify's one line a
// slot goes to stderr, for verify and for record --verify alike. The
// built soundsetup-cli against an emulator that hears a sink of the
// test's own.

#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundSetDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestJsonLines final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void onlyJsonOnStdout_data();
    void onlyJsonOnStdout();

private:
    PrivateSink m_sink;
    SoundSetDir m_sounds;
    QTemporaryDir m_config;
    std::unique_ptr<EmulatorProcess> m_device;
};

void TestJsonLines::initTestCase()
{
    if (m_sink.name().isEmpty())
        QSKIP("no sound server; scripts/test starts one");
    // libpulse's own variables: the emulator and the command line take them
    // as their default output and input.
    qputenv("PULSE_SINK", m_sink.name().toUtf8());
    qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY(m_config.isValid());
    m_device = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--lofi")});
    m_device->enableEars();
    QVERIFY2(m_device->start(), qPrintable(m_device->errorString()));
    QVERIFY2(m_device->waitForHearing(), "the emulator does not hear the sound output");
}

void TestJsonLines::onlyJsonOnStdout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("slotLines"); // the verify's lines on stderr, at least

    QTest::newRow("verify") << QStringList{QStringLiteral("verify"), QStringLiteral("--slots"), QStringLiteral("2-4")}
                            << 3;
    // The recording's verify hears the whole device.
    QTest::newRow("record --verify") << QStringList{QStringLiteral("record"), QStringLiteral("--slots"),
                                                    QStringLiteral("2"), QStringLiteral("--verify"),
                                                    QStringLiteral("--yes")}
                                     << 20;
}

void TestJsonLines::onlyJsonOnStdout()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, slotLines);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_config.filePath(QStringLiteral("state")));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              arguments
                  << QStringLiteral("--json-lines") << QStringLiteral("--sounds") << m_sounds.path()
                  << QStringLiteral("--port") << m_device->portName());
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(280000));
    const QByteArray out = cli.readAllStandardOutput();
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // Heard, whatever the verdicts: not a refusal or a failed device.
    QVERIFY2(cli.exitCode() == 0 || cli.exitCode() == 4, qPrintable(err));

    const QList<QByteArray> lines = out.split('\n');
    QVERIFY2(lines.size() >= 2 && lines.last().isEmpty(), out.constData());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument line = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(error.error == QJsonParseError::NoError && line.isObject(),
                 qPrintable(QStringLiteral("stdout line %1 is no JSON object: %2").arg(i + 1).arg(QString::fromUtf8(lines[i]))));
    }
    // One journal line: the device's.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object()[QStringLiteral("port")].toString(), m_device->portName());
    // The verdicts are still said, for the operator.
    // ("слот 2 «Выстрел»: свой звук"; the progress lines read "слот 2/25 «…»").
    static const QRegularExpression verdictLine(QStringLiteral("^слот \\d+ «[^»]*»: "), QRegularExpression::MultilineOption);
    QVERIFY2(err.count(verdictLine) >= slotLines, qPrintable(err));
}

QTEST_GUILESS_MAIN(TestJsonLines)
#include "tst_jsonlines.moc"
