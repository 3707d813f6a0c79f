// soundsetup-cli: the built program, run as a child process, against device
// emulators on pseudo-terminals and the sound server's null sink.

#include "CliProcess.h"
#include "Commands.h"
#include "EmulatorProcess.h"
#include "JobTexts.h"
#include "RecordTimeline.h"
#include "RememberedChoices.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "PrivateSink.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString WriteFailed = QStringLiteral("Ошибка записи в порт");
const QString ReadyToRemove = QStringLiteral("готово — отключите устройство");

// fromHex() skips characters that are not hex digits, so the expected bytes can be written with
// spaces: "62 65" gives two bytes, and an empty string gives none.
QByteArray hexBytes(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// The program writes bytes as an array of numbers. An absent key reads as an empty array and gives
// no bytes, so it fails a comparison with a non-empty list and does not crash.
QByteArray jsonBytes(const QJsonValue &value)
{
    QByteArray bytes;
    for (const QJsonValue &b : value.toArray())
        bytes += static_cast<char>(b.toInt());
    return bytes;
}

using CliRun = CliProcess;

// The settings the child reads: a folder of the test's own, so no operator's
// choices leak in. Its sounds go to a sink of the test's own on the sound
// server: nothing here listens to them, and the tests that listen to the
// default sink must not hear them.
QProcessEnvironment cliEnvironment(const QString &configHome)
{
    // Being static, the sink is made on the first call and stays until the test process ends, so
    // all the children share one.
    static const PrivateSink sink;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_STATE_HOME"), configHome + QStringLiteral("/state"));
    // With no sink of its own to name, the child keeps whatever PULSE_SINK the surrounding
    // environment has, or none.
    if (!sink.name().isEmpty())
        env.insert(QStringLiteral("PULSE_SINK"), sink.name());
    return env;
}

// The working folder matters to the callers: with no --sounds and no remembered folder the program
// looks for its set there. A caller whose job plays all the slots in real time passes a longer
// timeout than this default.
CliRun runCli(const QStringList &arguments, const QString &workDir, const QProcessEnvironment &env,
              int timeoutMs = 60000)
{
    return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, workDir, env, timeoutMs);
}

// Text that does not parse gives a warning with the text in it and, from doc.object(), an empty
// object. The callers then fail on their first comparison, because they read numbers with a
// default such as -1 that differs from the value they expect.
QJsonObject parseJson(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(text));
    return doc.object();
}

// Empty parts are skipped, so the newline at the end of the output does not count as one more
// line, and empty output gives an empty list.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A child's stderr read as it comes, without an event loop.
bool waitForText(QProcess &process, QString &seen, const QString &text, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (seen.count(text) < count) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        // waitForReadyRead() does its own polling, so no event loop is needed. The short step lets
        // the loop look at the deadline and at the process state about twenty times a second even
        // when nothing is printed.
        process.waitForReadyRead(50);
        seen += QString::fromUtf8(process.readAllStandardError());
    }
    return true;
}

} // namespace

class TestCliRuns final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void usage_data();
    void usage();
    void ports();
    void check_data();
    void check();
    void deviceCommands_data();
    void deviceCommands();
    void terminalProgress_data();
    void terminalProgress();
    void gangOfThree();
    void soundOutputGoneMidRecord();
    void oneDeviceAfterAnother();
    void repeatEndsBetweenDevices_data();
    void repeatEndsBetweenDevices();

private:
    SoundSetDir m_sounds;
    // The same kind of set with the file of slot 5 removed in initTestCase(), so a check has a
    // certain finding to report.
    SoundSetDir m_spoiled;
    QTemporaryDir m_config;
    QString m_missingFile;
};

void TestCliRuns::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    QVERIFY2(m_spoiled.isValid(), qPrintable(m_spoiled.error()));
    QVERIFY(m_config.isValid());
    // The name is kept because check() later looks for it in the program's output.
    m_missingFile = SoundSet::baseName(slotAt(5));
    QVERIFY(QFile::remove(m_spoiled.filePath(slotAt(5))));
}

