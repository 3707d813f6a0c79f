// A stop asked for by a signal: the command line's waits end at once
// wherever the signal comes (on a virtual clock, and through the built
// soundsetup-cli against an emulator); the reading, checking and fitting of
// sounds between waits give up too, never leaving a slot half fitted; a
// stop in the verify after a recording leaves the recording done and the
// verify stopped, never told as clean.

#include "CliRunner.h"
#include "Commands.h"
#include "Console.h"
#include "EmulatorProcess.h"
#include "EraseJob.h"
#include "GangLink.h"
#include "MonoFile.h"
#include "PrivateSink.h"
#include "RecordAllJob.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SoundFile.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "SoundSetDir.h"
#include "SoundSetEdit.h"
#include "SoundSlot.h"
#include "StoppableWaits.h"
#include "TerminalControls.h"
#include "TerminationSignals.h"
#include "TimeStretch.h"
#include "ToneFile.h"
#include "VirtualClock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct NullFile
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file{std::fopen("/dev/null", "w"), &std::fclose};
};

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A stop that comes at the given look: how far a reader got before it gave up.
struct CountedStop
{
    int at;
    int looks = 0;
    bool operator()()
    {
        ++looks;
        return looks >= at;
    }
};

// Waits, from the byte log, until the byte pair has gone out; its time.
qint64 waitForPair(const EmulatorProcess &emulator, quint8 first, quint8 second, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<EmulatorProcess::LogLine> log = emulator.log();
        for (qsizetype i = 1; i < log.size(); ++i) {
            if (log[i - 1].byte == first && log[i].byte == second)
                return log[i].us;
        }
        QTest::qSleep(2);
    }
    return -1;
}

} // namespace

class TstStop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void aSignalEndsTheWaitItComesIn_data();
    void aSignalEndsTheWaitItComesIn();
    void aSignalInTheRecordingsCheck();
    void readingGivesUpInsideAFile();
    void theCheckGivesUpBetweenFiles();

    void aSignalEndsARecordingWindowAtOnce();
    void aStoppedFitLeavesEachSlotWhole_data();
    void aStoppedFitLeavesEachSlotWhole();
    void aStopInTheVerifyAfterARecording();
    void aLineDyingUnderASignalFailed();
    void aSecondSignalEndsABlockedProgram();

private:
    SoundSetDir m_sounds;
    PrivateSink m_sink;
};

void TstStop::initTestCase()
{
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    // The virtual-clock jobs read the set from the working folder.
    QVERIFY(QDir::setCurrent(m_sounds.path()));
}

void TstStop::aSignalEndsTheWaitItComesIn_data()
{
    QTest::addColumn<int>("slot");   // recorded alone; -1: the erase
    QTest::addColumn<int>("afterMs"); // the signal, this long after the slot byte
    QTest::addColumn<int>("signo");

    // The windows of 700, 1500 and 3000 ms, early, half way and in their
    // last stretch.
    QTest::newRow("700 ms window, Ctrl+C at once") << 2 << 5 << SIGINT;
    QTest::newRow("700 ms window, SIGTERM near its end") << 2 << 660 << SIGTERM;
    QTest::newRow("1500 ms window, SIGHUP half way") << 10 << 750 << SIGHUP;
    QTest::newRow("3000 ms window, Ctrl+C early") << 8 << 120 << SIGINT;
    QTest::newRow("3000 ms window, SIGTERM in its last 50 ms") << 8 << 2960 << SIGTERM;
    QTest::newRow("erase, Ctrl+C after its command") << -1 << 30 << SIGINT;
}

