// Hostile input from end to end: odd files in a set and a set folder that
// is no set, through the window (offscreen, on a virtual clock) and through
// the built soundsetup-cli against device emulators on pseudo-terminals.
// Whatever comes in, the program refuses it by name before any job byte,
// never blocks, and a signal still ends it with CmdDisconnect last.

#include "CliProcess.h"
#include "EmulatorProcess.h"
#include "FitHistory.h"
#include "Commands.h"
#include "HostileFile.h"
#include "NoisyLine.h"
#include "PrivateSink.h"
#include "RememberedChoices.h"
#include "SoundSet.h"
#include "SoundSetEdit.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "WindowHarness.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using CliRun = CliProcess;

// The child's settings are a folder of the test's own; its sounds go to a
// sink of the test's own, which nothing listens to.
QProcessEnvironment cliEnvironment(const QString &configHome)
{
    static const PrivateSink sink;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, configHome);
    if (!sink.name().isEmpty())
        env.insert(u"PULSE_SINK"_s, sink.name());
    return env;
}

CliRun runCli(const QStringList &arguments, const QString &workDir, const QProcessEnvironment &env,
              int timeoutMs = 30000)
{
    return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, workDir, env, timeoutMs);
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray hex(const char *bytes)
{
    return QByteArray::fromHex(bytes);
}

// Puts a hostile file in place of one file of a set, and the set's own
// file back when it goes.
class SpoiledSlot final
{
public:
    SpoiledSlot(const QString &folder, const SoundSlot &slot, const QString &kind)
        : m_path(QDir(folder).filePath(SoundSet::baseName(slot)))
        , m_kept(m_aside.filePath(u"kept.wav"_s))
    {
        if (!QFile::rename(m_path, m_kept))
            m_error = u"cannot move %1 aside"_s.arg(m_path);
        else
            m_error = HostileFile::make(kind, m_path);
    }
    ~SpoiledSlot()
    {
        QDir(m_path).removeRecursively();
        QFile::remove(m_path);
        QFile::remove(m_path + u".other"_s);
        QFile::rename(m_kept, m_path);
    }

    SpoiledSlot(const SpoiledSlot &) = delete;
    SpoiledSlot &operator=(const SpoiledSlot &) = delete;

    const QString &error() const { return m_error; }

private:
    QTemporaryDir m_aside;
    QString m_path;
    QString m_kept;
    QString m_error;
};

// Puts a hostile file where a slot's fit history is kept; the slot's
// sources folder goes when it goes.
class SpoiledHistory final
{
public:
    SpoiledHistory(const QString &folder, const SoundSlot &slot, const QString &kind)
        : m_sources(SoundSetEdit(folder).slotSources(slot))
    {
        if (!m_sources.mkpath(u"."_s))
            m_error = u"cannot make %1"_s.arg(m_sources.path());
        else
            m_error = HostileFile::make(kind, m_sources.filePath(QString::fromUtf8(FitHistory::FileName)));
    }
    ~SpoiledHistory() { QDir(m_sources.filePath(u".."_s)).removeRecursively(); }

    SpoiledHistory(const SpoiledHistory &) = delete;
    SpoiledHistory &operator=(const SpoiledHistory &) = delete;

    const QString &error() const { return m_error; }

private:
    QDir m_sources;
    QString m_error;
};

// A test that blocks in a call it should never block in is ended by the
// alarm's default action, instead of waiting for the test runner's limit.
class Watchdog final
{
public:
    explicit Watchdog(unsigned int seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
};

} // namespace

