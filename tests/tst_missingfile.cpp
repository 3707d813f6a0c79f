// A slot whose file the set lacks: never judged by a verify, never offered
// for recording again, and left out of a recording of chosen slots, with
// the operator told; the whole set's recording keeps every slot's turn.
// The jobs on a virtual clock, the window with the device faked behind a
// recording port, soundsetup-cli against the device emulator.

#include "CliProcess.h"
#include "Commands.h"
#include "DeviceLink.h"
#include "EmulatorProcess.h"
#include "FakeDevice.h"
#include "JobControls.h"
#include "JobTexts.h"
#include "Journal.h"
#include "JournalTexts.h"
#include "JsonParts.h"
#include "LinkView.h"
#include "PrivateSink.h"
#include "RecordAllJob.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SlotSelection.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSetReport.h"
#include "SoundSetView.h"
#include "SoundSlot.h"
#include "VerifyJob.h"
#include "VirtualClock.h"
#include "WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the operator and the window at once. What the jobs say is kept in one list for
// each kind of message, so a test can check both that the right one came and that the others
// stayed empty; the rest does nothing.
class Controls final : public JobControls, public LinkView
{
public:
    void DisableSndBtn() override {}
    void EnableSndBtn() override {}
    void setGauge(int) override {}
    void setGaugeVisible(bool) override {}
    QString delayText() const override { return QStringLiteral("0"); }
    void delayUsed(int) override {}
    // Always agrees, so the job goes on; the kept lines show whether it asked at all, and how
    // often.
    bool confirmSoundSetProblems(const SoundSetReport &report) override
    {
        questions << report.lines();
        return true;
    }
    void jobRefused(const QString &text) override { refusals << text; }
    void jobStopped(const QString &text) override { stops << text; }
    // Turned into the operator's words at once, so the tests compare the text and not the
    // selection.
    void slotsWithoutFile(const SlotSelection &left) override { told << JobTexts::noFileNotRecorded(left); }
    void applyConnectedView() override {}
    void applyDisconnectedView() override {}

    // One entry for each question, itself a list of the report's lines, so size() counts questions
    // and not problems.
    QList<QStringList> questions;
    QStringList refusals;
    QStringList stops;
    QStringList told;
};

// Everything a job needs, wired together. Members are built in the order they are declared, and
// the later ones are handed the earlier: the port takes the clock, the link takes the port, the
// jobs take nearly all. Moving a job up would give it objects not yet built.
struct Rig
{
    // The set and the device get separate folders. The tests pass a copy with files missing as the
    // first and the full demo set as the second, so the device can still hold a sound whose file
    // the set has lost.
    Rig(const QString &folder, const QString &deviceFolder)
        : set(folder + QStringLiteral("/sounds"))
        , device(deviceFolder)
    {
        // Opened here because no test goes through connecting. The device keeps a bare pointer to
        // the port, which is declared before it and so outlives it.
        port.open();
        device.port = &port;
    }

    VirtualClock clock;
    RecordingComPort port{clock};
    RecordingPlayer player{&clock};
    Controls controls;
    SoundSet set;
    FakeDevice device;
    DeviceLink link{port, clock, controls};
    RecordAllJob job{link, player, clock, controls, set};
    VerifyJob verify{link, device, clock, controls, set};
};

// A copy of the set without the files of these slots.
bool copyWithout(const QString &from, const QString &to, const QList<int> &missing)
{
    if (!QDir().mkpath(to + QStringLiteral("/sounds")))
        return false;
    // Slots that have no file by their nature are passed over, not counted as failures.
    // QFile::copy does not overwrite, so the target must be a fresh folder.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && !missing.contains(slot.Index)
            && !QFile::copy(localSoundPath(slot.fileName(), QDir(from)), localSoundPath(slot.fileName(), QDir(to))))
            return false;
    }
    return true;
}

// The bytes expected on the port, three for each slot in the order given: {4, 6} makes prepare,
// record, 4, prepare, record, 6. An empty list makes no bytes, which is how a refused recording is
// checked.
QByteArray recordingOf(const QList<int> &slots)
{
    QByteArray bytes;
    for (int slot : slots)
        bytes.append(char(CmdPrepare)).append(char(CmdRecord)).append(char(slot));
    return bytes;
}

