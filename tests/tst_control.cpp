/*
 * Runs the window's record, erase and verify jobs, interrupts them at chosen moments, and compares
 * the bytes sent, the boxes shown and the state left with what is expected. Tests of running jobs
 * install their clock, box or timer hooks first and then call the job's click handler, which
 * returns when the job is over, so a hook set later would miss it. Expected byte streams come from
 * the builders in the anonymous namespace. One test swaps the fakes for the real port and waits
 * and an emulator process. The rest cover hints, keys, tooltips and the look of the fields.
 */
#include "Commands.h"
#include "ConnectedHarness.h"
#include "EmulatorProcess.h"
#include "FakeDevice.h"
#include "Gauge.h"
#include "PictureButton.h"
#include "PortComboBox.h"
#include "RememberedChoices.h"
#include "SoundSetDir.h"
#include "SpinEdit.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TerminationSignals.h"
#include "WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <csignal>
#include <optional>
#include <thread>

// The operator in control of a running job: closing the window, the
// session's signals, Disconnect in the middle of a wait, a line that dies,
// the erase's question and the gauge's words. On the virtual clock, with
// the bytes and their times; and through the real window, port and waits
// against the device emulator.
namespace {

// Stands in for the sound input of a verify: it hears silence.
class SilentInput final : public SoundInput
{
public:
    // Reports itself alive, settled and caught up for whatever time it is asked about, so a verify
    // finds nothing here to wait for and no sound in what it hears.
    class Silence final : public Capture
    {
    public:
        bool isAlive() const override { return true; }
        bool isSettled() const override { return true; }
        bool hasHeard(TimePoint) const override { return true; }
        // The length follows the asked interval: 500 ms gives 500000 * 8000 / 1000000 = 4000 zero
        // samples.
        DecodedSound heard(TimePoint from, TimePoint to) const override
        {
            DecodedSound sound;
            sound.rate = 8000;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
            // An interval whose end lies before its start counts as empty. Without the max() a
            // negative count would turn into a huge one in the cast to std::size_t.
            sound.samples.assign(std::size_t(std::max<qint64>(0, us) * sound.rate / 1'000'000), 0.0f);
            return sound;
        }
    };
    // A new capture for each call, owned by the caller. The error string stays untouched because
    // this input cannot fail.
    std::unique_ptr<Capture> listen(QString &) override { return std::make_unique<Silence>(); }
    QString name() const override { return {}; }
};

// Takes quint8 rather than char so that values above 0x7F, such as the erase's 0xF7, can stand in
// a braced list without a narrowing error where char is signed.
QByteArray bytesOf(std::initializer_list<quint8> bytes)
{
    QByteArray out;
    for (quint8 b : bytes)
        out += char(b);
    return out;
}

// The bytes of a whole record-all, slot by slot.
QByteArray recordAllBytes(int untilSlot = SlotCount - 1)
{
    QByteArray bytes;
    // untilSlot is inclusive, and stopping at the first greater Index relies on soundSlots() being
    // in ascending order. A test that stops a job at pump 5 passes 4, since pump n follows slot n
    // - 1.
    for (const SoundSlot &slot : soundSlots()) {
        if (slot.Index > untilSlot)
            break;
        // A slot without a file still adds its CmdPrepare. One with a file comes to three bytes:
        // CmdPrepare, CmdRecord and the index.
        bytes += char(CmdPrepare);
        if (HasFile(slot))
            bytes += bytesOf({CmdRecord, slot.Index});
    }
    return bytes;
}

// The bytes of a whole verify, slot by slot.
QByteArray verifyBytes(int untilSlot = SlotCount - 1)
{
    QByteArray bytes;
    for (const SoundSlot &slot : soundSlots()) {
        // Unlike a recording, a slot without a file adds nothing here, and there is no CmdPrepare:
        // two bytes for a slot that has a file.
        if (slot.Index <= untilSlot && HasFile(slot))
            bytes += bytesOf({CmdPlay, slot.Index});
    }
    return bytes;
}

QByteArray eraseBytes()
{
    // Expected both from an erase that runs to its end and from one that is stopped: the bytes are
    // out before the stop comes, which then cuts the waiting that follows.
    return bytesOf({CmdPrepare, CmdErase, 0x00, 0x00, 0xF7, 0x80});
}

// Settings that make every recording go on to a verify.
QString verifyAfterRecordSettings(const QTemporaryDir &dir)
{
    // Just the path is returned, and the window opens the file later. The caller's directory must
    // therefore outlive the window, since QTemporaryDir removes its contents when it is destroyed.
    const QString file = dir.filePath(QStringLiteral("soundsetup.conf"));
    // The temporary is gone by the end of this statement, so the choice has been handed over
    // before the window reads the file.
    RememberedChoices(file).setVerifyAfterRecord(true);
    return file;
}

// The tail of the message after an operator's Disconnect. Tests put the slot's part in front of it
// or check that a text ends with it.
const QString Disconnected = QStringLiteral("устройство отключено. Запишите набор заново.");

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. Each row builds its own
// window and fakes, so a stopped job or a pending end does not leak into the next row.
class TstControl final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void closeDuringAJob_data();
    void closeDuringAJob();
    void closeQuestionOnScreen_data();
    void closeQuestionOnScreen();
    void stopInTheMiddleOfAWait_data();
    void stopInTheMiddleOfAWait();
    void deadLineDuringVerify();
    void eraseAsksFirst_data();
    void eraseAsksFirst();
    void gaugeWords_data();
    void gaugeWords();
    void gaugeWordsGiveWay_data();
    void gaugeWordsGiveWay();
    void throughTheRealWindow_data();
    void throughTheRealWindow();
    void hints_data();
    void hints();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();
    void keysInTheTooltips_data();
    void keysInTheTooltips();
    void fieldsLook();
    void startHintWithoutASet_data();
    void startHintWithoutASet();

private:
    // Shared by the tests and only read by them. A test that needs an incomplete set copies the
    // files to a folder of its own.
    SoundSetDir m_set;
};

