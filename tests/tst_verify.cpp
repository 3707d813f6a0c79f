// The verify job: its bytes and the stretches it hears on a virtual clock,
// with a device that plays back through a stand-in input; then against the
// device emulator with --lofi through the sound server, where the input is
// the null sink's monitor: a faulty device found out, and a clean record
// checked once through the real window's menu.

#include "CliProcess.h"
#include "Commands.h"
#include "ConnectedHarness.h"
#include "EmulatorProcess.h"
#include "FakeDevice.h"
#include "DeviceLink.h"
#include "HeardView.h"
#include "JobTexts.h"
#include "LinkView.h"
#include "LocalPlayer.h"
#include "PictureButton.h"
#include "PrivateSink.h"
#include "PulseInput.h"
#include "RecordingComPort.h"
#include "SoundFile.h"
#include "SoundInput.h"
#include "SoundSetDir.h"
#include "SoundSetView.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "VerifyJob.h"
#include "VirtualClock.h"
#include "WindowFakes.h"
#include "WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include <map>

// The rows of heardInTheSetView carry a verdict, and a test column needs its type known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stay outside the namespaces
// below.
Q_DECLARE_METATYPE(HeardVerdict)

namespace {

// Slot and slot: what a slot holds, or the slot its verdict names (-1 for
// nothing).
using SlotPairs = QList<QPair<int, int>>;

// Stands in for the window.
class Controls final : public JobControls, public LinkView
{
public:
    void DisableSndBtn() override { locked = true; }
    void EnableSndBtn() override { locked = false; }
    void setGauge(int percent) override { gauge = percent; }
    void setGaugeVisible(bool visible) override { gaugeVisible = visible; }
    QString delayText() const override { return QStringLiteral("0"); }
    void delayUsed(int) override {}
    bool confirmSoundSetProblems(const SoundSetReport &) override { return true; }
    void jobRefused(const QString &text) override { refusals << text; }
    void jobStopped(const QString &text) override { stops << text; }
    void slotReached(const SoundSlot &slot) override { reached << slot.Index; }
    void applyConnectedView() override {}
    void applyDisconnectedView() override {}

    bool locked = false;
    // Starts at -1, which is no percentage, so the refusal test can tell a gauge never touched
    // from one set to 0.
    int gauge = -1;
    bool gaugeVisible = false;
    QStringList refusals;
    QStringList stops;
    QList<int> reached;
};

// A whole verify on virtual time. The members are built in the order they are declared, and later
// ones hold references to earlier ones: the port needs the clock, the link needs port, clock and
// controls, and the job needs nearly all of them. Keep that order when adding a member.
struct Rig
{
    explicit Rig(const QString &folder)
        : device(folder)
        , set(folder + QStringLiteral("/sounds"))
    {
        // The fake device hears its commands through this port, so it is joined to it before
        // anything is sent. The port is opened here because nearly all tests want a connected
        // device; the refusal test closes it again.
        device.port = &port;
        port.open();
    }

    VirtualClock clock;
    RecordingComPort port{clock};
    FakeDevice device;
    Controls controls;
    SoundSet set;
    DeviceLink link{port, clock, controls};
    VerifyJob verify{link, device, clock, controls, set};
};

// Taken from the slot table rather than written as a number, so the expected counts follow the
// table when a slot gains or loses its file.
int playedSlots()
{
    int count = 0;
    for (const SoundSlot &slot : soundSlots())
        count += HasFile(slot) ? 1 : 0;
    return count;
}

// Reads the verdicts out of the set view, one text a row. The list is empty when the table is
// missing or has not got its full number of columns, which is how a view without a verify's
// results is told from one with them.
QStringList heardColumn(QDialog &dialog)
{
    QStringList texts;
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("slots"));
    if (!table || table->columnCount() != SoundSetView::ColumnCount)
        return texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, SoundSetView::HeardColumn);
        // A cell without an item still adds an empty text, so positions in the list stay equal to
        // row numbers and rowOf can index it.
        texts << (item ? item->text() : QString());
    }
    return texts;
}

using CliRun = CliProcess;

// soundsetup-cli with settings of the test's own; its sound goes where the
// test's own goes.
CliRun runCli(const QStringList &arguments, const QString &configHome)
{
    return CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, configHome);
}

// Right-clicks the middle of the picture through the native window and waits up to 2 s for a menu
// to pop up. Gives null when none comes or when the popup is something else, so callers check the
// result before using it.
QMenu *openMenu(Harness &h)
{
    QTest::mouseClick(h.window->windowHandle(), Qt::RightButton, {}, h.centreOf(h.child<QWidget>("Image1")));
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000))
        return nullptr;
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Looks an entry up by object name, which does not change with the wording shown. It goes through
// the menu's own actions, not those of submenus, and gives null when the name is absent.
QAction *entry(QMenu *menu, const char *name)
{
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QLatin1String(name))
            return a;
    }
    return nullptr;
}

} // namespace

// The tests down to windowNamesTheSlotsToRecordAgain run on fakes; those after it start the
// command line tool or the emulator. Qt Test runs the slots in the order they are declared, and
// one pair depends on that.
class TstVerify final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void timeline();
    void verdictsFromWhatIsHeard_data();
    void verdictsFromWhatIsHeard();
    void refused_data();
    void refused();
    void stopsWhereTheConnectionGoes();
    void stopsWhereTheInputDies();
    void waitsForTheInputToSettle();
    void marksItsWaitsOnce_data();
    void marksItsWaitsOnce();
    void followsRecordingWhenChosen_data();
    void followsRecordingWhenChosen();
    void heardPicture_data();
    void heardPicture();
    void heardInTheSetView_data();
    void heardInTheSetView();
    void levelAdvice_data();
    void levelAdvice();
    void windowNamesTheSlotsToRecordAgain_data();
    void windowNamesTheSlotsToRecordAgain();

    void commandLineRefuses_data();
    void commandLineRefuses();
    // Has to stay before faultyDeviceHeard, which judges what this test leaves in the two arrays
    // below.
    void faultyDevice();
    void faultyDeviceHeard_data();
    void faultyDeviceHeard();
    void throughTheWindow();