// Two bytes for each slot, play and its number, with no prepare before them.
QByteArray verifyOf(const QList<int> &slots)
{
    QByteArray bytes;
    for (int slot : slots)
        bytes.append(char(CmdPlay)).append(char(slot));
    return bytes;
}

// In the order of soundSlots(), which is also the order the jobs are expected to send in. With an
// empty list it gives every slot that has a file by its nature.
QList<int> everySlotBut(const QList<int> &left)
{
    QList<int> slots;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && !left.contains(slot.Index))
            slots << slot.Index;
    }
    return slots;
}

// An entry that is no number becomes -1, which is no slot, so it fails the comparison. A missing
// key gives an empty list.
QList<int> slotsOf(const QJsonValue &array)
{
    QList<int> slots;
    for (const QJsonValue &v : array.toArray())
        slots << v.toInt(-1);
    return slots;
}

// One text for each row, an empty one where the table has no item, so that rowOf() can index the
// result. Without the table or the column the list is empty.
QStringList columnOf(const QDialog &dialog, int column)
{
    QStringList texts;
    const auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("slots"));
    if (!table || column >= table->columnCount())
        return texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// Text that does not parse gives an empty selection and the reason is dropped, so a mistyped row
// shows up as a wrong result further on.
SlotSelection parsed(const QString &text)
{
    QString why;
    return SlotSelection::parse(text, why).value_or(SlotSelection{});
}

} // namespace

class TstMissingFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void partialRecordingLeavesOutSlotsWithoutFile_data();
    void partialRecordingLeavesOutSlotsWithoutFile();
    void wholeRecordingKeepsEverySlotsTurn();
    void verifyDoesNotJudgeASlotWithoutFile();

    void windowNeverOffersTheSlotAgain();
    void windowRecordsTheSelectedRowsWithFiles();

    void commandLineRecordAndVerify();

private:
    // Shared by all the tests. The demo set is never changed: each test copies it without some
    // files. The config folder is handed to soundsetup-cli, whose journal is later read from
    // beneath it.
    PrivateSink m_sink;
    SoundSetDir m_demo;
    QTemporaryDir m_config;
};

void TstMissingFile::initTestCase()
{
    // Set before any test starts a process, since children inherit the environment. The monitor
    // source gives back what is played into the sink, so the emulator's sound can be heard without
    // a loudspeaker. With no sink name the environment stays as it was.
    if (!m_sink.name().isEmpty()) {
        qputenv("PULSE_SINK", m_sink.name().toUtf8());
        qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    }
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
    QVERIFY(m_config.isValid());
}

void TstMissingFile::partialRecordingLeavesOutSlotsWithoutFile_data()
{
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QList<int>>("recorded"); // empty: refused
    QTest::addColumn<QString>("told");

    // The range 4-6 stands for 4, 5 and 6; with 5 left out, two slots are sent and the operator is
    // told about the third.
    QTest::newRow("one of three") << QList<int>{5} << "4-6" << QList<int>{4, 6}
                                  << "В наборе нет файла для слота 5: он не записывается.";
    QTest::newRow("two, the shot's among them")
        << QList<int>{2, 5} << "2,5,7" << QList<int>{7} << "В наборе нет файлов для слотов 2, 5: они не записываются.";
    // With nothing left to record the job refuses, so the same column is looked for among the
    // refusals and not among the notices.
    QTest::newRow("only slots without file")
        << QList<int>{5} << "5" << QList<int>{}
        << "В наборе нет файла ни для одного выбранного слота (5): записывать нечего.";
    // Slot 5 lacks its file here too, but was not chosen, so nothing is said of it.
    QTest::newRow("every file there") << QList<int>{5} << "3,4" << QList<int>{3, 4} << "";
}