// Exit code 2 stands for a usage error in these rows. The port names "x" and "a" belong to no
// device, yet the code is 2 and not the 1 that deviceCommands_data() expects for an absent device:
// the arguments are judged before a port is opened.
void TestCliRuns::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stdoutHas");
    QTest::addColumn<QStringList>("stderrHas");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("--help") << QStringList{s("--help")} << 0
                            << QStringList{s("ports"), s("check"), s("record"), s("erase"), s("test"), s("play"),
                                           s("verify"), s("Коды выхода"), s("128+N"), s("--json"), s("--quiet")}
                            << QStringList{};
    QTest::newRow("record --help") << QStringList{s("record"), s("--help")} << 0
                                   << QStringList{s("--port"), s("--sounds"), s("--delay"), s("--yes"),
                                                  s("--answer-timeout"), s("--repeat"), s("--verify"), s("--input"),
                                                  s("Коды выхода")}
                                   << QStringList{};
    QTest::newRow("play --help") << QStringList{s("play"), s("-h")} << 0 << QStringList{s("СЛОТ"), s("--port")}
                                 << QStringList{};
    QTest::newRow("verify --help") << QStringList{s("verify"), s("--help")} << 0
                                   << QStringList{s("--port"), s("--sounds"), s("--input"), s("код выхода 4")}
                                   << QStringList{};
    QTest::newRow("an input for erase") << QStringList{s("erase"), s("--port"), s("x"), s("--input"), s("mic")} << 2
                                        << QStringList{} << QStringList{s("неизвестный параметр --input")};
    QTest::newRow("--version") << QStringList{s("--version")} << 0 << QStringList{s("soundsetup-cli ")}
                               << QStringList{};
    QTest::newRow("no subcommand") << QStringList{} << 2 << QStringList{} << QStringList{s("не указана команда")};
    QTest::newRow("unknown subcommand") << QStringList{s("dance")} << 2 << QStringList{}
                                        << QStringList{s("неизвестная команда dance"), s("--help")};
    QTest::newRow("unknown option") << QStringList{s("check"), s("--loud")} << 2 << QStringList{}
                                    << QStringList{s("неизвестный параметр --loud")};
    QTest::newRow("an option of another subcommand") << QStringList{s("erase"), s("--port"), s("x"), s("--yes")} << 2
                                                     << QStringList{} << QStringList{s("неизвестный параметр --yes")};
    QTest::newRow("record without a port") << QStringList{s("record")} << 2 << QStringList{}
                                           << QStringList{s("--port ПОРТ")};
    QTest::newRow("a port twice") << QStringList{s("test"), s("--port"), s("a"), s("--port"), s("a")} << 2
                                  << QStringList{} << QStringList{s("порт a указан дважды")};
    QTest::newRow("play without a slot") << QStringList{s("play"), s("--port"), s("x")} << 2 << QStringList{}
                                         << QStringList{s("номер слота")};
    // Slot 0 is part of a recording but cannot be played by number. 26 is the first number past
    // the end; deviceCommands_data() has 25 as one that is accepted.
    for (const char *slot : {"0", "26", "abc"})
        QTest::addRow("play slot %s", slot) << QStringList{s("play"), s("--port"), s("x"), s(slot)} << 2
                                            << QStringList{} << QStringList{s("нет слота «%1»").arg(s(slot))};
    // 1001 is just over the limit and -1 just under it. "1,5" is refused because the delay is a
    // whole number, while the answer timeout does take a fraction: deviceCommands_data() passes
    // "0,5".
    for (const char *delay : {"1001", "-1", "1,5", "abc"})
        QTest::addRow("delay %s", delay) << QStringList{s("check"), s("--delay"), s(delay)} << 2 << QStringList{}
                                         << QStringList{s("--delay: нужно целое число")};
    for (const char *timeout : {"0", "-2", "601", "soon"})
        QTest::addRow("answer timeout %s", timeout)
            << QStringList{s("erase"), s("--port"), s("x"), s("--answer-timeout"), s(timeout)} << 2 << QStringList{}
            << QStringList{s("--answer-timeout: нужно число секунд")};
    QTest::newRow("a stray argument") << QStringList{s("ports"), s("now")} << 2 << QStringList{}
                                      << QStringList{s("лишний аргумент now")};
    // Only the program's name at the head of the message is looked for, so the wording after it is
    // left open.
    QTest::newRow("an option's value missing") << QStringList{s("record"), s("--port")} << 2 << QStringList{}
                                               << QStringList{s("soundsetup-cli:")};
}

void TestCliRuns::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stdoutHas);
    QFETCH(QStringList, stderrHas);

    const CliRun run = runCli(arguments, m_sounds.path(), cliEnvironment(m_config.path()));
    QCOMPARE(run.exitCode, exitCode);
    // The texts are looked for as parts of the output, so help and messages may grow around them.
    // On a failure the whole output is printed next to the text that was not found.
    for (const QString &text : stdoutHas)
        QVERIFY2(run.out.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.out));
    for (const QString &text : stderrHas)
        QVERIFY2(run.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.err));
    // A usage error leaves stdout to the results: nothing there.
    if (exitCode == 2)
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
}

void TestCliRuns::ports()
{
    // The expected list comes from the same Qt call on the same machine, and the order counts too.
    // With no serial port present both lists are empty and the test still holds.
    QStringList expected;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        expected << info.portName();

    const CliRun plain = runCli({QStringLiteral("ports")}, m_sounds.path(), cliEnvironment(m_config.path()));
    QCOMPARE(plain.exitCode, 0);
    QStringList names;
    // A line has fields separated by tabs, and the port's name is the first. The rest of the line
    // is not compared.
    for (const QString &line : lines(plain.out))
        names << line.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(names, expected);

    const CliRun json = runCli({QStringLiteral("ports"), QStringLiteral("--json")}, m_sounds.path(),
                               cliEnvironment(m_config.path()));
    QCOMPARE(json.exitCode, 0);
    const QJsonObject result = parseJson(json.out);
    QCOMPARE(result[QStringLiteral("command")].toString(), QStringLiteral("ports"));
    // The default of -1 tells an absent key from a real exit code 0. The other toInt(-1) calls
    // below rely on the same trick.
    QCOMPARE(result[QStringLiteral("exitCode")].toInt(-1), 0);
    QStringList jsonNames;
    for (const QJsonValue &p : result[QStringLiteral("ports")].toArray())
        jsonNames << p[QStringLiteral("port")].toString();
    QCOMPARE(jsonNames, expected);
}

