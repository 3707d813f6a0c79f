// soundsetup-cli: the gang link, the clean stop and the time left on a
// virtual clock. tst_cli_runs runs the built program.

#include "Commands.h"
#include "Console.h"
#include "EComPort.h"
#include "EraseJob.h"
#include "GangLink.h"
#include "JobControls.h"
#include "RecordAllJob.h"
#include "RecordTimeline.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"
#include "StoppableWaits.h"
#include "TerminalControls.h"
#include "VirtualClock.h"

#include <QDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString WriteFailed = QStringLiteral("Ошибка записи в порт");

// A stream nobody reads, for a console in a virtual-clock test.
struct NullFile
{
    // The deleter is a plain function pointer, so it has to be handed over together with the
    // stream. If fopen fails the pointer is null, and unique_ptr then does not call fclose.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file{std::fopen("/dev/null", "w"), &std::fclose};
};

// The job's front end the command line uses, on a virtual clock: several
// recording ports behind one gang.
struct GangRig
{
    // The gang works on a port it does not own, so each port sits behind a unique_ptr: its address
    // holds while the vector grows. All members are built before this body runs, which is why gang
    // and clock can be used here although they are declared further down.
    explicit GangRig(int count)
    {
        for (int i = 0; i < count; ++i) {
            ports.push_back(std::make_unique<RecordingComPort>(clock));
            gang.addPort(*ports.back(), QStringLiteral("port%1").arg(i));
        }
    }

    // Opens every port; those whose device answers say ReplyReady, the
    // others are dropped when the answers are in.
    void connect(const QList<bool> &answers)
    {
        // Every port is opened before the first reply is fed in. A list shorter than the gang is
        // fine: value() gives false past its end, so such a port counts as silent. Events must run
        // before dropUnanswered(), or an answer still queued would be taken for none.
        for (int i = 0; i < gang.size(); ++i)
            gang.connectPort(i);
        for (int i = 0; i < gang.size(); ++i) {
            if (answers.value(i))
                ports[std::size_t(i)]->receive(QByteArray(1, static_cast<char>(ReplyReady)));
        }
        QCoreApplication::processEvents();
        gang.dropUnanswered(QStringLiteral("нет ответа"));
    }

    // The order of these members matters. The clock is lent to the ports, the gang and the player,
    // and members are destroyed in reverse, so the borrowers go first. console takes the stream
    // held by null, and controls takes console and gang, so each comes after what it uses.
    VirtualClock clock;
    std::vector<std::unique_ptr<RecordingComPort>> ports;
    GangLink gang{clock};
    RecordingPlayer player{&clock};
    NullFile null;
    Console console{true, null.file.get(), null.file.get()};
    TerminalControls controls{console, gang, 0, true};
    SoundSet set = SoundSet::inWorkingFolder();
};

// Remembers when the job reached each slot on the virtual clock.
class SlotClock final : public JobControls
{
public:
    explicit SlotClock(const VirtualClock &clock, int delay)
        : m_clock(clock)
        , m_delay(delay)
    {
    }

    void DisableSndBtn() override {}
    void EnableSndBtn() override {}
    void setGauge(int) override {}
    void setGaugeVisible(bool) override {}
    QString delayText() const override { return QString::number(m_delay); }
    void delayUsed(int) override {}
    // Answering yes to any finding keeps the job going to the last slot, whatever the check says
    // of the set.
    bool confirmSoundSetProblems(const SoundSetReport &) override { return true; }
    void jobRefused(const QString &) override {}
    void jobStopped(const QString &) override {}
    // The time is read inside the call, so a pair holds the slot's index and the virtual time at
    // which the job reported it, before any later wait moves the clock.
    void slotReached(const SoundSlot &slot) override { reached << std::pair{slot.Index, m_clock.now()}; }

    QList<std::pair<int, qint64>> reached;

private:
    const VirtualClock &m_clock;
    int m_delay;
};

