// The gang's verify through the built soundsetup-cli: two emulators share
// the one sound input (a sink of the test's own and its monitor, as a mixer
// would join their outputs); record --verify records a few slots into both
// at once and then hears one device after another, verify hears them in
// turn, each device's verdicts under its own port.

#include "Commands.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// What a run of the program came to, with when each device took each of
// its play commands on the test's clock.
struct GangRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
    std::vector<QList<qint64>> playsAtMs; // per emulator
};

// Runs soundsetup-cli and watches the emulators' logs as it goes.
GangRun runWatching(const QStringList &arguments, const QString &configHome,
                    const std::vector<EmulatorProcess *> &devices)
{
    // Only what this run sends counts.
    std::vector<qsizetype> seen;
    for (const EmulatorProcess *device : devices)
        seen.push_back(device->log().size());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // The journal too is the test's own, never the user's.
    env.insert(QStringLiteral("XDG_STATE_HOME"), configHome + QStringLiteral("/state"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    GangRun run;
    run.playsAtMs.resize(devices.size());
    if (!cli.waitForStarted(5000))
        return run;
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(400000);
    const auto look = [&] {
        for (std::size_t d = 0; d < devices.size(); ++d) {
            const auto log = devices[d]->log();
            for (qsizetype i = seen[d]; i < log.size(); ++i) {
                if (log[i].byte == CmdPlay)
                    run.playsAtMs[d] << clock.elapsed();
            }
            seen[d] = log.size();
        }
    };
    while (!cli.waitForFinished(50) && !deadline.hasExpired())
        look();
    look();
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished(5000);
        return run;
    }
    run.out = cli.readAllStandardOutput();
    run.err = QString::fromUtf8(cli.readAllStandardError());
    if (cli.exitStatus() == QProcess::NormalExit)
        run.exitCode = cli.exitCode();
    return run;
}

// Per slot heard its verdict and best match, from a port's verify object.
QMap<int, std::pair<QString, int>> verdicts(const QJsonValue &port)
{
    QMap<int, std::pair<QString, int>> found;
    for (const QJsonValue &v : port[QStringLiteral("verify")][QStringLiteral("slots")].toArray())
        found[v[QStringLiteral("slot")].toInt()] = {v[QStringLiteral("verdict")].toString(),
                                                   v[QStringLiteral("best")].toInt(-1)};
    return found;
}

// The device's play commands and their slots, in order: what it was made to play.
QByteArray playsOf(const QByteArray &bytes)
{
    QByteArray plays;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        if (static_cast<quint8>(bytes[i]) == CmdPlay)
            plays += bytes.mid(i, 2);
    }
    return plays;
}

QByteArray allPlays(const QList<int> &slots)
{
    QByteArray plays;
    for (int slot : slots) {
        plays += static_cast<char>(CmdPlay);
        plays += static_cast<char>(slot);
    }
    return plays;
}

QList<int> slotsWithFiles()
{
    QList<int> slots;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            slots << slot.Index;
    }
    return slots;
}

} // namespace

class TestGangVerify final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordThenHearInTurn();
    void verifyInTurn();

private:
    PrivateSink m_sink;
    SoundSetDir m_sounds;
    QTemporaryDir m_config;
    // Recorded by the first test, heard again by the second.
    std::unique_ptr<EmulatorProcess> m_good;
    std::unique_ptr<EmulatorProcess> m_swapped;
};

void TestGangVerify::initTestCase()
{
    // libpulse's own variables: this process, the emulators and the command
    // line all take them as their default output and input.
    if (m_sink.name().isEmpty())
        QSKIP("no sound server; scripts/test starts one");
    qputenv("PULSE_SINK", m_sink.name().toUtf8());
    qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY(m_config.isValid());

    m_good = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--lofi")});
    m_swapped = std::make_unique<EmulatorProcess>(
        QStringList{QStringLiteral("--lofi"), QStringLiteral("--swap"), QStringLiteral("3,4")});
    m_good->setLinkName(QStringLiteral("ttyGOOD"));
    m_swapped->setLinkName(QStringLiteral("ttySWAP"));
    for (EmulatorProcess *e : {m_good.get(), m_swapped.get()}) {
        e->enableEars();
        QVERIFY2(e->start(), qPrintable(e->errorString()));
    }
    for (EmulatorProcess *e : {m_good.get(), m_swapped.get()})
        QVERIFY2(e->waitForHearing(), "the emulator does not hear the sound output");
}