void TstMissingFile::partialRecordingLeavesOutSlotsWithoutFile()
{
    QFETCH(QList<int>, missing);
    QFETCH(QString, chosen);
    QFETCH(QList<int>, recorded);
    QFETCH(QString, told);

    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), missing));
    Rig rig(spoiled.path(), m_demo.path());
    const bool done = rig.job.record(parsed(chosen));

    // True only when something was recorded; a refusal comes back as false.
    QCOMPARE(done, !recorded.isEmpty());
    // Not a byte for a slot without a file: a CmdRecord would put the alert
    // tone over what the device holds there.
    QCOMPARE(rig.port.sentBytes(), recordingOf(recorded));
    if (recorded.isEmpty()) {
        QCOMPARE(rig.controls.refusals, QStringList{told});
        QVERIFY(rig.controls.told.isEmpty());
    } else {
        // An empty column means that no notice came, which is not the same as a notice with empty
        // text.
        QCOMPARE(rig.controls.told, told.isEmpty() ? QStringList{} : QStringList{told});
        QVERIFY(rig.controls.refusals.isEmpty());
    }
    // Nothing to ask about a slot left out.
    QVERIFY2(rig.controls.questions.isEmpty(), qPrintable(rig.controls.questions.value(0).join(QLatin1Char('\n'))));
}

void TstMissingFile::wholeRecordingKeepsEverySlotsTurn()
{
    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), {5}));
    Rig rig(spoiled.path(), m_demo.path());
    QVERIFY(rig.job.RecAllBtnClick());

    // Asked about first, then every slot as it always was: slot 0's prepare
    // alone, then each slot's prepare, record and byte, slot 5's included.
    QCOMPARE(rig.controls.questions.size(), 1);
    QVERIFY(rig.controls.told.isEmpty());
    QCOMPARE(rig.port.sentBytes(), QByteArray(1, char(CmdPrepare)) + recordingOf(everySlotBut({})));
}

void TstMissingFile::verifyDoesNotJudgeASlotWithoutFile()
{
    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), {5}));
    // Asked for slot 3 the device plays the sound of slot 4, and the other way round. Slot 5 is
    // left alone, so whatever is said of it comes from the missing file.
    Rig rig(spoiled.path(), m_demo.path());
    // The device holds its good old sounds; 3 and 4 were swapped.
    rig.device.faults = {{3, 4}, {4, 3}};
    const std::optional<VerifyReport> report = rig.verify.VerifyClick();
    QVERIFY(report);

    QCOMPARE(rig.port.sentBytes(), verifyOf(everySlotBut({5})));
    // Indexed by slot number. No file and not played are separate marks, and both are expected:
    // the slot was passed over, not played and found silent.
    const SlotHearing &five = report->slots[5];
    QVERIFY(five.noFile);
    QVERIFY(!five.played);
    QCOMPARE(report->describe(5), QStringLiteral("в наборе нет файла — не с чем сравнить"));
    QCOMPARE(report->problemSummary(), QStringLiteral("Не свой звук: 3, 4"));
    QCOMPARE(report->worthRecordingAgain().slots(), (QList<int>{3, 4}));
    QCOMPARE(report->withoutFileSummary(), QStringLiteral("в наборе нет файла — не с чем сравнить: 5"));

    // The journal's counts: heard, not ok and without a file apart.
    const QJsonObject counts = JsonParts::verifyCounts(*report);
    // The swapped slots 3 and 4 count as heard although they are flagged; slot 5 is one of the two
    // that are not.
    QCOMPARE(counts.value(QStringLiteral("heard")).toInt(), SlotCount - 2);
    QCOMPARE(slotsOf(counts.value(QStringLiteral("notOk"))), (QList<int>{3, 4}));
    QCOMPARE(slotsOf(counts.value(QStringLiteral("noFile"))), (QList<int>{5}));
    QCOMPARE(JournalTexts::verify(QJsonObject{{QStringLiteral("verify"), counts}}),
             QStringLiteral("проверка: с замечаниями слоты 3, 4; в наборе нет файла: 5"));

    // With the swapped pair mended, the device is found good.
    rig.device.faults.clear();
    const std::optional<VerifyReport> again = rig.verify.VerifyClick();
    QVERIFY(again);
    // Slot 5 still has no file, yet allOk() holds: the gap is in the set and does not count
    // against the device.
    QVERIFY(again->allOk());
    QVERIFY(again->worthRecordingAgain().isEmpty());
}

