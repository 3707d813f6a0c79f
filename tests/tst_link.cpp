// The device link and our serial component against real pseudo-terminals:
// either a PtyPair the test answers through itself, or the device emulator.

#include "Commands.h"
#include "DeviceLink.h"
#include "EComPort.h"
#include "EmulatorProcess.h"
#include "LinkView.h"
#include "NoisyLine.h"
#include "PortErrors.h"
#include "PtyPair.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>

#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The expected texts are spelled out here rather than taken from the code under test, so a changed
// wording there fails the comparisons below.
const QString MissingPort = QStringLiteral("Попытка открыть несуществующий COM-порт");
const QString BusyPort = QStringLiteral("Порт занят другой программой");
const QString SetupCommFailed = QStringLiteral("Ошибка функции SetupComm");
const QString WriteFailed = QStringLiteral("Ошибка записи в порт");

// The refusals name the port; "%1" in a row's message stands for it.
QString joinGroup(const QString &group)
{
    // The group is joined with + and not with arg(), so "%1" survives in the result. Whoever uses
    // the text fills in the port name later with a single arg() call.
    return QStringLiteral("Нет доступа к порту %1: добавьте пользователя в группу ") + group
           + QStringLiteral(" и войдите в систему заново");
}

QString ownerOnly(const QString &owner)
{
    return QStringLiteral("Нет доступа к порту %1: открыть его может только его владелец (") + owner
           + QLatin1Char(')');
}

// Taking quint8 lets a row write 0xF7 or a command constant without a cast. Zero bytes are kept
// too, which a plain string literal would end at.
QByteArray bytesOf(std::initializer_list<quint8> bytes)
{
    QByteArray result;
    for (quint8 b : bytes)
        result += static_cast<char>(b);
    return result;
}

// What a table row does, for the tables whose rows differ in steps.
enum WriteKind { PacedSend, DirectWrite };
// The tables store these enumerators as int, since that is the type their columns are declared
// with. The test functions compare the fetched int with the names here.
enum Before { NeverOpened, Connected, Disconnected };
enum PortCase { MissingPath, MissingName, Directory, RegularFile, NotATerminal, Busy, NoModemLines };
// The order matters: deviceVanishes() uses the value as an index into its array of actions, so a
// new entry needs its action at the same position there.
enum AfterVanish { PacedAfter, DisconnectAfter, ShutDownAfter };

// Stands in for the window and only counts what the link tells it. The counters are never reset,
// so a test that connects several times compares running totals, as emulatorSurvivesReopen() does
// with its round number.
class RecordingView final : public LinkView
{
public:
    void applyConnectedView() override { ++connected; }
    void applyDisconnectedView() override { ++disconnected; }
    void foreignDataOnLine(const QString &text) override { foreign << text; }

    int connected = 0;
    int disconnected = 0;
    QStringList foreign;
};

// The link as the window holds it, with virtual waits and a tap on every
// batch the component hands to BComPort1RxChar.
struct Rig
{
    // Without an argument the link waits on the rig's own virtual clock, so pauses cost no time
    // and can be read back from clock.waits(). With realWaits the pauses really pass; that object
    // belongs to the caller and has to outlive the rig.
    explicit Rig(Waits *realWaits = nullptr)
        : link(port, realWaits ? *realWaits : static_cast<Waits &>(clock), view)
    {
        // The count is noted before the link sees it, so a batch is on record even when handling
        // it makes the link close the port. The lambda holds this, so a rig must stay where it was
        // built.
        port.setOnRxChar([this](int count) {
            batches << count;
            link.BComPort1RxChar(count);
        });
    }

    // Tests that cannot know how the bytes will be split compare this sum: an answer of two bytes
    // gives 2 whether it came as one batch or as 1 + 1.
    int batchBytes() const
    {
        int sum = 0;
        for (int count : batches)
            sum += count;
        return sum;
    }

    // The link is built from the clock, the port and the view, so they have to stay declared
    // before it. Members are constructed in this order and destroyed in reverse, so all three
    // exist for as long as the link does.
    VirtualClock clock;
    TBComPort port;
    RecordingView view;
    DeviceLink link;
    QList<int> batches;
};

// Runs f and returns the message of the EComPort it raised ("" for none).
QString raised(const std::function<void()> &f)
{
    // Only EComPort is turned into text; any other exception leaves this function. Tests compare
    // with an empty QString to say that nothing was raised.
    try {
        f();
    } catch (const EComPort &e) {
        return e.message();
    }
    return {};
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot without that ending, which then runs once per row. A function not
// listed here as a slot is not run.
class TestLink final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectAnswers_data();
    void connectAnswers();
    void foreignDataOnTheLine_data();
    void foreignDataOnTheLine();
    void aFewStrayBytesAreNoStranger_data();
    void aFewStrayBytesAreNoStranger();
    void connectTwiceReopens();
    void queuedAnswerHandledByReconnect();
    void answerDuringWriteWaitsForEventLoop_data();
    void answerDuringWriteWaitsForEventLoop();
    void answerDuringSleepHandledAtNextPump();
    void disconnectSendsDirectly();
    void shutDown_data();
    void shutDown();
    void nothingAfterShutDown_data();
    void nothingAfterShutDown();
    void connectionChangesWithEveryOpenAndClose();
    void writeTimeOutIsAFailure();
    void pacedSend_data();
    void pacedSend();
    void pacedSendRealTime();
    void openErrors_data();
    void openErrors();
    void permissionDenied_data();
    void permissionDenied();
    void errnoMessages_data();
    void errnoMessages();
    void deviceVanishes_data();
    void deviceVanishes();
    void vanishedDeviceLeavesEventLoopIdle_data();
    void vanishedDeviceLeavesEventLoopIdle();
    void handlerFailureEndsWatching();
    void portNameFixedWhileOpen();
    void emulatorLog_data();
    void emulatorLog();
    void emulatorSurvivesReopen();
    void emulatorEndsCleanly_data();
    void emulatorEndsCleanly();
    void emulatorWithoutSoundServer();
};

void TestLink::connectAnswers_data()
{
    // Column names and types are matched at run time: each QFETCH in the test function has to
    // repeat the name and the exact type given here, or the row fails.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("answerBytes");
    QTest::addColumn<int>("connectedViews");

    QTest::newRow("ReplyReady") << QStringList{} << 1 << 1;
    // The hex digits after --answer are the bytes the emulator sends back: 61 is ReplyReady and 62
    // is CmdConnect. The rows show that the first byte of the batch decides: 61 62 and 61 61 each
    // give one connected view, while 62 61 gives none although ReplyReady is in it.
    QTest::newRow("ReplyReady, CmdConnect") << QStringList{QStringLiteral("--answer"), QStringLiteral("6162")} << 2 << 1;
    QTest::newRow("ReplyReady twice") << QStringList{QStringLiteral("--answer"), QStringLiteral("6161")} << 2 << 1;
    QTest::newRow("CmdConnect, ReplyReady") << QStringList{QStringLiteral("--answer"), QStringLiteral("6261")} << 2 << 0;
    QTest::newRow("other byte") << QStringList{QStringLiteral("--answer"), QStringLiteral("65")} << 1 << 0;
    // A leading zero is not skipped: both bytes reach the link, but the first is not ReplyReady,
    // so no view changes. The digits may be separated by a space.
    QTest::newRow("zero, ReplyReady") << QStringList{QStringLiteral("--answer"), QStringLiteral("00 61")} << 2 << 0;
    QTest::newRow("silent") << QStringList{QStringLiteral("--silent")} << 0 << 0;
}

