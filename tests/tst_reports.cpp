// What soundsetup-cli reports is what was done: outcomes earned by the job's
// end, the check's findings whenever it ran, the record's and the verify's
// bytes apart, refusals before any job byte, and the exit code that wins
// when several apply. Every case runs the built program against device
// emulators on pseudo-terminals.

#include "CliRunner.h"
#include "Commands.h"
#include "EmulatorProcess.h"
#include "Journal.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// Compares what the CLI says about itself (exit code, stderr, JSON, journal) with what an emulated
// device really took. Apart from the plain check, a test starts an EmulatorProcess, hands its port
// to a CliRunner and reads the run back through finish() or run(). Where a job has to be cut
// short, waitForBytes() on the device gives the moment, and only then is the CLI terminated or its
// sound server killed. The three sound sets are prepared once in initTestCase() and shared by the
// tests. jsonBytes() and onlyPort() turn absent or misshapen JSON into empty values, so the
// comparisons after them fail cleanly.
QByteArray jsonBytes(const QJsonValue &value)
{
    // toArray() gives an empty array for anything that is not an array, so a missing field reads
    // as no bytes. The JSON numbers are decimal: 113 becomes the byte that toHex() shows as 71.
    QByteArray bytes;
    for (const QJsonValue &b : value.toArray())
        bytes += static_cast<char>(b.toInt());
    return bytes;
}

// Returns the single entry of "ports", or an empty object when there are none or several. Lookups
// in the empty object give default values, so a wrong port count shows up as a failed comparison
// of the outcome.
QJsonObject onlyPort(const QJsonObject &result)
{
    const QJsonArray ports = result.value(QStringLiteral("ports")).toArray();
    return ports.size() == 1 ? ports.first().toObject() : QJsonObject{};
}

// A sound server of the test's own, that the test can take away mid-job
// the way a crashed server or an unplugged card goes.
class OwnSoundServer final
{
public:
    // Changes the caller's environment in place and starts the server with the same one, which is
    // how the CLI and the server come to share a runtime directory. It therefore has to be
    // constructed before the CLI is started.
    explicit OwnSoundServer(QProcessEnvironment &env)
    {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // These variables take precedence over the socket in the runtime directory and over the
        // server's default devices. Left set, they could lead the CLI to the sound server of the
        // machine running the tests.
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("PULSE_SINK"));
        env.remove(QStringLiteral("PULSE_SOURCE"));
        m_server.setProcessEnvironment(env);
        // With -n no default configuration is loaded, so the server has just the two modules named
        // here. The null sink brings a monitor source with it, which serves as an input that hears
        // silence. An idle time of -1 keeps the server up while no client is connected.
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"), QStringLiteral("-n"),
                        QStringLiteral("--load=module-native-protocol-unix"),
                        QStringLiteral("--load=module-null-sink sink_name=nullsink")});
    }
    // Runs before the members are destroyed, so the server is gone before its runtime directory is
    // removed.
    ~OwnSoundServer() { kill(); }

    // A started process is not yet a server that accepts clients, so this also polls for the
    // native protocol's socket file. The two waits add up to 15 seconds at worst.
    bool waitForStart()
    {
        const QString socket = QDir(m_runtime.path()).filePath(QStringLiteral("pulse/native"));
        return m_server.waitForStarted(5000) && QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000);
    }
    // Ends the server without letting it shut down in order, and waits until it is gone. A second
    // call finds the process not running and returns, so a test may call it before the destructor
    // does.
    void kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(5000);
    }

private:
    // Declared before the process so that it is destroyed after it.
    QTemporaryDir m_runtime;
    QProcess m_server;
};

} // namespace

class TestReports final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void verifyInputGoneMidway();
    void findingsOfTheCheck_data();
    void findingsOfTheCheck();
    void checkAgreesWithRecord_data();
    void checkAgreesWithRecord();
    void recordAndVerifyBytesApart();
    void verifyInputCheckedBeforeRecording();
    void oneDeviceUnderTwoNames_data();
    void oneDeviceUnderTwoNames();
    void smallerExitCodeWins_data();
    void smallerExitCodeWins();

private:
    // Left as SoundSetDir makes it; the other two start out the same and are altered in
    // initTestCase().
    SoundSetDir m_full;
    SoundSetDir m_otherCase; // one file's name in capitals: worth knowing only
    SoundSetDir m_missing;   // one file gone
};