void TestCliRuns::check_data()
{
    QTest::addColumn<QString>("set");         // "full" or "spoiled"
    QTest::addColumn<QString>("named");       // how --sounds names it: "", "folder", "parent"
    QTest::addColumn<bool>("remembered");     // the settings name the set's folder
    QTest::addColumn<QString>("delay");       // --delay, "" for none
    QTest::addColumn<int>("rememberedDelay"); // in the settings; -1 for none
    QTest::addColumn<int>("delayUsed");

    // The rows walk through the order of precedence. A delay given by --delay wins over the
    // remembered one, which wins over 0: with 40 named and 250 remembered, 40 is used. For the
    // folder it is --sounds, then the remembered folder, then the working folder.
    QTest::newRow("full set, its folder") << "full" << "folder" << false << "" << -1 << 0;
    QTest::newRow("full set, its parent") << "full" << "parent" << false << "" << -1 << 0;
    QTest::newRow("spoiled set, its parent") << "spoiled" << "parent" << false << "" << -1 << 0;
    QTest::newRow("spoiled set, at a delay") << "spoiled" << "folder" << false << "600" << -1 << 600;
    QTest::newRow("the remembered folder and delay") << "spoiled" << "" << true << "" << 250 << 250;
    QTest::newRow("the delay named beats the remembered") << "full" << "" << true << "40" << 250 << 40;
    QTest::newRow("the working folder") << "full" << "" << false << "" << -1 << 0;
}

void TestCliRuns::check()
{
    QFETCH(QString, set);
    QFETCH(QString, named);
    QFETCH(bool, remembered);
    QFETCH(QString, delay);
    QFETCH(int, rememberedDelay);
    QFETCH(int, delayUsed);

    const SoundSetDir &dir = set == QLatin1String("full") ? m_sounds : m_spoiled;
    // The set lies in the "sounds" subfolder of the temporary folder. Naming the parent must lead
    // to the same place, so the JSON is expected to show this path in both cases.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("sounds"));
    // Each row gets settings of its own and not the shared m_config, so a remembered folder or
    // delay cannot reach another row or test.
    QTemporaryDir config;
    QTemporaryDir elsewhere;
    QVERIFY(config.isValid() && elsewhere.isValid());
    {
        // This is the path the child reads, since XDG_CONFIG_HOME points at config. The inner
        // block ends the object's life before the child starts, so anything it writes on
        // destruction is in place by then.
        RememberedChoices choices(config.filePath(QStringLiteral("soundsetup/soundsetup.conf")));
        if (remembered)
            choices.setSoundFolder(folder);
        if (rememberedDelay >= 0)
            choices.setExtraDelayMs(rememberedDelay);
    }
    QStringList arguments{QStringLiteral("check")};
    if (named == QLatin1String("folder"))
        arguments << QStringLiteral("--sounds") << folder;
    else if (named == QLatin1String("parent"))
        arguments << QStringLiteral("--sounds") << dir.path();
    if (!delay.isEmpty())
        arguments << QStringLiteral("--delay") << delay;
    // With nothing named or remembered, the set comes from where it starts.
    const QString workDir = named.isEmpty() && !remembered ? dir.path() : elsewhere.path();

    // What the check itself says of that set at that delay.
    const SoundSetReport report = SoundSetCheck(SoundSet(folder)).run({delayUsed, {}});

    const CliRun plain = runCli(arguments, workDir, cliEnvironment(config.path()));
    // 3 only for what record would stop for: what is only worth knowing
    // (a head the delay cuts as asked) passes.
    QCOMPARE(plain.exitCode, report.needsAnswer() ? 3 : 0);
    // Each finding, and whether a fit mends it.
    QStringList said;
    // A finding may have no verdict, so it is tested before fitCures() looks inside. Only a
    // finding that a fit can mend gets the hint at its end.
    for (const Finding &f : report.findings)
        said << (f.verdict && fitCures(*f.verdict) ? f.text + QStringLiteral(" (поправит подгонка: fit)") : f.text);
    QCOMPARE(lines(plain.out), said);
    // A fixed point that does not lean on the report: if the check itself overlooked the absent
    // file, both sides above would agree and only these lines would fail.
    if (set == QLatin1String("spoiled")) {
        QCOMPARE(plain.exitCode, 3);
        QVERIFY2(plain.out.contains(m_missingFile), qPrintable(plain.out));
    }

    // The << operator changes `arguments` itself, so this run has to come after the plain one.
    const CliRun json = runCli(arguments << QStringLiteral("--json"), workDir, cliEnvironment(config.path()));
    QCOMPARE(json.exitCode, plain.exitCode);
    const QJsonObject result = parseJson(json.out);
    QCOMPARE(result[QStringLiteral("command")].toString(), QStringLiteral("check"));
    QCOMPARE(result[QStringLiteral("exitCode")].toInt(-1), plain.exitCode);
    QCOMPARE(result[QStringLiteral("folder")].toString(), QDir::fromNativeSeparators(folder));
    QCOMPARE(result[QStringLiteral("delayMs")].toInt(-1), delayUsed);
    const QJsonArray findings = result[QStringLiteral("findings")].toArray();
    // The sizes are compared before the loop reads report.findings by the index of the JSON array.
    // Both lists must also be in the same order.
    QCOMPARE(findings.size(), report.findings.size());
    for (qsizetype i = 0; i < findings.size(); ++i) {
        QCOMPARE(findings[i][QStringLiteral("text")].toString(), report.findings[i].text);
        QCOMPARE(findings[i][QStringLiteral("slot")].toInt(-1), report.findings[i].slot);
        QCOMPARE(findings[i][QStringLiteral("fitCures")].toBool(),
                 report.findings[i].verdict && fitCures(*report.findings[i].verdict));
    }
}

