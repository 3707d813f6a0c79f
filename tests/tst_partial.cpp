// Recording a chosen few slots again: the job's bytes and sounds on a
// virtual clock, the check of the chosen files alone, a verify of a few
// slots and the set view's buttons in the window. tst_partial_runs drives
// soundsetup-cli's --slots against the device emulator.

#include "Commands.h"
#include "ConnectedHarness.h"
#include "DeviceLink.h"
#include "FakeDevice.h"
#include "JobControls.h"
#include "JobTexts.h"
#include "LinkView.h"
#include "RecordAllJob.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SlotSelection.h"
#include "SoundFile.h"
#include "SoundInput.h"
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
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the window: the lock, the gauge, the check's box, the
// slots reached and when.
class Controls final : public JobControls, public LinkView
{
public:
    explicit Controls(const VirtualClock &clock)
        : m_clock(clock)
    {
    }

    // Only the last state is kept, so a test can see that the lock was released at the end but not
    // how often it was taken. The initial false alone would also pass that check.
    void DisableSndBtn() override { locked = true; }
    void EnableSndBtn() override { locked = false; }
    void setGauge(int percent) override { gaugeSteps << percent; }
    void setGaugeVisible(bool visible) override { gaugeVisible = visible; }
    QString delayText() const override { return delay; }
    void delayUsed(int) override {}
    bool confirmSoundSetProblems(const SoundSetReport &report) override
    {
        // One entry per question asked, each holding the report's lines, so an empty list means
        // the operator was never asked. The answer is always true, so a job with faulty files goes
        // on, and the tests can count what it records after the question.
        boxes << report.lines();
        return true;
    }
    void jobRefused(const QString &text) override { refusals << text; }
    void jobStopped(const QString &text) override { stops << text; }
    // The virtual time is stored with the slot because the tests add the promised time left to it
    // and expect the moment the job ended.
    void slotReached(const SoundSlot &slot) override { reached << qMakePair(int(slot.Index), m_clock.now()); }
    void applyConnectedView() override {}
    void applyDisconnectedView() override {}

    bool locked = false;
    bool gaugeVisible = false;
    QList<int> gaugeSteps;
    QString delay = QStringLiteral("0");
    QList<QStringList> boxes;
    QStringList refusals;
    QStringList stops;
    QList<QPair<int, qint64>> reached;

private:
    const VirtualClock &m_clock;
};

// A quiet room: the input works and hears nothing; each stretch asked for
// is remembered, in virtual µs.
class SilentInput final : public SoundInput
{
public:
    class Capture final : public SoundInput::Capture
    {
    public:
        // The capture writes into the input's own list by reference. The stretches therefore
        // remain readable after the capture is destroyed, but the input has to outlive each
        // capture it hands out.
        explicit Capture(QList<QPair<qint64, qint64>> &stretches)
            : m_stretches(stretches)
        {
        }
        bool isAlive() const override { return true; }
        bool isSettled() const override { return true; }
        bool hasHeard(TimePoint) const override { return true; }
        DecodedSound heard(TimePoint from, TimePoint to) const override
        {
            // Allowed in a const method because the member is a reference: constness covers the
            // reference, not the list it points to.
            m_stretches << qMakePair(VirtualClock::microseconds(from), VirtualClock::microseconds(to));
            DecodedSound sound;
            sound.rate = 8000;
            // Microseconds are multiplied by the rate before the division, so parts of a second
            // are not lost: 1,500,000 µs at 8000 samples a second gives 12,000 zero samples. The
            // length matches the stretch asked for, so the verify gets a full-length silence and
            // not an empty sound.
            sound.samples.assign(std::size_t((VirtualClock::microseconds(to) - VirtualClock::microseconds(from))
                                             * sound.rate / 1'000'000),
                                 0.0f);
            return sound;
        }

    private:
        QList<QPair<qint64, qint64>> &m_stretches;
    };

    std::unique_ptr<SoundInput::Capture> listen(QString &) override { return std::make_unique<Capture>(stretches); }
    QString name() const override { return {}; }

    QList<QPair<qint64, qint64>> stretches;
};