void TstMissingFile::windowNeverOffersTheSlotAgain()
{
    // The technician's case: the demo set recorded, 05_miss.wav deleted
    // from a copy, the device heard.
    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), {5}));
    FakeDevice device(m_demo.path());
    device.faults = {{3, 4}, {4, 3}};
    QTemporaryDir state;
    WindowStart start;
    start.soundFolder = spoiled.path();
    // The device is made before the window because the window is given a pointer to it; the port
    // belongs to the harness, so it can be handed to the device only afterwards.
    start.input = &device;
    start.journal = state.filePath(QStringLiteral("journal.jsonl"));
    Harness h(start);
    device.port = &h.port;
    QVERIFY(h.show());
    h.port.open();
    h.window->applyConnectedView();

    QList<QStringList> heard;
    QString tip;
    // Called for each dialog. The first time it notes the texts and the tip, then presses the
    // button, which starts the recording and a second verify. The second time it only notes the
    // texts; pressing again would start another round.
    h.boxes.onDialog = [&](QDialog &dialog) {
        heard << columnOf(dialog, SoundSetView::HeardColumn);
        auto *again = dialog.findChild<QPushButton *>(QStringLiteral("recordFlagged"));
        if (heard.size() > 1 || !again || again->isHidden())
            return false;
        tip = again->toolTip();
        again->click();
        return true;
    };
    h.window->VerifyClick();

    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard[0].at(SoundSetView::rowOf(5)), QStringLiteral("в наборе нет файла — не с чем сравнить"));
    QCOMPARE(heard[0].at(SoundSetView::rowOf(3)), QStringLiteral("чужой звук: похож на слот 4 «Осечка»"));
    QCOMPARE(tip, QStringLiteral("Записать заново слоты 3, 4 (не свой звук или пусто), затем проверить всё устройство"));
    // Slot 5 keeps its good sound: recorded again are 3 and 4 alone.
    QCOMPARE(h.port.sentBytes(),
             verifyOf(everySlotBut({5})) + recordingOf({3, 4}) + verifyOf(everySlotBut({5})));
    const QList<RecordingBoxes::Box> warnings = h.boxes.of(RecordingBoxes::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().text, QStringLiteral("Проверка устройства нашла замечания. Не свой звук: 3, 4."));
    QCOMPARE(heard[1].at(SoundSetView::rowOf(5)), QStringLiteral("в наборе нет файла — не с чем сравнить"));

    // The journal counts it apart, in both verifies.
    const QList<QJsonObject> lines = Journal::read(start.journal);
    QCOMPARE(lines.size(), 3);
    for (int i : {0, 2}) {
        const QJsonObject counts = lines[i].value(QStringLiteral("verify")).toObject();
        QCOMPARE(slotsOf(counts.value(QStringLiteral("noFile"))), (QList<int>{5}));
        QVERIFY(!slotsOf(counts.value(QStringLiteral("notOk"))).contains(5));
    }
    QCOMPARE(lines[2].value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
}