void TstControl::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions, which would otherwise fail one
    // by one for want of the files.
    QVERIFY2(m_set.isValid(), qPrintable(m_set.error()));
}

void TstControl::closeDuringAJob_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("answer"); // to the close question, or what happens while it is open
    // True where the job must be cut short, false where it must send all its bytes although the
    // close was asked for.
    QTest::addColumn<bool>("stops");

    // Three jobs with five answers each make fifteen rows. In the last three kinds the stop does
    // not come from the answer given to the question but from a second close or a signal.
    for (const char *job : {"record", "erase", "verify"}) {
        QTest::addRow("%s, wait for the end", job) << job << "wait" << false;
        QTest::addRow("%s, stop now", job) << job << "stop" << true;
        QTest::addRow("%s, a second close while asked", job) << job << "close again" << true;
        QTest::addRow("%s, SIGTERM while asked", job) << job << "SIGTERM" << true;
        QTest::addRow("%s, a second close after the answer", job) << job << "wait, then close" << true;
    }
}

void TstControl::closeDuringAJob()
{
    QFETCH(QString, job);
    QFETCH(QString, answer);
    QFETCH(bool, stops);
    const bool record = job == QLatin1String("record");
    const bool verify = job == QLatin1String("verify");

    // Has to exist before SIGTERM is raised below: the default action of that signal would end the
    // test process itself.
    TerminationSignals signals;
    QTemporaryDir settings;
    SilentInput input;
    WindowStart start;
    start.soundFolder = m_set.path();
    // With the verify after a recording switched on, the later check that no CmdPlay was sent
    // means something. Without it a recording would send none in any case.
    start.settingsFile = verifyAfterRecordSettings(settings);
    start.signals = &signals;
    start.input = &input;
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();

    constexpr int ClosedAt = 5;
    qint64 closedAtMs = -1;
    int playsAtClose = -1;
    // close() must return false while the job runs: the window stays, and the wish to close is
    // kept for the question. The time and the number of sounds played are noted so that what
    // follows the close can be measured.
    h.clock.setOnPump([&](int pump) {
        if (pump == ClosedAt) {
            QVERIFY(!h.window->close());
            closedAtMs = h.clock.now();
            playsAtClose = int(h.player.plays().size());
        }
        // Three pumps after the answer to wait, a second close stops the job without asking again,
        // which the count of one question below confirms.
        if (pump == ClosedAt + 3 && answer == QLatin1String("wait, then close"))
            QVERIFY(!h.window->close());
    });
    QStringList asked;
    h.boxes.onQuestion = [&](const QString &text) {
        asked << text;
        // The erase asks its own question through the same hook before it starts. It must get a
        // yes, or there would be no job to close.
        if (text.startsWith(QStringLiteral("Стереть")))
            return true;
        // Nothing is pending while the question is open: the box is read.
        if (h.end.endPending())
            return false;
        // This action and the signal below happen while the question is open, and the hook then
        // still returns false, the answer to wait. The stop that these rows expect can therefore
        // come only from the second close or from SIGTERM.
        if (answer == QLatin1String("close again"))
            h.window->close();
        if (answer == QLatin1String("SIGTERM"))
            ::raise(SIGTERM);
        // True stands for stopping now, false for letting the job come to its end.
        return answer == QLatin1String("stop");
    };
    if (record)
        h.window->RecAllBtnClick();
    else if (verify)
        h.window->VerifyClick();
    else
        h.window->EraseBtnClick();

    const QString question = record   ? QStringLiteral("Программа закроется, когда закончится запись.")
                             : verify ? QStringLiteral("Программа закроется, когда закончится проверка.")
                                      : QStringLiteral("Программа закроется, когда закончится стирание.");
    // The close question must be the last one asked, after the erase's own. If none was asked,
    // value(-1) yields an empty string, and the comparison fails instead of reading outside the
    // list.
    QCOMPARE(asked.value(asked.size() - 1), question);
    QCOMPARE(asked.count(question), 1);
    // Holds for the rows that wait too: the answer decides when the job ends, not whether the
    // program does.
    QVERIFY(h.end.endPending());
    QVERIFY(!h.window->jobRunning());

    const QByteArray sent = h.port.sentBytes();
    // No verify after a close, whatever was chosen.
    if (!verify)
        QVERIFY(!sent.contains(char(CmdPlay)));
    // A verify that ran to its end shows its results: not after a close.
    QVERIFY(h.boxes.of(RecordingBoxes::Dialog).isEmpty());
    if (!stops) {
        QCOMPARE(sent, record ? recordAllBytes() : verify ? verifyBytes() : eraseBytes());
    } else {
        // The stop comes at pump 5, or at pump 8 where the second close follows the answer. The
        // bytes then reach up to slot 4 or slot 7.
        const int stoppedAt = answer == QLatin1String("wait, then close") ? ClosedAt + 3 : ClosedAt;
        // The job ends at that pump point; the line is closed with
        // CmdDisconnect, the last byte, and no sound follows.
        QCOMPARE(sent.back(), char(CmdDisconnect));
        // chopped(1) takes off the CmdDisconnect checked above, leaving the job's own bytes. For
        // an erase these are the whole sequence.
        QCOMPARE(sent.chopped(1), record   ? recordAllBytes(stoppedAt - 1)
                                  : verify ? verifyBytes(stoppedAt - 1)
                                           : eraseBytes());
        // Closed as Disconnect does; on a signal the shut-down step instead.
        QCOMPARE(h.port.connected(), answer == QLatin1String("SIGTERM"));
        // No sound may start after the close. The row that stops at pump 8 is left out because its
        // recording rightly goes on playing in between.
        if (record && stoppedAt == ClosedAt)
            QCOMPARE(int(h.player.plays().size()), playsAtClose);
        QVERIFY(h.player.stops >= 1);
        // These are milliseconds of the virtual clock, so the bound does not depend on the
        // machine's speed. The late second close is left out, as its stop is measured from another
        // pump.
        if (answer != QLatin1String("wait, then close"))
            QVERIFY(h.port.sent().last().at - closedAtMs <= 10);
    }
    // The stop's box, if any, is not left for the operator to read.
    for (const RecordingBoxes::Box &box : h.boxes.of(RecordingBoxes::Information))
        QVERIFY2(box.closedByItself, qPrintable(box.text));

    // Nothing starts any more, and the program's end sends nothing new.
    const qsizetype before = h.port.sent().size();
    // With the program's end pending, the handlers must refuse to start a job; a byte from one of
    // them would upset the count below.
    h.window->RecAllBtnClick();
    h.window->EraseBtnClick();
    h.window->VerifyClick();
    h.window->btnTestClick();
    h.window->FormDestroy();
    // A job that ran to its end leaves the line connected, so FormDestroy adds one CmdDisconnect.
    // A stopped job has sent it already, and after SIGTERM no second one may follow although the
    // port still counts as connected.
    QCOMPARE(h.port.sent().size(), before + (stops ? 0 : 1));
    if (!stops)
        QCOMPARE(h.port.sent().last().byte, CmdDisconnect);
}