// One job on a virtual clock over the set in folder/sounds, on an open port.
struct Rig
{
    explicit Rig(const QString &folder)
        : set(folder + QStringLiteral("/sounds"))
    {
        port.open();
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, and the later ones are handed the earlier ones: the clock goes to the port, the
    // player and the controls, and the link, the job and the verify take those in turn. Moving the
    // clock down would pass on an object that does not exist yet.
    VirtualClock clock;
    RecordingComPort port{clock};
    RecordingPlayer player{&clock};
    Controls controls{clock};
    SoundSet set;
    SilentInput input;
    DeviceLink link{port, clock, controls};
    RecordAllJob job{link, player, clock, controls, set};
    VerifyJob verify{link, input, clock, controls, set};
};

struct Expected
{
    // In virtual milliseconds since the start of the job, the unit of the port's own log. The
    // player's start times are in microseconds, so comparisons between the two multiply by 1000.
    qint64 at;
    quint8 byte;
};

// The recording's timeline built from the device's rules, for these slots
// in this order: 700 ms warm-up, then per slot a paced prepare, 100 ms, the
// extra delay, the paced record command and slot byte, the slot's window.
QList<Expected> nominal(const QList<int> &order, int extraDelay, qint64 *end = nullptr)
{
    QList<Expected> bytes;
    qint64 t = 700;
    for (int slot : order) {
        // The assignment inside the braces moves t on and gives the byte its new time, so each
        // byte comes one pacing step after whatever preceded it. For slot 3 with no extra delay,
        // the prepare is due at 700 + PacingMs, the record command at 800 + 2 * PacingMs and the
        // slot byte at 800 + 3 * PacingMs.
        bytes << Expected{t += PacingMs, CmdPrepare};
        t += 100 + extraDelay;
        bytes << Expected{t += PacingMs, CmdRecord};
        bytes << Expected{t += PacingMs, quint8(slot)};
        t += slotAt(slot).RecordWindowMs;
    }
    if (end)
        *end = t + 100;
    return bytes;
}

SlotSelection parsed(const QString &text)
{
    // A text that does not parse gives a warning with the parser's reason and a default selection,
    // not a test failure. Pass only texts known to be good; the refusals are tested through
    // SlotSelection::parse directly.
    QString why;
    const std::optional<SlotSelection> chosen = SlotSelection::parse(text, why);
    if (!chosen)
        qWarning("%s: %s", qPrintable(text), qPrintable(why));
    return chosen.value_or(SlotSelection{});
}

// A copy of the set in a folder of its own, to spoil.
bool copySet(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to + QStringLiteral("/sounds")))
        return false;
    // QFile::copy does not overwrite, so the target must be a fresh folder. Slots without a file
    // are passed over, and the first copy that fails ends the work with false, leaving a partly
    // filled folder behind.
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot)
            && !QFile::copy(localSoundPath(slot.fileName(), QDir(from)), localSoundPath(slot.fileName(), QDir(to))))
            return false;
    }
    return true;
}

// A column of the set view's table, row by row.
QStringList columnOf(const QDialog &dialog, int column)
{
    // A missing table or column gives an empty list, while a missing cell gives an empty string.
    // That keeps the list's index equal to the table's row, which the callers rely on when they
    // look a slot up through SoundSetView::rowOf.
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

// Null when the dialog has no button of that name, so callers test the pointer before they use it.
QPushButton *buttonOf(const QDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

// What the window's verify sends: CmdPlay and the byte of every slot.
QByteArray wholeVerify()
{
    QByteArray bytes;
    // Starts at 1: slot 0, the reserve, has no turn in a verify. The stream begins CmdPlay, 1,
    // CmdPlay, 2 and holds two bytes per slot.
    for (int slot = 1; slot < SlotCount; ++slot)
        bytes.append(char(CmdPlay)).append(char(slot));
    return bytes;
}

// Three bytes per slot, in the order given: {3, 4} becomes prepare, record, 3, prepare, record, 4.
// The warm-up before the first slot sends nothing over the port, so it has no place here.
QByteArray recordingOf(const QList<int> &slots)
{
    QByteArray bytes;
    for (int slot : slots)
        bytes.append(char(CmdPrepare)).append(char(CmdRecord)).append(char(slot));
    return bytes;
}

} // namespace

// The tests work on two levels. Those built on Rig run a job directly and check each byte, sound
// and moment on the virtual clock. Those whose names begin with "window" click through the real
// window and its dialogs, and compare only the order of the bytes and what the tables show.
class TstPartial final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void selectionFromText_data();
    void selectionFromText();
    void recordsTheChosenSlots_data();
    void recordsTheChosenSlots();
    void checksTheChosenFilesOnly_data();
    void checksTheChosenFilesOnly();
    void stopsWhereTheDeviceOrSoundGoes_data();
    void stopsWhereTheDeviceOrSoundGoes();
    void refusesAnEmptyChoice();
    void verifiesTheChosenSlots();

    void windowRecordsTheFlaggedSlotsAgain();
    void windowRecordsTheSelectedRows();
    void windowOffersNoRecordingWithoutADevice();

private:
    // Shared by all the tests, so it must stay as it was made. A test that needs a broken or
    // missing file works on a copy from copySet.
    SoundSetDir m_demo;
};