void TestLink::connectAnswers()
{
    QFETCH(QStringList, options);
    QFETCH(int, answerBytes);
    QFETCH(int, connectedViews);

    EmulatorProcess device(options);
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    Rig rig;

    // Connect opens the port and sends CmdConnect before it returns, without waiting for the
    // answer. The view therefore changes only later, once the event loop has run.
    rig.link.BtnConnectClick(device.portName());
    QVERIFY(rig.port.connected());
    // CmdConnect goes out without the paced send's pause.
    QVERIFY(rig.clock.waits().isEmpty());
    // The emulator is a process of its own and its log lags behind our write. Without this wait,
    // bytes() could still be empty and log().first() would be taken from an empty list.
    QVERIFY(device.waitForBytes(1));
    QCOMPARE(device.bytes(), bytesOf({CmdConnect}));
    QCOMPARE(device.log().first().name, QStringLiteral("CmdConnect"));

    // QTRY_COMPARE keeps the event loop running until the sum fits or its time-out passes, and the
    // batches are handed over from that loop. The silent row has no bytes to wait for and relies
    // on the fixed wait below.
    if (answerBytes > 0)
        QTRY_COMPARE(rig.batchBytes(), answerBytes);
    // Anything more would come now: a second view, a stray batch.
    QTest::qWait(100);
    // The sum is compared again after the wait because QTRY_COMPARE stops at the first match and
    // would miss bytes that came after it.
    QCOMPARE(rig.batchBytes(), answerBytes);
    QCOMPARE(rig.view.connected, connectedViews);
    QCOMPARE(rig.view.disconnected, 0);
    QVERIFY(rig.port.connected());
}

void TestLink::foreignDataOnTheLine_data()
{
    QTest::addColumn<int>("start");        // NoisyLine::Start
    QTest::addColumn<QByteArray>("head");  // what every chunk starts with
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<bool>("connectSent"); // CmdConnect went out first
    QTest::addColumn<int>("mostAnswers");  // batches it may have been taken for an answer in

    using S = NoisyLine::Start;
    QTest::newRow("streaming before anything is said") << int(S::AtOnce) << QByteArray() << 64 << false << 0;
    // A chunk that starts with ReplyReady is still no answer here: the other 63 bytes are far
    // beyond the four stray bytes that aFewStrayBytesAreNoStranger() shows to be tolerated. Hence
    // no connected view is allowed in the 64-byte rows.
    QTest::newRow("streaming with ReplyReady first, before anything is said")
        << int(S::AtOnce) << QByteArray("\x61") << 64 << false << 0;
    QTest::newRow("streaming from the connect on, ReplyReady at every chunk's start")
        << int(S::AfterConnect) << QByteArray("\x61") << 64 << true << 0;
    // A trickle looks like a device for the few stray bytes allowed.
    QTest::newRow("streaming from the connect on, one stray byte a chunk")
        << int(S::AfterConnect) << QByteArray("\x61") << 2 << true << 4;
}

// Connects to a line that carries someone else's data. The rows differ in whether the noise is
// there before Connect, in which case not even CmdConnect may be sent, or starts after it.
void TestLink::foreignDataOnTheLine()
{
    QFETCH(int, start);
    QFETCH(QByteArray, head);
    QFETCH(int, chunkBytes);
    QFETCH(bool, connectSent);
    QFETCH(int, mostAnswers);

    NoisyLine line(NoisyLine::Start(start), head, chunkBytes);
    QVERIFY(line.isValid());
    // For a line that streams at once, a full chunk has to be waiting before Connect looks at the
    // port. A line that starts after the connect has nothing to wait for yet, so the step is left
    // out there.
    if (!connectSent)
        QVERIFY(line.waitForStreamed(chunkBytes));
    Rig rig;
    rig.link.BtnConnectClick(line.portName());

    // Told once, with the port's name, and the port let go of: nothing more
    // is sent to whatever is there, and nothing it sends counts.
    const QString told = QStringLiteral("На порту %1 идут посторонние данные: это не устройство лазертага")
                             .arg(line.portName());
    // The whole list is compared, so a second message or a different port name fails as well as a
    // missing one.
    QTRY_COMPARE(rig.view.foreign, QStringList{told});
    QVERIFY(!rig.port.connected());
    QVERIFY(!rig.link.isOpen());
    // The disconnected view is applied once even in the rows where the line was never taken for a
    // device.
    QCOMPARE(rig.view.disconnected, 1);
    // This is an upper bound because timing decides how chunks are grouped. In the trickle row,
    // ReplyReady and one stray byte at a time may give views at strays 1, 2, 3 and 4; the fifth
    // stray byte ends it. Chunks that arrive together give fewer views.
    QVERIFY2(rig.view.connected <= mostAnswers, qPrintable(QString::number(rig.view.connected)));
    QTest::qWait(100);
    QCOMPARE(rig.view.foreign.size(), 1);
    // At most CmdConnect has reached the line. Letting go of a foreign line sends no
    // CmdDisconnect, unlike the button.
    QCOMPARE(line.received(), connectSent ? bytesOf({CmdConnect}) : QByteArray());
    // With the port let go, a send is dropped without an exception, so the bytes received stay as
    // they were.
    rig.link.SendUART(CmdPrepare);
    QCOMPARE(line.received(), connectSent ? bytesOf({CmdConnect}) : QByteArray());
}

void TestLink::aFewStrayBytesAreNoStranger_data()
{
    QTest::addColumn<QList<QByteArray>>("batches"); // sent one at a time after CmdConnect
    QTest::addColumn<int>("connectedViews");
    QTest::addColumn<bool>("foreign");

    const QByteArray ready(1, static_cast<char>(ReplyReady));
    // The length is passed explicitly because a zero byte ends a C string; without it the array
    // would be empty and no glitch would be sent.
    const QByteArray glitch("\x00", 1);
    // A line glitch as the device is plugged in, then its answer.
    QTest::newRow("a glitch byte, then ReplyReady") << QList<QByteArray>{glitch, ready} << 1 << false;
    QTest::newRow("ReplyReady thrice, as a knocking workshop hears it")
        << QList<QByteArray>{ready, ready, ready} << 3 << false;
    // This row and the next mark the limit: four stray bytes are put up with and a following
    // ReplyReady still connects, while the fifth makes the line a foreign one and the ReplyReady
    // after it is no longer heard.
    QTest::newRow("four stray bytes, then ReplyReady")
        << QList<QByteArray>{QByteArray("\x00\xff\x00\xff", 4), ready} << 1 << false;
    QTest::newRow("five stray bytes") << QList<QByteArray>{QByteArray("\x00\xff\x00\xff\x00", 5), ready} << 0
                                      << true;
    // The limit holds after the device has answered too. The connected view that was already given
    // stays in the count, so one view and one foreign message are expected together.
    QTest::newRow("answered, then five stray bytes")
        << QList<QByteArray>{ready, QByteArray("\x10\x20\x30\x40\x50", 5)} << 1 << true;
}