private:
    // Everything here plays into and hears a sink of the test's own, so the
    // tests that listen to the default sink may run beside this one.
    PrivateSink m_sink;
    // The set most tests play, with its files as they come.
    SoundSetDir m_demo;
    SoundSetDir m_twins; // slot 12 holds a copy of slot 11's file
    QTemporaryDir m_config;
    // What soundsetup-cli heard of the faulty device, after its record and alone.
    QJsonArray m_heardAfterRecord;
    // Stays empty when faultyDevice was skipped or failed early; faultyDeviceHeard takes that as
    // its sign to skip.
    QJsonArray m_heardAlone;
};

// Prepares the sound routing and both sets once for all tests. The variables must be set before
// any sound connection is opened or any child process started, because children inherit the
// environment they are started with.
void TstVerify::initTestCase()
{
    // libpulse's own variables: this process, the emulators and the
    // command line all take them as their default output and input.
    if (!m_sink.name().isEmpty()) {
        // Without a sink of its own the test leaves both variables alone, and sound goes through
        // whatever defaults are in force.
        qputenv("PULSE_SINK", m_sink.name().toUtf8());
        qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    }
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
    QVERIFY2(m_twins.isValid(), qPrintable(m_twins.error()));
    // QFile::copy refuses to overwrite an existing file, so slot 12's own file has to go first.
    QVERIFY(QFile::remove(m_twins.filePath(slotAt(12))));
    QVERIFY(QFile::copy(m_twins.filePath(slotAt(11)), m_twins.filePath(slotAt(12))));
}

// Follows the slot table and works out when each byte must leave and which stretch must be heard,
// then compares that with what the port and the device recorded. It ends with the state in which
// the job leaves the controls.
void TstVerify::timeline()
{
    Rig rig(m_demo.path());
    // The click runs the whole job before it returns. It gives a report only when the job reaches
    // its end; a refusal or a stop gives none.
    const std::optional<VerifyReport> report = rig.verify.VerifyClick();
    QVERIFY(report);

    // Per slot with a file: the paced CmdPlay and slot byte, then the
    // recording window and the late margin, then the pause.
    const auto &sent = rig.port.sent();
    QCOMPARE(sent.size(), 2 * playedSlots());
    QCOMPARE(rig.device.stretches.size(), playedSlots());
    // The running time t is the virtual moment at which the current slot starts, in ms.
    qint64 t = 0;
    // Counts the slots played so far, not slot numbers. Each played slot owns two bytes and one
    // stretch: the third one has i = 2, so its bytes are 4 and 5 and its stretch is 2.
    int i = 0;
    for (const SoundSlot &slot : soundSlots()) {
        // A slot without a file moves neither t nor i: it sends nothing and takes no time.
        if (!HasFile(slot))
            continue;
        // The pacing wait comes before a byte, not after it, so even the very first byte leaves
        // one pacing step after the start.
        QCOMPARE(sent[2 * i].at, t + PacingMs);
        QCOMPARE(sent[2 * i].byte, CmdPlay);
        QCOMPARE(sent[2 * i + 1].at, t + 2 * PacingMs);
        QCOMPARE(sent[2 * i + 1].byte, slot.Index);
        // Heard from EarlyMs before the slot byte reaches the device.
        const qint64 reachesUs = (t + 2 * PacingMs) * 1000 + LineByteUs;
        QCOMPARE(rig.device.stretches[i].first, reachesUs - VerifyJob::EarlyMs * 1000);
        QCOMPARE(rig.device.stretches[i].second, reachesUs + (slot.RecordWindowMs + VerifyJob::LateMs) * 1000);
        // The moment of playing is counted from the start of the stretch, so it comes out the same
        // for every slot, whatever the length of its window.
        QCOMPARE(report->slots[slot.Index].playedAtMs, VerifyJob::EarlyMs);
        // The wire time is left out on purpose of the sum: it shifts what is listened to, not when
        // the next slot starts.
        t += 2 * PacingMs + slot.RecordWindowMs + VerifyJob::LateMs + VerifyJob::PauseMs;
        ++i;
    }
    // The clock must stand exactly at the sum, so no further wait has crept in anywhere. The pause
    // follows the last slot too.
    QCOMPARE(rig.clock.now(), t);
    // Pump points are counted over all slots, those without a file included, whereas bytes and
    // stretches are counted over the played ones.
    QCOMPARE(rig.clock.pumps(), SlotCount);
    QCOMPARE(rig.controls.reached.size(), playedSlots());
    // The buttons must be free again after a finished job. The gauge is left at 100 and hidden
    // rather than set back.
    QVERIFY(!rig.controls.locked);
    QCOMPARE(rig.controls.gauge, 100);
    QVERIFY(!rig.controls.gaugeVisible);
    QVERIFY(rig.controls.refusals.isEmpty() && rig.controls.stops.isEmpty());
    QVERIFY(!report->slots[0].played);
}

// Each row gives the faults put into the device and the slots the report must complain about. The
// two lists differ only where a fault cannot be heard.
void TstVerify::verdictsFromWhatIsHeard_data()
{
    QTest::addColumn<bool>("twins");
    QTest::addColumn<SlotPairs>("faults"); // slot, what it holds (-1: nothing)
    QTest::addColumn<SlotPairs>("found");  // slot, the slot the verdict names (-1: empty)

    using Pairs = SlotPairs;
    QTest::newRow("every slot its own") << false << Pairs{} << Pairs{};
    QTest::newRow("3 and 4 swapped") << false << Pairs{{3, 4}, {4, 3}} << Pairs{{3, 4}, {4, 3}};
    QTest::newRow("9 dropped") << false << Pairs{{9, -1}} << Pairs{{9, -1}};
    QTest::newRow("a shot where the reload goes") << false << Pairs{{13, 2}} << Pairs{{13, 2}};
    QTest::newRow("copies of one file in 11 and 12") << true << Pairs{} << Pairs{};
    // Slots 11 and 12 hold the same file in this set, so swapping them changes nothing that can be
    // heard and no finding is expected.
    QTest::newRow("copies swapped are no fault") << true << Pairs{{11, 12}, {12, 11}} << Pairs{};
}