void TstControl::closeQuestionOnScreen_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stops");

    // Waiting is the default: a key pressed by habit lets the recording end.
    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
    // "keep" and "act" are the object names under which the test looks up the two buttons, so they
    // do not depend on the wording.
    QTest::newRow("Дождаться конца") << "keep" << false;
    QTest::newRow("Прервать запись") << "act" << true;
}

void TstControl::closeQuestionOnScreen()
{
    QFETCH(QString, answer);
    QFETCH(bool, stops);

    WindowStart start;
    start.soundFolder = m_set.path();
    // Real message boxes run an event loop of their own inside the job, so the answer has to come
    // from a timer ticking in that loop and not from onQuestion.
    start.realBoxes = true;
    Harness h(start);
    QVERIFY(h.activate());
    h.port.open();
    h.window->applyConnectedView();

    constexpr int ClosedAt = 5;
    h.clock.setOnPump([&](int pump) {
        if (pump == ClosedAt)
            QVERIFY(!h.window->close());
    });
    QString question;
    QStringList buttons;
    QString defaultButton;
    QTimer poll;
    poll.setInterval(10);
    // Must be running before the job's click, which does not return while a box is open. Ticks
    // that find no modal box do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Other boxes are simply accepted, or they would hold up the job and with it the test.
        if (box->objectName() != QLatin1String("question")) {
            box->accept();
            return;
        }
        // The button texts are appended, not replaced. If the question stayed open or came a
        // second time, the list would hold them twice and the comparison below would fail.
        question = box->text();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (answer == QLatin1String("Enter") || answer == QLatin1String("Escape"))
            QTest::keyClick(box, answer == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
        else
            box->findChild<QPushButton *>(answer)->click();
    });
    poll.start();
    h.window->RecAllBtnClick();
    poll.stop();

    QCOMPARE(question, QStringLiteral("Программа закроется, когда закончится запись."));
    // Sorting makes the comparison independent of the order in which the box lists its buttons.
    // The expected list has to be in sorted order as well.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Дождаться конца"), QStringLiteral("Прервать запись")}));
    QCOMPARE(defaultButton, QStringLiteral("Дождаться конца"));
    QVERIFY(h.end.endPending());
    QVERIFY(!h.window->jobRunning());
    const QByteArray sent = h.port.sentBytes();
    if (stops) {
        QCOMPARE(sent, recordAllBytes(ClosedAt - 1) + bytesOf({CmdDisconnect}));
    } else {
        // After waiting, the recording is whole and carries no CmdDisconnect yet; that byte
        // follows when the window is taken down.
        QCOMPARE(sent, recordAllBytes());
        h.window->FormDestroy();
        QCOMPARE(h.port.sentBytes(), recordAllBytes() + bytesOf({CmdDisconnect}));
    }
}

void TstControl::stopInTheMiddleOfAWait_data()
{
    QTest::addColumn<QString>("how");
    // The signal to raise; 0 in the Disconnect row, where it is not used.
    QTest::addColumn<int>("signo");

    QTest::newRow("Disconnect") << "Disconnect" << 0;
    QTest::newRow("SIGTERM") << "signal" << SIGTERM;
    QTest::newRow("SIGINT") << "signal" << SIGINT;
    QTest::newRow("SIGHUP") << "signal" << SIGHUP;
}