class TstHostile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void windowSaysTheFolderIsNotThere();
    void windowDoesNotFreezeOnAFifo();
    void windowDoesNotFreezeOnAFifoForAFitHistory();
    void windowDoesNotConnectToAForeignLine();
    void windowSaysOnceThatSettingsAreLost_data();
    void windowSaysOnceThatSettingsAreLost();

    void cliCheckReadsNoHostileFile_data();
    void cliCheckReadsNoHostileFile();
    void cliCheckReadsNoHostileFitHistory_data();
    void cliCheckReadsNoHostileFitHistory();
    void cliRecordOfAHostileSetSendsNoJobByte();
    void cliSignalEndsARecordOfAHostileSet_data();
    void cliSignalEndsARecordOfAHostileSet();
    void cliSignalEndsAConnectToASilentPort_data();
    void cliSignalEndsAConnectToASilentPort();
    void cliJournalOnAFifoHoldsNothing();
    void cliReadsNoSettingsFromAFifo();
    void cliRefusesAFolderWithoutTheSet_data();
    void cliRefusesAFolderWithoutTheSet();
    void cliFailsAPortWithForeignData_data();
    void cliFailsAPortWithForeignData();

    void makeSoundsTakesOptionsAsOptions_data();
    void makeSoundsTakesOptionsAsOptions();

private:
    SoundSetDir m_set;
    QTemporaryDir m_config;
    QString m_sounds; // the set's own folder
};

void TstHostile::initTestCase()
{
    QVERIFY2(m_set.isValid(), qPrintable(m_set.error()));
    QVERIFY(m_config.isValid());
    m_sounds = QDir(m_set.path()).filePath(u"sounds"_s);
}

void TstHostile::windowSaysTheFolderIsNotThere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString nowhere = dir.filePath(u"no/such/set"_s);
    WindowStart start;
    start.soundFolder = nowhere;
    Harness h(start);

    // At start, once; then wherever the folder is shown.
    QCOMPARE(h.boxes.of(RecordingBoxes::Warning).size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Warning).first().text, u"Папка набора звуков не найдена: %1."_s.arg(nowhere));
    QVERIFY2(h.window->menu().aboutText().contains(u"Набор звуков: %1 (такой папки нет)\n"_s.arg(nowhere)),
             qPrintable(h.window->menu().aboutText()));
    QCOMPARE(h.child<QLabel>("Image1")->toolTip(), u"Набор звуков: %1 (такой папки нет)"_s.arg(nowhere));
    QString intro;
    h.boxes.onDialog = [&](QDialog &dialog) {
        if (const auto *label = dialog.findChild<QLabel *>(u"intro"_s))
            intro = label->text();
        return false;
    };
    h.window->SoundSetClick();
    QVERIFY2(intro.startsWith(u"Папка набора звуков не найдена: %1. Задержка при записи: 0 мс."_s.arg(nowhere)),
             qPrintable(intro));

    // Record-all: an error box, no question to go past it, nothing sent.
    h.boxes.boxes.clear();
    h.port.open();
    h.window->applyConnectedView();
    h.window->RecAllBtnClick();
    QCOMPARE(h.boxes.of(RecordingBoxes::Error).size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Error).first().text, u"Папка набора звуков не найдена: %1."_s.arg(nowhere));
    QVERIFY(h.boxes.of(RecordingBoxes::Dialog).isEmpty());
    QVERIFY(h.port.sentBytes().isEmpty());
    QVERIFY(h.player.plays().isEmpty());
}

void TstHostile::windowDoesNotFreezeOnAFifo()
{
    const Watchdog watchdog(60);
    const SpoiledSlot fifo(m_sounds, slotAt(ShotSlot), u"fifo"_s);
    QVERIFY2(fifo.error().isEmpty(), qPrintable(fifo.error()));
    WindowStart start;
    start.soundFolder = m_set.path();
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();

    // The set view, from the menu.
    h.window->SoundSetClick();
    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 1);
    // Record-all asks about the FIFO, and is answered no.
    h.boxes.goOn = false;
    h.window->RecAllBtnClick();
    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 2);
    QVERIFY(h.port.sentBytes().isEmpty());
}

void TstHostile::windowDoesNotFreezeOnAFifoForAFitHistory()
{
    const Watchdog watchdog(60);
    const SpoiledHistory fifo(m_sounds, slotAt(ShotSlot), u"fifo"_s);
    QVERIFY2(fifo.error().isEmpty(), qPrintable(fifo.error()));
    WindowStart start;
    start.soundFolder = m_set.path();
    Harness h(start);

    // The set view looks for what can be undone in every slot.
    h.window->SoundSetClick();
    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 1);
}