void TestCliRuns::deviceCommands_data()
{
    QTest::addColumn<QStringList>("devices");   // emulator options per port; "missing" for no device at all
    QTest::addColumn<QStringList>("arguments"); // the ports' --port options follow
    QTest::addColumn<QString>("set");           // "full" or "spoiled"
    QTest::addColumn<bool>("soundOutput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("bytes");     // what each device received, hex
    QTest::addColumn<QStringList>("stderrHas");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // In these rows 62 is the byte that opens a connection and 65 the goodbye that ends it; the
    // job's own bytes lie between them.
    const QString erased = s("62 71 44 00 00 F7 80 65");
    QString test = s("62");
    // The byte after 70 is the slot number, as in the play rows, where slot 25 appears as hex 19.
    // The test command therefore plays slot 2 ten times.
    for (int i = 0; i < 10; ++i)
        test += s(" 70 02");
    test += s(" 65");

    QTest::newRow("erase") << QStringList{s("")} << QStringList{s("erase")} << s("full") << true << 0
                           << QStringList{erased} << QStringList{s("стёрто")};
    QTest::newRow("erase, a gang of two") << QStringList{s(""), s("")} << QStringList{s("erase")} << s("full") << true
                                          << 0 << QStringList{erased, erased} << QStringList{s("стёрто")};
    QTest::newRow("test") << QStringList{s("")} << QStringList{s("test"), s("-q")} << s("full") << true << 0
                          << QStringList{test} << QStringList{s("проверка проведена")};
    QTest::newRow("play slot 5") << QStringList{s("")} << QStringList{s("play"), s("5")} << s("full") << true << 0
                                 << QStringList{s("62 70 05 65")} << QStringList{s("слот 5 сыгран")};
    QTest::newRow("play slot 25 on two") << QStringList{s(""), s("")} << QStringList{s("play"), s("25")} << s("full")
                                         << true << 0 << QStringList{s("62 70 19 65"), s("62 70 19 65")}
                                         << QStringList{s("слот 25 сыгран")};
    // The device gets the opening byte and no goodbye, because a port that did not answer is
    // dropped. The comma in "0,5" is accepted and comes back in the message.
    QTest::newRow("a silent device") << QStringList{s("--silent")}
                                     << QStringList{s("erase"), s("--answer-timeout"), s("0,5")} << s("full") << true
                                     << 1 << QStringList{s("62")} << QStringList{s("не ответило за 0,5 с")};
    // The empty entry in `bytes` only keeps the lists the same length; with no emulator there is
    // nothing to compare it with.
    QTest::newRow("no device on that port") << QStringList{s("missing")} << QStringList{s("test")} << s("full")
                                            << true << 1 << QStringList{s("")}
                                            << QStringList{s("Попытка открыть несуществующий COM-порт")};
    // One silent device is enough for exit code 1, but it does not hold up the other, which gets
    // the complete erase sequence.
    QTest::newRow("one of two silent: the other is erased")
        << QStringList{s(""), s("--silent")} << QStringList{s("erase"), s("--answer-timeout"), s("1")} << s("full")
        << true << 1 << QStringList{erased, s("62")} << QStringList{s("стёрто"), s("не ответило за 1 с")};
    // The device is opened and answers before the set is refused, so it sees 62 and 65 with
    // nothing between them. Code 3 marks a refusal over findings, and the message names --yes as
    // the way past it.
    QTest::newRow("record refused on findings") << QStringList{s("")} << QStringList{s("record")} << s("spoiled")
                                                << true << 3 << QStringList{s("62 65")}
                                                << QStringList{s("--yes"), s("не записано")};
    // The full set and --yes rule out a refusal over findings, so the absent sound output is the
    // one reason left. That is code 1, not 3.
    QTest::newRow("record refused without a sound output")
        << QStringList{s("")} << QStringList{s("record"), s("--yes")} << s("full") << false << 1
        << QStringList{s("62 65")} << QStringList{JobTexts::noSoundOutput()};
}

void TestCliRuns::deviceCommands()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, arguments);
    QFETCH(QString, set);
    QFETCH(bool, soundOutput);
    QFETCH(int, exitCode);
    QFETCH(QStringList, bytes);
    QFETCH(QStringList, stderrHas);

    QTemporaryDir nowhere;
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
    for (const QString &options : devices) {
        if (options == QLatin1String("missing")) {
            // A null entry keeps this vector in step with `bytes`, which is read by the same index
            // below.
            emulators.emplace_back();
            arguments << QStringLiteral("--port") << nowhere.filePath(QStringLiteral("ttyNONE"));
            continue;
        }
        // An empty option string splits into no options at all, which is a device that answers
        // normally. Without SkipEmptyParts the emulator would be given one empty argument.
        emulators.push_back(std::make_unique<EmulatorProcess>(options.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
        QVERIFY2(emulators.back()->start(), qPrintable(emulators.back()->errorString()));
        // The port's name is known only once the emulator has started, so the --port options are
        // added here, behind the command and its arguments.
        arguments << QStringLiteral("--port") << emulators.back()->portName();
    }
    QProcessEnvironment env = cliEnvironment(m_config.path());
    if (!soundOutput) {
        // No sound server to reach, and no other way out for the player.
        env.insert(QStringLiteral("PULSE_SERVER"), nowhere.filePath(QStringLiteral("no-server")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    }
    const SoundSetDir &dir = set == QLatin1String("full") ? m_sounds : m_spoiled;
    const CliRun run = runCli(arguments, dir.path(), env);

    QCOMPARE(run.exitCode, exitCode);
    for (const QString &text : stderrHas)
        QVERIFY2(run.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.err));
    // What went wrong is said once: a lone device's failure is its result line.
    const QStringList said = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : said)
        QVERIFY2(said.count(line) == 1, qPrintable(QStringLiteral("said twice: ") + line));
    for (std::size_t i = 0; i < emulators.size(); ++i) {
        if (!emulators[i])
            continue;
        const QByteArray want = hexBytes(bytes[qsizetype(i)]);
        // The program may have ended before the emulator has read all that was written to the
        // line, so the bytes are waited for first. The comparison after the pause then also
        // catches bytes that should not have come.
        QVERIFY(emulators[i]->waitForBytes(int(want.size())));
        // Nothing more comes after the program has ended.
        QTest::qWait(50);
        QCOMPARE(emulators[i]->bytes().toHex(' '), want.toHex(' '));
    }
}

void TestCliRuns::terminalProgress_data()
{
    QTest::addColumn<bool>("terminal");

    QTest::newRow("stderr a terminal: bars redrawn in place") << true;
    QTest::newRow("stderr a pipe: plain lines") << false;
}

void TestCliRuns::terminalProgress()
{
    QFETCH(bool, terminal);

    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));

    int master = -1;
    int slave = -1;
    if (terminal) {
        winsize size{};
        // Setting a size gives the child a definite width to draw for; a new pseudo-terminal has
        // no columns or rows of its own. At 100 columns a bar with the port's name has room on one
        // line.
        size.ws_col = 100;
        size.ws_row = 30;
        QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    QProcess process;
    QProcessEnvironment env = cliEnvironment(m_config.path());
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    process.setProcessEnvironment(env);
    // The modifier runs in the child between fork and exec, so it must be set before start() and
    // may only make simple system calls. It replaces stderr alone; stdout stays a pipe to this
    // process.
    if (terminal)
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
                  {QStringLiteral("erase"), QStringLiteral("--port"), device.portName()});
    QVERIFY(process.waitForStarted());
    QByteArray shown;
    // The terminal's buffer is small: it is read while the program runs.
    const QDeadlineTimer deadline(30000);
    // The master end does not block, so read() returns -1 once it is drained and the loop goes
    // back to waiting for the process. Without a terminal master stays -1 and the inner loop is
    // skipped.
    while (!process.waitForFinished(20) && !deadline.hasExpired()) {
        char buffer[4096];
        ssize_t n = 0;
        while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, n);
    }
    // One more round picks up what was written between the last read and the program's end. This
    // process still holds the slave end open, so the terminal stays alive until both ends are
    // closed below.
    if (terminal) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, n);
        ::close(master);
        ::close(slave);
    } else {
        shown = process.readAllStandardError();
    }
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(shown);
    QVERIFY2(text.contains(QStringLiteral("стёрто")), qPrintable(text));
    const QString fullBar = QLatin1Char('[') + QString(20, QChar(0x2588)) + QLatin1Char(']');
    // The sequence moves the cursor up one line, so counting it counts the redraws.
    const qsizetype redraws = text.count(QStringLiteral("\x1b[1A"));
    if (terminal) {
        // Drawn once, then moved up over and redrawn for every step.
        QVERIFY2(redraws >= 50, qPrintable(QString::number(redraws)));
        QVERIFY(text.contains(fullBar));
        QVERIFY(text.contains(device.portName()));
    } else {
        QVERIFY2(!text.contains(QLatin1Char('\x1b')), qPrintable(text));
        // Off a terminal the whole output is exactly these two lines: one when the job starts and
        // one with the device's result.
        QCOMPARE(lines(text), (QStringList{QStringLiteral("стирание…"), device.portName() + QStringLiteral(": стёрто")}));
    }
    QCOMPARE(device.bytes().toHex(' '), hexBytes(QStringLiteral("62 71 44 00 00 F7 80 65")).toHex(' '));
}