void TstControl::stopInTheMiddleOfAWait()
{
    QFETCH(QString, how);
    QFETCH(int, signo);

    TerminationSignals signals;
    WindowStart start;
    start.soundFolder = m_set.path();
    start.signals = &signals;
    Harness h(start);
    // The window has to be shown because the click is sent to its native window handle at the
    // button's position.
    QVERIFY(h.show());
    h.port.open();
    h.window->applyConnectedView();

    // A second into slot 8's three-second recording window.
    constexpr int Slot = 8;
    // Also the latch of the hook below: once it is no longer -1, later waits leave the job alone.
    qint64 askedAt = -1;
    qint64 slotByteAt = -1;
    QString shownAtOnce;
    int playsWhenAsked = -1;
    // Slot 8's index is the last byte sent from its CmdRecord until the next slot's CmdPrepare.
    // Asking for one more second on the virtual clock puts the request inside that slot's
    // recording window.
    h.clock.setOnWait([&](qint64 now) {
        const auto &sent = h.port.sent();
        if (askedAt >= 0 || sent.isEmpty() || sent.last().byte != Slot || now < sent.last().at + 1000)
            return;
        askedAt = now;
        slotByteAt = sent.last().at;
        playsWhenAsked = int(h.player.plays().size());
        if (how == QLatin1String("signal")) {
            ::raise(signo);
            return;
        }
        // The click comes in while the job waits, as the pointer's would.
        QMetaObject::invokeMethod(
            h.window.get(),
            [&] {
                // The click goes to the window at the button's centre, so it reaches the button
                // the way a user's click would and not through a direct call of its handler.
                auto *disconnect = h.child<PictureButton>("BtnDisconnect");
                QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, h.centreOf(disconnect));
                // Read right after the click, while the job still runs, because the words about
                // stopping are gone once the job has ended.
                shownAtOnce = h.window->gaugeText();
            },
            Qt::QueuedConnection);
    });
    h.window->RecAllBtnClick();

    // Proves that the hook fired. Otherwise the recording would have run through and the checks
    // below would speak of an uninterrupted job.
    QVERIFY(askedAt > 0);
    const auto &sent = h.port.sent();
    QCOMPARE(sent.last().byte, CmdDisconnect);
    // Slot 8 is included, since both its CmdRecord and its index had gone out before the stop.
    QCOMPARE(h.port.sentBytes().chopped(1), recordAllBytes(Slot));
    // Taken at the job's next wait, a glance away, inside the slot's
    // recording window and not at the pump point after it; the rest of the
    // job takes no time.
    QVERIFY2(sent.last().at < slotByteAt + slotAt(Slot).RecordWindowMs,
             qPrintable(QString::number(sent.last().at - slotByteAt)));
    QVERIFY2(sent.last().at - askedAt <= 100 + 10, qPrintable(QString::number(sent.last().at - askedAt)));
    QVERIFY(h.clock.now() - askedAt <= 100 + 10);
    // No sound may start between the request and the end of the job.
    QCOMPARE(int(h.player.plays().size()), playsWhenAsked);
    QVERIFY(h.player.stops >= 1);
    QVERIFY(!h.window->jobRunning());

    if (how == QLatin1String("signal")) {
        // The system's end: the shut-down step, and the program is to end.
        QVERIFY(h.end.endPending());
        QCOMPARE(sent.last().at - sent[sent.size() - 2].at >= 10, true);
        for (const RecordingBoxes::Box &box : h.boxes.boxes)
            QVERIFY2(box.closedByItself, qPrintable(box.text));
        // The shut-down step has sent the CmdDisconnect already, so taking the window down must
        // not send another.
        h.window->FormDestroy();
        QCOMPARE(h.port.sent().last().byte, CmdDisconnect);
        QCOMPARE(h.port.sentBytes().count(char(CmdDisconnect)), 1);
    } else {
        // An operator's Disconnect ends the job and the connection but not the program: the window
        // leaves the connected view, no end is pending, and one box says where the recording
        // stopped.
        QVERIFY(!h.window->inConnectedView());
        QVERIFY(shownAtOnce.endsWith(QStringLiteral(" · останавливаю…")));
        QVERIFY(!h.end.endPending());
        QCOMPARE(h.boxes.boxes.size(), 1);
        QCOMPARE(h.boxes.boxes.first().text,
                 QStringLiteral("Запись прервана на слоте %1 из 25: ").arg(Slot) + Disconnected);
        // The gauge's words go with the job.
        QVERIFY(!h.child<Gauge>("Pbar")->isVisible());
        QVERIFY(!h.window->gaugeText().contains(QStringLiteral("останавливаю")));
    }
}

void TstControl::deadLineDuringVerify()
{
    SilentInput input;
    WindowStart start;
    start.soundFolder = m_set.path();
    start.input = &input;
    Harness h(start);
    h.port.open();
    h.window->applyConnectedView();
    // Slots 1..3 asked to play, then the line goes.
    h.port.failWritesAfter(6);
    h.window->VerifyClick();

    // Three slots of two bytes each, CmdPlay and the index, make the six writes that succeed. The
    // next write is slot 4's CmdPlay, and so the message names slot 4.
    QCOMPARE(h.port.sent().size(), 6);
    QVERIFY(!h.port.connected());
    QVERIFY(!h.window->inConnectedView());
    QVERIFY(!h.window->jobRunning());
    QCOMPARE(h.boxes.boxes.size(), 1);
    // A dead line is an error, where a stop by the operator gets a plain message. One box must
    // cover it, with no second one from the disconnecting.
    QCOMPARE(h.boxes.boxes.first().kind, RecordingBoxes::Error);
    QCOMPARE(h.boxes.boxes.first().text,
             QStringLiteral("Проверка прервана на слоте 4 из 25: ошибка записи в порт — устройство отключено? "
                            "Подключите его и проверьте устройство заново."));
}

void TstControl::eraseAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("erases");

    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
    // Closes the main window while the question is open, which has to count as a refusal.
    QTest::newRow("the window closed") << "close" << false;
    QTest::newRow("Отмена") << "keep" << false;
    QTest::newRow("Стереть") << "act" << true;
}