enum class Job { Record, Erase };

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Job)

class TestCli final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void gangRecordAll_data();
    void gangRecordAll();
    void stopMidJob_data();
    void stopMidJob();
    void timeLeft_data();
    void timeLeft();

private:
    SoundSetDir m_sounds;
};

void TestCli::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions, so none of them runs without a
    // sound set.
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    // The virtual-clock jobs read the set from the working folder.
    QVERIFY(QDir::setCurrent(m_sounds.path()));
}

// The nominal job has one byte for slot 0 and three for each of slots 1 to 25, 76 in all. Counting
// from 0, byte k above 0 belongs to slot (k + 2) / 3: byte 4 to slot 2, byte 7 to slot 3, byte 75
// to slot 25. A port with 7 good bytes takes bytes 0 to 6 and fails on byte 7, so it drops at slot
// 3.
void TestCli::gangRecordAll_data()
{
    QTest::addColumn<QList<bool>>("answers");
    // Paced bytes each port takes before its writes fail; -1: all of them.
    QTest::addColumn<QList<int>>("goodBytes");
    // Per port: "all", "no answer" or "slot N" (dropped there).
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("lastOneFails");

    const QString all = QStringLiteral("all");
    const QString none = QStringLiteral("no answer");
    QTest::newRow("one port, as the window's link") << QList<bool>{true} << QList<int>{-1} << QStringList{all} << false;
    QTest::newRow("three, all in") << QList<bool>{true, true, true} << QList<int>{-1, -1, -1}
                                   << QStringList{all, all, all} << false;
    QTest::newRow("one silent") << QList<bool>{true, false, true} << QList<int>{-1, -1, -1}
                                << QStringList{all, none, all} << false;
    QTest::newRow("one fails at slot 3's prepare")
        << QList<bool>{true, true, true} << QList<int>{-1, 7, -1}
        << QStringList{all, QStringLiteral("slot 3"), all} << false;
    QTest::newRow("one fails at the very first byte")
        << QList<bool>{true, true} << QList<int>{0, -1} << QStringList{QStringLiteral("slot 0"), all} << false;
    QTest::newRow("one fails at the last slot byte")
        << QList<bool>{true, true} << QList<int>{-1, 75} << QStringList{all, QStringLiteral("slot 25")} << false;
    QTest::newRow("two fail at their slots, one silent, one stays")
        << QList<bool>{true, true, true, false} << QList<int>{4, -1, 12, -1}
        << QStringList{QStringLiteral("slot 2"), all, QStringLiteral("slot 4"), none} << false;
    QTest::newRow("all fail: the last one ends the job")
        << QList<bool>{true, true} << QList<int>{5, 9}
        << QStringList{QStringLiteral("slot 2"), QStringLiteral("slot 3")} << true;
}