void TestLink::aFewStrayBytesAreNoStranger()
{
    QFETCH(QList<QByteArray>, batches);
    QFETCH(int, connectedViews);
    QFETCH(bool, foreign);

    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    int sent = 0;
    for (const QByteArray &batch : batches) {
        QVERIFY(device.send(batch));
        // The wait below also ends when the port has been closed. In the row with five stray
        // bytes, sent grows to 6 with the second batch, but a closed port hands over nothing more,
        // so the sum alone would never match.
        sent += int(batch.size());
        // One batch at a time, each handled before the next comes.
        QTRY_VERIFY(rig.batchBytes() == sent || !rig.port.connected());
    }
    QTest::qWait(50);
    QCOMPARE(rig.view.connected, connectedViews);
    QCOMPARE(rig.view.foreign.size(), foreign ? 1 : 0);
    QCOMPARE(rig.port.connected(), !foreign);
}

// A second Connect without a Disconnect has to close and open again. An answer that is still
// unread in the line at that moment belongs to the old opening and must not count for the new one.
void TestLink::connectTwiceReopens()
{
    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;

    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    // Sent while the first opening is still waiting for its answer; no one
    // takes it before the port is closed again.
    QVERIFY(device.send(bytesOf({ReplyReady})));
    // The answer has to be in the port's input before the second Connect. If it were still on its
    // way, it could arrive after the reopening and be taken for a new answer.
    QVERIFY(device.waitForInput());

    rig.link.BtnConnectClick(device.portName());
    // The first byte after the second Connect is CmdConnect again, so the close in between sends
    // no CmdDisconnect.
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    QVERIFY(rig.port.connected());
    QVERIFY(rig.clock.waits().isEmpty());

    // The reopened port starts empty: the unread answer went with the close.
    QTest::qWait(100);
    QVERIFY(rig.batches.isEmpty());
    QCOMPARE(rig.view.connected, 0);

    // ...and it is watched again.
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTRY_COMPARE(rig.view.connected, 1);
}

// The counterpart of connectTwiceReopens(): here the component has already read the answer when
// Connect is pressed again. Bytes still in the line are dropped by the close, but bytes already
// read are handled before it finishes.
void TestLink::queuedAnswerHandledByReconnect()
{
    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;

    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QVERIFY(device.waitForInput());

    // The write lets Qt read the answer; it is handed over, not handled.
    rig.link.SendUART(CmdPlay);
    QCOMPARE(device.receive(1), bytesOf({CmdPlay}));
    QCOMPARE(rig.view.connected, 0);

    // Connect closes first, and the close still runs what was handed over.
    rig.link.BtnConnectClick(device.portName());
    // Checked right after the click, with no event loop in between, so the batch can only have
    // been handled inside BtnConnectClick() itself.
    QCOMPARE(rig.batches, QList<int>{1});
    QCOMPARE(rig.view.connected, 1);
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    QVERIFY(rig.port.connected());

    // Nothing of it is left to be handled twice.
    QTest::qWait(100);
    QCOMPARE(rig.batches, QList<int>{1});
    QCOMPARE(rig.view.connected, 1);
}

void TestLink::answerDuringWriteWaitsForEventLoop_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("connectedViews");

    // The paced send goes through the link and the direct write goes straight to the port. Both
    // rows expect the same, so the delay of the handler belongs to the port's write and not to the
    // link's pause.
    QTest::newRow("paced send, ReplyReady") << int(PacedSend) << bytesOf({ReplyReady}) << 1;
    QTest::newRow("direct write, ReplyReady") << int(DirectWrite) << bytesOf({ReplyReady}) << 1;
    QTest::newRow("paced send, other bytes") << int(PacedSend) << bytesOf({CmdConnect, ReplyReady}) << 0;
}

void TestLink::answerDuringWriteWaitsForEventLoop()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, answer);
    QFETCH(int, connectedViews);

    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));

    // Both the sending and the wait for the full size come before the write. Otherwise the answer
    // could arrive after it, or in two parts, and the single batch expected below would depend on
    // timing.
    QVERIFY(device.send(answer));
    QVERIFY(device.waitForInput(int(answer.size())));
    if (kind == PacedSend)
        rig.link.SendUART(CmdPrepare);
    else
        rig.port.write(bytesOf({CmdPrepare}));
    QCOMPARE(device.receive(1), bytesOf({CmdPrepare}));
    // The bytes have been there since before the write, yet the handler has not run. This keeps it
    // from being entered in the middle of a send, when the caller's own step is not finished.
    QVERIFY(rig.batches.isEmpty());
    QCOMPARE(rig.view.connected, 0);

    // The next return to the event loop runs it, as one batch.
    QCoreApplication::processEvents();
    QCOMPARE(rig.batches, QList<int>{int(answer.size())});
    QCOMPARE(rig.view.connected, connectedViews);
}

void TestLink::answerDuringSleepHandledAtNextPump()
{
    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));

    // A job sleeping on the window's thread: the answer waits for its next
    // pump point, and all that came meanwhile is one batch.
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QVERIFY(device.send(bytesOf({CmdConnect})));
    // Waiting for two bytes makes sure both separate sends are in the line, so that the pump finds
    // them together as one batch of 2. Its first byte is ReplyReady, which gives the one connected
    // view.
    QVERIFY(device.waitForInput(2));
    QCOMPARE(rig.view.connected, 0);

    rig.clock.pumpEvents();
    QCOMPARE(rig.batches, QList<int>{2});
    QCOMPARE(rig.view.connected, 1);
}

// Presses Disconnect on a connected link. The port is closed when the click returns, yet the
// emulator still receives CmdDisconnect, so the byte has to be written out before the close.
void TestLink::disconnectSendsDirectly()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QTRY_COMPARE(rig.view.connected, 1);

    rig.link.btnDisConnectClick();
    QVERIFY(!rig.port.connected());
    QCOMPARE(rig.view.disconnected, 1);
    // Neither byte went through the paced send.
    QVERIFY(rig.clock.waits().isEmpty());
    QVERIFY(device.waitForBytes(2));
    QCOMPARE(device.bytes(), bytesOf({CmdConnect, CmdDisconnect}));
    QCOMPARE(device.log().last().name, QStringLiteral("CmdDisconnect"));
}

void TestLink::shutDown_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<int>>("waits");

    QTest::newRow("never opened") << int(NeverOpened) << QByteArray() << QList<int>{};
    // Shutting down while connected sends CmdDisconnect through the paced send, which shows as one
    // wait of 10. The button sends the same byte without a wait, so the row after Disconnect has
    // the same bytes but an empty list.
    QTest::newRow("connected") << int(Connected) << bytesOf({CmdConnect, CmdDisconnect}) << QList<int>{10};
    QTest::newRow("after Disconnect") << int(Disconnected) << bytesOf({CmdConnect, CmdDisconnect}) << QList<int>{};
}