// Lets the device play with the row's faults and checks the verdict of each played slot, not only
// of the faulty ones: a slot the row does not name must come out as its own sound.
void TstVerify::verdictsFromWhatIsHeard()
{
    QFETCH(bool, twins);
    QFETCH(SlotPairs, faults);
    QFETCH(SlotPairs, found);

    Rig rig(twins ? m_twins.path() : m_demo.path());
    for (const auto &[slot, held] : faults)
        rig.device.faults[slot] = held;
    const std::optional<VerifyReport> report = rig.verify.VerifyClick();
    QVERIFY(report);

    std::map<int, int> expected;
    for (const auto &[slot, named] : found)
        expected[slot] = named;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const SoundMatch::Result &m = report->slots[slot.Index].match;
        const auto fault = expected.find(slot.Index);
        // A slot absent from the map must be Ok, one with a negative number Empty, any other
        // Wrong. For the row with 9 dropped, the pair 9, -1 gives Empty; for the swap, the pair 3,
        // 4 gives Wrong with slot 4 as the best match.
        const HeardVerdict verdict = fault == expected.end() ? HeardVerdict::Ok
                                     : fault->second < 0     ? HeardVerdict::Empty
                                                             : HeardVerdict::Wrong;
        QVERIFY2(m.verdict == verdict, qPrintable(QStringLiteral("slot %1: %2, best %3 at %4")
                                                      .arg(slot.Index)
                                                      .arg(VerifyReport::verdictKey(m.verdict))
                                                      .arg(m.best)
                                                      .arg(m.score)));
        // An empty slot has no best match worth checking. With the copies, the best match must
        // still be the slot's own number, although the other slot's sound fits it just as well.
        if (verdict != HeardVerdict::Empty)
            QCOMPARE(m.best, fault == expected.end() ? int(slot.Index) : fault->second);
    }
    // The report as a whole is good exactly when the row expects no finding.
    QCOMPARE(report->allOk(), found.isEmpty());
}

// The reasons for which a verify does not start, each with the full text the operator reads. When
// an input was chosen by name, the text repeats that name.
void TstVerify::refused_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("inputWorks");
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<QString>("text");

    QTest::newRow("not connected") << false << true << QString() << JobTexts::notConnected();
    QTest::newRow("no default input")
        << true << false << QString()
        << QStringLiteral("Нет звукового входа: программа не услышит устройство. "
                          "Проверьте микрофон или кабель от выхода устройства и звуковой сервер.");
    QTest::newRow("no such input")
        << true << false << QStringLiteral("usb-mic")
        << QStringLiteral("Нет звукового входа «usb-mic»: программа не услышит устройство. "
                          "Проверьте микрофон или кабель от выхода устройства и звуковой сервер.");
}

// A refusal has to come before the job touches anything: no byte sent, no time passed, the gauge
// never set and the buttons not left locked.
void TstVerify::refused()
{
    QFETCH(bool, connected);
    QFETCH(bool, inputWorks);
    QFETCH(QString, inputName);
    QFETCH(QString, text);

    Rig rig(m_demo.path());
    if (!connected)
        rig.port.close();
    rig.device.works = inputWorks;
    rig.device.inputName = inputName;
    QVERIFY(!rig.verify.VerifyClick());
    QCOMPARE(rig.controls.refusals, QStringList{text});
    QVERIFY(rig.port.sent().isEmpty());
    QCOMPARE(rig.clock.now(), 0);
    QCOMPARE(rig.controls.gauge, -1);
    QVERIFY(!rig.controls.locked);
    // The connection is looked at first. Without one the input is not even opened; with one it is
    // tried once, and its failure is what refuses the job.
    QCOMPARE(rig.device.listens, connected ? 1 : 0);
}

// The device goes away in the middle of the job. The operator is told at which slot, and no report
// comes back, even though earlier slots had been heard.
void TstVerify::stopsWhereTheConnectionGoes()
{
    Rig rig(m_demo.path());
    rig.clock.setOnPump([&](int pump) {
        // Pump points come once per slot, slot 0's first.
        if (pump == 4)
            rig.port.close();
    });
    QVERIFY(!rig.verify.VerifyClick());
    QCOMPARE(rig.controls.stops,
             QStringList{QStringLiteral("Проверка прервана на слоте 3: устройство отключено. Проверьте устройство заново.")});
    // Three pairs of CmdPlay and slot number, for slots 1 to 3. Slot 3's bytes had gone out before
    // its pump point closed the port, and nothing follows for slot 4.
    QCOMPARE(rig.port.sentBytes(), QByteArray("\x70\x01\x70\x02\x70\x03", 6));
    // A job that breaks off must tidy up like one that ends: buttons free, gauge hidden.
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
}

// The same kind of stop, but with the input failing while the port stays good, so the message
// blames the sound input and not the connection.
void TstVerify::stopsWhereTheInputDies()
{
    Rig rig(m_demo.path());
    // The input serves five stretches, those of slots 1 to 5, and then fails.
    rig.device.diesAfterStretches = 5;
    QVERIFY(!rig.verify.VerifyClick());
    QCOMPARE(rig.controls.stops,
             QStringList{QStringLiteral("Проверка прервана на слоте 5: звуковой вход перестал работать.")});
    // Both bytes of slot 5 are out when the failure is noticed, and none of slot 6 follow: five
    // pairs in all.
    QCOMPARE(rig.port.sent().size(), 2 * 5);
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
}

// An input that never reports steady timing must delay the verify, not prevent it: the job still
// plays the set and returns a report.
void TstVerify::waitsForTheInputToSettle()
{
    Rig rig(m_demo.path());
    rig.device.settles = false;
    QVERIFY(rig.verify.VerifyClick());
    // Checked before the next line takes the first element, which an empty list does not have.
    QVERIFY(!rig.port.sent().isEmpty());
    // Never settled: it waits its limit and then goes on with the times it has.
    QCOMPARE(rig.port.sent().first().at, VerifyJob::SettleMs + PacingMs);
    QVERIFY(rig.controls.gaugeVisible == false && rig.controls.gauge == 100);
}

// A refused verify must not ask for the priority at all, while one that breaks off halfway must
// still give it back.
void TstVerify::marksItsWaitsOnce_data()
{
    QTest::addColumn<bool>("inputWorks");
    QTest::addColumn<int>("closeAtPump"); // 0: never
    QTest::addColumn<bool>("marked");

    QTest::newRow("whole verify") << true << 0 << true;
    QTest::newRow("no input: refused") << false << 0 << false;
    QTest::newRow("the device goes at slot 3") << true << 4 << true;
}