void TstPartial::initTestCase()
{
    // A failure here makes Qt Test skip every test function, so the others need not check the set
    // again.
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
}

void TstPartial::selectionFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("slots"); // empty: refused
    // Empty means the text is accepted. Otherwise it is the exact message expected, and the slots
    // and list columns are not looked at.
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("list");     // as it is written back

    using Slots = QList<int>;
    QTest::newRow("one") << "9" << Slots{9} << QString() << "9";
    QTest::newRow("a list, in slot order whatever the order given") << "9,3,4" << Slots{3, 4, 9} << QString() << "3,4,9";
    QTest::newRow("a range and a slot") << "3-5,9" << Slots{3, 4, 5, 9} << QString() << "3-5,9";
    QTest::newRow("spaces") << " 3 , 4- 5" << Slots{3, 4, 5} << QString() << "3-5";
    QTest::newRow("a range of one") << "7-7" << Slots{7} << QString() << "7";
    QTest::newRow("every slot with a file") << "1-25" << Slots{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                               14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}
                                            << QString() << "1-25";
    // Only runs of three or more are written back as a range: 1 and 2 stay "1,2", while 10 to 25
    // become "10-25". The command line's advice on slots still to be recorded is expected in this
    // same form by tst_partial_runs.
    QTest::newRow("pairs stay pairs") << "1,2,7,8,10-25" << Slots{1,  2,  7,  8,  10, 11, 12, 13, 14, 15, 16,
                                                                  17, 18, 19, 20, 21, 22, 23, 24, 25}
                                      << QString() << "1,2,7,8,10-25";
    QTest::newRow("empty") << "" << Slots{} << "пустой элемент в списке слотов «»" << QString();
    QTest::newRow("an empty item") << "3,,4" << Slots{} << "пустой элемент в списке слотов «3,,4»" << QString();
    QTest::newRow("a trailing comma") << "3," << Slots{} << "пустой элемент в списке слотов «3,»" << QString();
    QTest::newRow("the reserve slot") << "0" << Slots{} << "нет слота «0»: номер слота от 1 до 25" << QString();
    // One bad end refuses the whole text, and the message names the number that is out of range,
    // not the range it stood in.
    QTest::newRow("past the last slot") << "24-26" << Slots{} << "нет слота «26»: номер слота от 1 до 25" << QString();
    QTest::newRow("not a number") << "3,four" << Slots{} << "нет слота «four»: номер слота от 1 до 25" << QString();
    QTest::newRow("a range open at one end") << "3-" << Slots{} << "«3-» — не номер слота и не диапазон" << QString();
    QTest::newRow("a minus sign") << "-3" << Slots{} << "«-3» — не номер слота и не диапазон" << QString();
    QTest::newRow("two dashes") << "3-4-5" << Slots{} << "«3-4-5» — не номер слота и не диапазон" << QString();
    QTest::newRow("backwards") << "5-3" << Slots{}
                               << "диапазон «5-3» идёт назад: пишите от меньшего номера к большему" << QString();
    QTest::newRow("a slot twice") << "3,4,3" << Slots{} << "слот 3 указан дважды" << QString();
    QTest::newRow("ranges that overlap") << "3-5,5-7" << Slots{} << "слот 5 указан дважды" << QString();
}

