// A gang heard at once through the built soundsetup-cli: each emulator plays
// its slots back into one channel of a multichannel null sink of the test's
// own (as a cable into one input of an interface), whose monitor is the
// input verify --at-once hears; the emulators record from another sink, the
// computer's output. The wiring is found in any order, a device heard on no
// channel fails alone, devices sharing a channel are heard one after another,
// a stereo input takes four devices in groups, an input of one channel hears
// them in turn, and record --verify --at-once --repeat goes on gang by gang.

#include "Commands.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "PlayWatch.h"
#include "PrivateSink.h"
#include "RecordTimeline.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>

namespace {

// The slots recorded, the one the wiring is found by (of those with a sound,
// the first of the shortest windows) and those verified.
const QString Recorded = QStringLiteral("1-5");
constexpr int WiringSlot = 1;
const QList<int> Verified{2, 3, 4, 5};

using Run = WatchedRun;

using Gang = std::vector<std::unique_ptr<EmulatorProcess>>;

std::vector<EmulatorProcess *> pointers(const Gang &gang)
{
    std::vector<EmulatorProcess *> all;
    for (const auto &e : gang)
        all.push_back(e.get());
    return all;
}

QProcessEnvironment cliEnvironment(const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_STATE_HOME"), configHome + QStringLiteral("/state"));
    return env;
}

// Runs soundsetup-cli, noting when each device took each play command.
Run runWatching(const QStringList &arguments, const QString &configHome, const std::vector<EmulatorProcess *> &devices)
{
    return runWatchingPlays(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, cliEnvironment(configHome), devices, 300000, 20);
}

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

QMap<int, std::pair<QString, int>> verdicts(const QJsonValue &port)
{
    QMap<int, std::pair<QString, int>> found;
    for (const QJsonValue &v : port[QStringLiteral("verify")][QStringLiteral("slots")].toArray())
        found[v[QStringLiteral("slot")].toInt()] = {v[QStringLiteral("verdict")].toString(),
                                                   v[QStringLiteral("best")].toInt(-1)};
    return found;
}

QMap<int, std::pair<QString, int>> allOwn(const QList<int> &slots)
{
    QMap<int, std::pair<QString, int>> own;
    for (int slot : slots)
        own[slot] = {QStringLiteral("ok"), slot};
    return own;
}

QList<QJsonObject> lastLines(const QString &configHome, qsizetype count)
{
    const QList<QJsonObject> lines = Journal::read(configHome + QStringLiteral("/state/soundsetup/journal.jsonl"));
    return lines.size() < count ? QList<QJsonObject>{} : lines.mid(lines.size() - count);
}

// Whether the devices took the verify's play of each slot together: the
// k-th plays (after the wiring's) within a fraction of a slot of each other.
bool together(const Run &run, const QList<std::size_t> &devices, qsizetype from, qsizetype count, QString &why)
{
    for (qsizetype k = from; k < from + count; ++k) {
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = 0;
        for (const std::size_t d : devices) {
            if (run.playsAtMs[d].size() <= k) {
                why = QStringLiteral("device %1 has %2 plays").arg(d).arg(run.playsAtMs[d].size());
                return false;
            }
            first = std::min(first, run.playsAtMs[d][k]);
            last = std::max(last, run.playsAtMs[d][k]);
        }
        if (last - first > 250) {
            why = QStringLiteral("play %1 spread over %2 ms").arg(k).arg(last - first);
            return false;
        }
    }
    return true;
}

// The first device's plays from `from` on all end before the second's begin.
bool after(const Run &run, std::size_t first, std::size_t second, qsizetype from)
{
    return run.playsAtMs[first].size() > from && run.playsAtMs[second].size() > from
        && run.playsAtMs[first].last() < run.playsAtMs[second][from];
}

// What docs/result.schema.json's definition finds wrong in the documents,
// one a line; empty when they validate.
QString schemaProblems(const QString &definition, const QByteArray &documents)
{
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("no temporary file");
    file.write(documents);
    file.flush();
    QProcess validator;
    validator.start(QStringLiteral(SOUNDSETUP_SOURCE_DIR "/tests/validate-results"),
                    {QStringLiteral(SOUNDSETUP_SOURCE_DIR "/docs/result.schema.json"), definition, file.fileName()});
    if (!validator.waitForFinished(60000))
        return QStringLiteral("the validator did not end");
    if (validator.exitCode() == 0)
        return {};
    return QString::fromUtf8(validator.readAllStandardOutput() + validator.readAllStandardError());
}

QByteArray journalText(const QString &configHome)
{
    QFile file(configHome + QStringLiteral("/state/soundsetup/journal.jsonl"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAtOnce final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void usage_data();
    void usage();
    void wiringFoundInAScrambledOrder();
    void swappedSlotsFlaggedOnThatDeviceAlone();
    void deviceNotCabled();
    void twoDevicesOnOneChannel();
    void fourDevicesOnAStereoInput();
    void oneChannelHeardInTurn();
    void aSlotWithoutFileIsNotPlayed();
    void deviceGoneMidWay();
    void recordVerifyRepeatOverTwoGangs();

private:
    // Emulators playing into `sink` (or their own of sinks), each on its
    // channel (-1: all of it), hearing the computer's output; started and
    // hearing it.
    bool startGang(Gang &gang, const QString &sink, const QList<int> &channels, const QList<QStringList> &extra = {},
                   const QStringList &sinks = {});
    // The recorded slots recorded into every device of the gang at once.
    bool record(const Gang &gang, QString &why);
    Run verifyAtOnce(const Gang &gang, const QString &sink);
    static QStringList portArguments(const Gang &gang);

    PrivateSink m_output;
    PrivateSink m_quad{QStringLiteral("aux0,aux1,aux2,aux3")};
    PrivateSink m_stereo{QStringLiteral("aux0,aux1")};
    PrivateSink m_mono{QStringLiteral("mono")};
    // Where a device with no cable plays: no input hears it.
    PrivateSink m_nowhere;
    SoundSetDir m_sounds;
    QTemporaryDir m_config;
    // The scrambled gang's verify, for the swap's own look.
    Run m_scrambled;
};

void TestAtOnce::initTestCase()
{
    if (m_output.name().isEmpty() || m_quad.name().isEmpty() || m_stereo.name().isEmpty() || m_mono.name().isEmpty())
        QSKIP("no sound server; scripts/test starts one");
    // The computer plays to its output; the emulators record from its monitor.
    qputenv("PULSE_SINK", m_output.name().toUtf8());
    qputenv("PULSE_SOURCE", (m_output.name() + QStringLiteral(".monitor")).toUtf8());
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY(m_config.isValid());
}

QStringList TestAtOnce::portArguments(const Gang &gang)
{
    QStringList arguments;
    for (const auto &e : gang)
        arguments << QStringLiteral("--port") << e->portName();
    return arguments;
}

bool TestAtOnce::startGang(Gang &gang, const QString &sink, const QList<int> &channels, const QList<QStringList> &extra,
                           const QStringList &sinks)
{
    for (qsizetype i = 0; i < channels.size(); ++i) {
        QStringList options{QStringLiteral("--lofi"), QStringLiteral("--play-to"),
                            sinks.value(i).isEmpty() ? sink : sinks.value(i)};
        if (channels[i] >= 0)
            options << QStringLiteral("--play-channel") << QString::number(channels[i]);
        options << extra.value(i);
        auto e = std::make_unique<EmulatorProcess>(options);
        e->setLinkName(QStringLiteral("tty%1").arg(QChar(char16_t(u'A' + i))));
        e->enableEars();
        if (!e->start()) {
            qWarning("%s", qPrintable(e->errorString()));
            return false;
        }
        gang.push_back(std::move(e));
    }
    for (const auto &e : gang) {
        if (!e->waitForHearing())
            return false;
    }
    return true;
}

bool TestAtOnce::record(const Gang &gang, QString &why)
{
    const Run run = runWatching(QStringList{QStringLiteral("record"), QStringLiteral("--slots"), Recorded,
                                            QStringLiteral("--yes"), QStringLiteral("--sounds"), m_sounds.path()}
                                    + portArguments(gang),
                                m_config.path(), pointers(gang));
    why = run.err;
    return run.exitCode == 0;
}

Run TestAtOnce::verifyAtOnce(const Gang &gang, const QString &sink)
{
    return runWatching(QStringList{QStringLiteral("verify"), QStringLiteral("--at-once"), QStringLiteral("--slots"),
                                   QStringLiteral("2-5"), QStringLiteral("--json"), QStringLiteral("--sounds"),
                                   m_sounds.path(), QStringLiteral("--input"), sink + QStringLiteral(".monitor")}
                           + portArguments(gang),
                       m_config.path(), pointers(gang));
}

void TestAtOnce::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("--at-once without --verify")
        << QStringList{s("record"), s("--at-once"), s("--port"), s("a"), s("--port"), s("b")}
        << s("record: --at-once нужен только с --verify");
    // Without --at-once nothing changes.
    QTest::newRow("--verify --repeat without --at-once")
        << QStringList{s("record"), s("--verify"), s("--repeat"), s("--port"), s("a")}
        << s("record: --verify и --repeat вместе не работают");
}

void TestAtOnce::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 2);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(said), qPrintable(err));
}