void TstStop::aSignalEndsTheWaitItComesIn()
{
    QFETCH(int, slot);
    QFETCH(int, afterMs);
    QFETCH(int, signo);

    VirtualClock clock;
    RecordingComPort port(clock);
    GangLink gang(clock);
    gang.addPort(port, QStringLiteral("port0"));
    gang.connectPort(0);
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    QCoreApplication::processEvents();
    gang.dropUnanswered(QStringLiteral("нет ответа"));
    QVERIFY(gang.isIn(0));

    RecordingPlayer player(&clock);
    NullFile null;
    Console console(true, null.file.get(), null.file.get());
    TerminalControls controls(console, gang, 0, true);
    const SoundSet set = SoundSet::inWorkingFolder();
    TerminationSignals stop;
    // As the command line makes its job's waits.
    StoppableWaits waits(clock, stop, [&] { gang.FormDestroy(); });

    // The moment the signal is due, once the byte it follows is out; the
    // moment a wait next looks, which is when it is raised.
    const quint8 first = slot < 0 ? EraseArguments[2] : CmdRecord;
    const quint8 second = slot < 0 ? EraseArguments[3] : quint8(slot);
    qint64 dueAt = -1;
    qint64 raisedAt = -1;
    clock.setOnWait([&](qint64 now) {
        if (raisedAt >= 0)
            return;
        if (dueAt < 0) {
            const QList<RecordingComPort::Sent> &sent = port.sent();
            for (qsizetype i = 1; i < sent.size(); ++i) {
                if (sent[i - 1].byte == first && sent[i].byte == second) {
                    dueAt = sent[i].at + afterMs;
                    break;
                }
            }
        }
        if (dueAt >= 0 && now >= dueAt) {
            raisedAt = now;
            ::raise(signo);
        }
    });

    if (slot < 0) {
        EraseJob erase(gang, waits, controls);
        erase.EraseBtnClick();
    } else {
        RecordAllJob job(gang, player, waits, controls, set);
        job.record(SlotSelection::of({slot}));
    }

    QCOMPARE(stop.received(), signo);
    QVERIFY(dueAt >= 0);
    // The wait looked for it soon after it came, not at the window's end.
    QVERIFY2(raisedAt - dueAt <= 2 * StoppableWaits::SignalLookMs,
             qPrintable(QStringLiteral("seen %1 ms after it came").arg(raisedAt - dueAt)));
    const QList<RecordingComPort::Sent> &sent = port.sent();
    QCOMPARE(sent.last().byte, CmdDisconnect);
    QVERIFY2(sent.last().at - dueAt <= 100, qPrintable(QStringLiteral("goodbye %1 ms after the signal").arg(sent.last().at - dueAt)));
    // Nothing but the goodbye after the signal, and no more time.
    QVERIFY(sent[sent.size() - 2].at <= raisedAt);
    QCOMPARE(clock.now(), sent.last().at);
    QVERIFY(waits.stopped());
}

void TstStop::aSignalInTheRecordingsCheck()
{
    VirtualClock clock;
    RecordingComPort port(clock);
    GangLink gang(clock);
    gang.addPort(port, QStringLiteral("port0"));
    gang.connectPort(0);
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    QCoreApplication::processEvents();
    gang.dropUnanswered(QStringLiteral("нет ответа"));
    RecordingPlayer player(&clock);
    NullFile null;
    Console console(true, null.file.get(), null.file.get());
    TerminalControls controls(console, gang, 0, true);
    const SoundSet set = SoundSet::inWorkingFolder();
    TerminationSignals stop;
    StoppableWaits waits(clock, stop, [&] { gang.FormDestroy(); });
    RecordAllJob job(gang, player, waits, controls, set);

    // Come while the set is read, before any of the job's waits: the check
    // gives up, and the job with it, before a sound or a byte of its own.
    ::raise(SIGINT);
    QVERIFY(!job.RecAllBtnClick());
    QVERIFY(waits.stopped());
    QVERIFY(player.plays().isEmpty());
    QVERIFY(!controls.report());
    QCOMPARE(port.sentBytes().toHex(' '), QByteArray(1, char(CmdConnect)).append(char(CmdDisconnect)).toHex(' '));
}