void TstControl::eraseAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, erases);

    // No sound folder is set: the erase is expected to work without a sound set.
    WindowStart start;
    start.realBoxes = true;
    Harness h(start);
    QVERIFY(h.activate());
    h.port.open();
    h.window->applyConnectedView();

    QString question;
    QStringList buttons;
    QString defaultButton;
    // The texts of boxes other than the question. After a refusal it must stay empty, so that
    // nothing claims an erase that did not happen.
    QStringList told;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->objectName() != QLatin1String("question")) {
            told << box->text();
            box->accept();
            return;
        }
        question = box->text();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // The "close" answer closes the window, not the box. The box has to go with it: if it
        // stayed, the next tick would add its buttons again and the list compared below would be
        // too long.
        if (answer == QLatin1String("Enter") || answer == QLatin1String("Escape"))
            QTest::keyClick(box, answer == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
        else if (answer == QLatin1String("close"))
            h.window->close();
        else
            box->findChild<QPushButton *>(answer)->click();
    });
    poll.start();
    h.window->EraseBtnClick();
    poll.stop();

    QCOMPARE(question, QStringLiteral("Стереть все звуки устройства? Это нельзя отменить."));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Отмена"), QStringLiteral("Стереть")}));
    QCOMPARE(defaultButton, QStringLiteral("Отмена"));
    // A refusal must leave the line silent, without even the CmdPrepare that opens the erase.
    QCOMPARE(h.port.sentBytes(), erases ? eraseBytes() : QByteArray());
    QCOMPARE(told, erases ? QStringList{QStringLiteral("Устройство стёрто.")} : QStringList{});
    QVERIFY(!h.window->jobRunning());
}

void TstControl::gaugeWords_data()
{
    QTest::addColumn<QString>("job");
    // Counted from 1 across the whole click. A record-all reaches slot 25 at pump 26, so a verify
    // that follows has slot 0 at pump 27 and slot 1 at pump 28, the pump its row uses.
    QTest::addColumn<int>("pump");
    QTest::addColumn<QString>("shown");

    // Pump n follows slot n - 1 (record-all, verify) or gauge step n
    // (erase); the words name the slot being worked on and the time left
    // from its start.
    QTest::newRow("record, slot 1") << "record" << 2 << "4% · Запись 1/25 Рычание · 0:39";
    QTest::newRow("record, slot 11") << "record" << 12 << "40% · Запись 11/25 Аптечка · 0:25";
    // Where the caption does not fit, the words without it.
    QTest::newRow("record, slot 25") << "record" << 26 << "96% · Запись 25/25 · 0:02";
    QTest::newRow("verify, slot 4") << "verify" << 5 << "10% · Проверка 4/25 Осечка · 0:47";
    QTest::newRow("erase, step 40") << "erase" << 40 << "40% · Стирание · 0:03";
    // A recording followed by a verify: the verify's own words from its start.
    QTest::newRow("record, then verify") << "record and verify" << 28 << "4% · Проверка 1/25 Рычание · 0:51";
    // A verify's flagged slots 3, 4 and 9 recorded again: pumps counted
    // from that recording's start, the slots counted among the chosen.
    QTest::newRow("partial record, slot 3") << "partial record" << 1 << "16% · Запись 1/3 · 0:05";
    QTest::newRow("partial record, slot 4") << "partial record" << 2 << "32% · Запись 2/3 Осечка · 0:05";
    QTest::newRow("partial record, slot 9") << "partial record" << 3 << "96% · Запись 3/3 Конец игры · 0:04";
}

void TstControl::gaugeWords()
{
    QFETCH(QString, job);
    QFETCH(int, pump);
    QFETCH(QString, shown);

    const bool partial = job == QLatin1String("partial record");
    QTemporaryDir settings;
    SilentInput silence;
    // Slots 3 and 4 hold each other's sounds, 9 nothing.
    FakeDevice device(m_set.path());
    // Makes the first verify flag slots 3, 4 and 9, which the partial recording then takes on as
    // its three chosen slots.
    device.faults = {{3, 4}, {4, 3}, {9, -1}};
    WindowStart start;
    start.soundFolder = m_set.path();
    // The partial row has to hear the faulty device for the right slots to be flagged; the other
    // rows look just at the words, and silence will do. The cast gives both branches of the
    // conditional one pointer type.
    start.input = partial ? static_cast<SoundInput *>(&device) : &silence;
    if (job == QLatin1String("record and verify"))
        start.settingsFile = verifyAfterRecordSettings(settings);
    ConnectedHarness h(start, device);
    QVERIFY(h.showConnected());

    // The pumps counted, for the partial recording from its start.
    int pumps = partial ? -1 : 0;
    h.boxes.onDialog = [&](QDialog &dialog) {
        auto *again = dialog.findChild<QPushButton *>(QStringLiteral("recordFlagged"));
        // Presses the button in the first results dialog of the partial row and nowhere else. Once
        // counting has begun, a later dialog is left alone, so the recording is not started over
        // and over.
        if (!partial || pumps >= 0 || !again)
            return false;
        again->click();
        pumps = 0;
        return true;
    };
    QString seen;
    // While pumps is -1 the check stops before the increment, so the pumps of the first verify are
    // not counted. The first pump after the start is number 1.
    h.clock.setOnPump([&](int) {
        if (pumps >= 0 && ++pumps == pump)
            seen = h.window->gaugeText();
    });
    if (partial)
        h.window->VerifyClick();
    else if (job == QLatin1String("erase"))
        h.window->EraseBtnClick();
    else if (job == QLatin1String("verify"))
        h.window->VerifyClick();
    else
        h.window->RecAllBtnClick();

    // If the job ends before the wanted pump, seen is still empty and the comparison fails.
    QCOMPARE(seen, shown);
    // The words go with the job.
    QCOMPARE(h.window->gaugeText(), QStringLiteral("%1%").arg(h.child<Gauge>("Pbar")->progress()));
}