void TstHostile::windowDoesNotConnectToAForeignLine()
{
    Harness h;
    h.window->BtnConnectClick();
    // An answer, and then what no device of ours sends.
    h.port.receive(QByteArray("\x61\x24GPGGA,1", 9));
    QTRY_COMPARE(h.boxes.of(RecordingBoxes::Error).size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Error).first().text,
             u"На порту COM3 идут посторонние данные: это не устройство лазертага."_s);
    QVERIFY(!h.window->inConnectedView());
    QVERIFY(!h.port.connected());
    QCOMPARE(h.port.sentBytes(), QByteArray(1, static_cast<char>(CmdConnect)));
}

void TstHostile::windowSaysOnceThatSettingsAreLost_data()
{
    QTest::addColumn<QString>("kind"); // what stands where the file should be

    // Where no folder can be made, not even by root: under a plain file.
    QTest::newRow("under a plain file") << u"plain"_s;
    // Read as the window opens: it would hold the window for good.
    QTest::newRow("a FIFO") << u"fifo"_s;
}

void TstHostile::windowSaysOnceThatSettingsAreLost()
{
    QFETCH(QString, kind);

    const Watchdog watchdog(60);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowStart start;
    if (kind == u"plain"_s) {
        const QString file = dir.filePath(u"not-a-folder"_s);
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        start.settingsFile = file + u"/soundsetup/soundsetup.conf"_s;
    } else {
        start.settingsFile = dir.filePath(u"soundsetup.conf"_s);
        QVERIFY(HostileFile::make(kind, start.settingsFile).isEmpty());
    }
    Harness h(start);
    QVERIFY(h.boxes.boxes.isEmpty());

    h.window->delayUsed(250);
    h.window->delayUsed(300);
    h.window->delayUsed(400);
    QCOMPARE(h.boxes.of(RecordingBoxes::Warning).size(), 1);
    QCOMPARE(h.boxes.of(RecordingBoxes::Warning).first().text,
             u"Не удалось сохранить настройки: %1."_s.arg(start.settingsFile));
    // What could not be kept still holds for this run.
    QCOMPARE(h.choices.choices().extraDelayMs(), 400);
}

void TstHostile::cliCheckReadsNoHostileFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // <dir>: the set's folder

    QTest::newRow("FIFO") << u"fifo"_s << u"не обычный файл: это канал (FIFO)"_s;
    QTest::newRow("link to /dev/zero") << u"dev-zero"_s << u"не обычный файл: это устройство /dev/zero"_s;
    QTest::newRow("link to nothing") << u"dangling"_s << u"битая ссылка: ведёт на <dir>/gone.wav, а такого файла нет"_s;
    QTest::newRow("links in a circle") << u"loop"_s << u"битая ссылка: ссылки ведут по кругу, файла за ними нет"_s;
    QTest::newRow("300 MB, sparse") << u"huge"_s << u"файл слишком большой: 300 МБ, а читаются файлы до 256 МБ"_s;
    QTest::newRow("empty") << u"empty"_s << u"файл пуст"_s;
    QTest::newRow("socket") << u"socket"_s << u"не обычный файл: это сокет"_s;
}

void TstHostile::cliCheckReadsNoHostileFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);

    const SpoiledSlot spoiled(m_sounds, slotAt(ShotSlot), kind);
    QVERIFY2(spoiled.error().isEmpty(), qPrintable(spoiled.error()));
    const CliRun run = runCli({u"check"_s, u"--sounds"_s, m_sounds}, m_set.path(), cliEnvironment(m_config.path()));
    QVERIFY2(run.exitCode >= 0, "the check did not end within 30 s");
    QCOMPARE(run.exitCode, 3);
    // One line for the slot, naming what is there; the other 24 are fine.
    QCOMPARE(lines(run.out), QStringList{u"Выстрел (02_fire.wav) — "_s + QString(text).replace(u"<dir>"_s, m_sounds)});
}

void TstHostile::cliCheckReadsNoHostileFitHistory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("link to /dev/zero") << u"dev-zero"_s;
}