void TstStop::readingGivesUpInsideAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 20 s of sound: a hundred blocks to decode.
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    QCOMPARE(writeTone(path, 20000), QString());

    CountedStop never{1 << 30};
    const SoundFile whole = SoundFile::read(path, std::ref(never));
    QVERIFY(whole.isPlayable());
    QVERIFY(never.looks > 100);

    CountedStop third{3};
    const SoundFile cut = SoundFile::read(path, std::ref(third));
    QCOMPARE(cut.problem(), SoundFile::Problem::Stopped);
    QVERIFY(!cut.isPlayable());
    QVERIFY(!cut.sound());
    // The look that stopped it, and the reader's own after it.
    QVERIFY(third.looks <= 4);

    // The stretcher gives up between its blocks as well.
    const std::vector<float> samples(std::size_t(44100) * 4, 0.25f);
    CountedStop stretchStop{2};
    QVERIFY(TimeStretch::toLength(samples, 44100, 44100 * 3, std::ref(stretchStop)).empty());
    QCOMPARE(stretchStop.looks, 2);
    QCOMPARE(TimeStretch::toLength(samples, 44100, 44100 * 3).size(), std::size_t(44100 * 3));
}

void TstStop::theCheckGivesUpBetweenFiles()
{
    const SoundSet set = SoundSet::inWorkingFolder();
    CountedStop never{1 << 30};
    const SoundSetReport whole = SoundSetCheck(set).run({}, std::ref(never));
    QVERIFY(!whole.stopped);
    // A look before each file, and at least one inside each.
    QVERIFY(never.looks >= 2 * 25);

    CountedStop soon{4};
    const SoundSetReport cut = SoundSetCheck(set).run({}, std::ref(soon));
    QVERIFY(cut.stopped);
    QVERIFY(soon.looks <= 5);
    // Nothing was read past the stop.
    int read = 0;
    for (const SoundSlot &slot : soundSlots())
        read += cut.slots[slot.Index].sound ? 1 : 0;
    QVERIFY(read < 4);
}

void TstStop::aSignalEndsARecordingWindowAtOnce()
{
    EmulatorProcess emulator;
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    CliRunner cli;
    QVERIFY(cli.start({s("record"), s("--port"), emulator.portName(), s("--slots"), s("8"), s("--yes"), s("--sounds"),
                       QDir(m_sounds.path()).filePath(s("sounds"))}));
    // Slot 8 records for 3000 ms.
    const qint64 slotByte = waitForPair(emulator, CmdRecord, 8, 30000);
    QVERIFY(slotByte >= 0);
    ::kill(pid_t(cli.process().processId()), SIGINT);
    const CliRun run = cli.finish(20000);
    QCOMPARE(run.exitCode, 128 + SIGINT);
    const QList<EmulatorProcess::LogLine> log = emulator.log();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.last().byte, CmdDisconnect);
    // The window cut at the signal: well inside its 3000 ms.
    QVERIFY2(log.last().us - slotByte < 1000000, qPrintable(QStringLiteral("%1 us").arg(log.last().us - slotByte)));
}

void TstStop::aStoppedFitLeavesEachSlotWhole_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TstStop::aStoppedFitLeavesEachSlotWhole()
{
    QFETCH(int, signo);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir set(dir.filePath(s("sounds")));
    QVERIFY(QDir().mkpath(set.path()));
    // Every slot too long for its window: each one a fit to make.
    QMap<int, QByteArray> before;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const QString path = set.filePath(SoundSet::baseName(slot));
        QCOMPARE(writeTone(path, 20000, -6, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200 + 30 * slot.Index), QString());
        before[slot.Index] = bytesOf(path);
    }

    CliRunner cli;
    QVERIFY(cli.start({s("fit"), s("--sounds"), set.path(), s("--all"), s("--stretch")}));
    // Stopped once the first slot is fitted.
    QString out;
    const QDeadlineTimer deadline(60000);
    while (!out.contains(QLatin1Char('\n')) && !deadline.hasExpired() && cli.process().state() == QProcess::Running) {
        cli.process().waitForReadyRead(20);
        out += QString::fromUtf8(cli.process().readAllStandardOutput());
    }
    QVERIFY2(out.contains(QLatin1Char('\n')), qPrintable(out));
    ::kill(pid_t(cli.process().processId()), signo);
    const CliRun run = cli.finish(60000);
    out += run.out;
    QCOMPARE(run.exitCode, 128 + signo);
    QVERIFY2(run.err.contains(s("Подгонка остановлена")), qPrintable(run.err));

    // Each slot old or new, never half, and its history says which.
    const SoundSetEdit edit(set.path());
    int fitted = 0;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        const SoundSlot &slot = slotAt(it.key());
        const QString path = set.filePath(SoundSet::baseName(slot));
        if (bytesOf(path) == it.value()) {
            QVERIFY2(!edit.currentFit(slot) && !edit.canUndo(slot), qPrintable(path));
            continue;
        }
        ++fitted;
        QVERIFY2(edit.currentFit(slot), qPrintable(path));
        QVERIFY(edit.canUndo(slot));
        const std::optional<MonoFile> sound = readMono(path);
        QVERIFY2(sound, qPrintable(path));
        QVERIFY(sound->samples.size() <= std::size_t(sound->rate) * std::size_t(slot.RecordWindowMs) / 1000);
        QCOMPARE(bytesOf(edit.currentSource(slot)), it.value());
    }
    // What was told fitted is what was written, and the stop came long
    // before the last slot.
    QCOMPARE(fitted, int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()));
    QVERIFY(fitted >= 1);
    QVERIFY2(fitted < before.size() - 5, qPrintable(QString::number(fitted)));
}