// Gives two of the sets their one deviation each. A failure here keeps the test functions from
// running at all, so none of them checks its set again.
void TestReports::initTestCase()
{
    for (const SoundSetDir *dir : {&m_full, &m_otherCase, &m_missing})
        QVERIFY2(dir->isValid(), qPrintable(dir->error()));
    const QString path = m_otherCase.filePath(slotAt(7));
    const QFileInfo file(path);
    // Capitalises the whole file name, extension included, and leaves the directory part alone.
    // The sound is still there, only under a name in another letter case.
    QVERIFY(QFile::rename(path, file.dir().filePath(file.fileName().toUpper())));
    QVERIFY(QFile::remove(m_missing.filePath(slotAt(5))));
}

// Takes the sound input away during a verify and follows the failure through each place that
// reports it: exit code, port entry, slot list, stderr and journal. The slot at which the verify
// failed is read from the result, and the rest is checked against that number.
void TestReports::verifyInputGoneMidway()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        QSKIP("no pulseaudio (scripts/setup-deps installs it)");
    CliRunner cli;
    // Must come before cli.start(), since the constructor edits the environment the CLI will run
    // in.
    OwnSoundServer server(cli.environment());
    QVERIFY2(server.waitForStart(), "the private sound server did not start");

    // The device plays nothing into the input: every slot is heard empty,
    // which is a verdict as good as any for what is kept.
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(cli.start({QStringLiteral("verify"), QStringLiteral("--json"), QStringLiteral("--port"), device.portName()},
                      m_full.path()));
    // CmdConnect, then CmdPlay and the slot byte for slots 1..4.
    constexpr int HeardSlots = 4;
    // That is 9 bytes, the ninth being slot 4's number. Once it has arrived, slot 4 has been asked
    // for and the earlier slots are behind.
    QVERIFY(device.waitForBytes(1 + 2 * HeardSlots, 60000));
    server.kill();
    const CliRun run = cli.finish();
    QCOMPARE(run.exitCode, 1);

    const QJsonObject result = run.json();
    const QJsonObject port = onlyPort(result);
    QCOMPARE(port.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    const int slot = port.value(QStringLiteral("slot")).toInt(-1);
    // A range and not an exact slot, because the CLI may move on before it notices the loss. The
    // -1 default makes a missing field fail here too.
    QVERIFY2(slot >= HeardSlots && slot < SlotCount, qPrintable(QString::number(slot)));
    QVERIFY2(port.value(QStringLiteral("message")).toString().contains(QStringLiteral("звуковой вход перестал работать")),
             qPrintable(port.value(QStringLiteral("message")).toString()));

    // The verdicts of the slots heard whole before it stay, in order.
    const QJsonArray verdicts = result.value(QStringLiteral("slots")).toArray();
    QList<int> heard;
    for (const QJsonValue &v : verdicts) {
        heard << v.toObject().value(QStringLiteral("slot")).toInt();
        QVERIFY(!v.toObject().value(QStringLiteral("verdict")).toString().isEmpty());
    }
    // The slots that have a file and lie below the failed one. If the input failed at slot 4, slot
    // 4 itself must not be listed, as it was not heard to its end.
    QList<int> expected;
    for (const SoundSlot &s : soundSlots()) {
        if (HasFile(s) && s.Index < slot)
            expected << s.Index;
    }
    QCOMPARE(heard, expected);
    // The wording of a completed verify must not appear beside the one that says it was not
    // finished.
    QVERIFY2(!run.err.contains(QStringLiteral("проверено")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("проверка устройства не закончена")), qPrintable(run.err));

    // The journal tells the same end and counts the same verdicts.
    const QList<QJsonObject> lines = Journal::read(cli.defaultJournal());
    // One run leaves one line, also when the job fails.
    QCOMPARE(lines.size(), 1);
    const QJsonObject line = lines.first();
    QCOMPARE(line.value(QStringLiteral("job")).toString(), QStringLiteral("verify"));
    QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(line.value(QStringLiteral("slot")).toInt(-1), slot);
    QCOMPARE(line.value(QStringLiteral("message")).toString(), port.value(QStringLiteral("message")).toString());
    const QJsonObject counted = line.value(QStringLiteral("verify")).toObject();
    QCOMPARE(counted.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(counted.value(QStringLiteral("heard")).toInt(-1), int(verdicts.size()));
    // Counts the verdicts again from the result's slots, to be held against the journal's own
    // totals.
    QMap<QString, int> perVerdict;
    QJsonArray notOk;
    for (const QJsonValue &v : verdicts) {
        const QString verdict = v[QStringLiteral("verdict")].toString();
        ++perVerdict[verdict];
        if (verdict != QLatin1String("ok"))
            notOk.append(v[QStringLiteral("slot")]);
    }
    const QJsonObject lineVerdicts = counted.value(QStringLiteral("verdicts")).toObject();
    // Compared in both directions. This loop catches a wrong count, and a verdict the journal made
    // up, since value() gives 0 for an unknown key; a journal entry of 0 is accepted. The next
    // loop catches a verdict the journal left out.
    for (auto it = lineVerdicts.begin(); it != lineVerdicts.end(); ++it)
        QCOMPARE(it.value().toInt(-1), perVerdict.value(it.key()));
    for (auto it = perVerdict.cbegin(); it != perVerdict.cend(); ++it)
        QVERIFY2(lineVerdicts.contains(it.key()), qPrintable(it.key()));
    // Arrays compare element by element, so the slots must also come in the order in which the
    // result lists them.
    QCOMPARE(counted.value(QStringLiteral("notOk")).toArray(), notOk);
}

void TestReports::findingsOfTheCheck_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("emulator");
    QTest::addColumn<int>("findings"); // -1: null, the check did not run
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("a clean set: the check ran, found nothing") << "full" << QStringList{} << 0 << "";
    QTest::newRow("a name in other letter case: shown, not refused")
        << "other case" << QStringList{} << 1 << "регистр";
    QTest::newRow("no answer: the check never ran")
        << "full" << QStringList{QStringLiteral("--silent")} << -1 << "не ответило";
}

