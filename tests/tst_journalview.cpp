// The window's side of the journal: a line for each of its jobs, whatever
// the job's end, and "Журнал…", the journal as a table, newest first, by
// day, with its folder a click away. Offscreen, on a virtual clock.

#include "Commands.h"
#include "ConnectedHarness.h"
#include "FakeDevice.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JournalView.h"
#include "SetFingerprint.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "TerminationSignals.h"
#include "WindowHarness.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Lets a test write the device's reply by its named constant and pass it to the port as raw data.
// QByteArray holds char, so the cast keeps the bit pattern of a value above 127.
QByteArray bytes(std::initializer_list<quint8> list)
{
    QByteArray b;
    for (quint8 x : list)
        b += static_cast<char>(x);
    return b;
}

// Where the view asks the desktop to open a folder.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    // A list rather than a flag, so the test can tell one opened folder from two and see exactly
    // which address was asked for.
    QList<QUrl> opened;

public Q_SLOTS:
    // Has to be a slot of this name: QDesktopServices finds the handler's method by the string
    // "open" given to setUrlHandler, not by a pointer.
    void open(const QUrl &url) { opened << url; }
};

// Opens the window's context menu with a real right click and finds an entry by its object name,
// so a change of wording does not break the lookup. Gives null when no menu appears within two
// seconds or no entry has the name. The menu is closed on the way out, yet the caller still reads
// and triggers the returned action, so the menu and its actions must outlive the closing.
QAction *menuEntry(Harness &h, const char *name)
{
    // Sent to the window's handle and not to the picture itself: Qt then finds the widget under
    // the point and makes the context menu event, which a click sent straight to a widget would
    // not do.
    QTest::mouseClick(h.window->windowHandle(), Qt::RightButton, {}, h.centreOf(h.child<QWidget>("Image1")));
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000))
        return nullptr;
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QLatin1String(name)) {
            menu->close();
            return a;
        }
    }
    menu->close();
    return nullptr;
}

// Reads one column from top to bottom, in the order shown. rowCount() counts hidden rows too, so a
// day's filter passes viewByDay only if it takes the other rows out of the table. Each cell read
// must have an item, since item() gives null for an unset one.
QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

} // namespace

// Most of these tests go one way: a WindowStart names a journal in a temporary folder, a Harness
// runs the window on it, a job is started through the window's own slots, and Journal::read gives
// back what was written. viewByDay goes the other way, writing the lines itself and reading them
// off the table. The two sound sets are prepared once and shared, so a test must leave them as
// they are.
class TestJournalView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowJobs_data();
    void windowJobs();
    void partialRecordThenVerify();
    void troubleToldOnce();
    void viewByDay();

private:
    SoundSetDir m_full;
    SoundSetDir m_missing; // slot 5's file gone
};

// Qt Test runs this before the other tests and skips them if it fails. The removed file is what
// gives the incomplete set its one finding, which the declined recording later counts.
void TestJournalView::initTestCase()
{
    QVERIFY2(m_full.isValid(), qPrintable(m_full.error()));
    QVERIFY2(m_missing.isValid(), qPrintable(m_missing.error()));
    QVERIFY(QFile::remove(m_missing.filePath(slotAt(5))));
}