void TstHostile::cliCheckReadsNoHostileFitHistory()
{
    QFETCH(QString, kind);

    // What a slot was fitted from is kept beside the set; an odd file there
    // is no history, and the set is as clean as its sounds.
    const SpoiledHistory spoiled(m_sounds, slotAt(ShotSlot), kind);
    QVERIFY2(spoiled.error().isEmpty(), qPrintable(spoiled.error()));
    const CliRun run = runCli({u"check"_s, u"--sounds"_s, m_sounds}, m_set.path(), cliEnvironment(m_config.path()));
    QVERIFY2(run.exitCode >= 0, "the check did not end within 30 s");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out), QStringList{});
}

void TstHostile::cliRecordOfAHostileSetSendsNoJobByte()
{
    const SpoiledSlot fifo(m_sounds, slotAt(ShotSlot), u"fifo"_s);
    QVERIFY2(fifo.error().isEmpty(), qPrintable(fifo.error()));
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));

    const CliRun run = runCli({u"record"_s, u"--port"_s, device.portName(), u"--sounds"_s, m_sounds},
                              m_set.path(), cliEnvironment(m_config.path()));
    QVERIFY2(run.exitCode >= 0, "the record did not end within 30 s");
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"Выстрел (02_fire.wav) — не обычный файл: это канал (FIFO)"_s), qPrintable(run.err));
    QVERIFY(device.waitForBytes(2));
    QCOMPARE(device.bytes().toHex(' '), hex("6265").toHex(' '));
}

void TstHostile::cliSignalEndsARecordOfAHostileSet_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstHostile::cliSignalEndsARecordOfAHostileSet()
{
    QFETCH(int, signo);

    const SpoiledSlot fifo(m_sounds, slotAt(ShotSlot), u"fifo"_s);
    QVERIFY2(fifo.error().isEmpty(), qPrintable(fifo.error()));
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.setWorkingDirectory(m_set.path());
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH),
              {u"record"_s, u"--port"_s, device.portName(), u"--sounds"_s, m_sounds, u"--yes"_s, u"--quiet"_s});
    QVERIFY(cli.waitForStarted(5000));
    // The check is over and the job under way: connect, prepare, the first
    // slot's record command.
    QVERIFY2(device.waitForBytes(4, 15000), device.bytes().toHex(' ').constData());
    ::kill(pid_t(cli.processId()), signo);
    // The generous bound of a loaded machine; the stop itself comes at the
    // job's next wait.
    QVERIFY2(cli.waitForFinished(5000), "the first signal did not end it");
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signo);
    QVERIFY(device.waitForBytes(device.bytes().size() + 1, 2000) || device.bytes().endsWith('\x65'));
    const QByteArray bytes = device.bytes();
    QCOMPARE(bytes.left(2).toHex(' '), hex("6271").toHex(' '));
    QCOMPARE(bytes.right(1).toHex(), hex("65").toHex());
    QCOMPARE(bytes.count('\x65'), 1);
}

void TstHostile::cliSignalEndsAConnectToASilentPort_data()
{
    QTest::addColumn<QStringList>("arguments"); // before the ports
    QTest::addColumn<int>("ports");             // silent devices in the gang
    QTest::addColumn<int>("signo");

    QTest::newRow("record, SIGTERM") << QStringList{u"record"_s, u"--yes"_s} << 1 << int(SIGTERM);
    QTest::newRow("erase, Ctrl+C") << QStringList{u"erase"_s} << 1 << int(SIGINT);
    QTest::newRow("verify, SIGHUP") << QStringList{u"verify"_s} << 1 << int(SIGHUP);
    QTest::newRow("a gang of two, SIGTERM") << QStringList{u"erase"_s} << 2 << int(SIGTERM);
}