// The real-time priority for the job's paced bytes is asked for once,
// around every wait of the job.
void TstVerify::marksItsWaitsOnce()
{
    QFETCH(bool, inputWorks);
    QFETCH(int, closeAtPump);
    QFETCH(bool, marked);

    Rig rig(m_demo.path());
    rig.device.works = inputWorks;
    rig.clock.setOnPump([&](int pump) {
        // Pumps are counted from 1, so a row with 0 never closes the port.
        if (pump == closeAtPump)
            rig.port.close();
    });
    rig.verify.VerifyClick();

    const auto &marks = rig.clock.jobMarks();
    if (!marked) {
        QVERIFY(marks.isEmpty());
        return;
    }
    // Exactly one beginning and one end, in that order. A second pair would mean that the priority
    // was given up and asked for again between slots.
    QCOMPARE(marks.size(), 2);
    QVERIFY(marks[0].begins && !marks[1].begins);
    // No wait came before the beginning, and the end has seen as many waits as the clock recorded
    // in total, so each wait of the job lies between the two marks.
    QCOMPARE(marks[0].waits, 0);
    QCOMPARE(marks[1].waits, rig.clock.waits().size());
    QVERIFY(!rig.port.sent().isEmpty());
    QVERIFY(rig.port.sent().first().at >= marks[0].at);
    QVERIFY(rig.port.sent().last().at <= marks[1].at);
}

// The row decides whether the menu entry is switched on. The other row shows that recording alone
// plays nothing back.
void TstVerify::followsRecordingWhenChosen_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("chosen") << true;
    QTest::newRow("not chosen") << false;
}

// Goes through two runs on one settings file: the first makes the choice and records, the second
// only looks at how the menu entry stands.
void TstVerify::followsRecordingWhenChosen()
{
    QFETCH(bool, chosen);

    QTemporaryDir settings;
    const QString file = settings.filePath(QStringLiteral("soundsetup.conf"));
    // Declared before the windows that use it as their input, so that it outlives them.
    FakeDevice device(m_demo.path());
    WindowStart start;
    start.soundFolder = m_demo.path();
    start.settingsFile = file;
    start.input = &device;
    {
        // Lives in a block of its own, so the first window is gone before the second one reads the
        // settings.
        ConnectedHarness h(start, device);
        QVERIFY(h.showConnected());

        // The operator's choice, from the menu, kept for the next run.
        QMenu *menu = openMenu(h);
        QVERIFY(menu);
        QAction *after = entry(menu, "VerifyAfterRecordItem");
        QAction *verify = entry(menu, "VerifyItem");
        QVERIFY(after && verify);
        // The entry starts switched off: with fresh settings a recording is not followed by a
        // verify.
        QVERIFY(after->isCheckable() && !after->isChecked());
        QVERIFY(verify->isEnabled());
        if (chosen)
            after->trigger();
        menu->close();
        // The choice has to be in the settings as soon as the entry is triggered, not only when
        // the window closes.
        QCOMPARE(h.choices.choices().verifyAfterRecord(), chosen);

        QStringList heard;
        h.boxes.onDialog = [&](QDialog &dialog) {
            // Filled only if a dialog comes up, so an empty list afterwards means that no results
            // were shown.
            heard = heardColumn(dialog);
            return false;
        };
        // Returns after the recording and, when chosen, after the verify that follows it, so the
        // checks below need no waiting.
        h.window->RecAllBtnClick();
        // Recording sends no CmdPlay, as the row without the choice proves by expecting 0, so each
        // one found here belongs to the verify.
        int plays = 0;
        for (const RecordingComPort::Sent &s : h.port.sent())
            plays += s.byte == CmdPlay ? 1 : 0;
        QCOMPARE(plays, chosen ? playedSlots() : 0);
        QCOMPARE(heard.size(), chosen ? SlotCount - 1 : 0);
        if (chosen)
            QCOMPARE(heard, QStringList(QList<QString>(SlotCount - 1, QStringLiteral("свой звук"))));
        QVERIFY(!h.window->jobRunning());
    }
    // The next run starts with the choice as it was left.
    Harness again(start);
    QVERIFY(again.show());
    QMenu *menu = openMenu(again);
    QVERIFY(menu);
    QAction *after = entry(menu, "VerifyAfterRecordItem");
    QVERIFY(after);
    QCOMPARE(after->isChecked(), chosen);
    // Not connected: nothing to verify.
    QVERIFY(!entry(menu, "VerifyItem")->isEnabled());
    menu->close();
}

// Each row paints two sounds and looks at one point. The heard block is moved back by startMs:
// heard from 300 to 800 ms and lined up at 300, it covers 0 to 500 ms of the source's time.
// Unmoved, it would not reach the 50 ms looked at in that row.
void TstVerify::heardPicture_data()
{
    QTest::addColumn<int>("sourceMs");   // a block at half scale from 0
    QTest::addColumn<int>("heardFromMs"); // a block in what was heard, from here ...
    QTest::addColumn<int>("heardToMs");   // ... to here; no block when equal
    QTest::addColumn<double>("heardLevel");
    QTest::addColumn<int>("startMs");     // where the picture lines the heard one up
    QTest::addColumn<int>("atMs");        // the moment looked at, in the source's time
    QTest::addColumn<QString>("seen");    // "heard", "source" or "nothing"

    QTest::newRow("heard over its source") << 500 << 100 << 600 << 0.25 << 100 << 250 << "heard";
    QTest::newRow("lined up where it was found") << 500 << 300 << 800 << 0.25 << 300 << 50 << "heard";
    QTest::newRow("a faint one at its own scale") << 500 << 100 << 600 << 0.002 << 100 << 250 << "heard";
    QTest::newRow("nothing heard: the source alone") << 500 << 0 << 0 << 0.0 << 100 << 250 << "source";
    QTest::newRow("heard shorter than its source") << 500 << 100 << 300 << 0.25 << 100 << 400 << "source";
    QTest::newRow("after both") << 500 << 100 << 600 << 0.25 << 100 << 650 << "nothing";
}