// The job's text is more than a label: windowJobs picks the action by its beginning ("record",
// "erase", otherwise verify) and the trouble by its ending or a word inside. "erase disconnected"
// does not end with "disconnect", so it takes the pump's branch and not the wait's. A new row has
// to keep to this wording.
void TestJournalView::windowJobs_data()
{
    QTest::addColumn<QString>("job");      // what the operator does
    QTest::addColumn<QString>("set");      // "full" or "missing"
    QTest::addColumn<QString>("name");     // the line's job
    QTest::addColumn<QString>("outcome");
    // The journal writes null where no slot applies; the test reads such a value as -1, so a table
    // of ints can hold both.
    QTest::addColumn<int>("slot");         // -1: null
    QTest::addColumn<QString>("message");  // a part of it; empty for done

    QTest::newRow("record") << "record" << "full" << "record" << "done" << -1 << "";
    QTest::newRow("erase") << "erase" << "full" << "erase" << "done" << -1 << "";
    QTest::newRow("verify") << "verify" << "full" << "verify" << "done" << -1 << "";
    QTest::newRow("record, not connected") << "record unconnected" << "full" << "record" << "refused" << -1
                                           << "не подключено";
    // The one row on the incomplete set: the check before the recording must find something for
    // the operator to decline.
    QTest::newRow("record, the findings declined") << "record declined" << "missing" << "record" << "refused" << -1
                                                   << "проверка набора нашла неполадки";
    QTest::newRow("record, a write fails at slot 2") << "record write fails" << "full" << "record" << "failed" << 2
                                                     << "Ошибка записи в порт";
    QTest::newRow("erase, disconnected half way") << "erase disconnected" << "full" << "erase" << "failed" << -1
                                                  << "Стирание прервано";
    // The ways a job is stopped mid-way: the operator's (a close answered
    // with stop now, Disconnect inside a wait) and a dead line fail the job
    // where it was; a signal stops it, as on the command line.
    QTest::newRow("record, closed and stopped now") << "record closed, stop" << "full" << "record" << "failed" << 4
                                                   << "Запись прервана на слоте 4 из 25: устройство отключено";
    // Same close in the middle of the job as the row above, but answered with waiting, so the
    // recording runs to its end and the line says done.
    QTest::newRow("record, closed and waited for") << "record closed, wait" << "full" << "record" << "done" << -1 << "";
    QTest::newRow("record, Disconnect inside a wait") << "record disconnect" << "full" << "record" << "failed" << 8
                                                      << "Запись прервана на слоте 8 из 25: устройство отключено";
    QTest::newRow("record, SIGTERM inside a wait") << "record SIGTERM" << "full" << "record" << "stopped" << 8
                                                   << "остановлено по сигналу на слоте 8";
    QTest::newRow("verify, SIGHUP inside a wait") << "verify SIGHUP" << "full" << "verify" << "stopped" << 8
                                                  << "остановлено по сигналу на слоте 8";
    QTest::newRow("verify, Disconnect inside a wait") << "verify disconnect" << "full" << "verify" << "failed" << 8
                                                      << "Проверка прервана на слоте 8";
    QTest::newRow("verify, a write fails at slot 3") << "verify write fails" << "full" << "verify" << "failed" << 3
                                                     << "Ошибка записи в порт";
    QTest::newRow("erase, a write fails") << "erase write fails" << "full" << "erase" << "failed" << -1
                                          << "Ошибка записи в порт";
    QTest::newRow("erase, SIGINT") << "erase SIGINT" << "full" << "erase" << "stopped" << -1
                                   << "остановлено по сигналу";
}