void TestCli::gangRecordAll()
{
    QFETCH(QList<bool>, answers);
    QFETCH(QList<int>, goodBytes);
    QFETCH(QStringList, expected);
    QFETCH(bool, lastOneFails);

    GangRig rig(int(answers.size()));
    for (int i = 0; i < goodBytes.size(); ++i) {
        // CmdConnect is the first write.
        if (goodBytes[i] >= 0)
            rig.ports[std::size_t(i)]->failWritesAfter(1 + goodBytes[i]);
    }
    rig.connect(answers);
    // Taken after the silent ports are dropped, so a later change can only come from the job.
    const quint64 connection = rig.gang.connection();
    RecordAllJob job(rig.gang, rig.player, rig.clock, rig.controls, rig.set);

    QString raised;
    // A port that fails while others remain is dropped without an exception, and raised stays
    // empty. Only the failure of the last one comes out of the job as an EComPort.
    try {
        job.RecAllBtnClick();
    } catch (const EComPort &e) {
        raised = e.message();
    }
    QCOMPARE(raised, lastOneFails ? WriteFailed : QString());
    // Losing one port of several leaves the connection number alone. It changes when the whole
    // link goes down.
    QCOMPARE(rig.gang.connection() != connection, lastOneFails);
    QCOMPARE(rig.gang.isOpen(), !lastOneFails);

    const QList<NominalByte> nominal = nominalRecordAll();
    for (int i = 0; i < rig.gang.size(); ++i) {
        const auto &sent = rig.ports[std::size_t(i)]->sent();
        const GangLink::Port &port = rig.gang.port(i);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().byte, CmdConnect);
        const QString &want = expected[i];
        if (want == QLatin1String("no answer")) {
            QCOMPARE(sent.size(), 1);
            QVERIFY(port.dropped);
            QCOMPARE(port.failedSlot, -1);
            QCOMPARE(port.failure, QStringLiteral("нет ответа"));
            QVERIFY(!rig.gang.isPortOpen(i));
            continue;
        }
        const qsizetype taken = want == QLatin1String("all") ? nominal.size() : goodBytes[i];
        QCOMPARE(sent.size(), 1 + taken);
        // Each port's bytes lie on the one device's timeline: one pacing
        // wait per byte for the whole gang, not one per port.
        for (qsizetype k = 0; k < taken; ++k) {
            QCOMPARE(sent[k + 1].byte, nominal[k].byte);
            QCOMPARE(sent[k + 1].at, nominal[k].at);
        }
        QCOMPARE(port.sent, int(taken));
        if (want == QLatin1String("all")) {
            QVERIFY(!port.dropped);
            QCOMPARE(port.failedSlot, -1);
        } else {
            QVERIFY(port.dropped);
            QCOMPARE(QStringLiteral("slot %1").arg(port.failedSlot), want);
            // nominal[taken] is the first byte the port refused. With 12 good bytes that is byte
            // 12, the last of slot 4's three, so the drop must be booked on slot 4.
            QCOMPARE(nominal[taken].slot, port.failedSlot);
            QCOMPARE(port.failure, WriteFailed);
            QVERIFY(!rig.gang.isPortOpen(i));
        }
    }
    // What the gang sent is what the longest-lived port took.
    qsizetype longest = 0;
    // One is taken off for CmdConnect, which the gang's own record leaves out. A silent port
    // therefore counts 0.
    for (const auto &p : rig.ports)
        longest = qMax(longest, p->sent().size() - 1);
    QCOMPARE(rig.gang.sent(), bytesOf(nominal).left(longest));
    // When all ports fail, the job has reached the slot of the refused byte and those before it.
    // With 5 and 9 good bytes, longest is 9, byte 9 belongs to slot 3, and slots 0 to 3 make four
    // entries.
    QCOMPARE(rig.controls.slots().size(), lastOneFails ? qsizetype(nominal.at(longest).slot + 1) : qsizetype(SlotCount));

    // The end: CmdDisconnect at once to every port still in, then closed.
    rig.gang.disconnectAll();
    for (int i = 0; i < rig.gang.size(); ++i) {
        const auto &sent = rig.ports[std::size_t(i)]->sent();
        QCOMPARE(sent.last().byte == CmdDisconnect, expected[i] == QLatin1String("all"));
        QVERIFY(!rig.gang.isPortOpen(i));
    }
}

void TestCli::stopMidJob_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<int>("pump");
    QTest::addColumn<int>("signo");

    // The recording job pumps once per slot, so pump n follows slot n - 1: pump 12 comes after
    // slot 11, and pump 26 after slot 25, the last.
    QTest::newRow("record, Ctrl+C after slot 0") << Job::Record << 1 << SIGINT;
    QTest::newRow("record, SIGTERM after slot 11") << Job::Record << 12 << SIGTERM;
    QTest::newRow("record, Ctrl+C at the last pump") << Job::Record << 26 << SIGINT;
    QTest::newRow("erase, Ctrl+C at the first step") << Job::Erase << 1 << SIGINT;
    QTest::newRow("erase, SIGHUP half way") << Job::Erase << 50 << SIGHUP;
}