// Draws the view at a fixed size and judges it by the colour of a single pixel.
void TstVerify::heardPicture()
{
    QFETCH(int, sourceMs);
    QFETCH(int, heardFromMs);
    QFETCH(int, heardToMs);
    QFETCH(double, heardLevel);
    QFETCH(int, startMs);
    QFETCH(int, atMs);
    QFETCH(QString, seen);

    constexpr int Rate = 8000;
    // Makes a sound that is silent except between two moments, where the samples jump between plus
    // and minus the level.
    const auto block = [](int totalMs, int fromMs, int toMs, float level) {
        auto sound = std::make_shared<DecodedSound>();
        sound->rate = Rate;
        sound->samples.assign(std::size_t(Rate * totalMs / 1000), 0.0f);
        // No sample is touched when both moments are equal, which leaves silence for the row where
        // nothing was heard.
        for (int i = Rate * fromMs / 1000; i < Rate * toMs / 1000; ++i)
            sound->samples[std::size_t(i)] = i % 2 ? level : -level;
        return sound;
    };
    HeardView view;
    view.resize(240, 40);
    view.setSounds(block(sourceMs, 0, sourceMs, 0.5f), block(1200, heardFromMs, heardToMs, float(heardLevel)),
                   startMs, 700);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The 700 ms shown take up 240 pixels, so 250 ms falls on column 85 and 650 ms on column 222.
    // A quarter of the height is halfway between the middle line and the top, a point that only a
    // wave of some height reaches.
    const QColor pixel = image.pixelColor(atMs * 240 / 700, image.height() / 4);
    if (seen == QLatin1String("heard"))
        QVERIFY2(pixel.blue() > pixel.red() + 60, qPrintable(pixel.name()));
    else if (seen == QLatin1String("source"))
        QCOMPARE(pixel, HeardView::SourceColor);
    else
        QCOMPARE(pixel, HeardView::GroundColor);
}

// Each row gives slot 5 another verdict and expects its cell text, its colour and the summary
// above the table.
void TstVerify::heardInTheSetView_data()
{
    QTest::addColumn<HeardVerdict>("verdict");
    QTest::addColumn<int>("best");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("summary");

    // Green for a slot that counts as good, red for a wrong or missing sound, and amber where the
    // hearing itself was too poor to decide.
    const QColor fine{0, 110, 0};
    const QColor error{170, 0, 0};
    const QColor warning{165, 90, 0};
    const QString intro = QStringLiteral("Проверка устройства (звуковой вход по умолчанию)");
    QTest::newRow("ok") << HeardVerdict::Ok << 5 << "свой звук" << fine << intro + QStringLiteral(": в каждом слоте свой звук.");
    QTest::newRow("wrong") << HeardVerdict::Wrong << 4 << "чужой звук: похож на слот 4 «Осечка»" << error
                           << intro + QStringLiteral(". Не свой звук: 5.");
    QTest::newRow("empty") << HeardVerdict::Empty << -1 << "пусто" << error << intro + QStringLiteral(". Пусто: 5.");
    QTest::newRow("quiet") << HeardVerdict::Quiet << 5 << "слишком тихо" << warning << intro + QStringLiteral(". Слишком тихо: 5.");
    QTest::newRow("clipped") << HeardVerdict::Clipped << 5 << "перегрузка входа" << warning
                             << intro + QStringLiteral(". Перегрузка входа: 5.");
    QTest::newRow("unsure, its own sound best") << HeardVerdict::Unsure << 5 << "не разобрать" << warning
                                                << intro + QStringLiteral(". Не разобрать: 5.");
    // The other slot is named only when it was the best match. In the row before this one, slot 5
    // itself matched best, and the text stays short.
    QTest::newRow("unsure, another sound best")
        << HeardVerdict::Unsure << 6 << "не разобрать: похож на слот 6 «Смена режима»" << warning
        << intro + QStringLiteral(". Не разобрать: 5.");
    // Slot 6 sounds too like it to tell: counted as its own.
    QTest::newRow("alike") << HeardVerdict::Alike << 6 << "свой или слота 6 «Смена режима»: звучат почти одинаково"
                           << fine << intro + QStringLiteral(": в каждом слоте свой звук.");
}

// Fills a report by hand, with no job behind it, so verdicts that are hard to bring about with a
// device can be shown as well.
void TstVerify::heardInTheSetView()
{
    QFETCH(HeardVerdict, verdict);
    QFETCH(int, best);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, summary);

    VerifyReport report;
    // All slots start out as good, so whatever the view complains about comes from slot 5 alone.
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &h = report.slots[slot.Index];
        h.played = HasFile(slot);
        h.match.verdict = HeardVerdict::Ok;
        h.match.best = slot.Index;
    }
    report.slots[5].match.verdict = verdict;
    report.slots[5].match.best = best;
    // Only this verdict fills in which slot sounds alike; for the others the field keeps its
    // default.
    if (verdict == HeardVerdict::Alike)
        report.slots[5].match.alike = best;
    SoundSetView view(SoundSetReport{}, 0, SoundSetView::Purpose::Look);
    // Before a report is shown the table lacks the verdict columns, and heardColumn answers with
    // an empty list.
    QCOMPARE(heardColumn(view), QStringList());
    view.showHeard(report);

    const QStringList column = heardColumn(view);
    QCOMPARE(column.size(), SlotCount - 1);
    QCOMPARE(column.at(SoundSetView::rowOf(5)), text);
    // Counts the exact text, so slot 5 drops out with any verdict but Ok. That includes Alike,
    // whose cell is worded differently although the next check takes it as good.
    QCOMPARE(column.count(QStringLiteral("свой звук")), verdict == HeardVerdict::Ok ? SlotCount - 1 : SlotCount - 2);
    QCOMPARE(report.allOk(), verdict == HeardVerdict::Ok || verdict == HeardVerdict::Alike);
    auto *table = view.findChild<QTableWidget *>(QStringLiteral("slots"));
    QCOMPARE(table->item(SoundSetView::rowOf(5), SoundSetView::HeardColumn)->foreground().color(), colour);
    // The picture must be there whatever the verdict, even for a slot found empty.
    QVERIFY(qobject_cast<HeardView *>(table->cellWidget(SoundSetView::rowOf(5), SoundSetView::HeardWaveColumn)));
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("intro"))->text(), summary);
}