void TstControl::gaugeWordsGiveWay_data()
{
    // An index into the list of forms, which runs from the longest to the shortest.
    QTest::addColumn<int>("fits"); // the form that just fits; -1: none

    QTest::newRow("room for the longest") << 0;
    QTest::newRow("room for the middle one") << 1;
    QTest::newRow("room for the shortest") << 2;
    QTest::newRow("room for the percentage only") << -1;
}

void TstControl::gaugeWordsGiveWay()
{
    QFETCH(int, fits);

    Harness h;
    Gauge *gauge = h.child<Gauge>("Pbar");
    // The order matters: the gauge is to show the first form that fits and to fall back on the
    // percentage alone.
    const QStringList forms{QStringLiteral("Запись 22/25 Деактивация бомбы · 0:05"), QStringLiteral("Запись 22/25 · 0:05"),
                            QStringLiteral("Запись 22/25")};
    gauge->setProgress(88);
    gauge->setWords(forms);
    const QString shown = fits < 0 ? QStringLiteral("88%") : QStringLiteral("88% · ") + forms[fits];
    // The frame and a character's air on either side around the words.
    const QFontMetrics metrics = gauge->fontMetrics();
    // The width is worked out from the gauge's own font, so the edge between fitting and not
    // fitting lies at one exact pixel whatever font the machine has.
    gauge->resize(metrics.horizontalAdvance(shown) + 2 + 2 * metrics.averageCharWidth(), gauge->height());
    QCOMPARE(gauge->text(), shown);
    // One pixel less and the next shorter form is shown.
    gauge->resize(gauge->width() - 1, gauge->height());
    // With room for form 0 less one pixel, form 1 must appear. After form 2 there is just the
    // percentage, and that stays even when it has too little room itself.
    QCOMPARE(gauge->text(), fits < 0 || fits == 2 ? QStringLiteral("88%") : QStringLiteral("88% · ") + forms[fits + 1]);
}

void TstControl::throughTheRealWindow_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("emulatorOptions");

    QTest::newRow("the window closed, stop now") << "close" << QStringList{};
    QTest::newRow("SIGTERM") << "SIGTERM" << QStringList{};
    QTest::newRow("Disconnect") << "disconnect" << QStringList{};
    QTest::newRow("the device vanishes")
        << "vanish" << QStringList{QStringLiteral("--vanish-after"), QStringLiteral("12")};
}

void TstControl::throughTheRealWindow()
{
    QFETCH(QString, what);
    QFETCH(QStringList, emulatorOptions);

    EmulatorProcess emulator(emulatorOptions);
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));

    TerminationSignals signals;
    QTemporaryDir settings;
    SilentInput input;
    FakePorts ports;
    ports.names = QStringList{QStringLiteral("ttyS0")};
    // One object for both the boxes and the window, so that the two agree on whether the end of
    // the program is pending.
    RecordingEnd end;
    RecordingBoxes boxes{end};
    TBComPort port;
    RecordingPlayer player;
    SteadyWaits waits;
    RememberedChoices choices(verifyAfterRecordSettings(settings));
    // Declared after the services it is given, and so destroyed before them: they are still there
    // while the window is being taken down.
    TSoundDlg window(SoundDlgServices{
        .ports = ports,
        .boxes = boxes,
        .end = end,
        .comPort = port,
        .player = player,
        .waits = waits,
        .choices = choices,
        .portArgument = emulator.portName(),
        .soundFolder = m_set.path(),
        .input = &input,
        .signals = &signals,
        .journal = {}, // none kept: the journal has tests of its own
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Here the connection is made for real, by the exchange with the emulator, where the tests on
    // the virtual clock just switch the view.
    window.BtnConnectClick();
    QTRY_VERIFY_WITH_TIMEOUT(window.inConnectedView(), 5000);

    // A few slots into the recording (the whole takes some 39 s).
    constexpr int AfterMs = 2500;
    // A yes to whatever is asked: in the row that closes the window it means stopping the
    // recording now.
    boxes.onQuestion = [](const QString &) { return true; };
    // Fires from the event loop that the running job keeps serving, since the click handler below
    // does not return before the job is over.
    QTimer closing;
    closing.setSingleShot(true);
    if (what == QLatin1String("close")) {
        QObject::connect(&closing, &QTimer::timeout, &window, &QWidget::close);
        closing.start(AfterMs);
    }
    if (what == QLatin1String("disconnect")) {
        QObject::connect(&closing, &QTimer::timeout, &window, [&window] {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                              window.findChild<QWidget *>(QStringLiteral("BtnDisconnect"))->geometry().center());
        });
        closing.start(AfterMs);
    }
    std::optional<std::thread> signaller;
    // The main thread is busy with the job, so another one sends the signal. kill() addresses the
    // whole process, as a signal from the session would.
    if (what == QLatin1String("SIGTERM"))
        signaller.emplace([AfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(AfterMs));
            ::kill(::getpid(), SIGTERM);
        });
    window.RecAllBtnClick();
    // Must come before the first check. A failed QVERIFY returns from the function, and destroying
    // a std::thread that is still joinable ends the whole process.
    if (signaller)
        signaller->join();
    QVERIFY(!window.jobRunning());
    // After SIGTERM the view and the port stay connected, because the shut-down step sends the
    // CmdDisconnect without going through Disconnect. In the other rows both are closed.
    QCOMPARE(window.inConnectedView(), what == QLatin1String("SIGTERM"));
    QCOMPARE(port.connected(), what == QLatin1String("SIGTERM"));

    // The device is gone and cannot log a CmdDisconnect, so this row ends before the checks of the
    // emulator's log.
    if (what == QLatin1String("vanish")) {
        QCOMPARE(boxes.of(RecordingBoxes::Error).size(), 1);
        QVERIFY2(boxes.of(RecordingBoxes::Error).first().text.contains(
                     QStringLiteral(": ошибка записи в порт — устройство отключено? Подключите его и запишите набор "
                                    "заново.")),
                 qPrintable(boxes.of(RecordingBoxes::Error).first().text));
        QVERIFY(!port.connected());
        return;
    }
    if (what == QLatin1String("disconnect")) {
        // The operator's stop: the window stays, disconnected, and says
        // where the recording stopped.
        QVERIFY(!end.endPending());
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes.first().text.startsWith(QStringLiteral("Запись прервана на слоте ")),
                 qPrintable(boxes.boxes.first().text));
        QVERIFY2(boxes.boxes.first().text.endsWith(Disconnected), qPrintable(boxes.boxes.first().text));
    } else {
        QVERIFY(end.endPending());
        window.FormDestroy();
    }
    // The emulator is a process of its own, and its log may lag behind the window, hence the
    // polling.
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.log().isEmpty() && emulator.log().last().name == QLatin1String("CmdDisconnect"),
                             5000);
    // Nothing follows the CmdDisconnect, and no verify ever started.
    QTest::qWait(300);
    const QList<EmulatorProcess::LogLine> log = emulator.log();
    QCOMPARE(log.last().name, QStringLiteral("CmdDisconnect"));
    int disconnects = 0;
    for (const EmulatorProcess::LogLine &line : log) {
        // The settings ask for a verify after each recording, so a CmdPlay here would mean that
        // the stopped job had still gone on to it.
        QVERIFY2(!line.name.startsWith(QStringLiteral("CmdPlay")), qPrintable(line.name));
        disconnects += line.name == QLatin1String("CmdDisconnect") ? 1 : 0;
    }
    QCOMPARE(disconnects, 1);
    // Stopped within a glance of the request, not at the end of the 39 s:
    // generous bounds for a loaded machine.
    const qint64 lastRecordUs = [&] {
        // Searched from the end for the latest recording command; 0 if the log holds none.
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            if (log[i].name.startsWith(QStringLiteral("CmdRecord")))
                return log[i].us;
        }
        return qint64(0);
    }();
    // The log counts in microseconds, so this is 15 s. The stop is asked for 2.5 s after the
    // recording starts.
    QVERIFY2(log.last().us - log.first().us < 15'000'000, qPrintable(QString::number(log.last().us)));
    QVERIFY(log.last().us > lastRecordUs);
}

