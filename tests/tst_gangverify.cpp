// The gang's verify through the built soundsetup-cli: two emulators share
// the one sound input (a sink of the test's own and its monitor, as a mixer
// would join their outputs); record --verify records a few slots into both
// at once and then hears one device after another, verify hears them in
// turn, each device's verdicts under its own port.

#include "Commands.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "PlayWatch.h"
#include "PrivateSink.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// What a run of the program came to, with when each device took each of
// its play commands on the test's clock.
using GangRun = WatchedRun;

// Runs soundsetup-cli and watches the emulators' logs as it goes.
GangRun runWatching(const QStringList &arguments, const QString &configHome,
                    const std::vector<EmulatorProcess *> &devices)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_STATE_HOME"), configHome + QStringLiteral("/state"));
    return runWatchingPlays(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, env, devices, 400000, 50);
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

// The journal's last lines, one a device of the run just ended.
QList<QJsonObject> lastLines(const QString &configHome, qsizetype count)
{
    const QList<QJsonObject> lines = Journal::read(configHome + QStringLiteral("/state/soundsetup/journal.jsonl"));
    return lines.size() < count ? QList<QJsonObject>{} : lines.mid(lines.size() - count);
}

// A journal line's verify: its outcome, per verdict the count (those with
// none left out) and the slots not ok.
struct Counted
{
    QString outcome;
    int heard = -1;
    QMap<QString, int> verdicts;
    QList<int> notOk;
    bool operator==(const Counted &) const = default;
};

Counted countedIn(const QJsonObject &line)
{
    const QJsonObject verify = line[QStringLiteral("verify")].toObject();
    Counted c{verify[QStringLiteral("outcome")].toString(), verify[QStringLiteral("heard")].toInt(-1), {}, {}};
    const QJsonObject verdicts = verify[QStringLiteral("verdicts")].toObject();
    for (auto it = verdicts.begin(); it != verdicts.end(); ++it) {
        if (it.value().toInt() != 0)
            c.verdicts[it.key()] = it.value().toInt();
    }
    for (const QJsonValue &slot : verify[QStringLiteral("notOk")].toArray())
        c.notOk << slot.toInt();
    return c;
}

// The same counted from a port's verify in --json.
Counted countedIn(const QJsonValue &port)
{
    const QJsonValue verify = port[QStringLiteral("verify")];
    const QJsonArray slots = verify[QStringLiteral("slots")].toArray();
    Counted c{verify[QStringLiteral("outcome")].toString(), int(slots.size()), {}, {}};
    for (const QJsonValue &v : slots) {
        const QString verdict = v[QStringLiteral("verdict")].toString();
        ++c.verdicts[verdict];
        if (verdict != QLatin1String("ok"))
            c.notOk << v[QStringLiteral("slot")].toInt();
    }
    return c;
}

char *toString(const Counted &c)
{
    QStringList verdicts;
    for (auto it = c.verdicts.cbegin(); it != c.verdicts.cend(); ++it)
        verdicts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    QStringList notOk;
    for (int slot : c.notOk)
        notOk << QString::number(slot);
    return qstrdup(qPrintable(QStringLiteral("%1, heard %2 (%3), not ok: %4")
                                  .arg(c.outcome)
                                  .arg(c.heard)
                                  .arg(verdicts.join(QStringLiteral(", ")), notOk.join(QLatin1Char(' ')))));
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

    // The journal: a line a device, its own verdicts counted as --json has them.
    const QList<QJsonObject> lines = lastLines(m_config.path(), 2);
    QCOMPARE(lines.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        QCOMPARE(lines[i][QStringLiteral("port")].toString(), ports[i][QStringLiteral("port")].toString());
        QCOMPARE(lines[i][QStringLiteral("job")].toString(), QStringLiteral("partial-record"));
        QCOMPARE(lines[i][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(countedIn(lines[i]), countedIn(ports[i]));
    }
    QCOMPARE(countedIn(lines[1]).notOk.size(), empty + 2);
    QVERIFY(countedIn(lines[1]).notOk.contains(3) && countedIn(lines[1]).notOk.contains(4));
    QVERIFY(!countedIn(lines[0]).notOk.contains(3));
}

void TestGangVerify::verifyInTurn()
{
    if (!m_good || m_good->bytes().isEmpty())
        QSKIP("nothing recorded");
    const qsizetype before[]{m_good->bytes().size(), m_swapped->bytes().size()};
    const GangRun run = runWatching({QStringLiteral("verify"), QStringLiteral("--slots"), QStringLiteral("2-5"),
                                     QStringLiteral("--sounds"), m_sounds.path(), QStringLiteral("--port"),
                                     m_good->portName(), QStringLiteral("--port"), m_swapped->portName()},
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

    // Each device's verdicts under its port in the journal.
    const QList<QJsonObject> journal = lastLines(m_config.path(), 2);
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal[0][QStringLiteral("port")].toString(), m_good->portName());
    QCOMPARE(journal[1][QStringLiteral("port")].toString(), m_swapped->portName());
    for (const QJsonObject &line : journal) {
        QCOMPARE(line[QStringLiteral("job")].toString(), QStringLiteral("verify"));
        QCOMPARE(line[QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    }
    QCOMPARE(countedIn(journal[0]), (Counted{QStringLiteral("done"), 4, {{QStringLiteral("ok"), 4}}, {}}));
    QCOMPARE(countedIn(journal[1]),
             (Counted{QStringLiteral("done"), 4, {{QStringLiteral("ok"), 2}, {QStringLiteral("wrong"), 2}}, {3, 4}}));
}

QTEST_GUILESS_MAIN(TestGangVerify)
#include "tst_gangverify.moc"