// Tells "the check found nothing" (an empty array) from "the check did not run" (null). Rows with
// 0 or more findings have to be stopped from outside, as the recording would go on; the silent row
// ends by itself when the one-second answer timeout runs out.
void TestReports::findingsOfTheCheck()
{
    QFETCH(QString, set);
    QFETCH(QStringList, emulator);
    QFETCH(int, findings);
    QFETCH(QString, stderrHas);

    EmulatorProcess device(emulator);
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    CliRunner cli;
    const SoundSetDir &dir = set == QLatin1String("full") ? m_full : m_otherCase;
    QVERIFY(cli.start({QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--answer-timeout"),
                       QStringLiteral("1"), QStringLiteral("--port"), device.portName()},
                      dir.path()));
    if (findings >= 0) {
        // Past the check and into the recording (CmdConnect, slot 0's
        // prepare, slot 1's three bytes): no need to record the rest.
        QVERIFY(device.waitForBytes(5, 30000));
        // Stopped in mid-recording on purpose: the findings must be in the result although the job
        // did not finish.
        cli.process().terminate();
    }
    const CliRun run = cli.finish();
    const QJsonValue found = run.json().value(QStringLiteral("findings"));
    if (findings < 0) {
        // isNull() is false for an absent field, so the result has to contain "findings" with an
        // explicit null.
        QVERIFY2(found.isNull(), qPrintable(run.out));
    } else {
        QVERIFY2(found.isArray(), qPrintable(run.out));
        QCOMPARE(found.toArray().size(), findings);
        // In these rows the recording went ahead, so whatever was found must be of the mildest
        // kind.
        for (const QJsonValue &f : found.toArray())
            QCOMPARE(f.toObject().value(QStringLiteral("severity")).toString(), QStringLiteral("information"));
    }
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
}

void TestReports::checkAgreesWithRecord_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown");

    QTest::newRow("clean") << "full" << 0 << "неполадок не найдено";
    QTest::newRow("only worth knowing: record goes on, so check passes") << "other case" << 0 << "регистр";
    QTest::newRow("a file missing: record refuses, so check fails") << "missing" << 3 << "не найден";
}

// Runs check without a device, on the same kinds of set that record meets elsewhere in these
// tests. Its exit code has to foretell whether record would go on (0) or refuse the set (3).
void TestReports::checkAgreesWithRecord()
{
    QFETCH(QString, set);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);

    const SoundSetDir &dir = set == QLatin1String("full") ? m_full : set == QLatin1String("missing") ? m_missing : m_otherCase;
    CliRunner cli;
    const CliRun run = cli.run({QStringLiteral("check")}, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    // Both streams are searched together, so the test does not fix which of them carries the text.
    QVERIFY2((run.out + run.err).contains(shown), qPrintable(run.out + run.err));
}

