// A device whose line goes while nothing is sent to it: the link lets go of
// the port at once and the window shows the disconnected view and says so;
// a job on a line found dead before its first slot never names "слот 0".

#include "Commands.h"
#include "DeviceLink.h"
#include "EComPort.h"
#include "Journal.h"
#include "JournalTexts.h"
#include "LinkView.h"
#include "PtyPair.h"
#include "SoundSetDir.h"
#include "TBComPort.h"
#include "VirtualClock.h"
#include "WindowHarness.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts the link's calls instead of showing anything, so a test can tell one notice of a lost
// device from two.
class RecordingView final : public LinkView
{
public:
    void applyConnectedView() override { ++connected; }
    void applyDisconnectedView() override { ++disconnected; }
    void deviceGone(const QString &text) override { gone << text; }

    int connected = 0;
    int disconnected = 0;
    QStringList gone;
};

// Asks whether the control would show inside the window, whatever the state of the window itself.
// A name that matches no child gives false, the same answer as a hidden control.
bool visible(const TSoundDlg &window, const char *name)
{
    const auto *control = window.findChild<QWidget *>(QString::fromLatin1(name));
    return control && control->isVisibleTo(&window);
}

} // namespace

class TstUnplug final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkLetsGoOfAHungUpLine();
    void windowShowsTheDisconnectedView();
    void windowSaysAFailedIdleWriteIsAnUnplug_data();
    void windowSaysAFailedIdleWriteIsAnUnplug();
    // Qt Test finds this slot by its name and runs it before the first test, wherever it is
    // declared.
    void initTestCase();
    void recordOnADeadLineNamesNoSlotZero();

private:
    SoundSetDir m_demo;
};

// Runs the link without a window: a real port object opened on the pair's port name, and a view
// that only counts. The test itself plays the device at the far end.
void TstUnplug::linkLetsGoOfAHungUpLine()
{
    PtyPair device;
    QVERIFY(device.isValid());
    VirtualClock clock;
    TBComPort port;
    RecordingView view;
    DeviceLink link(port, clock, view);
    link.letGoOfDeadLines();
    link.BtnConnectClick(device.portName());
    // The connected view comes only after the device has answered, so the test sends the ready
    // byte in its place and lets the event loop deliver it.
    QVERIFY(device.send(QByteArray(1, char(ReplyReady))));
    QTRY_COMPARE(view.connected, 1);

    // Nothing is sent; the far end goes.
    device.hangUp();
    // The test writes nothing after the hang-up, so the link has to learn of it while events run,
    // here within 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(view.disconnected, 1, 2000);
    QVERIFY(!port.connected());
    QVERIFY(!link.isOpen());
    // Comparing the whole list also fails on a second notice. The text must still name the port,
    // although the link has let go of it by now.
    QCOMPARE(view.gone, QStringList{DeviceLink::goneText(device.portName())});
    QVERIFY(view.gone.first().startsWith(QStringLiteral("Устройство отключено: ")));
    // Nothing more goes to the dead line.
    link.SendUART(CmdPlay);
    // The count stays at 1: a command sent after the loss must not take the view through a second
    // disconnection.
    QCOMPARE(view.disconnected, 1);
}

// Here the harness's port reports the hang-up, and the connected view is set directly, without the
// exchange a device would need.
void TstUnplug::windowShowsTheDisconnectedView()
{
    Harness h;
    QVERIFY(h.show());
    h.port.setPort(QStringLiteral("COM3"));
    h.port.open();
    h.window->applyConnectedView();
    QVERIFY(visible(*h.window, "RecAllBtn"));

    h.port.hangUp();
    QTRY_VERIFY(!h.window->inConnectedView());
    QVERIFY(!h.port.connected());
    QVERIFY(!visible(*h.window, "RecAllBtn"));
    QVERIFY(!visible(*h.window, "EraseBtn"));
    QVERIFY(visible(*h.window, "BtnConnect"));
    QVERIFY(!visible(*h.window, "BtnDisconnect"));
    // The port list has to be usable again, or the operator could not choose a port to reconnect.
    QVERIFY(h.window->findChild<QWidget *>(QStringLiteral("COMs"))->isEnabled());
    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().text,
             QStringLiteral("Устройство отключено: порт COM3 пропал — адаптер вынут или устройство выключено."));
}

// Both clicks write to the port while no job runs: one to play a slot, the other to take leave of
// the device.
void TstUnplug::windowSaysAFailedIdleWriteIsAnUnplug_data()
{
    QTest::addColumn<QString>("click");
    QTest::newRow("a sound on the device") << "sound";
    QTest::newRow("Отключить") << "disconnect";
}

// Unlike a hang-up, nothing announces the loss here: the port stays open until a write fails. The
// message then carries the write error in brackets, which the text after a plain hang-up does not
// have.
void TstUnplug::windowSaysAFailedIdleWriteIsAnUnplug()
{
    QFETCH(QString, click);

    Harness h;
    QVERIFY(h.show());
    h.port.setPort(QStringLiteral("COM3"));
    h.port.open();
    h.window->applyConnectedView();
    h.port.failWritesAfter(0);
    if (click == QLatin1String("sound")) {
        // The device has to be chosen as the place to play from before the click, so that the
        // click writes to the port.
        h.window->findChild<QRadioButton *>(QStringLiteral("ViaISD"))->setChecked(true);
        h.window->SpeedButton3Click(h.window->findChild<QPushButton *>(QStringLiteral("SpeedButton3")));
    } else {
        h.window->btnDisConnectClick();
    }

    // Checked without waiting: the view must have changed by the time the click returns.
    QVERIFY(!h.window->inConnectedView());
    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().text, QStringLiteral("Устройство отключено: порт COM3 пропал (ошибка записи в порт) — "
                                                 "адаптер вынут или устройство выключено."));
}

void TstUnplug::initTestCase()
{
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
}

// The recording fails on its first byte, before any slot is reached. Window and journal must both
// say so without naming a slot.
void TstUnplug::recordOnADeadLineNamesNoSlotZero()
{
    QTemporaryDir state;
    WindowStart start;
    start.soundFolder = m_demo.path();
    // A journal in a fresh folder holds this run alone, so one line can be expected below.
    start.journal = state.filePath(QStringLiteral("journal.jsonl"));
    Harness h(start);
    QVERIFY(h.show());
    h.port.open();
    h.window->applyConnectedView();
    // Dead, though nothing told: the first byte of the recording fails.
    h.port.failWritesAfter(0);
    h.window->RecAllBtnClick();

    QVERIFY(!h.window->inConnectedView());
    const QList<RecordingBoxes::Box> errors = h.boxes.of(RecordingBoxes::Error);
    // One box only: the job's own message stands in place of the general notice that the device is
    // gone.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().text, QStringLiteral("Запись не началась: ошибка записи в порт — устройство отключено? "
                                                 "Подключите его и запишите набор."));
    const QList<QJsonObject> lines = Journal::read(start.journal);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    // A missing key would read as undefined, which differs from null, so the journal has to write
    // the slot out as null.
    QCOMPARE(lines.first().value(QStringLiteral("slot")), QJsonValue(QJsonValue::Null));
    QCOMPARE(JournalTexts::outcome(lines.first()), QStringLiteral("отказ до первого слота: Ошибка записи в порт"));
}

// The window needs a full application with widgets, so the main function without a GUI would not
// do here.
QTEST_MAIN(TstUnplug)

#include "tst_unplug.moc"