void TstStop::aStopInTheVerifyAfterARecording()
{
    if (m_sink.name().isEmpty())
        QSKIP("no sound server; scripts/test starts one");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SINK"), m_sink.name());
    env.insert(QStringLiteral("PULSE_SOURCE"), m_sink.name() + QStringLiteral(".monitor"));
    EmulatorProcess emulator;
    emulator.enableEars(env);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");

    CliRunner cli;
    cli.environment().insert(QStringLiteral("PULSE_SINK"), m_sink.name());
    cli.environment().insert(QStringLiteral("PULSE_SOURCE"), m_sink.name() + QStringLiteral(".monitor"));
    QVERIFY(cli.start({s("record"), s("--verify"), s("--port"), emulator.portName(), s("--slots"), s("2"), s("--yes"),
                       s("--json"), s("--sounds"), QDir(m_sounds.path()).filePath(s("sounds"))}));
    // The verify has heard slots 1 to 3 and plays slot 4.
    const qint64 slotByte = waitForPair(emulator, CmdPlay, 4, 60000);
    QVERIFY(slotByte >= 0);
    ::kill(pid_t(cli.process().processId()), SIGTERM);
    const CliRun run = cli.finish(30000);

    QCOMPARE(run.exitCode, 128 + SIGTERM);
    const QList<EmulatorProcess::LogLine> log = emulator.log();
    QCOMPARE(log.last().byte, CmdDisconnect);
    QVERIFY2(log.last().us - slotByte < 500000, qPrintable(QStringLiteral("%1 us").arg(log.last().us - slotByte)));

    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(result[s("exitCode")].toInt(-1), 128 + SIGTERM);
    const QJsonObject port = result[s("ports")].toArray().first().toObject();
    // The recording ran to its end; the verify did not.
    QCOMPARE(port[s("outcome")].toString(), s("done"));
    const QJsonObject verify = port[s("verify")].toObject();
    QCOMPARE(verify[s("outcome")].toString(), s("stopped"));
    QCOMPARE(verify[s("slot")].toInt(-1), 4);
    QList<int> heard;
    for (const QJsonValue &v : verify[s("slots")].toArray())
        heard << v[s("slot")].toInt();
    QCOMPARE(heard, (QList<int>{1, 2, 3}));
    QVERIFY2(!run.err.contains(s("в каждом слоте свой звук")), qPrintable(run.err));
    QVERIFY2(run.err.contains(s("проверка устройства не закончена: услышано слотов — 3")), qPrintable(run.err));

    // The journal says the same, and its text never calls the verify clean.
    QFile journal(cli.defaultJournal());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QJsonObject line = QJsonDocument::fromJson(journal.readAll().trimmed()).object();
    QCOMPARE(line[s("outcome")].toString(), s("done"));
    QCOMPARE(line[s("verify")][s("outcome")].toString(), s("stopped"));
    QCOMPARE(line[s("verify")][s("slot")].toInt(-1), 4);
    const CliRun shown = cli.run({s("journal")});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY2(!shown.out.contains(s("замечаний нет")), qPrintable(shown.out));
    QVERIFY2(shown.out.contains(s("проверка не закончена (остановлена на слоте 4): услышано слотов — 3")),
             qPrintable(shown.out));
}