void TestAtOnce::wiringFoundInAScrambledOrder()
{
    // Four devices plugged into the four inputs in no order; the last one
    // holds slots 3 and 4 swapped.
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {2, 0, 3, 1}, {{}, {}, {}, {QStringLiteral("--swap"), QStringLiteral("3,4")}}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    std::vector<qsizetype> before;
    for (const auto &e : gang)
        before.push_back(e->bytes().size());
    m_scrambled = verifyAtOnce(gang, m_quad.name());
    const Run &run = m_scrambled;
    QVERIFY2(run.exitCode == 4, qPrintable(run.err));

    const QList<int> inputs{3, 1, 4, 2};
    for (std::size_t d = 0; d < gang.size(); ++d)
        QVERIFY2(run.err.contains(QStringLiteral("%1 → вход %2").arg(gang[d]->portName()).arg(inputs[qsizetype(d)])),
                 qPrintable(run.err));
    // Each device played the wiring's slot alone, one after another, then
    // every slot together with the others.
    for (std::size_t d = 0; d < gang.size(); ++d)
        QCOMPARE(playsOf(gang[d]->bytes().mid(before[d])).toHex(' '), allPlays(QList<int>{WiringSlot} + Verified).toHex(' '));
    for (std::size_t d = 1; d < gang.size(); ++d)
        QVERIFY(run.playsAtMs[d - 1].first() < run.playsAtMs[d].first());
    QString spread;
    QVERIFY2(together(run, {0, 1, 2, 3}, 1, Verified.size(), spread), qPrintable(spread));

    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    const QString wrong = schemaProblems(QStringLiteral("result"), QJsonDocument(result).toJson(QJsonDocument::Compact));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QJsonArray ports = result[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        QCOMPARE(ports[i][QStringLiteral("inputChannel")].toInt(-1), inputs[i]);
        QCOMPARE(ports[i][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(ports[i][QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
    }
    const QList<QJsonObject> journal = lastLines(m_config.path(), 4);
    QCOMPARE(journal.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        QCOMPARE(journal[i][QStringLiteral("port")].toString(), gang[std::size_t(i)]->portName());
        QCOMPARE(journal[i][QStringLiteral("verify")][QStringLiteral("inputChannel")].toInt(-1), inputs[i]);
    }
}

void TestAtOnce::swappedSlotsFlaggedOnThatDeviceAlone()
{
    if (m_scrambled.exitCode < 0)
        QSKIP("the scrambled gang was not heard");
    const QJsonArray ports = QJsonDocument::fromJson(m_scrambled.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 4);
    for (qsizetype i = 0; i < 3; ++i)
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    auto swapped = allOwn(Verified);
    swapped[3] = {QStringLiteral("wrong"), 4};
    swapped[4] = {QStringLiteral("wrong"), 3};
    QCOMPARE(verdicts(ports[3]), swapped);
    const QList<QJsonObject> journal = lastLines(m_config.path(), 4);
    QCOMPARE(journal.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const QJsonArray notOk = journal[i][QStringLiteral("verify")][QStringLiteral("notOk")].toArray();
        QCOMPARE(notOk, (i == 3 ? QJsonArray{3, 4} : QJsonArray{}));
    }
}

void TestAtOnce::deviceNotCabled()
{
    // The middle device's output goes nowhere the input hears.
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {0, -1, 1}, {}, {QString(), m_nowhere.name(), QString()}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    std::vector<qsizetype> before;
    for (const auto &e : gang)
        before.push_back(e->bytes().size());
    const Run run = verifyAtOnce(gang, m_quad.name());
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));

    const QString notHeard = QStringLiteral("не слышно ни на одном входе: нет кабеля, убавлена громкость или слот %1 пуст")
                                 .arg(WiringSlot);
    QVERIFY2(run.err.contains(gang[1]->portName() + QStringLiteral(": ") + notHeard), qPrintable(run.err));
    // It played the wiring's slot and no other; the others every slot.
    QCOMPARE(playsOf(gang[1]->bytes().mid(before[1])).toHex(' '), allPlays({WiringSlot}).toHex(' '));
    for (std::size_t d : {std::size_t(0), std::size_t(2)})
        QCOMPARE(playsOf(gang[d]->bytes().mid(before[d])).toHex(' '), allPlays(QList<int>{WiringSlot} + Verified).toHex(' '));

    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 3);
    const QString wrong = schemaProblems(QStringLiteral("result"), run.out.trimmed());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(ports[1][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    QCOMPARE(ports[1][QStringLiteral("message")].toString(), notHeard);
    QVERIFY(ports[1][QStringLiteral("inputChannel")].isNull());
    QCOMPARE(ports[1][QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    for (qsizetype i : {0, 2}) {
        QCOMPARE(ports[i][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(ports[i][QStringLiteral("inputChannel")].toInt(-1), i == 0 ? 1 : 2);
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    }
    const QList<QJsonObject> journal = lastLines(m_config.path(), 3);
    QCOMPARE(journal.size(), 3);
    QCOMPARE(journal[1][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    QCOMPARE(journal[1][QStringLiteral("message")].toString(), notHeard);
}

void TestAtOnce::twoDevicesOnOneChannel()
{
    // The first two share input 1 (a mixer before it); the third has input 2.
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {0, 0, 1}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    const Run run = verifyAtOnce(gang, m_quad.name());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("На входе 1 несколько устройств (%1, %2): они проверяются по очереди")
                                  .arg(gang[0]->portName(), gang[1]->portName())),
             qPrintable(run.err));
    // The first and the third together, then the second alone.
    QString spread;
    QVERIFY2(together(run, {0, 2}, 1, Verified.size(), spread), qPrintable(spread));
    QVERIFY(after(run, 0, 1, 1));
    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 3);
    const QList<int> inputs{1, 1, 2};
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(ports[i][QStringLiteral("inputChannel")].toInt(-1), inputs[i]);
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    }
}

void TestAtOnce::fourDevicesOnAStereoInput()
{
    // Two devices on each side of a stereo line-in.
    Gang gang;
    QVERIFY(startGang(gang, m_stereo.name(), {0, 1, 0, 1}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    const Run run = verifyAtOnce(gang, m_stereo.name());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Каналов у входа — 2, устройств — 4: устройства проверяются группами, "
                                             "не больше 2 сразу")),
             qPrintable(run.err));
    // Said before anything was played.
    QVERIFY(run.err.indexOf(QStringLiteral("Каналов у входа")) < run.err.indexOf(QStringLiteral("→ вход")));
    QString spread;
    QVERIFY2(together(run, {0, 1}, 1, Verified.size(), spread), qPrintable(spread));
    QVERIFY2(together(run, {2, 3}, 1, Verified.size(), spread), qPrintable(spread));
    QVERIFY(after(run, 0, 2, 1));
    QVERIFY(after(run, 1, 3, 1));
    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        QCOMPARE(ports[i][QStringLiteral("inputChannel")].toInt(-1), i % 2 + 1);
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    }
}

void TestAtOnce::oneChannelHeardInTurn()
{
    Gang gang;
    QVERIFY(startGang(gang, m_mono.name(), {-1, -1}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    std::vector<qsizetype> before;
    for (const auto &e : gang)
        before.push_back(e->bytes().size());
    const Run run = verifyAtOnce(gang, m_mono.name());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("У входа один канал: устройства проверяются по очереди, одно за другим")),
             qPrintable(run.err));
    // In turn, as without --at-once: no wiring play, one device wholly before the other.
    for (std::size_t d = 0; d < gang.size(); ++d)
        QCOMPARE(playsOf(gang[d]->bytes().mid(before[d])).toHex(' '), allPlays(Verified).toHex(' '));
    QVERIFY(after(run, 0, 1, 0));
    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        QVERIFY(ports[i][QStringLiteral("inputChannel")].isNull());
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    }
}

void TestAtOnce::aSlotWithoutFileIsNotPlayed()
{
    // Recorded whole, then heard from a copy of the set without slot 4's
    // file: that slot is neither played nor judged, and no device fault.
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {0, 1}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    QTemporaryDir spoiled;
    QVERIFY(spoiled.isValid());
    // The set's files lie in its "sounds" folder, as the table names them.
    const QDir from = QFileInfo(m_sounds.filePath(slotAt(4))).dir();
    const QDir to(QDir(spoiled.path()).filePath(from.dirName()));
    QVERIFY(QDir().mkpath(to.path()));
    for (const QString &name : from.entryList(QDir::Files))
        QVERIFY(QFile::copy(from.filePath(name), to.filePath(name)));
    QVERIFY(QFile::remove(to.filePath(QFileInfo(m_sounds.filePath(slotAt(4))).fileName())));
    std::vector<qsizetype> before;
    for (const auto &e : gang)
        before.push_back(e->bytes().size());

    const Run run = runWatching(QStringList{QStringLiteral("verify"), QStringLiteral("--at-once"), QStringLiteral("--slots"),
                                            QStringLiteral("2-5"), QStringLiteral("--json"), QStringLiteral("--sounds"),
                                            spoiled.path(), QStringLiteral("--input"),
                                            m_quad.name() + QStringLiteral(".monitor")}
                                    + portArguments(gang),
                                m_config.path(), pointers(gang));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QList<int> heard{2, 3, 5};
    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        QCOMPARE(verdicts(ports[i]), allOwn(heard));
        QCOMPARE(ports[i][QStringLiteral("verify")][QStringLiteral("noFile")].toArray(), (QJsonArray{4}));
        // The wiring's play, then the slots with a file.
        QCOMPARE(playsOf(gang[std::size_t(i)]->bytes().mid(before[std::size_t(i)])).toHex(' '),
                 (allPlays({WiringSlot}) + allPlays(heard)).toHex(' '));
    }
}

void TestAtOnce::deviceGoneMidWay()
{
    // The second device is unplugged after slot 2's play byte: its record's
    // 17 bytes, then the verify's connect, the wiring's play and slot 2's.
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {0, 1, 2},
                      {{}, {QStringLiteral("--vanish-after"), QStringLiteral("22")}, {}}));
    QString why;
    QVERIFY2(record(gang, why), qPrintable(why));
    const Run run = verifyAtOnce(gang, m_quad.name());
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    const QJsonArray ports = QJsonDocument::fromJson(run.out).object()[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 3);
    // It fails alone, with the slot it went at; what it played whole before stands.
    const QJsonValue gone = ports[1];
    QCOMPARE(gone[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    const int at = gone[QStringLiteral("slot")].toInt(-1);
    QVERIFY2(at == 2 || at == 3, qPrintable(QString::number(at)));
    QCOMPARE(gone[QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    QCOMPARE(gone[QStringLiteral("verify")][QStringLiteral("slot")].toInt(-1), at);
    QList<int> before;
    for (int slot : Verified) {
        if (slot < at)
            before << slot;
    }
    QCOMPARE(verdicts(gone), allOwn(before));
    // The others play on to the end, together.
    for (qsizetype i : {0, 2}) {
        QCOMPARE(ports[i][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(verdicts(ports[i]), allOwn(Verified));
    }
    QString spread;
    QVERIFY2(together(run, {0, 2}, 1, Verified.size(), spread), qPrintable(spread));
}

void TestAtOnce::recordVerifyRepeatOverTwoGangs()
{
    // A shift: a gang of two is recorded and heard at once, then the next
    // gang is plugged in the other way round.
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QStringList lines{place.filePath(QStringLiteral("ttyLEFT")), place.filePath(QStringLiteral("ttyRIGHT"))};
    Gang gang;
    QVERIFY(startGang(gang, m_quad.name(), {0, 1}, {{}, {QStringLiteral("--swap"), QStringLiteral("3,4")}}));
    for (int i = 0; i < 2; ++i)
        QVERIFY(repoint(lines[i], gang[std::size_t(i)]->portName()));

    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--verify"), QStringLiteral("--at-once"), QStringLiteral("--repeat"),
               QStringLiteral("--slots"), Recorded, QStringLiteral("--yes"), QStringLiteral("--json"),
               QStringLiteral("--sounds"), m_sounds.path(), QStringLiteral("--input"),
               m_quad.name() + QStringLiteral(".monitor"), QStringLiteral("--port"), lines[0], QStringLiteral("--port"),
               lines[1]});
    QVERIFY(cli.waitForStarted());
    QString err;
    const auto waitFor = [&](const QString &text, int count) {
        const QDeadlineTimer deadline(200000);
        while (err.count(text) < count && !deadline.hasExpired() && cli.state() == QProcess::Running) {
            cli.waitForReadyRead(100);
            err += QString::fromUtf8(cli.readAllStandardError());
        }
        return err.count(text) >= count;
    };
    const QString gangDone = QStringLiteral("отключите устройства");
    QVERIFY2(waitFor(gangDone, 1), qPrintable(err));
    // Its verify heard faults: this gang is not sent off as done.
    QVERIFY2(err.contains(QStringLiteral("отказ — отключите устройства")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("готово — отключите устройства")), qPrintable(err));

    // Unplugged; the next gang, its cables swapped over.
    for (const auto &e : gang)
        e->stop();
    gang.clear();
    QVERIFY(startGang(gang, m_quad.name(), {1, 0}));
    for (int i = 0; i < 2; ++i)
        QVERIFY(repoint(lines[i], gang[std::size_t(i)]->portName()));
    QVERIFY2(waitFor(gangDone, 2), qPrintable(err));
    // Each gang's verify heard the slots the shift did not record (and the
    // first the swap): neither is sent off as done.
    QCOMPARE(err.count(QStringLiteral("отказ — отключите устройства")), 2);
    QVERIFY2(!err.contains(QStringLiteral("готово — отключите устройства")), qPrintable(err));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(20000));
    err += QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // The first gang's swap decides.
    QVERIFY2(cli.exitCode() == 4, qPrintable(err));
    for (const QString &wired : {QStringLiteral("%1 → вход 1").arg(lines[0]), QStringLiteral("%1 → вход 2").arg(lines[1]),
                                 QStringLiteral("%1 → вход 2").arg(lines[0]), QStringLiteral("%1 → вход 1").arg(lines[1])})
        QVERIFY2(err.contains(wired), qPrintable(err));

    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QString wrong = schemaProblems(QStringLiteral("result"), QJsonDocument(result).toJson(QJsonDocument::Compact));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    wrong = schemaProblems(QStringLiteral("journalLine"), journalText(m_config.path()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QJsonArray runs = result[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 2);
    const QList<QList<int>> inputs{{1, 2}, {2, 1}};
    for (qsizetype r = 0; r < 2; ++r) {
        const QJsonArray ports = runs[r][QStringLiteral("ports")].toArray();
        QCOMPARE(ports.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            QCOMPARE(ports[i][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
            QCOMPARE(ports[i][QStringLiteral("inputChannel")].toInt(-1), inputs[r][i]);
            QCOMPARE(ports[i][QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
            // After a partial recording the whole device is heard: the
            // slots recorded hold their own sounds but for the swap.
            const auto heard = verdicts(ports[i]);
            for (int slot : {1, 2, 3, 4, 5}) {
                const bool moved = r == 0 && i == 1 && (slot == 3 || slot == 4);
                QCOMPARE(heard.value(slot).first, moved ? QStringLiteral("wrong") : QStringLiteral("ok"));
            }
        }
    }
    const QJsonObject devices = result[QStringLiteral("devices")].toObject();
    QCOMPARE(devices[QStringLiteral("done")].toInt(-1), 4);
    const QList<QJsonObject> journal = lastLines(m_config.path(), 4);
    QCOMPARE(journal.size(), 4);
    for (qsizetype n = 0; n < 4; ++n) {
        QCOMPARE(journal[n][QStringLiteral("deviceNumber")].toInt(-1), int(n + 1));
        QCOMPARE(journal[n][QStringLiteral("verify")][QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        QCOMPARE(journal[n][QStringLiteral("verify")][QStringLiteral("inputChannel")].toInt(-1), inputs[n / 2][n % 2]);
    }
}

QTEST_GUILESS_MAIN(TestAtOnce)
#include "tst_atonce.moc"