void TestCliRuns::gangOfThree()
{
    // The sound does not matter here: the devices keep to bytes.
    EmulatorProcess good;
    EmulatorProcess silent({QStringLiteral("--silent")});
    // The count of 8 includes CmdConnect, so seven bytes of the job arrive: one for slot 0 and
    // three each for slots 1 and 2.
    EmulatorProcess vanishing({QStringLiteral("--vanish-after"), QStringLiteral("8")});
    for (EmulatorProcess *e : {&good, &silent, &vanishing})
        QVERIFY2(e->start(), qPrintable(e->errorString()));

    // The sounds are played in real time, hence twice the usual timeout.
    const CliRun run = runCli({QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--port"),
                               good.portName(), QStringLiteral("--port"), silent.portName(), QStringLiteral("--port"),
                               vanishing.portName()},
                              m_sounds.path(), cliEnvironment(m_config.path()), 120000);
    QCOMPARE(run.exitCode, 1);

    const QList<NominalByte> nominal = nominalRecordAll();
    const QByteArray all = bytesOf(nominal);
    const QByteArray connect(1, static_cast<char>(CmdConnect));
    const QByteArray disconnect(1, static_cast<char>(CmdDisconnect));
    // The whole job is 76 bytes, and with the opening byte and the goodbye this device hears 78.
    // Neither of its neighbours' failures may add, drop or move a byte here.
    QVERIFY(good.waitForBytes(int(all.size()) + 2));
    QCOMPARE(good.bytes().toHex(' '), (connect + all + disconnect).toHex(' '));
    QCOMPARE(silent.bytes().toHex(' '), connect.toHex(' '));
    // Vanished after its eighth byte, slot 2's: slot 3's prepare found it gone.
    QCOMPARE(vanishing.bytes().toHex(' '), (connect + all.left(7)).toHex(' '));

    const QJsonObject result = parseJson(run.out);
    QCOMPARE(result[QStringLiteral("command")].toString(), QStringLiteral("record"));
    QCOMPARE(result[QStringLiteral("exitCode")].toInt(-1), 1);
    // The default is true so that an absent key fails against the expected false.
    QCOMPARE(result[QStringLiteral("stopped")].toBool(true), false);
    QCOMPARE(result[QStringLiteral("folder")].toString(), QDir(m_sounds.path()).filePath(QStringLiteral("sounds")));
    QVERIFY(result[QStringLiteral("findings")].toArray().isEmpty());
    const QJsonArray ports = result[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 3);
    const struct
    {
        QString port;
        const char *outcome;
        int slot;
        // `sent` counts the job's bytes without the opening and the goodbye: 76 for a complete
        // recording, 7 for the device that vanished, and 0 for the one that did not answer. A slot
        // of -1 is met both by that value and by an absent key.
        int sent;
    } expected[]{{good.portName(), "done", -1, 76}, {silent.portName(), "no-answer", -1, 0},
                 {vanishing.portName(), "failed", 3, 7}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ports[i][QStringLiteral("port")].toString(), expected[i].port);
        QCOMPARE(ports[i][QStringLiteral("outcome")].toString(), QString::fromLatin1(expected[i].outcome));
        QCOMPARE(ports[i][QStringLiteral("slot")].toInt(-1), expected[i].slot);
        QCOMPARE(ports[i][QStringLiteral("sent")].toInt(-1), expected[i].sent);
    }
    QCOMPARE(ports[2][QStringLiteral("message")].toString(), WriteFailed);
    // At the top level stands what the gang as a whole sent, so the two lost devices leave no gap
    // in it.
    QCOMPARE(jsonBytes(result[QStringLiteral("sent")]).toHex(' '), all.toHex(' '));

    // Per slot what went out, and when, in the job's order.
    const QJsonArray slots = result[QStringLiteral("slots")].toArray();
    QCOMPARE(slots.size(), SlotCount);
    // Starting below zero lets slot 0 begin at 0 ms, while the strict comparison still demands
    // that each later slot starts after the one before.
    double previous = -1;
    for (int i = 0; i < SlotCount; ++i) {
        const QJsonValue s = slots[i];
        QCOMPARE(s[QStringLiteral("slot")].toInt(-1), i);
        QCOMPARE(s[QStringLiteral("caption")].toString(), slotAt(i).caption());
        QByteArray want;
        // The expected bytes of a slot are picked out of the nominal job by its number: one byte
        // for slot 0, three for each of the others.
        for (const NominalByte &n : nominal) {
            if (n.slot == i)
                want += static_cast<char>(n.byte);
        }
        QCOMPARE(jsonBytes(s[QStringLiteral("sent")]).toHex(' '), want.toHex(' '));
        const double start = s[QStringLiteral("startMs")].toDouble(-1);
        QVERIFY2(start > previous, qPrintable(QString::number(start)));
        previous = start;
    }

    // Off a terminal: a plain line per recorded slot, each failure as it is
    // found, then the gang's count with the failures once more.
    const QStringList err = lines(run.err);
    QStringList slotLines;
    for (const QString &line : err) {
        // Failure lines start with the port's name and so are passed over. In a line for a slot
        // the second word is the counter, such as 1/25. Slot 0 gets no line, so the counters run
        // from 1.
        if (line.startsWith(QStringLiteral("слот ")))
            slotLines << line.section(QLatin1Char(' '), 1, 1);
    }
    QStringList counted;
    for (int i = 1; i < SlotCount; ++i)
        counted << QStringLiteral("%1/25").arg(i);
    QCOMPARE(slotLines, counted);
    // No --answer-timeout is given, so the 3 seconds here are the program's own default.
    QVERIFY2(err.contains(silent.portName() + QStringLiteral(": устройство не ответило за 3 с")), qPrintable(run.err));
    QVERIFY2(err.contains(vanishing.portName() + QStringLiteral(": отказ на слоте 3: ") + WriteFailed),
             qPrintable(run.err));
    QCOMPARE(err.last(), QStringLiteral("записано 1 из 3; отказ: %1 — устройство не ответило за 3 с; %2 — на слоте 3: %3")
                             .arg(silent.portName(), vanishing.portName(), WriteFailed));
    // Once when the failure is found and once in the summary. A third time would mean the same
    // failure was told again.
    QCOMPARE(run.err.count(WriteFailed), 2);
}

