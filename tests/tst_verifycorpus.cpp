// The verify on real sounds through the device emulator and the built
// soundsetup-cli: English speech through the chip and a room comes back
// whole, and a device that plays every slot far quieter (or overdriven)
// gets one line of advice after the verdicts.

#include "CliProcess.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundCorpus.h"
#include "SoundSlot.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

class TstVerifyCorpus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void speechThroughARoom();
    void levelAdvice_data();
    void levelAdvice();

private:
    CliProcess cli(const QStringList &arguments, int timeoutMs = 300000) const
    {
        return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, m_config.path(), timeoutMs);
    }

    // Played into and heard from a sink of the test's own.
    PrivateSink m_sink;
    QTemporaryDir m_config;
    SoundCorpus m_corpus;
};

void TstVerifyCorpus::initTestCase()
{
    if (!m_sink.name().isEmpty()) {
        qputenv("PULSE_SINK", m_sink.name().toUtf8());
        qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    }
    QVERIFY(m_config.isValid());
}

void TstVerifyCorpus::speechThroughARoom()
{
    // The captions in English: short words, several alike in shape, which
    // the comparison once took for each other.
    const SoundCorpus::Set *set = m_corpus.set(SoundCorpus::Kind::SpeechEn);
    QVERIFY2(set, qPrintable(m_corpus.error()));
    EmulatorProcess emulator({s("--lofi"), s("--room")});
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");
    const CliProcess recorded = cli({s("record"), s("--verify"), s("--yes"), s("--json"), s("--quiet"), s("--sounds"),
                                     set->folder + s("/sounds"), s("--port"), emulator.portName()});
    emulator.stop();

    const QJsonObject verify = recorded.json()[s("verify")].toObject();
    QStringList heard;
    QStringList expected;
    for (const QJsonValue &v : verify[s("slots")].toArray()) {
        heard << QStringLiteral("%1 %2").arg(v[s("slot")].toInt()).arg(v[s("verdict")].toString());
        qInfo("slot %2d: %s, own %.3f, next %d at %.3f", v[s("slot")].toInt(), qPrintable(v[s("verdict")].toString()),
              v[s("own")].toDouble(), v[s("runnerUp")].toInt(-1), v[s("runnerUpScore")].toDouble());
    }
    for (int slot = 1; slot < SlotCount; ++slot)
        expected << QStringLiteral("%1 ok").arg(slot);
    QCOMPARE(heard, expected);
    QVERIFY2(recorded.exitCode == 0, qPrintable(recorded.err));
    QVERIFY(verify[s("levelAdvice")].isNull());
}

void TstVerifyCorpus::levelAdvice_data()
{
    QTest::addColumn<QStringList>("options"); // the emulator's
    QTest::addColumn<QString>("verdict");     // of every slot heard
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("advice");      // a pattern; empty: none
    QTest::addColumn<double>("changeDb");     // what the device did to the level

    // The chip plays 6 dB under what it was given.
    QTest::newRow("as the chip plays") << QStringList{s("--lofi")} << s("ok") << 0 << QString() << -6.0;
    QTest::newRow("24 dB quieter on top")
        << QStringList{s("--lofi"), s("--gain"), s("-24")} << s("ok") << 0
        << s("^Звуки с устройства слышны на (\\d+) дБ тише набора: если устройство записало их тихо — прибавьте "
             "громкость выхода и запишите заново; если их тихо слышит вход — прибавьте его усиление и проверьте "
             "заново$")
        << -30.0;
    QTest::newRow("overdriving the input")
        << QStringList{s("--gain"), s("20")} << s("clipped") << 4
        << s("^Звуки с устройства перегружают вход: убавьте усиление входа или громкость устройства и проверьте "
             "заново$")
        << 20.0;
}

void TstVerifyCorpus::levelAdvice()
{
    QFETCH(QStringList, options);
    QFETCH(QString, verdict);
    QFETCH(int, exitCode);
    QFETCH(QString, advice);
    QFETCH(double, changeDb);

    const SoundCorpus::Set *set = m_corpus.set(SoundCorpus::Kind::Demo);
    QVERIFY2(set, qPrintable(m_corpus.error()));
    EmulatorProcess emulator(options);
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");
    const QStringList common{s("--sounds"), set->folder + s("/sounds"), s("--port"), emulator.portName(), s("--slots"),
                             s("1-3")};
    const CliProcess recorded = cli(QStringList{s("record"), s("--yes"), s("--quiet")} + common);
    QVERIFY2(recorded.exitCode == 0, qPrintable(recorded.err));
    const CliProcess json = cli(QStringList{s("verify"), s("--json")} + common);
    const CliProcess told = cli(QStringList{s("verify")} + common);
    emulator.stop();

    const QJsonObject result = json.json();
    QStringList verdicts;
    for (const QJsonValue &v : result[s("slots")].toArray())
        verdicts << v[s("verdict")].toString();
    QCOMPARE(verdicts, QStringList(3, verdict));
    QCOMPARE(json.exitCode, exitCode);
    QCOMPARE(told.exitCode, exitCode);
    // The level measured within 2 dB of what the emulator did; an input
    // overloaded holds the peaks back, but they are louder than the set's.
    const double measured = result[s("levelChangeDb")].toDouble();
    if (verdict == s("clipped"))
        QVERIFY2(measured > 0, qPrintable(QString::number(measured)));
    else
        QVERIFY2(std::abs(measured - changeDb) <= 2, qPrintable(QString::number(measured)));

    const QString line = result[s("levelAdvice")].toString();
    if (advice.isEmpty()) {
        QVERIFY(result[s("levelAdvice")].isNull());
        QVERIFY2(!told.err.contains(s("тише набора")) && !told.err.contains(s("перегружают вход")),
                 qPrintable(told.err));
        return;
    }
    const QRegularExpressionMatch match = QRegularExpression(advice).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    if (match.lastCapturedIndex() >= 1)
        QCOMPARE(match.captured(1).toInt(), int(std::lround(-measured)));
    // The same line on the terminal, after the verdicts.
    const QStringList lines = told.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(line), qPrintable(told.err));
}

QTEST_GUILESS_MAIN(TstVerifyCorpus)
#include "tst_verifycorpus.moc"