void TstPartial::selectionFromText()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, slots);
    QFETCH(QString, why);
    QFETCH(QString, list);

    QString error;
    const std::optional<SlotSelection> chosen = SlotSelection::parse(text, error);
    QCOMPARE(chosen.has_value(), why.isEmpty());
    // Compared in both cases: on success the expected text is empty, so the parser must not leave
    // a message behind when it accepts the text.
    QCOMPARE(error, why);
    if (!chosen)
        return;
    QCOMPARE(chosen->slots(), slots);
    // Holds for "1-25" as well. Naming every slot with a file is still a choice, not the whole
    // set, and its recording goes without slot 0's turn.
    QVERIFY(!chosen->isAll());
    // Positions count from 1 in slot order, and 0 means not chosen. For "9,3,4" slot 3 is at
    // position 1, slot 4 at 2 and slot 9 at 3, whatever order they were typed in.
    for (qsizetype i = 0; i < slots.size(); ++i)
        QCOMPARE(chosen->positionOf(slots[i]), i + 1);
    QCOMPARE(chosen->positionOf(0), 0);
    QCOMPARE(chosen->listText(), list);
    // The written form must parse back to an equal selection, since it is also shown to the
    // operator as something to type.
    QString again;
    QCOMPARE(SlotSelection::parse(list, again), chosen);
}

void TstPartial::recordsTheChosenSlots_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<QList<int>>("gauge"); // empty: only its last two steps are looked at

    using Slots = QList<int>;
    QTest::newRow("slot 2 itself, also the warm-up's") << "2" << 0 << Slots{2} << Slots{0, 96, 100};
    QTest::newRow("a 0.7-s slot") << "1" << 0 << Slots{1} << Slots{0, 96, 100};
    QTest::newRow("a 3-s slot") << "8" << 0 << Slots{8} << Slots{0, 96, 100};
    QTest::newRow("a 1.5-s slot, the last") << "25" << 0 << Slots{25} << Slots{0, 96, 100};
    QTest::newRow("what a verify flagged, named out of order") << "9,3-4" << 0 << Slots{3, 4, 9}
                                                               << Slots{0, 16, 32, 96, 100};
    // The gauge shares 96 percent out by the slots' lengths and keeps the rest for the end. Two
    // 3-s slots and two 1.5-s ones take 32, 32, 16 and 16, which gives the steps 32, 64, 80 and
    // 96, then 100.
    QTest::newRow("both 3-s slots and two 1.5-s ones") << "8-11" << 0 << Slots{8, 9, 10, 11}
                                                       << Slots{0, 32, 64, 80, 96, 100};
    // The extra delay does not shift the gauge: 0, 19, 96, 100 is also what the verify of slots 3
    // and 9 expects, with no delay at all.
    QTest::newRow("with an extra delay") << "3,9" << 250 << Slots{3, 9} << Slots{0, 19, 96, 100};
    Slots every;
    for (int slot = 1; slot < SlotCount; ++slot)
        every << slot;
    QTest::newRow("every slot with a file, without slot 0's turn") << "1-25" << 0 << every << Slots{};
}

void TstPartial::recordsTheChosenSlots()
{
    QFETCH(QString, chosen);
    QFETCH(int, delay);
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, gauge);

    Rig rig(m_demo.path());
    // Set before record() is called, as text, the way the window's field would supply it.
    rig.controls.delay = QString::number(delay);
    const SlotSelection selection = parsed(chosen);
    QVERIFY(rig.job.record(selection));

    qint64 end = 0;
    const QList<Expected> expected = nominal(order, delay, &end);
    const auto &sent = rig.port.sent();
    // The sizes are compared first because a failed QCOMPARE leaves the function; the loop below
    // indexes both lists by the expected count.
    QCOMPARE(sent.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(sent[i].byte, expected[i].byte);
        QCOMPARE(sent[i].at, expected[i].at);
    }
    QCOMPARE(rig.clock.now(), end);
    QVERIFY(rig.controls.boxes.isEmpty());

    // The warm-up is slot 2's sound at once, chosen or not; then each chosen
    // slot's own sound, handed over with its prepare and due when the slot
    // byte has reached the device, earlier by the extra delay.
    const auto &plays = rig.player.plays();
    QCOMPARE(plays.size(), order.size() + 1);
    const auto shot = SoundFile::read(rig.set.filePath(slotAt(ShotSlot))).sound();
    // Checked before the samples are compared, because a play may carry no sound at all: a null
    // pointer here stands for the alert tone.
    QVERIFY(plays[0].sound && shot);
    QCOMPARE(plays[0].sound->samples, shot->samples);
    QCOMPARE(plays[0].at, 0);
    QCOMPARE(plays[0].startUs, 0);
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto own = SoundFile::read(rig.set.filePath(slotAt(order[i]))).sound();
        const RecordingPlayer::Play &play = plays[i + 1];
        QVERIFY(play.sound && own);
        QCOMPARE(play.sound->samples, own->samples);
        // Each slot owns three bytes, so 3 * i is its prepare and 3 * i + 2 its slot byte. The
        // extra delay comes between those two and is also the sound's head start, so the two
        // cancel out: with 250 ms the slot byte leaves 250 ms later, yet the sound still starts
        // 100 ms, two pacing steps and one byte's line time after the prepare.
        QCOMPARE(play.at, sent[3 * i].at);
        QCOMPARE(sent[3 * i + 2].at * 1000 + LineByteUs - play.startUs, qint64(delay) * 1000);
    }

    // One pump point per chosen slot; the time left at each slot's turn is
    // what the job then took.
    QCOMPARE(rig.clock.pumps(), order.size());
    QCOMPARE(rig.controls.reached.size(), order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto &[slot, at] = rig.controls.reached[i];
        QCOMPARE(slot, order[i]);
        // The time left depends on the selection: at slot 3 of 3, 4 and 9 it covers those three
        // turns and none of the slots between. Added to the moment the slot was reached, it must
        // give the same end at every turn.
        QCOMPARE(at + RecordAllJob::timeLeftAt(slotAt(slot), delay, selection).count(), end);
    }
    if (!gauge.isEmpty())
        QCOMPARE(rig.controls.gaugeSteps, gauge);
    // One opening step, one after each chosen slot and the final 100, which makes the slot count
    // plus two. This also covers the row that gives no gauge list of its own.
    QCOMPARE(rig.controls.gaugeSteps.size(), order.size() + 2);
    QCOMPARE(rig.controls.gaugeSteps.mid(rig.controls.gaugeSteps.size() - 2), (QList<int>{96, 100}));
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
}