void TestCliRuns::soundOutputGoneMidRecord()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        QSKIP("no pulseaudio (scripts/setup-deps installs it)");
    // A sound server of the test's own, so that it can go in the middle of a
    // recording the way a crashed server or an unplugged card does.
    QTemporaryDir runtime;
    QProcessEnvironment env = cliEnvironment(m_config.path());
    // Server and program both get this environment and so meet at the socket in the private
    // runtime folder. PULSE_SERVER would send the program to another server, and PULSE_SINK names
    // a sink that does not exist on this one, so both are taken out.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("PULSE_SINK"));
    QProcess server;
    server.setProcessEnvironment(env);
    // With -n the server loads no default configuration, only the two modules named: the socket it
    // is reached by and a sink that discards the sound. The other options keep it in the
    // foreground as a child of this test and stop it from leaving when idle.
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                  QStringLiteral("-n"), QStringLiteral("--load=module-native-protocol-unix"),
                  QStringLiteral("--load=module-null-sink sink_name=nullsink")});
    QVERIFY(server.waitForStarted(5000));
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("pulse/native"));
    // waitForStarted() only says that the process runs. The socket file shows that the server has
    // set up its end, and starting the program earlier could make it refuse for want of a sound
    // output.
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000), "the private sound server did not start");

    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QProcess cli;
    cli.setWorkingDirectory(m_sounds.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--port"), device.portName()});
    QVERIFY(cli.waitForStarted(5000));

    // CmdConnect, slot 0's prepare, and three bytes for each of slots 1..5:
    // slot 5 is being recorded when the server goes.
    constexpr int GoneAtSlot = 5;
    // For slot 5 this is 2 + 15 = 17 bytes, and the 17th is the last of the three for slot 5.
    QVERIFY(device.waitForBytes(2 + 3 * GoneAtSlot, 30000));
    // kill() sends SIGKILL, so the server cannot say goodbye to its clients and the program has to
    // notice the loss by itself.
    server.kill();
    QVERIFY(server.waitForFinished(5000));
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 1);

    // Nothing after the slot being recorded but the goodbye: the rest would
    // have been recorded as silence.
    const QList<EmulatorProcess::LogLine> log = device.log();
    // The byte after CmdRecord is the slot number, so the last such pair tells which slot was
    // being recorded. It is read from the log and not assumed to be 5, because the program may
    // move on a little before the server is gone.
    int lastSlot = -1;
    for (qsizetype i = 1; i < log.size(); ++i) {
        if (log[i - 1].byte == CmdRecord)
            lastSlot = log[i].byte;
    }
    // At least slot 5 was seen above. The last slot is ruled out because a recording that got that
    // far would not show that the job was cut short.
    QVERIFY2(lastSlot >= GoneAtSlot && lastSlot < SlotCount - 1, qPrintable(QString::number(lastSlot)));
    const QByteArray all = bytesOf(nominalRecordAll());
    // The bytes up to and including the slot being recorded: for slot 5 that is 1 + 15 = 16, or 18
    // with the opening byte and the goodbye.
    const QByteArray expected = QByteArray(1, static_cast<char>(CmdConnect)) + all.left(1 + 3 * lastSlot)
        + QByteArray(1, static_cast<char>(CmdDisconnect));
    QVERIFY(device.waitForBytes(int(expected.size())));
    QCOMPARE(device.bytes().toHex(' '), expected.toHex(' '));

    // Told as a failure of the device's recording, at that slot, not as done.
    const QJsonArray ports = parseJson(QString::fromUtf8(cli.readAllStandardOutput()))[QStringLiteral("ports")].toArray();
    QCOMPARE(ports.size(), 1);
    const QJsonObject port = ports.first().toObject();
    QCOMPARE(port[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    QCOMPARE(port[QStringLiteral("slot")].toInt(-1), lastSlot);
    QVERIFY2(port[QStringLiteral("message")].toString().contains(QStringLiteral("звуковой выход пропал")),
             qPrintable(port[QStringLiteral("message")].toString()));
    QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(QStringLiteral("звуковой выход пропал")));
}