void TestLink::shutDown()
{
    QFETCH(int, before);
    QFETCH(QByteArray, sent);
    QFETCH(QList<int>, waits);

    PtyPair device;
    QVERIFY(device.isValid());
    {
        // The rig lives in a block of its own so that its destructor has run before the checks
        // below look at the line and open the port again.
        Rig rig;
        if (before != NeverOpened) {
            rig.link.BtnConnectClick(device.portName());
            QVERIFY(device.send(bytesOf({ReplyReady})));
            QTRY_COMPARE(rig.view.connected, 1);
        }
        if (before == Disconnected)
            rig.link.btnDisConnectClick();

        rig.link.FormDestroy();
        QCOMPARE(rig.clock.waits(), waits);
    }
    // The component went with the rig; the port is released with it.
    QCOMPARE(device.receive(sent.size() + 1, 200), sent);
    // A port that is still held refuses to open with an exception, as the busy row of openErrors()
    // shows, so this open proves that the rig has released it.
    TBComPort again;
    again.setPort(device.portName());
    again.open();
    QVERIFY(again.connected());
}

void TestLink::nothingAfterShutDown_data()
{
    // The number is the index into the actions array of the test function; rows and array have to
    // be kept in the same order.
    QTest::addColumn<int>("action");
    QTest::newRow("paced send") << 0;
    QTest::newRow("Connect") << 1;
    QTest::newRow("Disconnect") << 2;
    QTest::newRow("shut-down again") << 3;
}

void TestLink::nothingAfterShutDown()
{
    QFETCH(int, action);

    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    rig.link.FormDestroy();
    QCOMPARE(device.receive(1), bytesOf({CmdDisconnect}));

    // Whatever a handler still does once the program is ending goes nowhere.
    const std::function<void()> actions[] = {
        [&] { rig.link.SendUART(CmdPrepare); },
        [&] { rig.link.BtnConnectClick(device.portName()); },
        [&] { rig.link.btnDisConnectClick(); },
        [&] { rig.link.FormDestroy(); },
    };
    // Both halves matter: the call must not raise anything, and nothing may reach the device in
    // the following 300 ms. Even Connect leaves the port closed once FormDestroy() has run.
    QCOMPARE(raised(actions[action]), QString());
    QCOMPARE(device.receive(1, 300), QByteArray());
    QVERIFY(!rig.link.isOpen());
}

// The connection number lets a caller notice that the line it started on has been replaced. It
// changes with an open or a close and stays the same over a send.
void TestLink::connectionChangesWithEveryOpenAndClose()
{
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isValid() && second.isValid());
    Rig rig;
    // Positions in this list: 0 before any opening, 1 after Connect, 2 after a send, 3 after
    // Connect on the same port, 4 after Connect on the other port, 5 after Disconnect.
    QList<quint64> seen{rig.link.connection()};
    rig.link.BtnConnectClick(first.portName());
    seen << rig.link.connection();
    rig.link.SendUART(CmdPlay);
    seen << rig.link.connection();
    // A second Connect replaces the connection even on the same port.
    rig.link.BtnConnectClick(first.portName());
    seen << rig.link.connection();
    rig.link.BtnConnectClick(second.portName());
    seen << rig.link.connection();
    rig.link.btnDisConnectClick();
    seen << rig.link.connection();

    QCOMPARE(seen[1], seen[2]);
    // Entry 2 is left out because the send must not have changed the number. The loop compares
    // neighbours only, so it asks for a change at each step and not for numbers that never come
    // back.
    const QList<quint64> changes{seen[0], seen[1], seen[3], seen[4], seen[5]};
    for (int i = 1; i < changes.size(); ++i)
        QVERIFY2(changes[i] != changes[i - 1], qPrintable(QStringLiteral("step %1").arg(i)));
}

void TestLink::writeTimeOutIsAFailure()
{
    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));

    // A device that stops taking bytes: the line's queue fills up.
    const int filler = ::open(QFile::encodeName(device.slavePath()).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    // This second descriptor on the slave side fills the same queue that the component writes
    // into. With O_NONBLOCK a full queue makes write() fail at once instead of blocking the test,
    // and that failure ends the inner loop.
    QVERIFY(filler >= 0);
    const QByteArray zeros(4096, '\0');
    qint64 queued = 0;
    // Big pieces first, then single bytes (a piece refused may leave room),
    // until the line has stayed full for a while: the kernel moves queued
    // bytes along behind our back and makes room again for a moment.
    for (int fullPasses = 0; fullPasses < 3;) {
        qint64 taken = 0;
        for (const qsizetype piece : {zeros.size(), qsizetype(1)}) {
            for (ssize_t n; (n = ::write(filler, zeros.constData(), static_cast<size_t>(piece))) > 0;)
                taken += n;
        }
        queued += taken;
        // Three passes in a row have to find no room, with 50 ms between them. A single byte taken
        // sets the count back to 0, so a moment of free space does not end the filling too early.
        fullPasses = taken == 0 ? fullPasses + 1 : 0;
        QTest::qSleep(50);
    }
    ::close(filler);
    // If nothing had been queued, the line would not be stuck and the time-out below would prove
    // nothing.
    QVERIFY(queued > 0);

    QElapsedTimer reported;
    reported.start();
    // The paced send reports the time-out with the same message as any other failed write, so
    // callers need no separate case for it.
    QCOMPARE(raised([&] { rig.link.SendUART(CmdPrepare); }), WriteFailed);
    // Within the write's time-out (100 ms a byte and a second) and what a
    // loaded machine adds; never held up by the line that is stuck.
    QVERIFY2(reported.elapsed() < 1100 + 2000, qPrintable(QString::number(reported.elapsed())));

    // The byte that timed out does not go out later either: the line is
    // drained, then Qt's own writing gets its turn in the event loop (where
    // a byte left in its buffer would go), then drained again.
    QByteArray drained = device.receive(int(queued) + 1, 1000);
    QTest::qWait(300);
    drained += device.receive(int(queued) + 1, 300);
    // The filler consists of zeros, and queued counts every one taken. A longer result or a single
    // CmdPrepare among the zeros would mean that the timed-out byte had been sent after all.
    QVERIFY(drained.size() <= queued);
    QVERIFY(!drained.contains(static_cast<char>(CmdPrepare)));
}

void TestLink::pacedSend_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<quint8>("byte");

    QTest::newRow("open, CmdPlay") << true << CmdPlay;
    // A slot number goes out as a bare byte just like a command; SendUART() does not tell them
    // apart.
    QTest::newRow("open, slot 25") << true << quint8(25);
    QTest::newRow("closed, CmdPlay") << false << CmdPlay;
    QTest::newRow("closed, CmdDisconnect") << false << CmdDisconnect;
}

void TestLink::pacedSend()
{
    QFETCH(bool, open);
    QFETCH(quint8, byte);

    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    if (open) {
        rig.link.BtnConnectClick(device.portName());
        QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    } else {
        // The port gets its name but is not opened. A send that opened the port by itself would
        // therefore reach the device and be seen below.
        rig.port.setPort(device.portName());
    }

    rig.link.SendUART(byte);
    // A closed port costs no pause either: the link checks for it before waiting. With an open
    // port there is one wait of 10, and the virtual clock has moved from 0 to 10.
    QCOMPARE(rig.clock.waits(), open ? QList<int>{10} : QList<int>{});
    QCOMPARE(rig.clock.now(), open ? 10 : 0);
    QCOMPARE(device.receive(2, 200), open ? bytesOf({byte}) : QByteArray());
}