void TestGangVerify::recordThenHearInTurn()
{
    // A few slots recorded into both at once; after a partial recording the
    // whole device is heard, the slots never recorded as empty.
    const QList<int> chosen{2, 3, 4, 5};
    const GangRun run = runWatching({QStringLiteral("record"), QStringLiteral("--slots"), QStringLiteral("2-5"),
                                     QStringLiteral("--verify"), QStringLiteral("--yes"), QStringLiteral("--json"),
                                     QStringLiteral("--sounds"), m_sounds.path(), QStringLiteral("--port"),
                                     m_good->portName(), QStringLiteral("--port"), m_swapped->portName()},
                                    m_config.path(), {m_good.get(), m_swapped.get()});
    QVERIFY2(run.exitCode == 4, qPrintable(run.err));

    // Both recorded at once, then each made to play every slot, the first
    // device wholly before the second: while one plays the other is silent.
    QByteArray recorded;
    for (int slot : chosen)
        recorded += QByteArray(1, static_cast<char>(CmdPrepare)) + static_cast<char>(CmdRecord) + static_cast<char>(slot);
    const QByteArray plays = allPlays(slotsWithFiles());
    for (EmulatorProcess *e : {m_good.get(), m_swapped.get()}) {
        const QByteArray bytes = e->bytes();
        QCOMPARE(bytes.toHex(' '), (QByteArray(1, static_cast<char>(CmdConnect)) + recorded + plays
                                    + QByteArray(1, static_cast<char>(CmdDisconnect)))
                                       .toHex(' '));
    }
    QCOMPARE(run.playsAtMs[0].size(), slotsWithFiles().size());
    QCOMPARE(run.playsAtMs[1].size(), slotsWithFiles().size());
    QVERIFY2(run.playsAtMs[0].last() < run.playsAtMs[1].first(),
             qPrintable(QStringLiteral("%1 ms, %2 ms").arg(run.playsAtMs[0].last()).arg(run.playsAtMs[1].first())));

    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(result[QStringLiteral("exitCode")].toInt(-1), 4);
    const QJsonArray ports = result[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0][QStringLiteral("port")].toString(), m_good->portName());
    QCOMPARE(ports[1][QStringLiteral("port")].toString(), m_swapped->portName());
    for (const QJsonValue &port : ports) {
        QCOMPARE(port[QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(port[QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    }
    // Each device's own verdicts under its port: the swap is the second's.
    const auto good = verdicts(ports[0]);
    const auto swapped = verdicts(ports[1]);
    QCOMPARE(good.size(), slotsWithFiles().size());
    QCOMPARE(swapped.size(), slotsWithFiles().size());
    for (int slot : slotsWithFiles()) {
        if (!chosen.contains(slot)) {
            // Nothing recorded there: empty, or at most the hiss of the speaker.
            QVERIFY2(good[slot].first != QLatin1String("ok"), qPrintable(good[slot].first));
            QVERIFY2(swapped[slot].first != QLatin1String("ok"), qPrintable(swapped[slot].first));
            continue;
        }
        QCOMPARE(good[slot], std::pair(QStringLiteral("ok"), slot));
        const bool moved = slot == 3 || slot == 4;
        QCOMPARE(swapped[slot], std::pair(moved ? QStringLiteral("wrong") : QStringLiteral("ok"), moved ? 7 - slot : slot));
    }
    // A gang has no one device's verdicts to put at the top.
    QVERIFY(result[QStringLiteral("verify")].isNull());
    // No --input: the source the capture was given, by its name.
    QCOMPARE(result[QStringLiteral("input")].toString(), m_sink.name() + QStringLiteral(".monitor"));
    const int empty = int(slotsWithFiles().size() - chosen.size());
    QVERIFY2(run.err.contains(QStringLiteral("%1: проверка устройства: слотов с замечаниями — %2")
                                  .arg(m_good->portName())
                                  .arg(empty)),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("%1: проверка устройства: слотов с замечаниями — %2")
                                  .arg(m_swapped->portName())
                                  .arg(empty + 2)),
             qPrintable(run.err));
}

void TestGangVerify::verifyInTurn()
{
    if (!m_good || m_good->bytes().isEmpty())
        QSKIP("nothing recorded");
    const qsizetype before[]{m_good->bytes().size(), m_swapped->bytes().size()};
    const QString journal = m_config.filePath(QStringLiteral("verify.jsonl"));
    const GangRun run = runWatching({QStringLiteral("verify"), QStringLiteral("--slots"), QStringLiteral("2-5"),
                                     QStringLiteral("--sounds"), m_sounds.path(), QStringLiteral("--journal"), journal,
                                     QStringLiteral("--port"), m_good->portName(), QStringLiteral("--port"),
                                     m_swapped->portName()},
                                    m_config.path(), {m_good.get(), m_swapped.get()});
    QVERIFY2(run.exitCode == 4, qPrintable(run.err));

    const QByteArray plays = allPlays({2, 3, 4, 5});
    QCOMPARE(playsOf(m_good->bytes().mid(before[0])).toHex(' '), plays.toHex(' '));
    QCOMPARE(playsOf(m_swapped->bytes().mid(before[1])).toHex(' '), plays.toHex(' '));
    QVERIFY(run.playsAtMs[0].last() < run.playsAtMs[1].first());

    // One line a slot on stdout, each with its port.
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &port = i < 4 ? m_good->portName() : m_swapped->portName();
        const int slot = 2 + int(i % 4);
        QVERIFY2(lines[i].startsWith(QStringLiteral("%1: слот %2 «%3»: ").arg(port).arg(slot).arg(slotAt(slot).caption())),
                 qPrintable(lines[i]));
    }
    QVERIFY2(lines[5].endsWith(QStringLiteral("похож на слот 4 «%1»").arg(slotAt(4).caption())), qPrintable(lines[5]));
    QVERIFY2(run.err.contains(QStringLiteral("проверено 2 из 2")), qPrintable(run.err));

    // The journal: one line a device, its own counts under its port.
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> kept = file.readAll().split('\n');
    QList<QJsonObject> entries;
    for (const QByteArray &line : kept) {
        if (!line.isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    }
    QCOMPARE(entries.size(), 2);
    const struct
    {
        QString port;
        int ok;
        QJsonArray notOk;
    } expected[]{{m_good->portName(), 4, {}}, {m_swapped->portName(), 2, {3, 4}}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject &entry = entries[i];
        QCOMPARE(entry[QStringLiteral("job")].toString(), QStringLiteral("verify"));
        QCOMPARE(entry[QStringLiteral("port")].toString(), expected[i].port);
        QCOMPARE(entry[QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        const QJsonObject verify = entry[QStringLiteral("verify")].toObject();
        QCOMPARE(verify[QStringLiteral("heard")].toInt(-1), 4);
        QCOMPARE(verify[QStringLiteral("verdicts")][QStringLiteral("ok")].toInt(-1), expected[i].ok);
        QCOMPARE(verify[QStringLiteral("verdicts")][QStringLiteral("wrong")].toInt(-1), 4 - expected[i].ok);
        QCOMPARE(verify[QStringLiteral("notOk")].toArray(), expected[i].notOk);
    }
}

QTEST_GUILESS_MAIN(TestGangVerify)
#include "tst_gangverify.moc"