// The rows sit on both sides of the point where advice begins: 18 dB below the set brings it, 17
// dB does not.
void TstVerify::levelAdvice_data()
{
    QTest::addColumn<double>("changeDb");  // of every slot heard, against the set's sound
    QTest::addColumn<double>("otherDb");   // of slot 10
    QTest::addColumn<bool>("clipped");     // every slot overloaded the input
    QTest::addColumn<QString>("advice");   // empty: none

    // The placeholder takes the number of decibels without its sign: a change of -21 reads as 21
    // dB quieter.
    const QString quieter = QStringLiteral("Звуки с устройства слышны на %1 дБ тише набора: если устройство записало их "
                                           "тихо — прибавьте громкость выхода и запишите заново; если их тихо слышит "
                                           "вход — прибавьте его усиление и проверьте заново");
    QTest::newRow("as the chip plays") << -6.0 << -6.0 << false << QString();
    QTest::newRow("a volume turned down") << -21.0 << -21.0 << false << quieter.arg(21);
    QTest::newRow("just far enough") << -18.0 << -18.0 << false << quieter.arg(18);
    QTest::newRow("not quite") << -17.0 << -17.0 << false << QString();
    // One slot at a normal level is enough to hold the advice back, even though the others are 25
    // dB down.
    QTest::newRow("one slot heard well") << -25.0 << -6.0 << false << QString();
    QTest::newRow("the input overloaded")
        << 3.0 << 3.0 << true
        << QStringLiteral("Звуки с устройства перегружают вход: убавьте усиление входа или громкость устройства и "
                          "проверьте заново");
}

// Checks the advice first in the report and then as the set view shows it under its summary.
void TstVerify::levelAdvice()
{
    QFETCH(double, changeDb);
    QFETCH(double, otherDb);
    QFETCH(bool, clipped);
    QFETCH(QString, advice);

    // Slot 9 empty and slot 0 not played: neither says anything of the level.
    VerifyReport report;
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &h = report.slots[slot.Index];
        h.played = HasFile(slot);
        h.match.verdict = clipped ? HeardVerdict::Clipped : HeardVerdict::Ok;
        h.match.best = slot.Index;
        // Each slot gets a peak of its own, so only the difference from the set can give the
        // level. Slot 4 has -3 - 2 = -5 dB; with a change of -21 it is heard at -26 dB.
        h.match.soundPeakDb = -3 - 0.5 * slot.Index;
        h.match.peakDb = h.match.soundPeakDb + (slot.Index == 10 ? otherDb : changeDb);
    }
    report.slots[9].match = SoundMatch::Result{};
    QCOMPARE(report.levelAdvice(), advice);
    // The change is there even when no advice follows from it, and it is checked for presence
    // before its value is read.
    QVERIFY(report.levelChangeDb());
    // Slot 10 may differ from the rest without moving this value: in the row with one slot heard
    // well it must still be -25, which an average would not give.
    QCOMPARE(*report.levelChangeDb(), changeDb);

    SoundSetView view(SoundSetReport{}, 0, SoundSetView::Purpose::Look);
    view.showHeard(report);
    const QString intro = view.findChild<QLabel *>(QStringLiteral("intro"))->text();
    // The advice stands on a line of its own, so a line break in the summary means that there is
    // advice.
    QCOMPARE(intro.contains(QLatin1Char('\n')), !advice.isEmpty());
    // The view adds the closing full stop; the report's text comes without one.
    if (!advice.isEmpty())
        QVERIFY2(intro.endsWith(QLatin1Char('\n') + advice + QLatin1Char('.')), qPrintable(intro));
}

// The warning groups the slots by kind of finding, wrong sounds before empty ones, and numbers
// them within each group.
void TstVerify::windowNamesTheSlotsToRecordAgain_data()
{
    QTest::addColumn<SlotPairs>("faults"); // slot, what it holds (-1 nothing)
    QTest::addColumn<QString>("warning");  // empty: none

    QTest::newRow("every slot its own") << SlotPairs{} << QString();
    QTest::newRow("3 and 4 swapped, 9 dropped")
        << SlotPairs{{3, 4}, {4, 3}, {9, -1}} << "Проверка устройства нашла замечания. Не свой звук: 3, 4; пусто: 9.";
    QTest::newRow("one dropped") << SlotPairs{{25, -1}} << "Проверка устройства нашла замечания. Пусто: 25.";
}

// Starts the verify from the window and checks which messages the operator gets, in what order,
// and that box and table agree.
void TstVerify::windowNamesTheSlotsToRecordAgain()
{
    QFETCH(SlotPairs, faults);
    QFETCH(QString, warning);

    FakeDevice device(m_demo.path());
    for (const auto &[slot, holds] : faults)
        device.faults[slot] = holds;
    WindowStart start;
    start.soundFolder = m_demo.path();
    start.input = &device;
    Harness h(start);
    // The port belongs to the harness, so the device can be joined to it only once the harness
    // exists. Before that it would hear no commands.
    device.port = &h.port;
    h.port.open();
    h.window->applyConnectedView();
    QString intro;
    h.boxes.onDialog = [&](QDialog &dialog) {
        // The summary is copied while the dialog is open, for comparison with the warning below.
        intro = dialog.findChild<QLabel *>(QStringLiteral("intro"))->text();
        return false;
    };
    h.window->VerifyClick();

    const QList<RecordingBoxes::Box> warnings = h.boxes.of(RecordingBoxes::Warning);
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(warnings.first().text, warning);
        // The box comes first, then the table with the same slots.
        QCOMPARE(h.boxes.boxes.first().kind, RecordingBoxes::Warning);
        // The warning without its first sentence must close the summary too. The search finds the
        // first full stop, and the 2 skips it and the space after it: for the dropped slot,
        // "Пусто: 25." is what remains.
        QVERIFY2(intro.endsWith(warning.mid(warning.indexOf(QLatin1Char('.')) + 2)), qPrintable(intro));
    }
    // The table comes up once in each row, also when the verify found nothing to complain about.
    QCOMPARE(h.boxes.of(RecordingBoxes::Dialog).size(), 1);
}