void TstMissingFile::windowRecordsTheSelectedRowsWithFiles()
{
    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), {5}));
    FakeDevice device(m_demo.path());
    QTemporaryDir state;
    WindowStart start;
    start.soundFolder = spoiled.path();
    start.input = &device;
    start.journal = state.filePath(QStringLiteral("journal.jsonl"));
    Harness h(start);
    device.port = &h.port;
    QVERIFY(h.show());
    h.port.open();
    h.window->applyConnectedView();

    int views = 0;
    h.boxes.onDialog = [&](QDialog &dialog) {
        // Only the first dialog is acted on; the one that follows the recording is left alone, or
        // the rows would be recorded again.
        if (++views > 1)
            return false;
        auto *record = dialog.findChild<QPushButton *>(QStringLiteral("recordChosen"));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("slots"));
        if (!record || !table)
            return false;
        // Cleared first so that a row the dialog had selected by itself does not join in. Select
        // then adds to the selection without replacing it, so both 5 and 7 stay chosen.
        table->clearSelection();
        for (int slot : {5, 7})
            table->selectionModel()->select(table->model()->index(SoundSetView::rowOf(slot), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        record->click();
        return true;
    };
    h.window->SoundSetClick();

    // One slot is recorded, but the verify after it goes over the whole device, all but slot 5.
    QCOMPARE(h.port.sentBytes(), recordingOf({7}) + verifyOf(everySlotBut({5})));
    QVERIFY(!h.boxes.of(RecordingBoxes::Information).isEmpty());
    QCOMPARE(h.boxes.of(RecordingBoxes::Information).first().text,
             QStringLiteral("В наборе нет файла для слота 5: он не записывается."));
    const QList<QJsonObject> lines = Journal::read(start.journal);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().value(QStringLiteral("job")).toString(), QStringLiteral("partial-record"));
    // The journal keeps what was recorded, not what was selected: 5 and 7 were chosen in the
    // table, 7 is written down.
    QCOMPARE(slotsOf(lines.first().value(QStringLiteral("chosenSlots"))), (QList<int>{7}));
}

void TstMissingFile::commandLineRecordAndVerify()
{
    QTemporaryDir spoiled;
    QVERIFY(copyWithout(m_demo.path(), spoiled.path(), {5}));
    EmulatorProcess emulator;
    emulator.enableEars();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    // A verify has to hear the device, so without a sound server the test is skipped and not
    // failed.
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");
    const QString program = QStringLiteral(SOUNDSETUP_CLI_PATH);
    const QStringList common{QStringLiteral("--port"), emulator.portName(), QStringLiteral("--sounds"), spoiled.path(),
                             QStringLiteral("--json"), QStringLiteral("--slots"), QStringLiteral("4,5")};

    // The emulator runs on between the two commands, so the verify hears the device as the
    // recording left it. Both use one config folder, which makes the verify's line the last in
    // their journal.
    const CliProcess record = CliProcess::run(program, QStringList{QStringLiteral("record")} + common, m_config.path());
    const CliProcess verify = CliProcess::run(program, QStringList{QStringLiteral("verify")} + common, m_config.path());
    // Stopped before the results are looked at, so a failed comparison below does not end the test
    // with the emulator still running.
    QCOMPARE(emulator.stop(), 0);

    QVERIFY2(record.exitCode == 0, qPrintable(record.err));
    QCOMPARE(slotsOf(record.json().value(QStringLiteral("sent"))), (QList<int>{CmdPrepare, CmdRecord, 4}));
    QVERIFY2(record.err.contains(QStringLiteral("В наборе нет файла для слота 5: он не записывается.")),
             qPrintable(record.err));
    QVERIFY2(record.err.contains(QStringLiteral(": записан слот 4")), qPrintable(record.err));

    // Slot 5 is no fault of the device's: the exit code says all is well.
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.err));
    QVERIFY2(verify.err.contains(QStringLiteral("в наборе нет файла — не с чем сравнить: 5")), qPrintable(verify.err));
    const QList<QJsonObject> lines = Journal::read(m_config.path() + QStringLiteral("/state/soundsetup/journal.jsonl"));
    QVERIFY(!lines.isEmpty());
    const QJsonObject counts = lines.last().value(QStringLiteral("verify")).toObject();
    QCOMPARE(slotsOf(counts.value(QStringLiteral("noFile"))), (QList<int>{5}));
    // Of the two slots asked for, 4 and 5, only 4 was heard.
    QCOMPARE(counts.value(QStringLiteral("heard")).toInt(), 1);
    // And the port's verify in --json says so too.
    const QJsonArray ports = verify.json().value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(slotsOf(ports[0].toObject().value(QStringLiteral("verify")).toObject().value(QStringLiteral("noFile"))),
             (QList<int>{5}));
}

// The window tests use widgets, which need the full application object that this macro makes.
QTEST_MAIN(TstMissingFile)

#include "tst_missingfile.moc"