void TstHostile::cliSignalEndsAConnectToASilentPort()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, ports);
    QFETCH(int, signo);

    // Devices that never answer: the connect waits its 3 s for them, and a
    // signal in that wait ends it at once, not when the wait is over.
    std::vector<std::unique_ptr<EmulatorProcess>> devices;
    for (int i = 0; i < ports; ++i) {
        devices.push_back(std::make_unique<EmulatorProcess>(QStringList{u"--silent"_s, u"--deaf"_s}));
        QVERIFY2(devices.back()->start(), qPrintable(devices.back()->errorString()));
        arguments << u"--port"_s << devices.back()->portName();
    }
    if (arguments.first() != u"erase"_s)
        arguments << u"--sounds"_s << m_sounds;
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(m_config.path()));
    cli.setWorkingDirectory(m_set.path());
    cli.start(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments);
    QVERIFY(cli.waitForStarted(5000));
    for (const auto &device : devices)
        QVERIFY2(device->waitForBytes(1, 15000), "no CmdConnect");
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(cli.processId()), signo);
    QVERIFY2(cli.waitForFinished(10000), "the signal did not end it");
    const qint64 endedMs = sinceSignal.elapsed();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signo);
    // The generous bound of a loaded machine, still well short of the wait.
    QVERIFY2(endedMs < 2000, qPrintable(u"ended %1 ms after the signal"_s.arg(endedMs)));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(u"остановлено по сигналу"_s), qPrintable(err));
    for (const auto &device : devices) {
        QVERIFY(device->waitForBytes(2, 2000));
        QCOMPARE(device->bytes().toHex(' '), hex("6265").toHex(' '));
    }
}

void TstHostile::cliJournalOnAFifoHoldsNothing()
{
    // A journal that nobody reads from: the erase is done and said, the
    // journal's failure is said once, and nothing waits for a reader.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journal = dir.filePath(u"journal.jsonl"_s);
    QVERIFY(HostileFile::make(u"fifo"_s, journal).isEmpty());
    EmulatorProcess device({u"--deaf"_s});
    QVERIFY2(device.start(), qPrintable(device.errorString()));

    const CliRun run = runCli({u"erase"_s, u"--port"_s, device.portName(), u"--journal"_s, journal}, m_set.path(),
                              cliEnvironment(m_config.path()));
    QVERIFY2(run.exitCode >= 0, "the erase did not end within 30 s");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(u"Не удаётся вести журнал %1: это канал (FIFO), и его никто не читает. Работа идёт без журнала."_s
                                  .arg(journal)),
             qPrintable(run.err));
    QCOMPARE(run.err.count(u"Не удаётся вести журнал"_s), 1);
    QVERIFY(device.waitForBytes(8));
    QCOMPARE(device.bytes().toHex(' '), hex("62714400 00f78065").toHex(' '));
}

void TstHostile::cliReadsNoSettingsFromAFifo()
{
    // The settings are read before anything else; a FIFO under their name
    // is not read, and the set named is checked as ever.
    QTemporaryDir config;
    QVERIFY(config.isValid() && QDir(config.path()).mkpath(u"soundsetup"_s));
    QVERIFY(HostileFile::make(u"fifo"_s, config.filePath(u"soundsetup/soundsetup.conf"_s)).isEmpty());
    const CliRun run = runCli({u"check"_s, u"--sounds"_s, m_sounds}, m_set.path(), cliEnvironment(config.path()));
    QVERIFY2(run.exitCode >= 0, "the check did not end within 30 s");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out), QStringList{});
}