// Wrong combinations of arguments. The port named here never has to exist, since the arguments are
// judged before it is used.
void TstVerify::commandLineRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("record --verify --repeat")
        << QStringList{QStringLiteral("record"), QStringLiteral("--verify"), QStringLiteral("--repeat"),
                       QStringLiteral("--port"), QStringLiteral("A")}
        << "record: --verify и --repeat вместе не работают";
    QTest::newRow("an input without a verify")
        << QStringList{QStringLiteral("record"), QStringLiteral("--input"), QStringLiteral("mic"), QStringLiteral("--port"),
                       QStringLiteral("A")}
        << "record: --input нужен только с --verify";
    QTest::newRow("verify without a port") << QStringList{QStringLiteral("verify")}
                                           << "verify: укажите порт устройства: --port ПОРТ";
}

// Runs the real tool and expects it to give up with exit code 2 and an explanation.
void TstVerify::commandLineRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    const CliRun run = runCli(arguments, m_config.path());
    QCOMPARE(run.exitCode, 2);
    // Only the first line of the error output is compared, so the tool may print more after it.
    QCOMPARE(run.err.split(QLatin1Char('\n')).value(0), QStringLiteral("soundsetup-cli: ") + said);
    // Nothing may reach standard output, where a calling script would take it for a result.
    QVERIFY(run.out.isEmpty());
}

// Records and verifies against an emulator that swaps slots 3 and 4 and drops slot 9, then
// verifies once more without recording. It checks the shape of both answers and keeps their
// verdicts for faultyDeviceHeard, which judges them slot by slot.
void TstVerify::faultyDevice()
{
    EmulatorProcess emulator({QStringLiteral("--lofi"), QStringLiteral("--swap"), QStringLiteral("3,4"),
                              QStringLiteral("--drop"), QStringLiteral("9")});
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    // Skipping here leaves both arrays empty, so the test that depends on them skips as well.
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");

    // The set with the copies is used, so one pass over real sound covers the swap, the dropped
    // slot and the two equal files.
    const QStringList common{QStringLiteral("--port"), emulator.portName(), QStringLiteral("--sounds"), m_twins.path(),
                             QStringLiteral("--json")};
    const CliRun recorded = runCli(QStringList{QStringLiteral("record"), QStringLiteral("--verify"), QStringLiteral("--yes")}
                                       + common,
                                   m_config.path());
    const CliRun verified = runCli(QStringList{QStringLiteral("verify")} + common, m_config.path());
    // Stopped before the exit codes are judged, so the emulator is down even when one of them
    // fails the test.
    QCOMPARE(emulator.stop(), 0);
    // Exit code 4 is what both commands give here, where the verify ran to its end and had
    // findings. The JSON must carry the same number.
    QVERIFY2(recorded.exitCode == 4, qPrintable(recorded.err));
    QVERIFY2(verified.exitCode == 4, qPrintable(verified.err));

    const QJsonObject afterRecord = QJsonDocument::fromJson(recorded.out.toUtf8()).object();
    const QJsonObject alone = QJsonDocument::fromJson(verified.out.toUtf8()).object();
    QCOMPARE(afterRecord.value(QStringLiteral("exitCode")).toInt(), 4);
    QCOMPARE(alone.value(QStringLiteral("command")).toString(), QStringLiteral("verify"));
    QCOMPARE(alone.value(QStringLiteral("exitCode")).toInt(), 4);
    // The record's own slots stay; the verdicts come beside them.
    QCOMPARE(afterRecord.value(QStringLiteral("slots")).toArray().size(), SlotCount);
    // After a record the verdicts lie one level down, under "verify", because "slots" at the top
    // is taken by the record. The verify command alone puts them at the top.
    m_heardAfterRecord = afterRecord.value(QStringLiteral("verify")).toObject().value(QStringLiteral("slots")).toArray();
    m_heardAlone = alone.value(QStringLiteral("slots")).toArray();
    // The verdicts cover the played slots only, unlike the record's list just above, which has an
    // entry for each slot.
    QCOMPARE(m_heardAfterRecord.size(), playedSlots());
    QCOMPARE(m_heardAlone.size(), playedSlots());
    // One line a slot on stdout without --json.
    QVERIFY(verified.err.contains(QStringLiteral("проверка устройства: слотов с замечаниями — 3")));

    // Logged so that a failure can be judged by how close the scores were. A slot without a best
    // match is printed as -1.
    qInfo("slot  after record: verdict best score own    alone: verdict best score own");
    for (qsizetype i = 0; i < m_heardAlone.size(); ++i) {
        const QJsonObject a = m_heardAfterRecord[i].toObject();
        const QJsonObject b = m_heardAlone[i].toObject();
        qInfo("%4d  %-7s %4d %5.3f %5.3f    %-7s %4d %5.3f %5.3f", a.value(QStringLiteral("slot")).toInt(),
              qPrintable(a.value(QStringLiteral("verdict")).toString()), a.value(QStringLiteral("best")).toInt(-1),
              a.value(QStringLiteral("score")).toDouble(), a.value(QStringLiteral("own")).toDouble(),
              qPrintable(b.value(QStringLiteral("verdict")).toString()), b.value(QStringLiteral("best")).toInt(-1),
              b.value(QStringLiteral("score")).toDouble(), b.value(QStringLiteral("own")).toDouble());
    }
}

// Makes one row for each played slot. The faults named here have to agree with the options that
// faultyDevice gives the emulator.
void TstVerify::faultyDeviceHeard_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("best"); // -1: null

    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const int i = slot.Index;
        if (i == 3 || i == 4)
            QTest::addRow("slot %d holds its swap partner's sound", i) << i << "wrong" << 7 - i;
        else if (i == 9)
            QTest::addRow("slot %d was dropped", i) << i << "empty" << -1;
        else if (i == 11 || i == 12)
            QTest::addRow("slot %d holds one of two copies of a file", i) << i << "ok" << i;
        else
            QTest::addRow("slot %d", i) << i << "ok" << i;
    }
}