void TestLink::pacedSendRealTime()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // Declared before the rig because the link waits on it, so it is destroyed after the rig.
    SteadyWaits waits;
    Rig rig(&waits);
    rig.link.BtnConnectClick(device.portName());
    rig.link.SendUART(CmdPlay);
    rig.link.SendUART(2);
    QVERIFY(device.waitForBytes(3));

    const auto log = device.log();
    QCOMPARE(log.at(1).name, QStringLiteral("CmdPlay"));
    QCOMPARE(log.at(2).name, QStringLiteral("CmdPlay:slot=2:empty"));
    // Generous bounds, as the emulator's own reading may lag: the two pauses
    // (20 ms) show, and nothing stalls.
    const qint64 span = log.at(2).us - log.at(0).us;
    // The times are in microseconds. Two pauses of 10 ms should make about 20,000; asking for half
    // of that leaves room for a first byte that the emulator read late.
    QVERIFY2(span >= 10'000, qPrintable(QString::number(span)));
    for (int i = 1; i < 3; ++i) {
        const qint64 gap = log.at(i).us - log.at(i - 1).us;
        QVERIFY2(gap < 500'000, qPrintable(QString::number(gap)));
    }
}

void TestLink::openErrors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing path") << int(MissingPath) << MissingPort;
    QTest::newRow("missing port name") << int(MissingName) << MissingPort;
    QTest::newRow("directory") << int(Directory) << SetupCommFailed;
    QTest::newRow("regular file") << int(RegularFile) << SetupCommFailed;
    QTest::newRow("device that is no terminal") << int(NotATerminal) << SetupCommFailed;
    QTest::newRow("busy") << int(Busy) << BusyPort;
    // A terminal that is no pty's slave and refuses DTR: on a real port
    // that is a failed open.
    QTest::newRow("terminal without modem lines") << int(NoModemLines) << QStringLiteral("Ошибка функции SetCommState");
}

// Each case prepares a name that cannot be opened. After the refusal the link must be as it was
// before: not connected, no view applied, no pause made and ready to connect elsewhere.
void TestLink::openErrors()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PtyPair held;
    QVERIFY(held.isValid());
    TBComPort holder;

    QString name;
    switch (kind) {
    case MissingPath:
        name = dir.filePath(QStringLiteral("ttyGone"));
        break;
    case MissingName:
        // A bare name, as on Windows; the number keeps it apart from a run
        // beside this one, as Qt locks ports by name.
        name = QStringLiteral("COM%1").arg(::getpid() % 100000 + 100);
        // Makes sure the made-up name really has no device here. The number is the process id
        // modulo 100000 plus 100, so process 123456 uses COM23556, and numbers below 100 do not
        // occur.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/") + name));
        break;
    case Directory:
        name = dir.path();
        break;
    // The braces end the life of the QFile, which closes it and writes its "b" to disk before the
    // link tries to open the same path.
    case RegularFile: {
        name = dir.filePath(QStringLiteral("plain"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("b");
        break;
    }
    case NotATerminal:
        name = dir.filePath(QStringLiteral("null"));
        // The null device opens without complaint but is no terminal, so the refusal comes from
        // setting the line up and not from opening it.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
        break;
    case Busy:
        // Root ignores exclusive opens: Qt's lock file is what holds it here.
        name = held.portName();
        holder.setPort(name);
        // The holder is a separate component in this process; it stays open until the end of the
        // test so that its working after the refusal can be checked.
        holder.open();
        QVERIFY(holder.connected());
        break;
    case NoModemLines:
        // A pty master: a terminal all right, but with no modem lines.
        name = dir.filePath(QStringLiteral("ptmx"));
        QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), name));
        break;
    }

    Rig rig;
    QCOMPARE(raised([&] { rig.link.BtnConnectClick(name); }), message);
    QVERIFY(!rig.port.connected());
    QCOMPARE(rig.view.connected, 0);
    QCOMPARE(rig.view.disconnected, 0);
    QVERIFY(rig.clock.waits().isEmpty());
    if (kind == RegularFile) {
        // The file still holds just its "b": the refused open has neither emptied it nor written
        // CmdConnect into it.
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("b"));
    }
    if (kind == Busy) {
        // The holder is undisturbed.
        holder.write(bytesOf({CmdPlay}));
        QCOMPARE(held.receive(1), bytesOf({CmdPlay}));
    }

    // The same link connects to a port that works.
    PtyPair device;
    QVERIFY(device.isValid());
    rig.link.BtnConnectClick(device.portName());
    QCOMPARE(device.receive(1), bytesOf({CmdConnect}));
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTRY_COMPARE(rig.view.connected, 1);
}

void TestLink::permissionDenied_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("gid");
    QTest::addColumn<bool>("heldByUs");
    QTest::addColumn<QString>("message");

    // A group is suggested only when it may read and write the port and is
    // not root; otherwise only the owner can open it.
    const group *tty = ::getgrnam("tty");
    QTest::newRow("owner only, group root") << 0600 << 0 << false << ownerOnly(QStringLiteral("root"));
    QTest::newRow("group root may write") << 0660 << 0 << false << ownerOnly(QStringLiteral("root"));
    if (tty) {
        QTest::newRow("group tty may write") << 0660 << int(tty->gr_gid) << false << joinGroup(QStringLiteral("tty"));
        QTest::newRow("group tty may only read") << 0640 << int(tty->gr_gid) << false
                                                 << ownerOnly(QStringLiteral("root"));
    }
    // The test function checks that this id has no name on the machine. Without a name there is no
    // group to suggest, even though the mode would let its members write.
    QTest::newRow("group without a name") << 0660 << 54321 << false << ownerOnly(QStringLiteral("root"));
    // The mode allows anyone to open the port, so a refusal cannot come from missing rights. The
    // message has to say that the port is in use and not send the user after a group.
    QTest::newRow("open to all, held by another program") << 0666 << 0 << true << BusyPort;
}