void TstHostile::cliRefusesAFolderWithoutTheSet_data()
{
    QTest::addColumn<QStringList>("arguments"); // <port>: the emulator's, <nowhere>, <others>
    QTest::addColumn<QString>("remembered");    // the settings' folder; empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");          // on stderr or stdout; <folder>: the folder used
    QTest::addColumn<QString>("folder");        // <nowhere>, <others>, <work>/sounds
    QTest::addColumn<QByteArray>("bytes");      // what the device gets; empty: no device

    const QString missing = u"Папка набора звуков не найдена: <folder>"_s;
    const QString noFile = u"В папке <folder> нет ни одного файла набора"_s;
    const QByteArray hello = hex("6265");
    QTest::newRow("check, --sounds nowhere")
        << QStringList{u"check"_s, u"--sounds"_s, u"<nowhere>"_s} << QString() << 2 << missing << u"<nowhere>"_s
        << QByteArray();
    QTest::newRow("check, --sounds a folder of other files")
        << QStringList{u"check"_s, u"--sounds"_s, u"<others>"_s} << QString() << 2 << noFile << u"<others>"_s
        << QByteArray();
    QTest::newRow("check, the working folder without sounds/")
        << QStringList{u"check"_s} << QString() << 3 << missing << u"<work>/sounds"_s << QByteArray();
    QTest::newRow("check, the remembered folder gone")
        << QStringList{u"check"_s} << u"<nowhere>"_s << 3 << missing << u"<work>/sounds"_s << QByteArray();
    QTest::newRow("record --yes, --sounds nowhere")
        << QStringList{u"record"_s, u"--port"_s, u"<port>"_s, u"--yes"_s, u"--sounds"_s, u"<nowhere>"_s} << QString()
        << 2 << missing << u"<nowhere>"_s << hello;
    QTest::newRow("record --yes, --sounds a folder of other files")
        << QStringList{u"record"_s, u"--port"_s, u"<port>"_s, u"--yes"_s, u"--sounds"_s, u"<others>"_s} << QString()
        << 2 << noFile << u"<others>"_s << hello;
    QTest::newRow("record --yes, the working folder without sounds/")
        << QStringList{u"record"_s, u"--port"_s, u"<port>"_s, u"--yes"_s} << QString() << 3 << missing
        << u"<work>/sounds"_s << hello;
    QTest::newRow("record --repeat --yes, --sounds nowhere")
        << QStringList{u"record"_s, u"--repeat"_s, u"--port"_s, u"<port>"_s, u"--yes"_s, u"--sounds"_s, u"<nowhere>"_s}
        << QString() << 2 << missing << u"<nowhere>"_s << hello;
    QTest::newRow("verify, --sounds nowhere")
        << QStringList{u"verify"_s, u"--port"_s, u"<port>"_s, u"--sounds"_s, u"<nowhere>"_s} << QString() << 2
        << missing << u"<nowhere>"_s << hello;
}

void TstHostile::cliRefusesAFolderWithoutTheSet()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, remembered);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QFETCH(QString, folder);
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    QTemporaryDir config;
    QVERIFY(dir.isValid() && config.isValid());
    const QString work = dir.filePath(u"work"_s);
    const QString nowhere = dir.filePath(u"no/such/set"_s);
    const QString others = dir.filePath(u"others"_s);
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(others));
    QVERIFY(QFile::copy(QDir(m_sounds).filePath(u"02_fire.wav"_s), QDir(others).filePath(u"fire.wav"_s)));
    if (!remembered.isEmpty())
        RememberedChoices(config.filePath(u"soundsetup/soundsetup.conf"_s)).setSoundFolder(nowhere);

    EmulatorProcess device;
    if (!bytes.isEmpty())
        QVERIFY2(device.start(), qPrintable(device.errorString()));
    const auto fill = [&](QString text) {
        return text.replace(u"<port>"_s, device.portName())
            .replace(u"<nowhere>"_s, nowhere)
            .replace(u"<others>"_s, others)
            .replace(u"<work>"_s, work);
    };
    for (QString &argument : arguments)
        argument = fill(argument);
    const QString expected = QString(told).replace(u"<folder>"_s, fill(folder));

    const CliRun run = runCli(arguments, work, cliEnvironment(config.path()));
    QVERIFY2(run.exitCode >= 0, "it did not end within 30 s");
    QCOMPARE(run.exitCode, exitCode);
    if (bytes.isEmpty()) {
        QCOMPARE(lines(run.out), QStringList{expected});
        return;
    }
    // Said at start, and as the port's refusal at the end.
    QVERIFY2(lines(run.err).contains(expected), qPrintable(run.err));
    QVERIFY2(lines(run.err).contains(device.portName() + u": "_s + expected), qPrintable(run.err));
    QVERIFY(device.waitForBytes(int(bytes.size())));
    QCOMPARE(device.bytes().toHex(' '), bytes.toHex(' '));
}