// Runs one row from connecting to the written line. The job runs inside the call that starts it,
// so every trouble is arranged beforehand as a hook on the clock, the port or the boxes. After the
// call returns the job is over, and the one line in the journal is checked field by field.
void TestJournalView::windowJobs()
{
    QFETCH(QString, job);
    QFETCH(QString, set);
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    QFETCH(int, slot);
    QFETCH(QString, message);

    const SoundSetDir &dir = set == QLatin1String("full") ? m_full : m_missing;
    // The journal's folder is compared with this string later, so the window must be given the
    // very same spelling.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("sounds"));
    // A new folder for every row, which is why exactly one line can be expected at the end.
    QTemporaryDir state;
    FakeDevice device(dir.path());
    // Declared before the harness and so destroyed after it: the window holds a pointer to this
    // for as long as it lives.
    TerminationSignals signals;
    WindowStart start;
    start.soundFolder = folder;
    start.journal = state.filePath(QStringLiteral("journal.jsonl"));
    start.input = &device;
    start.signals = &signals;
    Harness h(start);
    // The device and the harness need each other. The harness takes the device as its input when
    // built, and its port exists only from then on, so this half of the link is made second.
    device.port = &h.port;
    QVERIFY(h.show());
    // The unconnected row skips the handshake and starts its job from the first view. For the
    // others the device's ready reply has to arrive before the window shows its connected view.
    if (job != QLatin1String("record unconnected")) {
        h.window->BtnConnectClick();
        h.port.receive(bytes({ReplyReady}));
        QTRY_VERIFY(h.window->inConnectedView());
    }
    // A second of slack, so that a time kept to whole seconds would still pass: a job started at
    // 12:00:05.7 and noted as 12:00:05 is not before 12:00:04.7.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    // A fixed answer in place of what the machine would grant, so the priority in the line can be
    // compared exactly: round robin, level 1, through RealtimeKit.
    h.clock.setJobPriority({Waits::Priority::Through::RealtimeKit, Waits::Priority::Class::RoundRobin, 1});

    // A second into slot 8's window (record) or its hearing (verify): the
    // stop comes inside the job's wait, where the window answers between
    // glances.
    constexpr int Slot = 8;
    // Keeps the stop to a single one, as the hook is called at many waits, and later proves that
    // it happened at all.
    bool stopAsked = false;
    // The signal is read off the end of the job's text. 0 stands for none, as no signal has that
    // number.
    const int signo = job.endsWith(QLatin1String("SIGTERM")) ? SIGTERM
                      : job.endsWith(QLatin1String("SIGHUP")) ? SIGHUP
                      : job.endsWith(QLatin1String("SIGINT")) ? SIGINT
                                                              : 0;
    if (signo != 0 || job.endsWith(QLatin1String("disconnect")))
        h.clock.setOnWait([&](qint64 now) {
            const auto &sent = h.port.sent();
            const bool erasing = name == QLatin1String("erase");
            // The moment is found from what went down the line. For record and verify the last
            // byte sent must be 8 and at least 1000 ms old: sent at 40000, the stop comes at the
            // first glance from 41000 on. An erase has no slots, so its command being the last
            // byte is enough.
            if (stopAsked || sent.isEmpty() || (!erasing && (sent.last().byte != Slot || now < sent.last().at + 1000))
                || (erasing && sent.last().byte != CmdErase))
                return;
            // Set before the stop is asked for, so that a wait entered because of it cannot ask
            // again.
            stopAsked = true;
            // The signal is raised on the spot, while the disconnect is queued and so runs when
            // the window next handles its events, as a click would, and not inside the clock's
            // hook. By default these signals end the process, so a handler must be in place by
            // now.
            if (signo != 0)
                ::raise(signo);
            else
                QMetaObject::invokeMethod(h.window.get(), [&] { h.window->btnDisConnectClick(); }, Qt::QueuedConnection);
        });
    // The close comes while the recording runs and must be held back, hence the false expected
    // from close(). QVERIFY inside a lambda leaves only the lambda, but the failure still counts.
    // The slot 4 in the stopped row's message rests on this being the fifth pump.
    if (job.contains(QLatin1String("closed")))
        h.clock.setOnPump([&](int pump) {
            if (pump == 5)
                QVERIFY(!h.window->close());
        });
    // False is the answer that waits for the job. The "stop" row sets nothing here and gets the
    // boxes' own answer.
    if (job.endsWith(QLatin1String("closed, wait")))
        h.boxes.onQuestion = [](const QString &) { return false; };

    if (job.startsWith(QLatin1String("record"))) {
        if (job == QLatin1String("record declined"))
            h.boxes.goOn = false;
        // Six writes pass and the seventh, slot 2's first after its prepare, fails. The count
        // takes in the connect's byte, which was sent before this line.
        if (job == QLatin1String("record write fails"))
            // CmdConnect, slot 0's prepare, slot 1's three bytes, slot 2's prepare.
            h.port.failWritesAfter(1 + 1 + 3 + 1);
        h.window->RecAllBtnClick();
    } else if (job.startsWith(QLatin1String("erase"))) {
        // Three writes pass, so the erase's command still goes out and the write after it fails.
        if (job == QLatin1String("erase write fails"))
            // CmdConnect, then the erase's prepare and command.
            h.port.failWritesAfter(1 + 2);
        if (job == QLatin1String("erase disconnected"))
            h.clock.setOnPump([&](int pump) {
                if (pump == 20)
                    h.window->btnDisConnectClick();
            });
        h.window->EraseBtnClick();
    } else {
        // Five writes pass, two for each slot heard, so the sixth is the first of slot 3, the slot
        // the row expects in the line.
        if (job == QLatin1String("verify write fails"))
            // CmdConnect, slots 1 and 2 asked to play.
            h.port.failWritesAfter(1 + 2 * 2);
        h.window->VerifyClick();
    }
    // The call that started the job has returned, and with it the job must be over, its line
    // written.
    QVERIFY(!h.window->jobRunning());
    // Guards the hook's condition: if it no longer matched what is sent, the job would run through
    // and the stop would go untested.
    QCOMPARE(stopAsked, signo != 0 || job.endsWith(QLatin1String("disconnect")));

    const QList<QJsonObject> lines = Journal::read(start.journal);
    // One line for every ending, a refusal included: neither nothing nor a second line for the
    // stop.
    QCOMPARE(lines.size(), 1);
    const QJsonObject line = lines.first();
    QCOMPARE(line.value(QStringLiteral("frontEnd")).toString(), QStringLiteral("window"));
    QCOMPARE(line.value(QStringLiteral("job")).toString(), name);
    QCOMPARE(line.value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    QCOMPARE(line.value(QStringLiteral("outcome")).toString(), outcome);
    // toInt(-1) gives -1 for null as for anything that is no number, which matches the table's way
    // of writing "no slot".
    QCOMPARE(line.value(QStringLiteral("slot")).toInt(-1), slot);
    if (message.isEmpty())
        QCOMPARE(line.value(QStringLiteral("message")).toString(), QString());
    else
        QVERIFY2(line.value(QStringLiteral("message")).toString().contains(message),
                 qPrintable(line.value(QStringLiteral("message")).toString()));
    const QDateTime when = JournalEntry::timeOf(line);
    QVERIFY(when >= started && when <= QDateTime::currentDateTime());
    // An erase uses no sound folder. isNull() is true for a written null but not for an absent
    // key, which reads as undefined, so the key has to be there even when it has nothing to say.
    if (name == QLatin1String("erase")) {
        QVERIFY(line.value(QStringLiteral("fingerprint")).isNull());
    } else {
        QCOMPARE(line.value(QStringLiteral("folder")).toString(), folder);
        QCOMPARE(line.value(QStringLiteral("fingerprint")).toString(), SetFingerprint::of(SoundSet(folder)));
    }
    // The check's findings wherever it ran, and only there.
    if (job == QLatin1String("record") || job == QLatin1String("record write fails"))
        QCOMPARE(line.value(QStringLiteral("findings")).toArray().size(), 0);
    // The one finding is slot 5's, whose file initTestCase removed.
    if (job == QLatin1String("record declined"))
        QCOMPARE(line.value(QStringLiteral("findings")).toArray().size(), 1);
    // Null and an empty list differ: null says no check ran, an empty list that it ran and found
    // nothing.
    if (job == QLatin1String("record unconnected") || name == QLatin1String("erase"))
        QVERIFY(line.value(QStringLiteral("findings")).isNull());
    // A job that reached its paced sends says what they ran at; one refused
    // before them ran at nothing.
    if (outcome == QLatin1String("refused"))
        QVERIFY(line.value(QStringLiteral("priority")).isNull());
    else
        QCOMPARE(line.value(QStringLiteral("priority")).toObject(),
                 (QJsonObject{{QStringLiteral("class"), QStringLiteral("rr")},
                              {QStringLiteral("level"), 1},
                              {QStringLiteral("through"), QStringLiteral("realtimekit")}}));
    // For a null this gives an empty object; the null itself is tested in the last branch.
    const QJsonObject verify = line.value(QStringLiteral("verify")).toObject();
    if (name == QLatin1String("verify")) {
        // What a full verify hears: the slots that have a file, counted from the slot table and
        // not written as a number here.
        int played = 0;
        for (const SoundSlot &s : soundSlots())
            played += HasFile(s) ? 1 : 0;
        // A verify stopped short: what it heard up to there, under the
        // line's own outcome.
        if (outcome != QLatin1String("done")) {
            // Counted anew up to the slot of the stop, without it: stopped at slot 8, the slots
            // with a file below 8 were heard, and 8 itself was cut short and has no verdict.
            played = 0;
            for (const SoundSlot &s : soundSlots())
                played += HasFile(s) && s.Index < slot ? 1 : 0;
        }
        QCOMPARE(verify.value(QStringLiteral("outcome")).toString(), outcome);
        QCOMPARE(verify.value(QStringLiteral("heard")).toInt(), played);
        QCOMPARE(verify.value(QStringLiteral("verdicts")).toObject().value(QStringLiteral("ok")).toInt(), played);
        QCOMPARE(verify.value(QStringLiteral("notOk")).toArray().size(), 0);
    } else {
        QVERIFY(line.value(QStringLiteral("verify")).isNull());
    }
}

// SoundSetClick leads through both dialogs before it returns, so the operator's part is played by
// the onDialog hook: the first call chooses rows and records, the second sees the verify's table.
void TestJournalView::partialRecordThenVerify()
{
    // The operator records two rows of the set view; the whole device is
    // heard after it, one slot holding another's sound: two lines, each
    // with its own job, the verify's counts naming that slot.
    const QString folder = QDir(m_full.path()).filePath(QStringLiteral("sounds"));
    QTemporaryDir state;
    FakeDevice device(m_full.path());
    // Slot 9 answers with slot 10's sound. It is not among the two recorded, so only a verify of
    // the whole device can notice it.
    device.faults[9] = 10;
    WindowStart start;
    start.soundFolder = folder;
    start.journal = state.filePath(QStringLiteral("journal.jsonl"));
    start.input = &device;
    ConnectedHarness h(start, device);
    QVERIFY(h.showConnected());

    int dialogs = 0;
    bool heardShown = false;
    h.boxes.onDialog = [&](QDialog &dialog) {
        ++dialogs;
        if (dialogs == 1) {
            auto *record = dialog.findChild<QPushButton *>(QStringLiteral("recordChosen"));
            auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("slots"));
            if (!record || !table)
                return false;
            // Drops whatever the view selected at its opening, so that the chosen slots are
            // exactly the two below.
            table->clearSelection();
            // Chosen in falling order on purpose of the check below: the journal must list them as
            // 2, 4. Select adds a row to the selection without dropping the one before, and rowOf
            // turns a slot's number into its row.
            for (int slot : {4, 2})
                table->selectionModel()->select(table->model()->index(SoundSetView::rowOf(slot), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            record->click();
            return true;
        }
        // Then the verify's table, closed.
        heardShown = dialog.findChild<QTableWidget *>(QStringLiteral("slots")) != nullptr;
        return false;
    };
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    h.window->SoundSetClick();
    // Exactly two: the set view and the verify's table, with no further question between.
    QCOMPARE(dialogs, 2);
    QVERIFY(heardShown);

    const QList<QJsonObject> lines = Journal::read(start.journal);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value(QStringLiteral("job")).toString(), QStringLiteral("partial-record"));
    QCOMPARE(lines[0].value(QStringLiteral("chosenSlots")).toArray(), (QJsonArray{2, 4}));
    QCOMPARE(lines[1].value(QStringLiteral("job")).toString(), QStringLiteral("verify"));
    QVERIFY(lines[1].value(QStringLiteral("chosenSlots")).isNull());
    // Both lines are done, the verify's too, though one slot is wrong: the outcome tells whether
    // the job ran through, the verdicts what it heard.
    for (const QJsonObject &line : lines) {
        QCOMPARE(line.value(QStringLiteral("frontEnd")).toString(), QStringLiteral("window"));
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
        QCOMPARE(line.value(QStringLiteral("folder")).toString(), folder);
        QCOMPARE(line.value(QStringLiteral("fingerprint")).toString(), SetFingerprint::of(SoundSet(folder)));
        QVERIFY(JournalEntry::timeOf(line) >= started);
    }
    // Equal times are allowed, as the two jobs may end within the same tick of the time kept.
    QVERIFY(JournalEntry::timeOf(lines[0]) <= JournalEntry::timeOf(lines[1]));
    QVERIFY(lines[0].value(QStringLiteral("verify")).isNull());
    const QJsonObject verify = lines[1].value(QStringLiteral("verify")).toObject();
    int played = 0;
    for (const SoundSlot &s : soundSlots())
        played += HasFile(s) ? 1 : 0;
    // All slots with a file, not just the two recorded.
    QCOMPARE(verify.value(QStringLiteral("heard")).toInt(), played);
    const QJsonObject verdicts = verify.value(QStringLiteral("verdicts")).toObject();
    QCOMPARE(verdicts.value(QStringLiteral("ok")).toInt(), played - 1);
    QCOMPARE(verdicts.value(QStringLiteral("wrong")).toInt(), 1);
    QCOMPARE(verify.value(QStringLiteral("notOk")).toArray(), (QJsonArray{9}));
}

void TestJournalView::troubleToldOnce()
{
    // The journal's folder cannot be made: a file is in its way.
    QTemporaryDir dir;
    // A plain file where a folder is needed stops the making of the folder whatever the user's
    // rights, which a write-protected folder would not do for root.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WindowStart start;
    start.soundFolder = QDir(m_full.path()).filePath(QStringLiteral("sounds"));
    start.journal = blocker.fileName() + QStringLiteral("/journal.jsonl");
    Harness h(start);
    QVERIFY(h.show());
    h.window->BtnConnectClick();
    h.port.receive(bytes({ReplyReady}));
    QTRY_VERIFY(h.window->inConnectedView());
    // Two jobs, each with a line that cannot be written: the first must tell of it, and the second
    // must neither tell again nor be held up.
    h.window->EraseBtnClick();
    h.window->EraseBtnClick();

    // Both erased; the trouble said once.
    QCOMPARE(h.port.sentBytes().count(static_cast<char>(CmdErase)), 2);
    int told = 0;
    // Counts by the text, so another error box would not be mistaken for this one.
    for (const auto &box : h.boxes.of(RecordingBoxes::Error))
        told += box.text.contains(QStringLiteral("Не удаётся вести журнал")) ? 1 : 0;
    QCOMPARE(told, 1);
}

void TestJournalView::viewByDay()
{
    QTemporaryDir state;
    // The folder "deep" does not exist yet, so the first append has to make it.
    const QString path = state.filePath(QStringLiteral("deep/journal.jsonl"));
    Journal journal(path);
    // Written out of order, as two programs sharing the journal may.
    const QList<QDateTime> times{QDateTime(QDate(2031, 5, 1), QTime(9, 0)), QDateTime(QDate(2031, 5, 2), QTime(8, 30)),
                                 QDateTime(QDate(2031, 5, 1), QTime(18, 15)), QDateTime(QDate(2031, 5, 2), QTime(7, 5))};
    for (qsizetype i = 0; i < times.size(); ++i) {
        JournalEntry entry;
        entry.time = times[i];
        entry.frontEnd = QStringLiteral("cli");
        entry.job = i == 1 ? QStringLiteral("erase") : QStringLiteral("record");
        // The port carries the order of writing, which lets the view's order be read off one
        // column. By time, the newest first, the entries come as 1 (2 May, 8:30), 3 (2 May, 7:05),
        // 2 (1 May, 18:15), 0 (1 May, 9:00).
        entry.port = QStringLiteral("/dev/ttyUSB%1").arg(i);
        entry.outcome = i == 2 ? QStringLiteral("failed") : QStringLiteral("done");
        entry.slot = i == 2 ? 12 : -1;
        entry.message = i == 2 ? QStringLiteral("Ошибка записи в порт") : QString();
        // append answers with the trouble's text; empty means the line was written.
        QVERIFY(journal.append(entry.toJson()).isEmpty());
    }

    WindowStart start;
    start.journal = path;
    Harness h(start);
    QVERIFY(h.show());
    QAction *item = menuEntry(h, "JournalItem");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Журнал…"));

    UrlCatcher catcher;
    // Takes the place of the desktop for file addresses, so no file manager opens during the test.
    // The handler holds for the whole process and is taken back below, while the catcher still
    // lives.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // What the view shows, read while it is open.
    QStringList allPorts;
    // Filled inside the dialog's hook and compared after it, since a failed check in the lambda
    // would leave only the lambda and let the test go on.
    QList<QDate> days;
    int dayItems = 0;
    QStringList dayPorts;
    QStringList dayOutcomes;
    QString firstTime;
    int rowsAgain = 0;
    bool drawn = false;
    h.boxes.onDialog = [&](QDialog &dialog) {
        auto *view = qobject_cast<JournalView *>(&dialog);
        auto *table = view ? view->findChild<QTableWidget *>(QStringLiteral("entries")) : nullptr;
        auto *box = view ? view->findChild<QComboBox *>(QStringLiteral("days")) : nullptr;
        if (!table || !box)
            return false;
        allPorts = column(table, JournalView::PortColumn);
        days = view->days();
        dayItems = box->count();
        // One day, chosen in the box.
        box->setCurrentIndex(2);
        // The box holds all days at 0, then the days from the newest: 1 is 2 May, 2 is 1 May.
        // Choosing by code refills the table at once, so it can be read on the next line.
        dayPorts = column(table, JournalView::PortColumn);
        dayOutcomes = column(table, JournalView::OutcomeColumn);
        firstTime = table->item(0, JournalView::TimeColumn)->text();
        box->setCurrentIndex(0);
        rowsAgain = table->rowCount();
        view->findChild<QPushButton *>(QStringLiteral("openFolder"))->click();
        // Makes the view paint itself once, its cells included, which reading the items would not
        // do.
        drawn = !view->grab().isNull();
        return true;
    };
    // Returns once the view is closed, so the values gathered in the hook are complete from here
    // on.
    item->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // Newest first, every day; then the one day asked for.
    QCOMPARE(allPorts, (QStringList{QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/ttyUSB3"),
                                    QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyUSB0")}));
    QCOMPARE(days, (QList<QDate>{QDate(2031, 5, 2), QDate(2031, 5, 1)}));
    // Two days and the entry for all of them.
    QCOMPARE(dayItems, 3);
    QCOMPARE(dayPorts, (QStringList{QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyUSB0")}));
    // The failed job's cell joins its outcome, slot and message; a done job has just the one word.
    QCOMPARE(dayOutcomes, (QStringList{QStringLiteral("отказ на слоте 12: Ошибка записи в порт"), QStringLiteral("готово")}));
    QCOMPARE(firstTime, QStringLiteral("2031-05-01 18:15:00"));
    QCOMPARE(rowsAgain, 4);
    QVERIFY(drawn);
    // Opened once, and the folder rather than the journal's own file.
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())}));
}

QTEST_MAIN(TestJournalView)
#include "tst_journalview.moc"