// Runs the open in a child process that has given up root, because root is not held back by the
// file mode. The child sends the message it got through a pipe and the parent compares it.
void TestLink::permissionDenied()
{
    QFETCH(int, mode);
    QFETCH(int, gid);
    QFETCH(bool, heldByUs);
    QFETCH(QString, message);

    if (::geteuid() != 0)
        QSKIP("needs root to hand the port to another user");
    constexpr uid_t Unprivileged = 65534;
    if (gid == 54321)
        QVERIFY2(!::getgrgid(54321), "the nameless group has a name here");

    PtyPair device;
    QVERIFY(device.isValid());
    const QByteArray path = QFile::encodeName(device.slavePath());
    QCOMPARE(::chown(path.constData(), 0, static_cast<gid_t>(gid)), 0);
    QCOMPARE(::chmod(path.constData(), static_cast<mode_t>(mode)), 0);
    TBComPort holder;
    if (heldByUs) {
        holder.setPort(device.portName());
        holder.open();
    }

    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // No QTest macro may be used in the child: a failing one would return into the test runner,
    // and the remaining tests would run a second time in the copy.
    if (child == 0) {
        ::close(pipeFds[0]);
        // Stays the answer if giving up root fails, so the parent's comparison then shows the
        // cause instead of the result of an open done as root.
        QByteArray answer = "not dropped";
        // The order is fixed: once setuid() has given up root, the process may no longer change
        // its groups. The supplementary groups go first, as an inherited membership in the port's
        // group could open the port after all.
        if (::setgroups(0, nullptr) == 0 && ::setgid(Unprivileged) == 0 && ::setuid(Unprivileged) == 0) {
            TBComPort port;
            port.setPort(device.portName());
            try {
                port.open();
                answer = "opened";
            } catch (const EComPort &e) {
                answer = e.message().toUtf8();
            }
        }
        // The result is ignored on purpose, since a short answer fails the parent's comparison
        // anyway. Leaving with _exit() skips destructors and exit handlers, so the child does not
        // tear down its copies of the holder and the other objects.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], answer.constData(), static_cast<size_t>(answer.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent's own writing end has just been closed. As long as it was open, read() would
    // never report the end of the pipe, and the loop below would hang after the child's answer.
    QByteArray answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    // Collects the child, so no zombie is left, and shows that it ended by itself and not by a
    // signal.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));

    // Only the refusals about access carry "%1". The busy message has no place for a name, and
    // arg() on it would print a warning.
    QCOMPARE(QString::fromUtf8(answer), message.contains(QLatin1String("%1")) ? message.arg(device.portName()) : message);
}

// Covers the choice of message without any device or root rights: the error number and the access
// data are simply passed in. Error numbers outside the missing, busy and access cases all give the
// SetupComm message.
void TestLink::errnoMessages_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("groupReadWrite");
    QTest::addColumn<QString>("message");

    const QString port = QStringLiteral("ttyUSB0");
    QTest::newRow("ENOENT") << ENOENT << QString() << false << MissingPort;
    QTest::newRow("ENODEV") << ENODEV << QString() << false << MissingPort;
    QTest::newRow("ENXIO") << ENXIO << QString() << false << MissingPort;
    // The group could read and write here, yet it is not mentioned: access data matter only for
    // EACCES and EPERM.
    QTest::newRow("EBUSY") << EBUSY << QStringLiteral("dialout") << true << BusyPort;
    QTest::newRow("EACCES, dialout may write") << EACCES << QStringLiteral("dialout") << true
                                               << joinGroup(QStringLiteral("dialout")).arg(port);
    QTest::newRow("EACCES, uucp may write") << EACCES << QStringLiteral("uucp") << true
                                            << joinGroup(QStringLiteral("uucp")).arg(port);
    QTest::newRow("EPERM, tty may write") << EPERM << QStringLiteral("tty") << true
                                          << joinGroup(QStringLiteral("tty")).arg(port);
    QTest::newRow("EACCES, dialout may only read") << EACCES << QStringLiteral("dialout") << false
                                                   << ownerOnly(QStringLiteral("lp")).arg(port);
    // Being able to read and write is not enough: nobody is told to join the root group, so the
    // owner is named instead. The next row does the same when the group is unknown.
    QTest::newRow("EACCES, group root") << EACCES << QStringLiteral("root") << true
                                        << ownerOnly(QStringLiteral("lp")).arg(port);
    QTest::newRow("EACCES, group unknown") << EACCES << QString() << true << ownerOnly(QStringLiteral("lp")).arg(port);
    QTest::newRow("EISDIR") << EISDIR << QString() << false << SetupCommFailed;
    QTest::newRow("ENOTTY") << ENOTTY << QString() << false << SetupCommFailed;
    QTest::newRow("EIO") << EIO << QString() << false << SetupCommFailed;
    QTest::newRow("EINVAL") << EINVAL << QString() << false << SetupCommFailed;
}

void TestLink::errnoMessages()
{
    QFETCH(int, error);
    QFETCH(QString, group);
    QFETCH(bool, groupReadWrite);
    QFETCH(QString, message);

    const PortErrors::DeviceAccess access{QStringLiteral("lp"), group, groupReadWrite};
    QCOMPARE(PortErrors::openRefused(error, QStringLiteral("ttyUSB0"), access), message);
}

void TestLink::deviceVanishes_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("eventLoopSawIt");
    QTest::addColumn<bool>("openAfter");
    QTest::addColumn<int>("disconnectedViews");

    // Each action runs twice: once when the write itself is the first to notice the loss, and once
    // after the event loop has had time to notice it. Both have to end in the same state.
    for (bool saw : {false, true}) {
        const char *when = saw ? ", after the event loop saw it" : "";
        // A failed write lets go of the port, whichever write it was.
        QTest::addRow("paced send%s", when) << int(PacedAfter) << saw << false << 1;
        QTest::addRow("Disconnect%s", when) << int(DisconnectAfter) << saw << false << 1;
        QTest::addRow("shut-down%s", when) << int(ShutDownAfter) << saw << false << 1;
    }
}

void TestLink::deviceVanishes()
{
    QFETCH(int, action);
    QFETCH(bool, eventLoopSawIt);
    QFETCH(bool, openAfter);
    QFETCH(int, disconnectedViews);

    // The emulator disappears after its second byte. CmdConnect is the first and the CmdPlay sent
    // below is the second, so the device is gone before the action under test.
    EmulatorProcess device({QStringLiteral("--vanish-after"), QStringLiteral("2")});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // Held by pointer so that reset() can destroy it at a chosen moment, while the emulator's log
    // can still be compared afterwards.
    auto rig = std::make_unique<Rig>();
    rig->link.BtnConnectClick(device.portName());
    QTRY_COMPARE(rig->view.connected, 1);
    rig->link.SendUART(CmdPlay);
    QVERIFY(device.waitForVanish());
    QVERIFY(device.standardError().contains(QStringLiteral("vanished after 2 bytes")));
    if (eventLoopSawIt)
        QTest::qWait(100);

    // In the order of AfterVanish.
    const std::function<void()> actions[] = {
        [&] { rig->link.SendUART(2); },
        [&] { rig->link.btnDisConnectClick(); },
        [&] { rig->link.FormDestroy(); },
    };
    // All three actions have to write to the dead line, so all three report the failure, the
    // shut-down included. The port is let go of before the exception reaches the caller.
    QCOMPARE(raised(actions[action]), WriteFailed);
    QCOMPARE(rig->port.connected(), openAfter);
    QCOMPARE(rig->view.disconnected, disconnectedViews);
    QCOMPARE(rig->view.connected, 1);

    // Every write keeps failing while the dead port is open; a Disconnect
    // still lets go of it.
    if (openAfter) {
        QCOMPARE(raised([&] { rig->link.btnDisConnectClick(); }), WriteFailed);
        QVERIFY(!rig->port.connected());
        QCOMPARE(rig->view.disconnected, 1);
    }
    // Once the port has been let go of, a send does nothing and raises nothing. The operator sees
    // the failure once and not again for each later byte.
    QCOMPARE(raised([&] { rig->link.SendUART(2); }), QString());

    // The device is gone for good, and Connect says so; the link still works
    // with another one.
    QCOMPARE(raised([&] { rig->link.BtnConnectClick(device.portName()); }), MissingPort);
    PtyPair other;
    QVERIFY(other.isValid());
    rig->link.BtnConnectClick(other.portName());
    QCOMPARE(other.receive(1), bytesOf({CmdConnect}));

    // The component goes quietly, port open or not.
    rig.reset();
    // The bytes of the failed actions must not show up: the emulator has logged the two that came
    // before it vanished.
    QVERIFY(device.bytes() == bytesOf({CmdConnect, CmdPlay}));
}

void TestLink::vanishedDeviceLeavesEventLoopIdle_data()
{
    QTest::addColumn<bool>("writeFirst");

    QTest::newRow("idle") << false;
    QTest::newRow("after a failed write") << true;
}