void TstHostile::cliFailsAPortWithForeignData_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("start");        // NoisyLine::Start
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("withDevice");  // a real device's port in the gang too
    QTest::addColumn<QByteArray>("heard"); // what the noisy line got

    using S = NoisyLine::Start;
    const QByteArray connect(1, static_cast<char>(CmdConnect));
    QTest::newRow("record, streaming before anything is said")
        << u"record"_s << int(S::AtOnce) << QByteArray() << false << QByteArray();
    QTest::newRow("record, streaming from the connect on, ReplyReady first")
        << u"record"_s << int(S::AfterConnect) << QByteArray("\x61") << false << connect;
    QTest::newRow("erase in a gang: the device erased, the line failed")
        << u"erase"_s << int(S::AfterConnect) << QByteArray("\x61") << true << connect;
}

void TstHostile::cliFailsAPortWithForeignData()
{
    QFETCH(QString, command);
    QFETCH(int, start);
    QFETCH(QByteArray, head);
    QFETCH(bool, withDevice);
    QFETCH(QByteArray, heard);

    NoisyLine line(NoisyLine::Start(start), head);
    QVERIFY(line.isValid());
    if (start == int(NoisyLine::Start::AtOnce))
        QVERIFY(line.waitForStreamed(64));
    EmulatorProcess device;
    QStringList arguments{command, u"--port"_s, line.portName()};
    if (withDevice) {
        QVERIFY2(device.start(), qPrintable(device.errorString()));
        arguments << u"--port"_s << device.portName();
    }
    if (command == u"record"_s)
        arguments << u"--sounds"_s << m_sounds << u"--yes"_s;

    const CliRun run = runCli(arguments, m_set.path(), cliEnvironment(m_config.path()));
    QVERIFY2(run.exitCode >= 0, "it did not end within 30 s");
    QCOMPARE(run.exitCode, 1);
    const QString told = u"На порту %1 идут посторонние данные: это не устройство лазертага"_s.arg(line.portName());
    QVERIFY2(lines(run.err).contains(line.portName() + u": "_s + told), qPrintable(run.err));
    QCOMPARE(line.received().toHex(' '), heard.toHex(' '));
    if (withDevice) {
        QVERIFY(device.waitForBytes(8));
        QCOMPARE(device.bytes().toHex(' '), hex("62714400 00f78065").toHex(' '));
        QVERIFY2(run.err.contains(u"стёрто 1 из 2"_s), qPrintable(run.err));
    }
}

void TstHostile::makeSoundsTakesOptionsAsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");    // on stdout or stderr
    QTest::addColumn<QString>("written"); // the folder that holds the set after; empty: none

    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"DIR"_s << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << u"make-sounds"_s << QString();
    QTest::newRow("an unknown option") << QStringList{u"--bogus"_s} << 2 << u"bogus"_s << QString();
    QTest::newRow("no folder") << QStringList{} << 2 << u"DIR"_s << QString();
    QTest::newRow("two folders") << QStringList{u"a"_s, u"b"_s} << 2 << u"DIR"_s << QString();
    QTest::newRow("a folder") << QStringList{u"set"_s} << 0 << u"25"_s << u"set/sounds"_s;
}

void TstHostile::makeSoundsTakesOptionsAsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess maker;
    maker.setWorkingDirectory(dir.path());
    maker.start(QStringLiteral(MAKE_SOUNDS_PATH), arguments);
    QVERIFY(maker.waitForFinished(30000));
    QCOMPARE(maker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(maker.exitCode(), exitCode);
    const QString output = QString::fromUtf8(maker.readAllStandardOutput() + maker.readAllStandardError());
    QVERIFY2(output.contains(said), qPrintable(output));
    // Nothing but the set named is written: no "--help/sounds".
    const QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(top, written.isEmpty() ? QStringList{} : QStringList{written.section(u'/', 0, 0)});
    if (!written.isEmpty())
        QCOMPARE(QDir(dir.filePath(written)).entryList(QDir::Files).size(), SlotCount - 1);
}

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