void TstPartial::checksTheChosenFilesOnly_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<QStringList>("box"); // how its lines begin; empty: no box

    // The set: slot 2's and slot 5's files are missing, slot 12's is text.
    // A slot without a file is left out, and nothing is asked about it.
    QTest::newRow("fine files only") << "3,4" << 0 << QStringList{};
    QTest::newRow("a missing file chosen") << "5,7" << 0 << QStringList{};
    QTest::newRow("fine and faulty files chosen")
        << "4-6,12" << 0 << QStringList{QStringLiteral("+ Патроны (12_ammo.wav) — не звуковой файл")};
    QTest::newRow("the shot's file when chosen") << "2,3" << 0 << QStringList{};
    QTest::newRow("a slow output holds a few slots up too") << "3" << 300 << QStringList{QStringLiteral("Вывод звука — ")};
}

void TstPartial::checksTheChosenFilesOnly()
{
    QFETCH(QString, chosen);
    QFETCH(int, latencyMs);
    QFETCH(QStringList, box);

    QTemporaryDir spoiled;
    QVERIFY(copySet(m_demo.path(), spoiled.path()));
    const QDir sounds(spoiled.filePath(QStringLiteral("sounds")));
    // The shot's own file is removed too, so every row of this test runs its warm-up without it,
    // whether slot 2 is chosen or not.
    QVERIFY(QFile::remove(sounds.filePath(SoundSet::baseName(slotAt(2)))));
    QVERIFY(QFile::remove(sounds.filePath(SoundSet::baseName(slotAt(5)))));
    QFile text(sounds.filePath(SoundSet::baseName(slotAt(12))));
    QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write("just some notes\n");
    text.close();

    Rig rig(spoiled.path());
    // Set before the job starts. At 300 ms the output itself is the problem reported, although the
    // chosen file is fine.
    rig.player.latency = std::chrono::milliseconds(latencyMs);
    const SlotSelection selection = parsed(chosen);
    QVERIFY(rig.job.record(selection));

    if (box.isEmpty()) {
        QVERIFY2(rig.controls.boxes.isEmpty(), qPrintable(rig.controls.boxes.value(0).join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(rig.controls.boxes.size(), 1);
        const QStringList lines = rig.controls.boxes.first();
        QCOMPARE(lines.size(), box.size());
        for (qsizetype i = 0; i < box.size(); ++i)
            QVERIFY2(lines[i].startsWith(box[i]), qPrintable(lines[i]));
    }
    // Recorded on the operator's answer, the chosen slots with a file and
    // no others.
    const SlotSelection recorded = selection.without(SlotSelection::of({2, 5}));
    // Slots 2 and 5 have no file and drop out, but slot 12 stays in spite of its fault, because
    // the box was answered with yes. "4-6,12" leaves 4, 6 and 12: nine bytes, and four plays with
    // the warm-up.
    QCOMPARE(rig.port.sent().size(), 3 * recorded.count());
    // A shot file that is not there gives the warm-up the alert tone, as an
    // unplayable file does; that is no reason to ask.
    QCOMPARE(rig.player.plays().size(), recorded.count() + 1);
    QVERIFY(!rig.player.plays().first().sound);
}

void TstPartial::stopsWhereTheDeviceOrSoundGoes_data()
{
    QTest::addColumn<QString>("goes");
    QTest::addColumn<int>("atPump");
    QTest::addColumn<QString>("told");

    // Of slots 3, 4 and 9, pump n follows the n-th.
    QTest::newRow("the device, after slot 4") << "device" << 2
                                              << "Запись прервана на слоте 4 (2 из 3 выбранных): устройство отключено. "
                                                 "Запишите выбранные слоты заново.";
    QTest::newRow("the sound output, after slot 3")
        << "sound" << 1
        << "Запись прервана на слоте 3 (1 из 3 выбранных): звуковой выход пропал, устройство больше не слышит "
           "звуков. Запишите выбранные слоты заново.";
}

void TstPartial::stopsWhereTheDeviceOrSoundGoes()
{
    QFETCH(QString, goes);
    QFETCH(int, atPump);
    QFETCH(QString, told);

    Rig rig(m_demo.path());
    // The hook runs inside the job, at the pump point that follows a slot, so the loss falls
    // between two slots and never in the middle of one. It has to be installed before record() is
    // called.
    rig.clock.setOnPump([&](int pump) {
        if (pump != atPump)
            return;
        if (goes == QLatin1String("device"))
            rig.port.close();
        else
            rig.player.outputWorks = false;
    });
    QVERIFY(!rig.job.record(parsed(QStringLiteral("3,4,9"))));

    QCOMPARE(rig.controls.stops, QStringList{told});
    QCOMPARE(rig.clock.pumps(), atPump);
    // Nothing of the next slot may have gone out. Lost at pump 2, the device has had six bytes,
    // and the player three sounds: the warm-up and slots 3 and 4.
    QCOMPARE(rig.port.sent().size(), 3 * atPump);
    QCOMPARE(rig.player.plays().size(), 1 + atPump);
    QCOMPARE(rig.player.stops, 1);
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
}

void TstPartial::refusesAnEmptyChoice()
{
    Rig rig(m_demo.path());
    QVERIFY(!rig.job.record(SlotSelection::of({})));
    // Slot 0 alone is refused just like an empty choice, since a partial recording gives it no
    // turn.
    QVERIFY(!rig.job.record(SlotSelection::of({0})));
    QVERIFY(!rig.verify.verify(SlotSelection::of({})));
    QCOMPARE(rig.controls.refusals, QStringList(QList<QString>(3, JobTexts::noSlotsChosen())));
    QVERIFY(rig.port.sent().isEmpty());
    QVERIFY(rig.player.plays().isEmpty());
    // The clock has not moved, so the refusal comes before the warm-up and before any wait.
    QCOMPARE(rig.clock.now(), 0);
}

void TstPartial::verifiesTheChosenSlots()
{
    Rig rig(m_demo.path());
    const SlotSelection chosen = parsed(QStringLiteral("9,3"));
    const std::optional<VerifyReport> report = rig.verify.verify(chosen);
    QVERIFY(report);

    // Each chosen slot's turn as in the whole verify, the others skipped.
    const QList<int> order{3, 9};
    const auto &sent = rig.port.sent();
    QCOMPARE(sent.size(), 2 * order.size());
    QCOMPARE(rig.input.stretches.size(), order.size());
    qint64 t = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const SoundSlot &slot = slotAt(order[i]);
        QCOMPARE(rig.controls.reached[i].first, order[i]);
        QCOMPARE(rig.controls.reached[i].second, t);
        QCOMPARE(sent[2 * i].byte, CmdPlay);
        QCOMPARE(sent[2 * i].at, t + PacingMs);
        QCOMPARE(sent[2 * i + 1].byte, slot.Index);
        QCOMPARE(sent[2 * i + 1].at, t + 2 * PacingMs);
        // The slot byte reaches the device one byte's line time after it is sent, and the stretch
        // listened to is laid around that moment: from EarlyMs before it to LateMs after the
        // slot's window. The line time is left out of t, which counts from the sending.
        const qint64 reachesUs = (t + 2 * PacingMs) * 1000 + LineByteUs;
        QCOMPARE(rig.input.stretches[i].first, reachesUs - VerifyJob::EarlyMs * 1000);
        QCOMPARE(rig.input.stretches[i].second, reachesUs + (slot.RecordWindowMs + VerifyJob::LateMs) * 1000);
        t += 2 * PacingMs + slot.RecordWindowMs + VerifyJob::LateMs + VerifyJob::PauseMs;
    }
    QCOMPARE(rig.clock.now(), t);
    for (const auto &[slot, at] : rig.controls.reached)
        QCOMPARE(at + VerifyJob::timeLeftAt(slotAt(slot), chosen).count(), t);
    QCOMPARE(rig.clock.pumps(), order.size());
    // Goes through all slots, slot 0 included, so a slot that was not chosen but is marked as
    // played fails here.
    for (const SoundSlot &slot : soundSlots())
        QCOMPARE(report->slots[slot.Index].played, order.contains(slot.Index));
    // Nothing was heard of them: empty, each compared with the whole set.
    for (int slot : order)
        QCOMPARE(report->slots[std::size_t(slot)].match.verdict, HeardVerdict::Empty);
    QCOMPARE(rig.controls.gaugeSteps, (QList<int>{0, 19, 96, 100}));
    QVERIFY(!rig.controls.locked);
}

void TstPartial::windowRecordsTheFlaggedSlotsAgain()
{
    // Slots 3 and 4 hold each other's sounds, 9 nothing; slot 12 comes back
    // far too quiet, as an input turned down would give it.
    FakeDevice device(m_demo.path());
    device.faults = {{3, 4}, {4, 3}, {9, -1}};
    // A copy is scaled and then put in the device's place for slot 12, so the sound object the
    // device held before is not changed.
    auto quiet = std::make_shared<DecodedSound>(*device.sounds[12]);
    for (float &sample : quiet->samples)
        sample *= 0.001f;
    device.sounds[12] = quiet;

    WindowStart start;
    start.soundFolder = m_demo.path();
    start.input = &device;
    // The window is given a raw pointer to the device, so the device is declared first and
    // outlives the harness.
    ConnectedHarness h(start, device);
    QVERIFY(h.showConnected());

    QList<QStringList> heard;
    QList<bool> offered;
    QString text;
    QString tip;
    h.boxes.onDialog = [&](QDialog &dialog) {
        heard << columnOf(dialog, SoundSetView::HeardColumn);
        QPushButton *again = buttonOf(dialog, "recordFlagged");
        // isHidden() tells whether the button itself was hidden. isVisible() would also be false
        // while the dialog around it is not on screen.
        offered << (again && !again->isHidden());
        // The second dialog is only read. Clicking again there could start another round of
        // recording and verifying.
        if (heard.size() > 1 || !again)
            return false;
        text = again->text();
        tip = again->toolTip();
        again->click();
        return true;
    };
    h.window->VerifyClick();

    // The whole device heard, the wrong and empty slots recorded again, and
    // the whole device heard once more.
    QCOMPARE(h.port.sentBytes(), wholeVerify() + recordingOf({3, 4, 9}) + wholeVerify());
    // The warm-up and three slots. Slot 12 is too quiet but not flagged: the button covers wrong
    // sounds and empty slots only, so it is hidden in the second dialog even though slot 12 still
    // has its remark.
    QCOMPARE(h.player.plays().size(), 1 + 3);
    QCOMPARE(offered, (QList<bool>{true, false}));
    QCOMPARE(text, QStringLiteral("Перезаписать слоты с замечаниями"));
    QCOMPARE(tip, QStringLiteral("Записать заново слоты 3, 4, 9 (не свой звук или пусто), затем проверить всё устройство"));
    QCOMPARE(heard.size(), 2);
    const auto row = [](int slot) { return SoundSetView::rowOf(slot); };
    QCOMPARE(heard[0].at(row(3)), QStringLiteral("чужой звук: похож на слот 4 «Осечка»"));
    QCOMPARE(heard[0].at(row(9)), QStringLiteral("пусто"));
    QCOMPARE(heard[0].at(row(12)), QStringLiteral("слишком тихо"));
    // Every row is expected to be right, then slot 12's is put back to its old verdict, because it
    // was not recorded again and must not have changed.
    QStringList mended(QList<QString>(SlotCount - 1, QStringLiteral("свой звук")));
    mended[row(12)] = QStringLiteral("слишком тихо");
    QCOMPARE(heard[1], mended);
    QVERIFY(!h.window->jobRunning());
    QVERIFY(h.window->inConnectedView());
}

void TstPartial::windowRecordsTheSelectedRows()
{
    QTemporaryDir spoiled;
    QVERIFY(copySet(m_demo.path(), spoiled.path()));
    // Slot 5's file is no sound: it is recorded (with the alert tone) when
    // chosen, as the check before the recording says.
    QFile notes(localSoundPath(slotAt(5).fileName(), QDir(spoiled.path())));
    QVERIFY(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
    notes.write("just some notes\n");
    notes.close();
    FakeDevice device(spoiled.path());

    WindowStart start;
    start.soundFolder = spoiled.path();
    start.input = &device;
    ConnectedHarness h(start, device);
    QVERIFY(h.showConnected());

    QStringList titles;
    QList<bool> enabled;
    QStringList preflight;
    QStringList heard;
    h.boxes.onDialog = [&](QDialog &dialog) {
        titles << dialog.windowTitle();
        // The dialogs come one after another from a single click, so the number of titles so far
        // tells which one is open: the set, the check before the recording, then the result.
        if (titles.size() == 1) {
            // The set as it stands: the operator picks rows 5 and 7.
            QPushButton *record = buttonOf(dialog, "recordChosen");
            auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("slots"));
            if (!record || record->isHidden() || !table)
                return false;
            // Cleared first, so the button's disabled state is seen with no row selected, whatever
            // the dialog opened with.
            table->clearSelection();
            enabled << record->isEnabled();
            // Row 7 is picked before row 5, yet the bytes checked below have 5 first: the order of
            // recording is the slots' order, not that of the clicks. Select adds to the selection,
            // so the second pick keeps the first.
            for (int slot : {7, 5})
                table->selectionModel()->select(table->model()->index(SoundSetView::rowOf(slot), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            enabled << record->isEnabled();
            record->click();
            return true;
        }
        if (titles.size() == 2) {
            // The check before the recording, of the two files alone.
            preflight = columnOf(dialog, SoundSetView::VerdictColumn);
            // Answering true lets the recording go on in spite of slot 5's file; the bytes
            // compared below show that it did.
            return true;
        }
        heard = columnOf(dialog, SoundSetView::HeardColumn);
        return false;
    };
    h.window->SoundSetClick();

    QCOMPARE(titles.size(), 3);
    QCOMPARE(enabled, (QList<bool>{false, true}));
    QCOMPARE(preflight.value(SoundSetView::rowOf(5)), QStringLiteral("не звук"));
    QCOMPARE(preflight.value(SoundSetView::rowOf(7)), QStringLiteral("файл в порядке"));
    QCOMPARE(preflight.value(SoundSetView::rowOf(6)), QStringLiteral("не записывается"));
    // The table has SlotCount - 1 rows, and all but the two chosen ones must say that they are not
    // recorded.
    QCOMPARE(preflight.count(QStringLiteral("не записывается")), SlotCount - 3);
    QCOMPARE(h.port.sentBytes(), recordingOf({5, 7}) + wholeVerify());
    QCOMPARE(heard.value(SoundSetView::rowOf(7)), QStringLiteral("свой звук"));
    // Slot 5 had its turn, as its three bytes in the stream show, but it is still found empty when
    // the device is heard.
    QCOMPARE(heard.value(SoundSetView::rowOf(5)), QStringLiteral("пусто"));
}

void TstPartial::windowOffersNoRecordingWithoutADevice()
{
    WindowStart start;
    start.soundFolder = m_demo.path();
    Harness h(start);
    QVERIFY(h.show());

    QList<bool> shown;
    h.boxes.onDialog = [&](QDialog &dialog) {
        for (const char *name : {"recordChosen", "recordFlagged"}) {
            QPushButton *button = buttonOf(dialog, name);
            // A button that does not exist counts as not offered. Each dialog adds two entries, so
            // the comparison below also proves that exactly one dialog opened.
            shown << (button && !button->isHidden());
        }
        return false;
    };
    h.window->SoundSetClick();
    QCOMPARE(shown, (QList<bool>{false, false}));
    QVERIFY(h.port.sent().isEmpty());
}

QTEST_MAIN(TstPartial)

#include "tst_partial.moc"