void TestCli::stopMidJob()
{
    QFETCH(Job, job);
    QFETCH(int, pump);
    QFETCH(int, signo);

    GangRig rig(2);
    rig.connect({true, true});
    // This must exist before the signal is raised: the default action of SIGINT, SIGTERM and
    // SIGHUP would end the test process itself.
    TerminationSignals stop;
    // The jobs below wait through this wrapper and not on the bare clock. That is how a signal
    // raised during a pump leads to FormDestroy() while the job is still on the stack.
    StoppableWaits waits(rig.clock, stop, [&] { rig.gang.FormDestroy(); });
    RecordAllJob recordAll(rig.gang, rig.player, waits, rig.controls, rig.set);
    EraseJob erase(rig.gang, waits, rig.controls);

    qint64 signalledAt = -1;
    rig.clock.setOnPump([&](int p) {
        if (p == pump) {
            signalledAt = rig.clock.now();
            ::raise(signo);
        }
    });
    if (job == Job::Record)
        recordAll.RecAllBtnClick();
    else
        erase.EraseBtnClick();

    QCOMPARE(stop.received(), signo);
    QVERIFY(waits.stopped());
    QVERIFY(rig.gang.isShutDown());
    // The job found its link shut at that very pump and said so.
    QVERIFY(!rig.controls.stopText().isEmpty());
    // One pacing wait for the goodbye byte, and no time after it.
    QCOMPARE(rig.clock.now(), signalledAt + PacingMs);
    for (int i = 0; i < rig.gang.size(); ++i) {
        const auto &sent = rig.ports[std::size_t(i)]->sent();
        QVERIFY(sent.size() >= 2);
        QCOMPARE(sent.last().byte, CmdDisconnect);
        QCOMPARE(sent.last().at, signalledAt + PacingMs);
        // Everything before it went out before the signal.
        QVERIFY(sent[sent.size() - 2].at <= signalledAt);
        QVERIFY(!rig.gang.isPortOpen(i));
    }
    // Nothing more, whoever asks.
    rig.gang.SendUART(CmdPlay);
    rig.gang.connectPort(0);
    for (const auto &p : rig.ports)
        QCOMPARE(p->sent().last().byte, CmdDisconnect);
    if (job == Job::Record) {
        QVERIFY(rig.player.stops > 0);
        // The nominal bytes are cut to the length actually sent, so the check holds wherever the
        // signal fell. The goodbye is not part of gang.sent(), or the two would differ in their
        // last byte.
        QCOMPARE(rig.gang.sent(), bytesOf(nominalRecordAll()).left(rig.gang.sent().size()));
    }
}

void TestCli::timeLeft_data()
{
    QTest::addColumn<int>("delay");

    QTest::newRow("no delay") << 0;
    QTest::newRow("250 ms") << 250;
    QTest::newRow("the most") << 1000;
}

void TestCli::timeLeft()
{
    QFETCH(int, delay);

    VirtualClock clock;
    RecordingComPort port(clock);
    GangLink gang(clock);
    gang.addPort(port, QStringLiteral("port"));
    gang.connectPort(0);
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    QCoreApplication::processEvents();
    RecordingPlayer player(&clock);
    SlotClock controls(clock, delay);
    const SoundSet set = SoundSet::inWorkingFolder();
    // The call returns when the whole job has run on the virtual clock, so clock.now() below is
    // the moment it ended.
    RecordAllJob(gang, player, clock, controls, set).RecAllBtnClick();

    QCOMPARE(controls.reached.size(), qsizetype(SlotCount));
    for (const auto &[slot, at] : controls.reached)
        QCOMPARE(at + RecordAllJob::timeLeftAt(slotAt(slot), delay).count(), clock.now());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