// Stops a record --verify during its verify, then checks that the JSON splits the byte stream
// exactly where the recording ended. Each recorded slot takes three bytes and each verified slot
// two.
void TestReports::recordAndVerifyBytesApart()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    CliRunner cli;
    // The last two slots, so the recording is short; the verify after it
    // hears the whole device from slot 1.
    QVERIFY(cli.start({QStringLiteral("record"), QStringLiteral("--slots"), QStringLiteral("24-25"),
                       QStringLiteral("--verify"), QStringLiteral("--json"), QStringLiteral("--port"), device.portName()},
                      m_full.path()));
    // CmdConnect, the recording's two slots, then the verify's first three.
    constexpr int RecordBytes = 2 * 3;
    constexpr int VerifySlots = 3;
    // In all 1 + 6 + 6 = 13 bytes: the connect, slots 24 and 25 recorded, slots 1 to 3 played.
    QVERIFY(device.waitForBytes(1 + RecordBytes + 2 * VerifySlots, 60000));
    cli.process().terminate();
    const CliRun run = cli.finish();
    const QJsonObject result = run.json();

    // The record's slots end where the verify begins.
    const QJsonArray slots = result.value(QStringLiteral("slots")).toArray();
    QCOMPARE(slots.size(), 2);
    // The last byte is the slot number in hex: 18 is slot 24, and 19 in the next line is slot 25.
    QCOMPARE(jsonBytes(slots[0].toObject().value(QStringLiteral("sent"))).toHex(' '), QByteArray("71 73 18"));
    QCOMPARE(jsonBytes(slots[1].toObject().value(QStringLiteral("sent"))).toHex(' '), QByteArray("71 73 19"));
    // The top-level "sent" holds the recording alone; the verify keeps its bytes in its own
    // object.
    const QByteArray recorded = jsonBytes(result.value(QStringLiteral("sent")));
    QCOMPARE(recorded.toHex(' '), QByteArray("71 73 18 71 73 19"));
    const QJsonObject port = onlyPort(result);
    QCOMPARE(port.value(QStringLiteral("sent")).toInt(), RecordBytes);

    const QJsonObject verify = result.value(QStringLiteral("verify")).toObject();
    const QByteArray verifyBytes = jsonBytes(verify.value(QStringLiteral("sent")));
    // At least and not exactly, because the verify may play further slots before the termination
    // takes effect. The comparisons below use the size actually reported.
    QVERIFY2(verifyBytes.size() >= 2 * VerifySlots, verifyBytes.toHex(' ').constData());
    QCOMPARE(verifyBytes.left(2 * VerifySlots).toHex(' '), QByteArray("70 01 70 02 70 03"));
    QCOMPARE(port.value(QStringLiteral("verifySent")).toInt(), verifyBytes.size());
    QCOMPARE(verify.value(QStringLiteral("outcome")).toString(), QStringLiteral("stopped"));
    // Per verified slot its own bytes.
    const QJsonArray heard = verify.value(QStringLiteral("slots")).toArray();
    // Guards the first() call in the next check, which needs a non-empty array.
    QVERIFY(!heard.isEmpty());
    QCOMPARE(jsonBytes(heard.first().toObject().value(QStringLiteral("sent"))).toHex(' '), QByteArray("70 01"));
    // What the device received is the two together, nothing counted twice.
    QCOMPARE(device.bytes().mid(1, RecordBytes + verifyBytes.size()), recorded + verifyBytes);
}