void TstStop::aLineDyingUnderASignalFailed()
{
    // Gone after slot 2's byte, unseen: the program writes nothing more
    // until that slot's window ends, and the signal comes first.
    EmulatorProcess emulator({s("--vanish-after"), s("8")});
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    CliRunner cli;
    QVERIFY(cli.start({s("record"), s("--port"), emulator.portName(), s("--yes"), s("--json"), s("--sounds"),
                       QDir(m_sounds.path()).filePath(s("sounds"))}));
    QVERIFY(emulator.waitForVanish(30000));
    ::kill(pid_t(cli.process().processId()), SIGINT);
    const CliRun run = cli.finish(20000);
    QVERIFY2(run.exitCode == 128 + SIGINT, qPrintable(run.err + run.out));
    QCOMPARE(emulator.bytes().size(), 8);

    // The goodbye could not be written: the line failed, at its slot; no
    // stop reached the device.
    const QJsonObject port = QJsonDocument::fromJson(run.out.toUtf8()).object()[s("ports")].toArray().first().toObject();
    QCOMPARE(port[s("outcome")].toString(), s("failed"));
    QCOMPARE(port[s("slot")].toInt(-1), 2);
    QFile journal(cli.defaultJournal());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QJsonObject line = QJsonDocument::fromJson(journal.readAll().trimmed()).object();
    QCOMPARE(line[s("outcome")].toString(), s("failed"));
    QCOMPARE(line[s("slot")].toInt(-1), 2);
}

void TstStop::aSecondSignalEndsABlockedProgram()
{
    // A journal long enough to fill a pipe nobody reads: the program
    // blocks in its write, where no wait looks at the first signal.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(s("journal.jsonl"));
    QFile journal(path);
    QVERIFY(journal.open(QIODevice::WriteOnly));
    const QByteArray line = QJsonDocument(QJsonObject{{s("time"), s("2026-12-01T10:00:00.000+00:00")},
                                                      {s("job"), s("erase")},
                                                      {s("port"), s("/dev/ttyUSB0")},
                                                      {s("outcome"), s("done")},
                                                      {s("frontEnd"), s("cli")}})
                                .toJson(QJsonDocument::Compact)
        + '\n';
    for (int i = 0; i < 5000; ++i)
        journal.write(line);
    journal.close();

    int out[2];
    QCOMPARE(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const QByteArray program = QByteArrayLiteral(SOUNDSETUP_CLI_PATH);
    const QByteArray pathArg = QFile::encodeName(path);
    char *argv[]{const_cast<char *>(program.constData()), const_cast<char *>("journal"),
                 const_cast<char *>("--journal"), const_cast<char *>(pathArg.constData()), nullptr};
    pid_t child = -1;
    QCOMPARE(posix_spawn(&child, program.constData(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    const auto ended = [&](int waitMs, int *status) {
        const QDeadlineTimer deadline(waitMs);
        do {
            if (::waitpid(child, status, WNOHANG) == child)
                return true;
            QTest::qSleep(10);
        } while (!deadline.hasExpired());
        return false;
    };
    int status = 0;
    // Blocked: the pipe is full.
    QVERIFY(!ended(1000, &status));
    ::kill(child, SIGINT);
    // The first asks for a clean end, which a blocked write does not reach.
    const bool endedAtFirst = ended(500, &status);
    if (!endedAtFirst) {
        ::kill(child, SIGINT);
        if (!ended(5000, &status)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(out[0]);
            QFAIL("a second Ctrl+C did not end the blocked program");
        }
    }
    ::close(out[0]);
    QVERIFY(!endedAtFirst);
    // Ended the system's way: by the signal itself, as a shell reports it.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGINT);
}

QTEST_GUILESS_MAIN(TstStop)
#include "tst_stop.moc"