// Holds both runs to the same expectation, so a verify right after a recording must judge as well
// as one on its own.
void TstVerify::faultyDeviceHeard()
{
    QFETCH(int, slot);
    QFETCH(QString, verdict);
    QFETCH(int, best);

    if (m_heardAlone.isEmpty())
        QSKIP("the faulty device was not heard");
    for (const QJsonArray *heard : {&m_heardAfterRecord, &m_heardAlone}) {
        QJsonObject entry;
        for (const QJsonValue &v : *heard) {
            // Entries are found by slot number, since their position counts played slots only. If
            // the slot is missing, the entry stays empty and the verdict check below fails.
            if (v.toObject().value(QStringLiteral("slot")).toInt() == slot)
                entry = v.toObject();
        }
        QCOMPARE(entry.value(QStringLiteral("verdict")).toString(), verdict);
        if (best < 0)
            QVERIFY(entry.value(QStringLiteral("best")).isNull());
        else
            QCOMPARE(entry.value(QStringLiteral("best")).toInt(), best);
        const double score = entry.value(QStringLiteral("score")).toDouble();
        QVERIFY2(verdict == QLatin1String("empty") || score >= SoundMatch::MinScore, qPrintable(QString::number(score)));
        if (verdict == QLatin1String("empty"))
            continue;
        // The runner-up is another sound and scored below the best; the
        // sound was found where the job looked for it after the slot byte.
        const QJsonValue runnerUp = entry.value(QStringLiteral("runnerUp"));
        QVERIFY(runnerUp.isDouble() && runnerUp.toInt() != best);
        QVERIFY(entry.value(QStringLiteral("runnerUpScore")).toDouble() <= score);
        // These bounds count from the start of the stretch, whereas foundAtMs counts from the
        // moment of playing. Taking off EarlyMs brings them to the same zero.
        const SoundMatch::Starts starts = VerifyJob::soundStarts(0);
        // The default lies far off on purpose: with the usual 0, a missing value could pass for a
        // sound found at once.
        const int found = entry.value(QStringLiteral("foundAtMs")).toInt(-10000);
        QVERIFY2(found >= starts.fromMs - VerifyJob::EarlyMs && found <= starts.toMs - VerifyJob::EarlyMs,
                 qPrintable(QString::number(found)));
        QVERIFY(entry.value(QStringLiteral("peakDb")).toDouble() > entry.value(QStringLiteral("floorDb")).toDouble());
    }
}

void TstVerify::throughTheWindow()
{
    EmulatorProcess emulator({QStringLiteral("--lofi")});
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");

    FakePorts ports;
    ports.names = QStringList{QStringLiteral("ttyS0")};
    RecordingEnd end;
    RecordingBoxes boxes{end};
    TBComPort port;
    LocalPlayer player;
    PulseInput input;
    SteadyWaits waits;
    TemporaryChoices choices;
    // The window keeps using these services, so they are declared before it and destroyed after
    // it.
    TSoundDlg window(SoundDlgServices{
        .ports = ports,
        .boxes = boxes,
        .end = end,
        .comPort = port,
        .player = player,
        .waits = waits,
        .choices = choices.choices(),
        .portArgument = emulator.portName(),
        .soundFolder = m_demo.path(),
        .input = &input,
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Clicks go through the native window at the middle of the control, so a control that is
    // covered or hidden does not get them.
    const auto clickOn = [&](const char *name) {
        auto *control = window.findChild<QWidget *>(QString::fromLatin1(name));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control->mapTo(&window, control->rect().center()));
    };
    // The helper of the same name above needs a harness, and this test builds its window without
    // one.
    const auto openMenu = [&]() -> QMenu * {
        auto *picture = window.findChild<QWidget *>(QStringLiteral("Image1"));
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, picture->mapTo(&window, picture->rect().center()));
        if (!QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000))
            return nullptr;
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    const auto verifyItem = [](QMenu *menu) -> QAction * {
        for (QAction *a : menu->actions()) {
            // Found by the text the operator sees, so this test also fixes the wording of the
            // entry.
            if (a->text() == QStringLiteral("Проверить устройство…"))
                return a;
        }
        return nullptr;
    };

    // Not connected: the entry is there and cannot be chosen.
    QMenu *menu = openMenu();
    QVERIFY(menu && verifyItem(menu));
    QVERIFY(!verifyItem(menu)->isEnabled());
    menu->close();

    clickOn("BtnConnect");
    // The emulator has to answer over the line first, so the events are given up to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(window.inConnectedView(), 5000);
    clickOn("RecAllBtn");
    // The click on the record button returns when the recording is over, so its closing message
    // can be checked at once.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Набор записан: 25 слотов."));
    // Emptied so that the boxes counted later come from the verify alone.
    boxes.boxes.clear();

    QStringList heard;
    int pictures = 0;
    boxes.onDialog = [&](QDialog &dialog) {
        heard = heardColumn(dialog);
        // Counted while the dialog is open: each row of the table should have its own picture.
        pictures = int(dialog.findChildren<HeardView *>().size());
        return false;
    };
    menu = openMenu();
    QVERIFY(menu && verifyItem(menu));
    QVERIFY(verifyItem(menu)->isEnabled());
    // The click runs the whole verify (some 50 s) before it returns.
    verifyItem(menu)->trigger();

    QCOMPARE(boxes.of(RecordingBoxes::Dialog).size(), 1);
    QCOMPARE(heard, QStringList(QList<QString>(SlotCount - 1, QStringLiteral("свой звук"))));
    QCOMPARE(pictures, SlotCount - 1);
    // After the verify the window must be ready for the next job: still connected, nothing
    // running, and the record button back in view.
    QVERIFY(!window.jobRunning());
    QVERIFY(window.inConnectedView());
    QVERIFY(window.findChild<PictureButton *>(QStringLiteral("RecAllBtn"))->isVisible());
    int plays = 0;
    // The emulator's log confirms the plays from the far side of the line. Only those whose entry
    // ends in ":held" count, and there must be one for each slot with a file.
    for (const auto &line : emulator.log())
        plays += line.name.startsWith(QStringLiteral("CmdPlay:slot=")) && line.name.endsWith(QStringLiteral(":held"))
                     ? 1
                     : 0;
    QCOMPARE(plays, playedSlots());
    // Called by hand while the window and all its services still exist.
    window.FormDestroy();
}

QTEST_MAIN(TstVerify)

#include "tst_verify.moc"