void TestCliRuns::oneDeviceAfterAnother()
{
    QTemporaryDir place;
    QVERIFY(place.isValid());
    // The program is given this one path for the whole run. repoint() makes it lead to a different
    // emulator each time, which stands for unplugging one device and plugging the next into the
    // same port.
    const QString line = place.filePath(QStringLiteral("ttyLINE"));

    // The first device records whole.
    auto device = std::make_unique<EmulatorProcess>();
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(repoint(line, device->portName()));

    QProcess cli;
    cli.setWorkingDirectory(m_sounds.path());
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), {QStringLiteral("record"), QStringLiteral("--repeat"),
                                                    QStringLiteral("--json"), QStringLiteral("--answer-timeout"),
                                                    QStringLiteral("1"), QStringLiteral("--port"), line});
    QVERIFY(cli.waitForStarted());
    QString err;
    // The first device takes a complete recording in real time, hence the long wait.
    QVERIFY2(waitForText(cli, err, ReadyToRemove, 1, 90000), qPrintable(err));
    const QByteArray all = bytesOf(nominalRecordAll());
    const QByteArray connect(1, static_cast<char>(CmdConnect));
    const QByteArray disconnect(1, static_cast<char>(CmdDisconnect));
    QVERIFY(device->waitForBytes(int(all.size()) + 2));
    // Only the first bytes are compared, since the program may already have started to knock again
    // by the time they are read.
    QCOMPARE(device->bytes().left(all.size() + 2).toHex(' '), (connect + all + disconnect).toHex(' '));
    // Still there: the program knocks and waits for it to go, each answered
    // knock followed by the goodbye so it never leaves connected.
    QVERIFY(device->waitForBytes(int(all.size()) + 4));
    const QByteArray knocks = device->bytes().mid(all.size() + 2);
    // Knocks and goodbyes take turns, beginning with a knock. The list is read at a moment of its
    // own, so it may end on a knock whose goodbye is still to come, and the check allows for that.
    for (qsizetype i = 0; i < knocks.size(); ++i)
        QCOMPARE(quint8(knocks[i]), i % 2 == 0 ? CmdConnect : CmdDisconnect);
    // The port has to go away here: while the first device still answers, the program keeps
    // waiting for its removal and does not turn to the next one.
    device->stop();

    // The second is unplugged in mid-job, after slot 2's byte.
    device = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("8")});
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(repoint(line, device->portName()));
    // Told as a failure with its slot, not as ready.
    QVERIFY2(waitForText(cli, err, QStringLiteral("отказ на слоте 3 — отключите устройство"), 1, 30000), qPrintable(err));
    // `err` holds everything printed since the start, so a count of 1 means the message of the
    // first device and none for the one that failed.
    QCOMPARE(err.count(ReadyToRemove), 1);
    QCOMPARE(device->bytes().toHex(' '), (connect + all.left(7)).toHex(' '));
    device->stop();

    // The third is stopped by Ctrl+C in mid-job: the goodbye byte and no more.
    device = std::make_unique<EmulatorProcess>();
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(repoint(line, device->portName()));
    // Five bytes are the opening, slot 0's one and slot 1's three, so the signal arrives with most
    // of the job still ahead.
    QVERIFY(device->waitForBytes(5, 30000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    // The closing summary is printed as the program ends, so the remaining output is collected
    // after waitForFinished() and added to what was read before.
    err += QString::fromUtf8(cli.readAllStandardError());
    // A normal exit with 128 + 2 = 130 shows that the program caught the signal and finished in
    // order; killed by it, the process would report a crash exit.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + SIGINT);
    const QByteArray third = device->bytes();
    // At least the five bytes already seen and the goodbye. How far the job got past that depends
    // on timing, so the middle is compared with as many nominal bytes as there are.
    QVERIFY(third.size() >= 6);
    QCOMPARE(third.left(1), connect);
    QCOMPARE(third.mid(1, third.size() - 2).toHex(' '), all.left(third.size() - 2).toHex(' '));
    QCOMPARE(third.right(1), disconnect);
    QTest::qWait(100);
    QCOMPARE(device->bytes(), third);

    QVERIFY2(err.contains(QStringLiteral("Итого устройств: записано 1, с ошибкой 1, прервано 1")), qPrintable(err));
    const QJsonObject result = parseJson(QString::fromUtf8(cli.readAllStandardOutput()));
    QCOMPARE(result[QStringLiteral("exitCode")].toInt(-1), 128 + SIGINT);
    QCOMPARE(result[QStringLiteral("signal")].toInt(-1), SIGINT);
    const QJsonObject counts = result[QStringLiteral("devices")].toObject();
    QCOMPARE(counts[QStringLiteral("done")].toInt(-1), 1);
    QCOMPARE(counts[QStringLiteral("failed")].toInt(-1), 1);
    QCOMPARE(counts[QStringLiteral("stopped")].toInt(-1), 1);
    const QJsonArray runs = result[QStringLiteral("runs")].toArray();
    QCOMPARE(runs.size(), 3);
    const char *outcomes[]{"done", "failed", "stopped"};
    // The runs are listed in the order in which the devices were plugged in, each with its own
    // list of ports, which has one entry here.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(runs[i][QStringLiteral("ports")][0][QStringLiteral("outcome")].toString(), QString::fromLatin1(outcomes[i]));
    QCOMPARE(runs[1][QStringLiteral("ports")][0][QStringLiteral("slot")].toInt(-1), 3);
    // The opening byte and the goodbye are cut off, since the program's `sent` list holds the
    // job's bytes only.
    QCOMPARE(jsonBytes(runs[2][QStringLiteral("sent")]), third.mid(1, third.size() - 2));
}

void TestCliRuns::repeatEndsBetweenDevices_data()
{
    QTest::addColumn<QString>("device"); // emulator options; "none" for an empty port
    QTest::addColumn<QString>("heard");  // what the device heard, as a pattern of hex bytes

    QTest::newRow("nothing plugged in yet") << "none" << "";
    // Knocked at every half second, then told goodbye.
    QTest::newRow("a device that never answers") << "--silent" << "^(62 )+65$";
}

void TestCliRuns::repeatEndsBetweenDevices()
{
    QFETCH(QString, device);
    QFETCH(QString, heard);

    QTemporaryDir place;
    QVERIFY(place.isValid());
    std::unique_ptr<EmulatorProcess> emulator;
    // For the "none" row this path stays as it is and leads to nothing, so the program has to wait
    // for a device to appear and must not fail.
    QString port = place.filePath(QStringLiteral("ttyNONE"));
    if (device != QLatin1String("none")) {
        emulator = std::make_unique<EmulatorProcess>(QStringList{device});
        QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
        port = emulator->portName();
    }
    QProcess cli;
    cli.setWorkingDirectory(m_sounds.path());
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {QStringLiteral("record"), QStringLiteral("--repeat"), QStringLiteral("--port"), port});
    QVERIFY(cli.waitForStarted());
    QString err;
    // The prompt shows that the program has started and is between devices. A signal sent before
    // this could hit it while it is still starting up.
    QVERIFY2(waitForText(cli, err, QStringLiteral("Подключите устройство"), 1, 10000), qPrintable(err));
    // Long enough for a few knocks.
    if (emulator)
        QVERIFY(emulator->waitForBytes(3));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    err += QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // Between devices a stop is the way the run ends, and nothing failed.
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("Итого устройств: записано 0, с ошибкой 0, прервано 0")), qPrintable(err));
    // The pause gives a stray byte after the goodbye time to arrive; the pattern would then no
    // longer match. Without an emulator there is nothing to look at and `heard` is not used.
    if (emulator) {
        QTest::qWait(100);
        const QString bytes = QString::fromLatin1(emulator->bytes().toHex(' '));
        QVERIFY2(QRegularExpression(heard).match(bytes).hasMatch(), qPrintable(bytes));
    }
}

// The GUILESS variant sets up a QCoreApplication, so the tests need no display. The .moc include
// that follows is required because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCliRuns)
#include "tst_cli_runs.moc"