// Names an input that does not exist. The refusal has to come before the recording, or the
// device's old sounds would be overwritten for a verify that could not follow.
void TestReports::verifyInputCheckedBeforeRecording()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    CliRunner cli;
    const CliRun run = cli.run({QStringLiteral("record"), QStringLiteral("--verify"), QStringLiteral("--json"),
                                QStringLiteral("--input"), QStringLiteral("no_such_source"), QStringLiteral("--port"),
                                device.portName()},
                               m_full.path(), 30000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Нет звукового входа «no_such_source»")), qPrintable(run.err));
    const QJsonObject port = onlyPort(run.json());
    QCOMPARE(port.value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
    QCOMPARE(run.json().value(QStringLiteral("slots")).toArray().size(), 0);
    // Connected and let go: not one byte of a recording.
    QVERIFY(device.waitForBytes(2));
    // waitForBytes() returns as soon as two bytes are there. The pause gives any further byte time
    // to arrive, so that the exact comparison below can catch it.
    QTest::qWait(50);
    QCOMPARE(device.bytes().toHex(' '), QByteArray("62 65"));
}

void TestReports::oneDeviceUnderTwoNames_data()
{
    QTest::addColumn<QString>("second"); // how the second --port names the device

    QTest::newRow("the same path twice") << "same";
    QTest::newRow("a symlink to it") << "link";
    QTest::newRow("a relative symlink") << "./link";
    QTest::newRow("a link to a link") << "chain";
    QTest::newRow("the path with a detour") << "detour";
}

// Passes one device as two --port values, the second spelled differently in each row. The CLI has
// to see through the spelling and refuse before it opens a conversation with the device.
void TestReports::oneDeviceUnderTwoNames()
{
    QFETCH(QString, second);

    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QTemporaryDir place;
    const QString slave = device.slavePath();
    QVERIFY(QFile::link(slave, place.filePath(QStringLiteral("link"))));
    // Points at the first link and not at the device, so resolving a single level is not enough.
    QVERIFY(QFile::link(place.filePath(QStringLiteral("link")), place.filePath(QStringLiteral("chain"))));
    // The "./link" row keeps this value as it is. It resolves because the CLI is run with the
    // temporary directory as its working directory.
    QString name = second;
    if (second == QLatin1String("same"))
        name = slave;
    else if (second == QLatin1String("link") || second == QLatin1String("chain"))
        name = place.filePath(second);
    else if (second == QLatin1String("detour"))
        name = QStringLiteral("/dev/../dev/pts/") + QFileInfo(slave).fileName();

    CliRunner cli;
    const CliRun run = cli.run({QStringLiteral("erase"), QStringLiteral("--port"), slave, QStringLiteral("--port"), name},
                               place.path(), 30000);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("указан дважды")), qPrintable(run.err));
    // The message has to quote the port as it was typed, not as it was resolved.
    QVERIFY2(run.err.contains(name), qPrintable(run.err));
    // Time for a stray byte to show up: not even the connect byte may reach the device.
    QTest::qWait(100);
    QCOMPARE(device.bytes().toHex(' '), QByteArray());
}

void TestReports::smallerExitCodeWins_data()
{
    QTest::addColumn<bool>("silentFirst");

    QTest::newRow("the silent port first") << true;
    QTest::newRow("the silent port second") << false;
}

// Gives two ports different reasons to fail and runs them in both orders, so that a CLI returning
// simply the first or the last port's code fails one of the rows.
void TestReports::smallerExitCodeWins()
{
    QFETCH(bool, silentFirst);

    // One device does not answer (1); the other is refused for the set's
    // missing file (3): 1 is returned.
    EmulatorProcess silent({QStringLiteral("--silent")});
    EmulatorProcess answering;
    QVERIFY2(silent.start(), qPrintable(silent.errorString()));
    QVERIFY2(answering.start(), qPrintable(answering.errorString()));
    const QString first = silentFirst ? silent.portName() : answering.portName();
    const QString second = silentFirst ? answering.portName() : silent.portName();
    CliRunner cli;
    // The timeout is written with a decimal comma, half a second, which keeps the wait for the
    // silent device short.
    const CliRun run = cli.run({QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--answer-timeout"),
                                QStringLiteral("0,5"), QStringLiteral("--port"), first, QStringLiteral("--port"), second},
                               m_missing.path(), 30000);
    QCOMPARE(run.exitCode, 1);
    // The exit code is also written into the result, and the two must agree.
    QCOMPARE(run.json().value(QStringLiteral("exitCode")).toInt(), 1);
    QStringList outcomes;
    QStringList messages;
    for (const QJsonValue &p : run.json().value(QStringLiteral("ports")).toArray()) {
        outcomes << p.toObject().value(QStringLiteral("outcome")).toString();
        messages << p.toObject().value(QStringLiteral("message")).toString();
    }
    // Refused for the set, not for something that is 1 on its own (no
    // sound output).
    QVERIFY2(messages.join(QLatin1Char('\n')).contains(QStringLiteral("проверка набора нашла неполадки")),
             qPrintable(messages.join(QLatin1Char('\n'))));
    // The ports are reported in the order of the command line, whichever of them ends first.
    QCOMPARE(outcomes, silentFirst ? QStringList({QStringLiteral("no-answer"), QStringLiteral("refused")})
                                   : QStringList({QStringLiteral("refused"), QStringLiteral("no-answer")}));
    QVERIFY(answering.waitForBytes(2));
    // As in the test for the missing input, a pause so that bytes beyond the expected two would be
    // noticed.
    QTest::qWait(50);
    QCOMPARE(answering.bytes().toHex(' '), QByteArray("62 65"));
}

// A core application is enough, as the tests deal in processes and files and need no display. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