void TestLink::vanishedDeviceLeavesEventLoopIdle()
{
    QFETCH(bool, writeFirst);

    PtyPair device;
    QVERIFY(device.isValid());
    Rig rig;
    rig.link.BtnConnectClick(device.portName());
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTRY_COMPARE(rig.view.connected, 1);

    // The far end of the line goes away without a byte being written, so in the idle row the
    // component can learn of it only through the event loop.
    device.hangUp();
    if (writeFirst) {
        // The failed write lets go of the line at once.
        QCOMPARE(raised([&] { rig.link.SendUART(CmdPlay); }), WriteFailed);
        QVERIFY(!rig.port.connected());
        QCOMPARE(rig.view.disconnected, 1);
    }
    // A hung-up line reads as ready for ever; the window's thread must not
    // spin on it while the operator has not pressed Disconnect yet.
    const std::clock_t before = std::clock();
    // std::clock() counts the processor time of this process, not the time of day. A loop spinning
    // on the dead line would use up close to the whole 300 ms; a waiting one stays well below the
    // limit of 100.
    QTest::qWait(300);
    const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
    // Without a write the port stays open although the line is dead: the component stops watching
    // it but leaves the closing to a failed write or to Disconnect.
    QCOMPARE(rig.port.connected(), !writeFirst);
    if (writeFirst)
        return;

    // Disconnect tries to send its byte, which fails, and still closes the port and applies the
    // disconnected view before the failure is passed on.
    QCOMPARE(raised([&] { rig.link.btnDisConnectClick(); }), WriteFailed);
    QVERIFY(!rig.port.connected());
    QCOMPARE(rig.view.disconnected, 1);
}

// An exception from the receive handler must not escape through the event loop. The component
// swallows it and stops handing over bytes until the port is opened again, while writing goes on
// working.
void TestLink::handlerFailureEndsWatching()
{
    PtyPair device;
    QVERIFY(device.isValid());
    TBComPort port;
    int calls = 0;
    port.setOnRxChar([&](int count) {
        ++calls;
        // The bytes are taken out before the throw, so the handler fails with an empty buffer and
        // not because the batch was left unread.
        port.read(count);
        throw EComPort(QStringLiteral("Ошибка чтения из порта"));
    });
    port.setPort(device.portName());
    port.open();

    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTRY_COMPARE(calls, 1);
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTest::qWait(150);
    // The second byte was sent 150 ms ago and the handler has not been called for it, so the
    // watching has ended with the first failure.
    QCOMPARE(calls, 1);
    // Not shown, and the port itself is fine.
    QVERIFY(port.connected());
    port.write(bytesOf({CmdPlay}));
    QCOMPARE(device.receive(1), bytesOf({CmdPlay}));

    QVERIFY(port.close());
    // Opening again is what restarts the watching. The same handler is still installed, so it is
    // called and fails once more, which brings the count to 2.
    port.open();
    QVERIFY(device.send(bytesOf({ReplyReady})));
    QTRY_COMPARE(calls, 2);
}

void TestLink::portNameFixedWhileOpen()
{
    PtyPair device;
    QVERIFY(device.isValid());
    TBComPort port;
    QCOMPARE(port.port(), QStringLiteral("COM1"));
    port.setPort(device.portName());
    port.open();
    // Opening again is a no-op success.
    port.open();
    QVERIFY(port.connected());

    // A refused change leaves the old name in place. The name can be changed again only after a
    // close.
    QCOMPARE(raised([&] { port.setPort(QStringLiteral("COM2")); }),
             QStringLiteral("Нельзя менять свойство, пока порт открыт"));
    QCOMPARE(port.port(), device.portName());
    QVERIFY(port.close());
    // Closing a port that is already closed counts as success, just as opening an open one does.
    QVERIFY(port.close());
    port.setPort(QStringLiteral("COM2"));
    QCOMPARE(port.port(), QStringLiteral("COM2"));
    // The component itself raises an error when written to while closed. The link's SendUART() is
    // different and drops the byte silently, as the closed rows of pacedSend() show.
    QCOMPARE(raised([&] { port.write(bytesOf({CmdPlay})); }), WriteFailed);
}

// The emulator gives each byte it receives a name. It has to follow the protocol to do so, because
// a byte after CmdPlay, CmdRecord or CmdErase is an argument and not a command.
void TestLink::emulatorLog_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("connect") << bytesOf({0x62}) << QStringList{QStringLiteral("CmdConnect")};
    QTest::newRow("disconnect") << bytesOf({0x65}) << QStringList{QStringLiteral("CmdDisconnect")};
    // An erase is complete only with its four argument bytes 00 00 F7 80, so "erased" is attached
    // to the fourth and not to CmdErase itself.
    QTest::newRow("erase") << bytesOf({0x71, 0x44, 0x00, 0x00, 0xF7, 0x80})
                           << QStringList{QStringLiteral("CmdPrepare"), QStringLiteral("CmdErase"),
                                          QStringLiteral("CmdErase:arg1"), QStringLiteral("CmdErase:arg2"),
                                          QStringLiteral("CmdErase:arg3"), QStringLiteral("CmdErase:arg4:erased")};
    QTest::newRow("record, then play it") << bytesOf({0x71, 0x73, 0x05, 0x71, 0x70, 0x05})
                                          << QStringList{QStringLiteral("CmdPrepare"), QStringLiteral("CmdRecord"),
                                                         QStringLiteral("CmdRecord:slot=5"), QStringLiteral("CmdPrepare"),
                                                         QStringLiteral("CmdPlay"), QStringLiteral("CmdPlay:slot=5:held")};
    QTest::newRow("play an empty slot") << bytesOf({0x70, 0x02})
                                        << QStringList{QStringLiteral("CmdPlay"), QStringLiteral("CmdPlay:slot=2:empty")};
    QTest::newRow("erase clears") << bytesOf({0x73, 0x03, 0x71, 0x44, 0x00, 0x00, 0xF7, 0x80, 0x70, 0x03})
                                  << QStringList{QStringLiteral("CmdRecord"), QStringLiteral("CmdRecord:slot=3"),
                                                 QStringLiteral("CmdPrepare"), QStringLiteral("CmdErase"),
                                                 QStringLiteral("CmdErase:arg1"), QStringLiteral("CmdErase:arg2"),
                                                 QStringLiteral("CmdErase:arg3"), QStringLiteral("CmdErase:arg4:erased"),
                                                 QStringLiteral("CmdPlay"), QStringLiteral("CmdPlay:slot=3:empty")};
    // After 44 00 the byte 62 does not fit as the second argument, so the erase is given up and
    // the byte is read as a command of its own. Slot 1, recorded before, is therefore still held
    // when it is played.
    QTest::newRow("broken erase erases nothing")
        << bytesOf({0x73, 0x01, 0x44, 0x00, 0x62, 0x70, 0x01})
        << QStringList{QStringLiteral("CmdRecord"), QStringLiteral("CmdRecord:slot=1"), QStringLiteral("CmdErase"),
                       QStringLiteral("CmdErase:arg1"), QStringLiteral("CmdConnect"), QStringLiteral("CmdPlay"),
                       QStringLiteral("CmdPlay:slot=1:held")};
    // 0x1A is 26 and 0xFF is 255. Both are still used up as the slot argument and logged as
    // invalid, so the byte after them is read as a command again.
    QTest::newRow("slot out of range") << bytesOf({0x70, 0x1A, 0x73, 0xFF})
                                       << QStringList{QStringLiteral("CmdPlay"), QStringLiteral("CmdPlay:slot=26:invalid"),
                                                      QStringLiteral("CmdRecord"), QStringLiteral("CmdRecord:slot=255:invalid")};
    // 0x61 is ReplyReady, which the device sends and does not take, so the emulator does not know
    // it as a command.
    QTest::newRow("unknown") << bytesOf({0x61, 0x00}) << QStringList{QStringLiteral("unknown"), QStringLiteral("unknown")};
}