void TstControl::hints_data()
{
    QTest::addColumn<int>("slot"); // -1: Test ISD REC
    QTest::addColumn<bool>("viaDevice");
    // Empty where the click must give no hint.
    QTest::addColumn<QString>("hint"); // %1: the set's folder

    QTest::newRow("a missing file on the computer") << 5 << false << "Нет файла 05_miss.wav в %1";
    QTest::newRow("a file there") << 6 << false << "";
    QTest::newRow("on the device, not connected") << 6 << true << "Сначала подключите устройство";
    QTest::newRow("Test ISD REC, not connected") << -1 << false << "Сначала подключите устройство";
}

void TstControl::hints()
{
    QFETCH(int, slot);
    QFETCH(bool, viaDevice);
    QFETCH(QString, hint);

    // The set without slot 5's file.
    QTemporaryDir folder;
    // The files are taken from the set's "sounds" subfolder but put directly into the temporary
    // folder, which must also be accepted as a set.
    const QDir from(QDir(m_set.path()).filePath(QStringLiteral("sounds")));
    for (const QString &name : from.entryList(QDir::Files)) {
        if (!name.startsWith(QStringLiteral("05_")))
            QVERIFY(QFile::copy(from.filePath(name), folder.filePath(name)));
    }
    WindowStart start;
    start.soundFolder = folder.path();
    Harness h(start);
    QVERIFY(h.show());
    h.child<QRadioButton>(viaDevice ? "ViaISD" : "ViaCPU")->setChecked(true);
    QWidget *control = slot < 0 ? h.child<QWidget>("btnTest") : h.soundButton(slot);
    QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, h.centreOf(control));

    // Just the first row has a %1 to fill; arg() leaves the other texts as they are.
    const QString expected = hint.arg(h.window->soundSet().displayFolder());
    QCOMPARE(h.window->lastHint(), expected);
    QCOMPARE(QToolTip::isVisible(), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(QToolTip::text(), expected);
    // A hint, not a box, and nothing sent.
    QVERIFY(h.boxes.boxes.isEmpty());
    QVERIFY(h.port.sentBytes().isEmpty());
    // The tooltip belongs to the whole application. Left open, it could be taken for the next
    // row's, and one row expects none.
    QToolTip::hideText();
}

void TstControl::keysWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("does");

    for (const char *focus : {"DelaySound", "COMs"}) {
        QTest::addRow("%s: F2 connects", focus) << focus << false << int(Qt::Key_F2) << "connect";
        QTest::addRow("%s: F9 tests", focus) << focus << false << int(Qt::Key_F9) << "test";
        QTest::addRow("%s: F5 offers nothing unconnected", focus) << focus << false << int(Qt::Key_F5) << "nothing";
    }
    // Enter connects from the list of ports alone; in the delay field the same key must send
    // nothing.
    QTest::newRow("COMs: Enter connects") << "COMs" << false << int(Qt::Key_Return) << "connect";
    QTest::newRow("DelaySound: Enter does not") << "DelaySound" << false << int(Qt::Key_Return) << "nothing";
    QTest::newRow("connected: F2 disconnects") << "DelaySound" << true << int(Qt::Key_F2) << "disconnect";
    QTest::newRow("connected: F5 records") << "DelaySound" << true << int(Qt::Key_F5) << "record";
    QTest::newRow("connected: F8 asks, and erases") << "DelaySound" << true << int(Qt::Key_F8) << "erase";
}