void TestLink::emulatorLog()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, names);

    EmulatorProcess device({QStringLiteral("--silent")});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    TBComPort port;
    port.setPort(device.portName());
    port.open();
    port.write(sent);
    QVERIFY(device.waitForBytes(int(sent.size())));
    QCOMPARE(device.stop(), 0);

    const auto log = device.log();
    QCOMPARE(device.bytes(), sent);
    QStringList got;
    for (const auto &line : log)
        got << line.name;
    QCOMPARE(got, names);
    // Equal times are allowed, since bytes that were read together may carry the same stamp; only
    // a step backwards is an error.
    for (qsizetype i = 1; i < log.size(); ++i)
        QVERIFY(log.at(i).us >= log.at(i - 1).us);
    QVERIFY(log.first().us > 0);
}

// The emulator has to live through its port being closed and opened again, and answer each new
// CmdConnect. Three rounds of two bytes make the six waited for at the end.
void TestLink::emulatorSurvivesReopen()
{
    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    Rig rig;
    for (int round = 1; round <= 3; ++round) {
        rig.link.BtnConnectClick(device.portName());
        QTRY_COMPARE(rig.view.connected, round);
        rig.link.btnDisConnectClick();
        QCOMPARE(rig.view.disconnected, round);
    }
    QVERIFY(device.waitForBytes(6));
    QCOMPARE(device.bytes(), bytesOf({CmdConnect, CmdDisconnect, CmdConnect, CmdDisconnect, CmdConnect, CmdDisconnect}));
}

void TestLink::emulatorEndsCleanly_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<bool>("portOpen");

    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM, port open") << int(SIGTERM) << true;
}

void TestLink::emulatorEndsCleanly()
{
    QFETCH(int, signo);
    QFETCH(bool, portOpen);

    EmulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(QFileInfo(device.portName()).isSymLink());
    QVERIFY(device.slavePath().startsWith(QStringLiteral("/dev/")));
    TBComPort port;
    if (portOpen) {
        port.setPort(device.portName());
        port.open();
    }

    QCOMPARE(device.stop(signo), 0);
    // Both checks are needed. exists() follows the link and would also say no for a link that is
    // left behind and points to nothing; isSymLink() catches that case.
    QVERIFY(!QFileInfo(device.portName()).isSymLink());
    QVERIFY(!QFileInfo::exists(device.portName()));
    // The port was still open in this process when the emulator ended, so the next write has to
    // fail with the usual message.
    if (portOpen)
        QCOMPARE(raised([&] { port.write(bytesOf({CmdPlay})); }), WriteFailed);
}

void TestLink::emulatorWithoutSoundServer()
{
    // A server address that leads nowhere stands for a machine without one.
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The temporary directory is empty, so there is no socket at this path and connecting to the
    // sound server fails on any machine, including one where a server is running.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("native")));

    EmulatorProcess device({QStringLiteral("--silent")});
    // The environment and the dump have to be set before start(), as they are part of how the
    // emulator process is launched.
    device.enableEars(env);
    device.enableDump();
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    TBComPort port;
    port.setPort(device.portName());
    port.open();
    // Slot 3 recorded and erased; then slot 4 ended by the next byte and
    // slot 7 by the end of the emulator.
    const QByteArray sent = bytesOf({0x73, 0x03, 0x71, 0x44, 0x00, 0x00, 0xF7, 0x80,
                                     0x73, 0x04, 0x71, 0x70, 0x04, 0x73, 0x07});
    port.write(sent);
    QVERIFY(device.waitForBytes(int(sent.size())));
    QCOMPARE(device.stop(), 0);

    QCOMPARE(device.bytes(), sent);
    // Three recordings are started below this one condition, but the missing server is mentioned
    // once and not for each of them.
    QCOMPARE(device.standardError().count(QStringLiteral("no sound server")), 1);
    QVERIFY(!device.standardError().contains(QStringLiteral("hearing the sound output")));

    const QDir dump(device.dumpPath());
    QFile file(dump.filePath(QStringLiteral("report.json")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    // The default of true makes a report without this key fail. The -1 for frames does the same,
    // and isNull() is false for a missing key, so the keys have to be present with these values.
    QCOMPARE(report.value(QStringLiteral("heard")).toBool(true), false);
    const auto log = device.log();
    // The name slots can be used only with Qt's keyword macros switched off, which is also why the
    // class above writes Q_SLOTS.
    QList<int> slots;
    for (const QJsonValue &entry : report.value(QStringLiteral("slots")).toArray()) {
        const QJsonObject slot = entry.toObject();
        slots << slot.value(QStringLiteral("slot")).toInt();
        QVERIFY(slot.value(QStringLiteral("file")).isNull());
        QCOMPARE(slot.value(QStringLiteral("frames")).toInt(-1), 0);
    }
    // Slot 3 is not listed because its recording was erased. The extra parentheses keep the macro
    // from taking the comma in the braces as the start of another argument.
    QCOMPARE(slots, (QList<int>{4, 7}));
    const QJsonObject slot4 = report.value(QStringLiteral("slots")).toArray().at(0).toObject();
    // Log entry 9 is the slot byte 04 and entry 10 the CmdPrepare after it, counting from 0. The
    // recording starts with the slot byte, not with CmdRecord, and ends with the next byte that
    // arrives.
    QCOMPARE(slot4.value(QStringLiteral("start_us")).toInteger(), log.at(9).us);
    // The report gives milliseconds with a fraction and the log whole microseconds: 1.234 ms
    // becomes 1234. Rounding removes the small error of the floating-point value before the exact
    // comparison.
    QCOMPARE(qRound64(slot4.value(QStringLiteral("length_ms")).toDouble() * 1000), log.at(10).us - log.at(9).us);
    QVERIFY(dump.entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());

    const QJsonObject bytes = report.value(QStringLiteral("bytes")).toObject();
    QCOMPARE(bytes.value(QStringLiteral("count")).toInt(), int(sent.size()));
    const QJsonObject commands = bytes.value(QStringLiteral("commands")).toObject();
    // Only command bytes are counted here, not their arguments. In the bytes sent, 73 stands at
    // positions 0, 8 and 13, 71 at 2 and 10, and 70 at 11.
    QCOMPARE(commands.value(QStringLiteral("CmdRecord")).toInt(), 3);
    QCOMPARE(commands.value(QStringLiteral("CmdPrepare")).toInt(), 2);
    QCOMPARE(commands.value(QStringLiteral("CmdPlay")).toInt(), 1);
}

// Creates a QCoreApplication, so there is an event loop for the ports and processes but no display
// is needed. The moc file is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestLink)

#include "tst_link.moc"