void TstControl::keysWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(bool, connected);
    QFETCH(int, key);
    QFETCH(QString, does);

    WindowStart start;
    start.soundFolder = m_set.path();
    Harness h(start);
    QVERIFY(h.activate());
    if (connected) {
        h.window->BtnConnectClick();
        // The device's answer is fed in by hand, and the view changes once the event loop has
        // dealt with it, hence the wait.
        h.port.receive(bytesOf({ReplyReady}));
        QTRY_VERIFY(h.window->inConnectedView());
    }
    // Connecting has already sent bytes of its own. Those before this mark are left out of the
    // comparison.
    const qsizetype sentBefore = h.port.sentBytes().size();
    QWidget *field = h.child<QWidget>(focus.toLatin1().constData());
    field->setFocus();
    // The focus may land on a widget inside the field, such as its line edit. The key therefore
    // goes to whatever widget really holds the focus, as a typed one would.
    QTRY_VERIFY(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    // Stays empty for "nothing" and for "test", where a byte on the line would be a failure.
    QByteArray expected;
    if (does == QLatin1String("connect"))
        expected = bytesOf({CmdConnect});
    else if (does == QLatin1String("disconnect"))
        expected = bytesOf({CmdDisconnect});
    else if (does == QLatin1String("record"))
        expected = recordAllBytes();
    else if (does == QLatin1String("erase"))
        expected = eraseBytes();
    else if (does == QLatin1String("test"))
        expected = QByteArray();
    QCOMPARE(h.port.sentBytes().mid(sentBefore), expected);
    if (does == QLatin1String("test"))
        QCOMPARE(h.window->lastHint(), QStringLiteral("Сначала подключите устройство"));
    if (does == QLatin1String("erase"))
        QCOMPARE(h.boxes.of(RecordingBoxes::Question).size(), 1);
    // The key reached no field: the delay is what it was.
    QCOMPARE(h.child<SpinEdit>("DelaySound")->text(), QStringLiteral("0"));
}

void TstControl::keysInTheTooltips_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("key");

    QTest::newRow("Подключить") << "BtnConnect" << "Подключить (F2 или Enter в списке портов)" << "F2";
    QTest::newRow("Отключить") << "BtnDisconnect" << "Отключить (F2)" << "F2";
    QTest::newRow("Записать в ISD") << "RecAllBtn" << "Записать в ISD (F5)" << "F5";
    QTest::newRow("Стереть") << "EraseBtn" << "Стереть (F8)" << "F8";
    QTest::newRow("Test ISD REC") << "btnTest" << "Test ISD REC (F9)" << "F9";
}

void TstControl::keysInTheTooltips()
{
    QFETCH(QString, control);
    QFETCH(QString, tip);
    QFETCH(QString, key);

    Harness h;
    QCOMPARE(h.child<QWidget>(control.toLatin1().constData())->toolTip(), tip);
    // The key the tip names is one of the window's own.
    QStringList keys;
    // Ties the wording to the behaviour: if a shortcut is moved to another key and the tip is not,
    // the name in the tip is no longer in this list.
    for (const QShortcut *shortcut : h.window->findChildren<QShortcut *>())
        keys << shortcut->key().toString();
    QVERIFY2(keys.contains(key), qPrintable(keys.join(u' ')));
}

void TstControl::fieldsLook()
{
    Harness h;
    QVERIFY(h.show());
    auto *ports = h.child<PortComboBox>("COMs");
    QCOMPARE(ports->font().family(), QStringLiteral("System"));
    QCOMPARE(ports->font().pixelSize(), 13);
    QVERIFY(!ports->font().bold());
    for (const char *name : {"DelaySound", "COMs"}) {
        auto *field = h.child<QWidget>(name);
        // RGB32 has no transparency, so the pixels can be compared as plain colours.
        const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A flat border: one line of one grey all round, white inside it,
        // where the theme would draw its own bevel and shading.
        const QColor border = image.pixelColor(0, image.height() / 2);
        QVERIFY2(border != QColor(Qt::white), name);
        for (const QPoint p : {QPoint(image.width() / 3, 0), QPoint(image.width() / 3, image.height() - 1),
                               QPoint(0, image.height() / 2)})
            QCOMPARE(image.pixelColor(p), border);
        // White one pixel in from the left edge shows that the border is one pixel wide.
        QCOMPARE(image.pixelColor(1, image.height() / 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(3, 2), QColor(Qt::white));
        QCOMPARE(field->palette().color(QPalette::Text), QColor(Qt::black));
    }
}

void TstControl::startHintWithoutASet_data()
{
    QTest::addColumn<bool>("setThere");
    QTest::newRow("no set in the folder") << false;
    QTest::newRow("the set there") << true;
}

void TstControl::startHintWithoutASet()
{
    QFETCH(bool, setThere);

    QTemporaryDir empty;
    WindowStart start;
    start.soundFolder = setThere ? m_set.path() : empty.path();
    Harness h(start);
    QVERIFY(h.show());
    const QString hint = QStringLiteral("Набор звуков не найден: щёлкните правой кнопкой, чтобы выбрать папку");
    if (setThere) {
        // The hint comes some time after the window is shown, so its absence can be judged only
        // after giving it time to appear.
        QTest::qWait(50);
        QCOMPARE(h.window->lastHint(), QString());
        return;
    }
    QTRY_COMPARE(h.window->lastHint(), hint);
    // In the status line, not a tooltip over a sound button.
    QVERIFY(h.window->statusText().endsWith(hint));
}

// Creates the QApplication that widgets need. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstControl)
#include "tst_control.moc"
