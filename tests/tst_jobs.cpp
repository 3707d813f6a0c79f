/*
 * Runs the record-all, erase and playback jobs on a virtual clock and compares the bytes sent,
 * their times, the sounds played and the state of the controls with exact expected values. The
 * tests of a bare job build a Rig, which wires real job objects to a recording port, a recording
 * player and fake controls; the tests near the end drive the sound window itself and also look at
 * the message boxes it shows. Both kinds act through the clock's pump hook, which lets a test
 * change something in the middle of a job. The sound set is generated once in a temporary folder
 * that becomes the working directory, so that step has to succeed before a job can find its
 * sounds.
 */
#include "Commands.h"
#include "DeviceLink.h"
#include "EComPort.h"
#include "Gauge.h"
#include "PictureButton.h"
#include "QtMessageBoxes.h"
#include "TSoundDlg.h"
#include "WindowFakes.h"
#include "EraseJob.h"
#include "JobControls.h"
#include "JobRigs.h"
#include "LinkView.h"
#include "PlaybackTest.h"
#include "RecordAllJob.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "JobTexts.h"
#include "SoundFile.h"
#include "SoundSet.h"
#include "SoundSetReport.h"
#include "SoundSlot.h"
#include "VirtualClock.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

namespace {

// One job on a virtual clock, with an open port unless told otherwise.
struct Rig
{
    // The body runs after the members below are built, so the port is opened when the link and the
    // jobs already hold their references to it. Pass false to test a job that finds the port
    // closed.
    explicit Rig(bool open = true)
    {
        if (open) {
            port.open();
        }
    }

    // Members are built in the order they are declared, and the later ones take references to the
    // earlier ones: the clock has to come before the port, the link after port, clock and
    // controls, and the jobs last. Moving a line up would hand a constructor an object that does
    // not exist yet.
    VirtualClock clock;
    RecordingComPort port{clock};
    RecordingPlayer player{&clock};
    TestControls controls;
    // Evaluated when the Rig is built, so a test that wants another working folder must change to
    // it before it creates the Rig.
    SoundSet set = SoundSet::inWorkingFolder();
    DeviceLink link{port, clock, controls};
    RecordAllJob recordAll{link, player, clock, controls, set};
    EraseJob erase{link, clock, controls};
    PlaybackTest test{link, clock};
};

} // namespace

// QtTest calls the private slots by name: initTestCase first, then the tests in the order they are
// declared. A slot ending in _data fills the table for the test of the same name, which then runs
// once for each row. A new test must be declared here as a private slot or it will not run.
class TestJobs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void recordAllTimeline();
    void recordAllGauge();
    void recordAllSounds();
    void extraDelay_data();
    void extraDelay();
    void delayChangedAtPumpPoint();
    void recordAllWithoutSoundOutput();
    void recordAllRefusesAFolderWithoutTheSet_data();
    void recordAllRefusesAFolderWithoutTheSet();
    void recordAllWriteErrorRestoresControls();
    void gaugeShownAtEveryPumpPoint_data();
    void gaugeShownAtEveryPumpPoint();

    void soundSetCheck_data();
    void soundSetCheck();

    void eraseTimeline();
    void eraseWriteErrorRestoresControls();

    void playbackTest();
    void withPortClosed_data();
    void withPortClosed();

    void eachJobMarksItsWaitsOnce_data();
    void eachJobMarksItsWaitsOnce();

    void writeErrorInWindow_data();
    void writeErrorInWindow();
    void jobEndsWhereItsDeviceOrSoundGoes_data();
    void jobEndsWhereItsDeviceOrSoundGoes();
    void previewWithoutSoundOutputSaysSoOnce();
    void closeWhileThePreflightBoxIsOpen_data();
    void closeWhileThePreflightBoxIsOpen();

private:
    // Lives as long as the test object, because it is both the working directory and the source
    // from which other tests copy their own sets. Tests that need spoilt files work on a copy and
    // leave this one whole.
    QTemporaryDir m_work;
    QString m_previousDir;
};

void TestJobs::initTestCase()
{
    QVERIFY(m_work.isValid());
    QProcess maker;
    maker.start(QStringLiteral(MAKE_SOUNDS_PATH), {m_work.path()});
    // A false result covers a helper that did not start as well as one that ran past 60 seconds. A
    // finished process may still have failed, hence the exit code check after it. When one of
    // these checks fails, QtTest skips the remaining tests instead of running them without sounds.
    QVERIFY(maker.waitForFinished(60000));
    QCOMPARE(maker.exitCode(), 0);
    // The job reads its sound set from the working directory, like the program.
    QVERIFY(QDir::setCurrent(m_work.path()));
}

void TestJobs::recordAllTimeline()
{
    Rig rig;
    rig.recordAll.RecAllBtnClick();

    const QList<Expected> expected = nominalRecordAll(0);
    const auto &sent = rig.port.sent();
    // The sizes are compared first because a failed QCOMPARE leaves the function; the loop below
    // can then index both lists without running past the end.
    QCOMPARE(sent.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(sent[i].byte, expected[i].byte);
        QCOMPARE(sent[i].at, expected[i].at);
    }
    // These fixed figures stand apart from the expected table, so a mistake in the table cannot
    // hide a change in the job. A first byte with no wait before it is stamped 10 ms, as in the
    // erase test; at 710 there are 700 ms ahead of it here.
    QCOMPARE(sent.first().at, 710);
    QCOMPARE(sent.first().byte, CmdPrepare);
    QCOMPARE(sent.last().byte, quint8{0x19});
    // 51 bytes: slot 0's prepare alone, three for each of the other 25.
    QCOMPARE(sent.size(), 1 + 25 * 3);
    QCOMPARE(rig.clock.now(), 39060);
    QVERIFY(rig.controls.reports.isEmpty());
}

void TestJobs::recordAllGauge()
{
    Rig rig;
    rig.recordAll.RecAllBtnClick();

    // The steps are uneven: by 2 up to 16, by 8 up to 32, then by 4 up to 100. The opening 0 is
    // part of the list.
    const QList<int> expected{0,  2,  4,  6,  8,  10, 12, 14, 16, 24, 32, 36, 40, 44,
                              48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100};
    QCOMPARE(rig.controls.gaugeSteps, expected);
    // One pump for each slot from 0 to 25, so pump n comes after slot n - 1. Other tests use this
    // to act at a chosen slot.
    QCOMPARE(rig.clock.pumps(), 26);
    QCOMPARE(rig.controls.disables, 1);
    QCOMPARE(rig.controls.enables, 1);
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
}

void TestJobs::recordAllSounds()
{
    Rig rig;
    rig.recordAll.RecAllBtnClick();

    const auto &plays = rig.player.plays();
    QCOMPARE(plays.size(), 26);
    // The warm-up is slot 2's sound, at once, before any byte goes out.
    const auto shot = SoundFile::read(rig.set.filePath(slotAt(ShotSlot))).sound();
    QVERIFY(plays[0].sound);
    // The file is read afresh here, so the two sounds are different objects and only their samples
    // can be compared.
    QCOMPARE(plays[0].sound->samples, shot->samples);
    QCOMPARE(plays[0].at, 0);
    QCOMPARE(plays[0].startUs, 0);
    QVERIFY(rig.port.sent().first().at > plays[0].at);

    // Then each slot's own sound, handed over with its prepare command and
    // due at the output when the slot byte has reached the device.
    const auto &sent = rig.port.sent();
    // The warm-up takes entry 0 of the plays, so from there on the index of a play equals its slot
    // number.
    for (int slot = 1; slot < SlotCount; ++slot) {
        const auto &play = plays[slot];
        const auto own = SoundFile::read(rig.set.filePath(slotAt(slot))).sound();
        QVERIFY(play.sound && own);
        QCOMPARE(play.sound->samples.size(), own->samples.size());
        // Index of the slot's first byte: one lone prepare byte at the start, then three bytes a
        // slot. Slot 1 begins at 1, slot 2 at 4 and slot 25 at 73, which puts its slot byte at 75,
        // the last of the 76.
        const int prepare = 1 + (slot - 1) * 3;
        QCOMPARE(sent[prepare].byte, CmdPrepare);
        QCOMPARE(play.at, sent[prepare].at);
        QCOMPARE(sent[prepare + 2].byte, quint8(slot));
        // The port stamps bytes in milliseconds while the player's start is in microseconds, hence
        // the factor of 1000. LineByteUs is added because the sound is due when the byte has
        // crossed the line, not when it is written.
        QCOMPARE(play.startUs, sent[prepare + 2].at * 1000 + LineByteUs);
        // The same moment counted from the prepare byte: a wait of 100 ms, then 10 ms each for the
        // record and the slot byte. That also puts the record byte 110 ms after the prepare byte,
        // which the next check relies on.
        QCOMPARE(play.startUs, (sent[prepare].at + 100 + 20) * 1000 + LineByteUs);
        QVERIFY(sent[prepare + 1].at - sent[prepare].at >= 110);
    }
}

void TestJobs::extraDelay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("used");

    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("250") << QStringLiteral("250") << 250;
    QTest::newRow("plus sign") << QStringLiteral("+40") << 40;
    QTest::newRow("above range") << QStringLiteral("2000") << 1000;
    // Twenty digits do not fit in a 64-bit integer. The value must still count as too large and
    // become 1000, and not be taken for unreadable text, which gives 0.
    QTest::newRow("huge paste") << QStringLiteral("99999999999999999999") << 1000;
    QTest::newRow("below range") << QStringLiteral("-5") << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("lone sign") << QStringLiteral("+") << 0;
    QTest::newRow("decimal") << QStringLiteral("1,5") << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
}

void TestJobs::extraDelay()
{
    QFETCH(QString, text);
    QFETCH(int, used);

    Rig rig;
    rig.controls.delay = text;
    rig.recordAll.RecAllBtnClick();

    // 1 + 25 * 3 = 76: the delay moves bytes in time but does not add or drop one.
    QCOMPARE(rig.port.sentBytes().size(), 76);
    const auto &plays = rig.player.plays();
    const auto &sent = rig.port.sent();
    for (int slot = 1; slot < SlotCount; ++slot) {
        const auto &record = sent[1 + (slot - 1) * 3 + 1];
        QCOMPARE(record.byte, CmdRecord);
        // The delay moves the record command that far into the sound.
        const auto &slotByte = sent[1 + (slot - 1) * 3 + 2];
        // Measures how far the sound has run when the slot byte arrives. With 0 the two coincide;
        // with 250 the sound started 250000 microseconds earlier.
        QCOMPARE(slotByte.at * 1000 + LineByteUs - plays[slot].startUs, qint64(used) * 1000);
    }
    // The field is shown the number the job used.
    QVERIFY(!rig.controls.delaysUsed.isEmpty());
    for (int shown : rig.controls.delaysUsed)
        QCOMPARE(shown, used);
    // With 0 no wait of 0 ms is even asked for.
    if (used == 0)
        QVERIFY(!rig.clock.waits().contains(0));
    // The delay is spent once for each of the 25 slots: 250 gives 39060 + 6250 = 45310 ms, and the
    // upper limit of 1000 gives 64060 ms.
    QCOMPARE(rig.clock.now(), 39060 + 25 * used);
}

void TestJobs::delayChangedAtPumpPoint()
{
    Rig rig;
    // The pump after slot 4 is where the operator types a new value.
    rig.clock.setOnPump([&](int pump) {
        // Pump 1 follows slot 0, so pump 5 follows slot 4 and slot 5 is the first that can see the
        // new text.
        if (pump == 5)
            rig.controls.delay = QStringLiteral("300");
    });
    rig.recordAll.RecAllBtnClick();

    const auto &plays = rig.player.plays();
    const auto &sent = rig.port.sent();
    for (int slot = 1; slot < SlotCount; ++slot) {
        const auto &slotByte = sent[1 + (slot - 1) * 3 + 2];
        // The job has to read the field anew for each slot: slots 1 to 4 keep an offset of 0 and
        // slots 5 to 25 get 300 ms. A job that read it once at the start would fail from slot 5
        // on.
        QCOMPARE(slotByte.at * 1000 + LineByteUs - plays[slot].startUs, qint64(slot <= 4 ? 0 : 300) * 1000);
    }
}

void TestJobs::recordAllWithoutSoundOutput()
{
    Rig rig;
    rig.player.outputWorks = false;
    rig.recordAll.RecAllBtnClick();

    // The whole set would be recorded as silence: refused, nothing sent.
    QCOMPARE(rig.controls.refusals, QStringList{JobTexts::noSoundOutput()});
    // The output is asked about once for the whole job, not again for each slot.
    QCOMPARE(rig.player.outputQuestions, 1);
    QVERIFY(rig.port.sent().isEmpty());
    QVERIFY(rig.player.plays().isEmpty());
    QVERIFY(rig.controls.reports.isEmpty());
    QCOMPARE(rig.controls.disables, 0);
}

void TestJobs::gaugeShownAtEveryPumpPoint_data()
{
    QTest::addColumn<bool>("recordAll");
    QTest::newRow("record-all") << true;
    QTest::newRow("erase") << false;
}

void TestJobs::gaugeShownAtEveryPumpPoint()
{
    QFETCH(bool, recordAll);

    Rig rig;
    QList<bool> shown;
    QList<bool> locked;
    // The hook only collects; the comparison comes after the job, because a failed check inside
    // the lambda would leave the lambda and not the test.
    rig.clock.setOnPump([&](int) {
        shown << rig.controls.gaugeVisible;
        locked << rig.controls.locked;
    });
    if (recordAll)
        rig.recordAll.RecAllBtnClick();
    else
        rig.erase.EraseBtnClick();

    const qsizetype pumps = recordAll ? SlotCount : 100;
    // Comparing with a list of that many true values checks two things at once: the number of
    // pumps, and that the gauge was visible at each of them. The next line does the same for the
    // lock.
    QCOMPARE(shown, QList<bool>(pumps, true));
    QCOMPARE(locked, QList<bool>(pumps, true));
    QVERIFY(!rig.controls.gaugeVisible);
}

void TestJobs::recordAllWriteErrorRestoresControls()
{
    Rig rig;
    // Seven writes succeed and the eighth throws. Seven bytes are slot 0's prepare and the three
    // bytes each of slots 1 and 2, so the job breaks off at the first byte of slot 3.
    rig.port.failWritesAfter(7);

    // The exception must pass out of the job to its caller. The flag makes the test fail when
    // nothing is thrown, since the check in the handler would then be skipped in silence.
    bool raised = false;
    try {
        rig.recordAll.RecAllBtnClick();
    } catch (const EComPort &e) {
        raised = true;
        QCOMPARE(e.message(), QStringLiteral("Ошибка записи в порт"));
    }
    QVERIFY(raised);
    QCOMPARE(rig.port.sent().size(), 7);
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
    // The controls are given back once, although the job was left by an exception and not by its
    // normal end.
    QCOMPARE(rig.controls.enables, 1);
}

void TestJobs::recordAllRefusesAFolderWithoutTheSet_data()
{
    QTest::addColumn<QString>("folder"); // under a fresh working folder
    QTest::addColumn<QString>("text");   // %1: the folder

    QTest::newRow("no such folder") << QStringLiteral("sounds") << QStringLiteral("Папка набора звуков не найдена: %1");
    QTest::newRow("none of the set's files")
        << QStringLiteral("sounds/") << QStringLiteral("В папке %1 нет ни одного файла набора");
}

void TestJobs::recordAllRefusesAFolderWithoutTheSet()
{
    QFETCH(QString, folder);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The trailing slash in the row means that the folder is to be created. It then holds one file
    // that is not part of the set, so being non-empty is not enough to pass.
    if (folder.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
        QFile other(dir.filePath(folder + QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    Rig rig;
    // The job was built before this assignment. The refusal below can name the new folder only if
    // the job refers to this very member and has not kept a set of its own.
    rig.set = SoundSet(dir.filePath(QStringLiteral("sounds")));
    // Even with the operator willing to go on past any finding: there is
    // nothing to record but 25 alert tones.
    rig.controls.goOn = true;
    // The refusal is also told to the caller, by a false return value.
    QVERIFY(!rig.recordAll.RecAllBtnClick());

    QCOMPARE(rig.controls.refusals, QStringList{text.arg(rig.set.displayFolder())});
    QVERIFY(rig.controls.reports.isEmpty());
    QVERIFY(rig.port.sent().isEmpty());
    QVERIFY(rig.player.plays().isEmpty());
    QCOMPARE(rig.controls.disables, 0);
}

void TestJobs::soundSetCheck_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // null: remove the file
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<QString>("box");        // the box's lines; empty: no box

    // Nothing is spoilt here: an empty file name gives no parts to loop over, so the null content
    // removes nothing.
    QTest::newRow("all fine") << QString() << QByteArray() << true << QString();
    QTest::newRow("missing, cancel") << QStringLiteral("sounds/05_miss.wav") << QByteArray() << false
                                     << QStringLiteral("Промах (05_miss.wav) — файл не найден");
    QTest::newRow("missing, go on") << QStringLiteral("sounds/05_miss.wav") << QByteArray() << true
                                    << QStringLiteral("Промах (05_miss.wav) — файл не найден");
    // An empty QByteArray made from "" is not null, and the test depends on that difference: null
    // leaves the file missing, while this one writes a file of zero bytes. The texts in angle
    // brackets in other rows are instructions to the test and are not written to a file.
    QTest::newRow("empty file") << QStringLiteral("sounds/10_hit.wav") << QByteArray("") << false
                                << QStringLiteral("Ранение (10_hit.wav) — файл пуст");
    QTest::newRow("text renamed") << QStringLiteral("sounds/12_ammo.wav") << QByteArray("just some notes\n") << false
                                  << QStringLiteral("+ Патроны (12_ammo.wav) — не звуковой файл");
    // The long file is slot 10's sound (made for a 1.5-s window) in a 700-ms slot.
    QTest::newRow("too long") << QStringLiteral("sounds/03_hotfire.wav") << QByteArray("<long>") << false
                              << QStringLiteral("\"Перегретый\" выстрел (03_hotfire.wav) — звук длится 1,20 с, а на "
                                                "запись отведено 0,70 с: конец будет обрезан");
    // Only worth knowing: the job does not wait for an answer, and the file
    // found is the one recorded.
    QTest::newRow("other letter case, not asked") << QStringLiteral("sounds/19_Error.wav") << QByteArray("<lower>")
                                                  << true << QString();
    // Two names separated by a line break are spoilt in the same way. Both findings must arrive in
    // a single box, one line for each, in slot order.
    QTest::newRow("two findings, go on")
        << QStringLiteral("sounds/03_hotfire.wav\nsounds/05_miss.wav") << QByteArray("<long>") << true
        << QStringLiteral("\"Перегретый\" выстрел (03_hotfire.wav) — звук длится 1,20 с, а на запись отведено 0,70 с: "
                          "конец будет обрезан\n"
                          "Промах (05_miss.wav) — звук длится 1,20 с, а на запись отведено 0,70 с: конец будет обрезан");
}

void TestJobs::soundSetCheck()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, goOn);
    QFETCH(QString, box);

    // Each row spoils files in a fresh copy of the set.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sounds"))));
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot))
            QVERIFY(QFile::copy(localSoundPath(slot.fileName(), QDir(m_work.path())),
                                localSoundPath(slot.fileName(), QDir(dir.path()))));
    }
    for (const QString &spoilt : file.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = dir.filePath(spoilt);
        // Must be handled before the removal below, because it needs the original file. It gives
        // 19_Error.wav the name 19_error.wav and leaves its content alone.
        if (content == "<lower>") {
            const QFileInfo info(path);
            QVERIFY(QFile::rename(path, info.dir().filePath(info.fileName().toLower())));
            continue;
        }
        // Removal comes first in the other cases, since QFile::copy does not overwrite an existing
        // file. A null content stops here, which leaves the file missing.
        QVERIFY(QFile::remove(path));
        if (content == "<long>") {
            // Over a second of sound in a slot that records for 0.7 s.
            QVERIFY(QFile::copy(localSoundPath(slotAt(10).fileName(), QDir(m_work.path())), path));
        } else if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
    }

    const QString previous = QDir::currentPath();
    // Has to come before the Rig is built, because the Rig takes its sound set from the working
    // folder at that moment.
    QVERIFY(QDir::setCurrent(dir.path()));
    Rig rig;
    rig.controls.goOn = goOn;
    rig.recordAll.RecAllBtnClick();
    // Restored before the checks, since a failing check returns at once and later tests would then
    // run in a folder that is deleted with this function's temporary directory.
    QVERIFY(QDir::setCurrent(previous));

    if (box.isEmpty()) {
        QVERIFY(rig.controls.reports.isEmpty());
    } else {
        QCOMPARE(rig.controls.reports, QStringList{box});
    }
    if (goOn) {
        QCOMPARE(rig.port.sent().size(), 76);
        QCOMPARE(rig.controls.gaugeSteps.last(), 100);
        // The job plays the very sounds the check decoded, nothing read again.
        if (!box.isEmpty()) {
            const auto &plays = rig.player.plays();
            const auto &checked = rig.controls.reportSounds;
            QCOMPARE(plays.size(), 26);
            QCOMPARE(checked.size(), SlotCount);
            // Compares the pointers, not the samples: an equal but newly decoded sound would fail
            // here.
            QCOMPARE(plays[0].sound.get(), checked[ShotSlot].get());
            for (int slot = 1; slot < SlotCount; ++slot)
                QCOMPARE(plays[slot].sound.get(), checked[slot].get());
            // Slot 19 is intact in the rows that reach this line. Without this check the pointer
            // comparisons above would also pass if both lists held nothing but null.
            QVERIFY(checked[19]);
        }
        if (content == "<lower>") {
            const auto found = SoundFile::read(QDir(dir.path()).filePath(QStringLiteral("sounds/19_error.wav"))).sound();
            QVERIFY(found && rig.player.plays()[19].sound);
            // The file was found under its lower-case name, and the samples show that it was
            // really played and not replaced by something else.
            QCOMPARE(rig.player.plays()[19].sound->samples, found->samples);
        }
    } else {
        // Cancelled: nothing sent, nothing played, nothing touched.
        QVERIFY(rig.port.sent().isEmpty());
        QVERIFY(rig.player.plays().isEmpty());
        QCOMPARE(rig.controls.disables, 0);
        QVERIFY(rig.controls.gaugeSteps.isEmpty());
        QCOMPARE(rig.clock.now(), 0);
    }
}

void TestJobs::eraseTimeline()
{
    Rig rig;
    QList<qint64> gaugeTimes;
    rig.clock.setOnPump([&](int) { gaugeTimes << rig.clock.now(); });
    rig.erase.EraseBtnClick();

    // The length is given because the bytes include zeros; without it the array would end after
    // the second byte.
    const QByteArray expected("\x71\x44\x00\x00\xF7\x80", 6);
    QCOMPARE(rig.port.sentBytes(), expected);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(rig.port.sent()[i].at, 10 * (i + 1));

    QCOMPARE(rig.controls.gaugeSteps.size(), 101);
    QCOMPARE(rig.controls.gaugeSteps.first(), 0);
    QCOMPARE(gaugeTimes.size(), 100);
    for (int step = 1; step <= 100; ++step) {
        QCOMPARE(rig.controls.gaugeSteps[step], step);
        // The six bytes take 60 ms, then each gauge step takes 40 ms: step 1 falls at 100 ms and
        // step 100 at 4060 ms. Entry 0 of the gauge list is the opening 0, which has no pump of
        // its own, hence 101 entries against 100 pumps.
        QCOMPARE(gaugeTimes[step - 1], 60 + 40 * step);
    }
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
    QCOMPARE(rig.controls.disables, 1);
}

void TestJobs::eraseWriteErrorRestoresControls()
{
    Rig rig;
    rig.port.failWritesAfter(2);

    QVERIFY_THROWS_EXCEPTION(EComPort, rig.erase.EraseBtnClick());
    QCOMPARE(rig.port.sentBytes(), QByteArray("\x71\x44", 2));
    QVERIFY(!rig.controls.locked);
    QVERIFY(!rig.controls.gaugeVisible);
    // The third byte fails, so the job never gets to the gauge steps, where the pumping is done.
    QCOMPARE(rig.clock.pumps(), 0);
}

void TestJobs::playbackTest()
{
    Rig rig;
    rig.test.btnTestClick();

    const auto &sent = rig.port.sent();
    QCOMPARE(sent.size(), 20);
    qint64 t = 0;
    for (int pair = 0; pair < 10; ++pair) {
        QCOMPARE(sent[2 * pair].byte, CmdPlay);
        QCOMPARE(sent[2 * pair + 1].byte, quint8{2});
        t += 10;
        QCOMPARE(sent[2 * pair].at, t);
        t += 10;
        QCOMPARE(sent[2 * pair + 1].at, t);
        // The pause after the pair: 600 ms after the first two, 100 ms after the others. The pairs
        // therefore start at 10, 630, 1250, 1370 ms and so on.
        t += pair < 2 ? 600 : 100;
    }
    // Ten pairs of 20 ms, two pauses of 600 ms and eight of 100 ms: 200 + 1200 + 800 = 2200. The
    // pause after the last pair is included, so the job returns 100 ms after its last byte.
    QCOMPARE(rig.clock.now(), 2200);
    // Unlike the other two jobs, this one neither pumps events nor locks the controls or moves the
    // gauge.
    QCOMPARE(rig.clock.pumps(), 0);
    QCOMPARE(rig.controls.disables, 0);
    QVERIFY(rig.controls.gaugeSteps.isEmpty());
}

void TestJobs::withPortClosed_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("refusals");

    // A recording or an erase to nobody is none: refused before anything
    // happens. The playback test returns at once, saying nothing.
    QTest::newRow("record-all") << "record" << QStringList{JobTexts::notConnected()};
    QTest::newRow("erase") << "erase" << QStringList{JobTexts::notConnected()};
    QTest::newRow("playback test") << "test" << QStringList{};
}

void TestJobs::withPortClosed()
{
    QFETCH(QString, job);
    QFETCH(QStringList, refusals);

    Rig rig(false);
    if (job == QLatin1String("record"))
        rig.recordAll.RecAllBtnClick();
    else if (job == QLatin1String("erase"))
        rig.erase.EraseBtnClick();
    else
        rig.test.btnTestClick();

    QCOMPARE(rig.controls.refusals, refusals);
    QVERIFY(rig.port.sent().isEmpty());
    QVERIFY(rig.player.plays().isEmpty());
    QCOMPARE(rig.controls.disables, 0);
    QVERIFY(rig.controls.gaugeSteps.isEmpty());
    // Not even a wait is asked for, so the refusal comes before any part of the job's timing
    // begins.
    QVERIFY(rig.clock.waits().isEmpty());
    QCOMPARE(rig.clock.now(), 0);
}

void TestJobs::eachJobMarksItsWaitsOnce_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("failWritesAfter"); // -1: no write fails
    QTest::addColumn<bool>("marked");

    QTest::newRow("record-all") << "record" << true << -1 << true;
    QTest::newRow("record-all, port closed: refused") << "record" << false << -1 << false;
    // Four writes succeed, so it is the fifth that throws. The end mark is still expected, so it
    // must also be set when the job is left by an exception.
    QTest::newRow("record-all, a write fails at byte 5") << "record" << true << 4 << true;
    QTest::newRow("erase") << "erase" << true << -1 << true;
    QTest::newRow("erase, port closed: refused") << "erase" << false << -1 << false;
    QTest::newRow("playback test") << "test" << true << -1 << true;
    QTest::newRow("playback test, port closed") << "test" << false << -1 << false;
}

// A job's real-time priority is asked for once, around every wait of the
// job: not per byte, and not at all for a job that does not run.
void TestJobs::eachJobMarksItsWaitsOnce()
{
    QFETCH(QString, job);
    QFETCH(bool, open);
    QFETCH(int, failWritesAfter);
    QFETCH(bool, marked);

    Rig rig(open);
    if (failWritesAfter >= 0)
        rig.port.failWritesAfter(failWritesAfter);
    try {
        if (job == QLatin1String("record"))
            rig.recordAll.RecAllBtnClick();
        else if (job == QLatin1String("erase"))
            rig.erase.EraseBtnClick();
        else
            rig.test.btnTestClick();
    } catch (const EComPort &) {
        // An exception is acceptable only in a row that asked for a failing write.
        QVERIFY(failWritesAfter >= 0);
    }

    const auto &marks = rig.clock.jobMarks();
    if (!marked) {
        QVERIFY(marks.isEmpty());
        // The remaining checks index the marks and would run past an empty list.
        return;
    }
    QCOMPARE(marks.size(), 2);
    QVERIFY(marks[0].begins);
    QVERIFY(!marks[1].begins);
    QCOMPARE(marks[0].waits, 0);
    // Each mark carries the number of waits and pumps made so far. None before the first mark and
    // the full total at the second mean that no wait falls outside the pair.
    QCOMPARE(marks[1].waits, rig.clock.waits().size());
    QCOMPARE(marks[1].pumps, rig.clock.pumps());
    QVERIFY(!rig.port.sent().isEmpty());
    for (const auto &byte : rig.port.sent())
        QVERIFY(byte.at >= marks[0].at && byte.at <= marks[1].at);
}

void TestJobs::writeErrorInWindow_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("okWrites");
    QTest::addColumn<QString>("told");
    // Nine good writes are slot 0's byte, six bytes for slots 1 and 2, then the prepare and record
    // bytes of slot 3. Its slot byte is the one that fails, so the message names slot 3.
    QTest::newRow("record-all, slot 3")
        << QStringLiteral("record-all") << 9
        << QStringLiteral("Запись прервана на слоте 3 из 25: ошибка записи в порт — устройство отключено? Подключите "
                          "его и запишите набор заново.");
    QTest::newRow("erase, fourth byte")
        << QStringLiteral("erase") << 3
        << QStringLiteral("Стирание прервано: ошибка записи в порт — устройство отключено? Подключите его и сотрите "
                          "устройство заново.");
}

void TestJobs::writeErrorInWindow()
{
    QFETCH(QString, job);
    QFETCH(int, okWrites);
    QFETCH(QString, told);

    VirtualClock clock;
    RecordingComPort port(clock);
    WindowRig rig(port, clock, QStringLiteral("ttyS0"));
    rig.window.BtnConnectClick();
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    // QTRY_VERIFY runs the event loop while it waits, which lets the window deal with the reply.
    // The job is started only once the connected view is there.
    QTRY_VERIFY(rig.window.inConnectedView());

    // Counts from this call on: the byte sent while connecting is already out and does not use up
    // one of the allowed writes. It is the extra 1 in the size check below.
    port.failWritesAfter(okWrites);
    if (job == QLatin1String("record-all"))
        rig.window.RecAllBtnClick();
    else
        rig.window.EraseBtnClick();

    // Nothing after the failed write: the line is let go of unspoken to.
    QCOMPARE(port.sent().size(), 1 + okWrites);
    QVERIFY(!port.connected());
    verifyRestoredAfterWriteError(rig.window, rig.boxes, told);
}

void TestJobs::jobEndsWhereItsDeviceOrSoundGoes_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("operatorDoes");
    QTest::addColumn<int>("atPump");
    QTest::addColumn<QString>("told");

    // Pump n follows slot n - 1 (record-all) or gauge step n (erase).
    QTest::newRow("record-all, Disconnect at slot 7")
        << QStringLiteral("record-all") << QStringLiteral("disconnect") << 8
        << QStringLiteral("Запись прервана на слоте 7 из 25: устройство отключено. Запишите набор заново.");
    QTest::newRow("record-all, reconnected at slot 3")
        << QStringLiteral("record-all") << QStringLiteral("reconnect") << 4
        << QStringLiteral("Запись прервана на слоте 3 из 25: устройство отключено. Запишите набор заново.");
    QTest::newRow("record-all, sound output gone at slot 5")
        << QStringLiteral("record-all") << QStringLiteral("lose the sound output") << 6
        << QStringLiteral("Запись прервана на слоте 5 из 25: звуковой выход пропал, устройство больше не слышит "
                          "звуков. Запишите набор заново.");
    QTest::newRow("erase, Disconnect at step 10")
        << QStringLiteral("erase") << QStringLiteral("disconnect") << 10
        << QStringLiteral("Стирание прервано: устройство отключено до конца стирания. Сотрите устройство заново.");
    // The line is open again, but it is another connection: the rest of the
    // erase is not the one the device started.
    QTest::newRow("erase, reconnected at step 4")
        << QStringLiteral("erase") << QStringLiteral("reconnect") << 4
        << QStringLiteral("Стирание прервано: устройство отключено до конца стирания. Сотрите устройство заново.");
}

void TestJobs::jobEndsWhereItsDeviceOrSoundGoes()
{
    QFETCH(QString, job);
    QFETCH(QString, operatorDoes);
    QFETCH(int, atPump);
    QFETCH(QString, told);

    VirtualClock clock;
    RecordingComPort port(clock);
    WindowRig rig(port, clock, QStringLiteral("ttyS0"));
    rig.window.BtnConnectClick();
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    QTRY_VERIFY(rig.window.inConnectedView());

    // A value that no list size can equal, so the test fails if the chosen pump is never reached.
    qsizetype sentBefore = -1;
    qsizetype playsBefore = -1;
    clock.setOnPump([&](int pump) {
        if (pump != atPump)
            return;
        if (operatorDoes == QLatin1String("lose the sound output"))
            rig.player.outputWorks = false;
        else
            rig.window.btnDisConnectClick();
        if (operatorDoes == QLatin1String("reconnect")) {
            rig.window.BtnConnectClick();
            port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
        }
        // Counted after the operator's action, so that bytes sent by disconnecting or connecting
        // again are included and only bytes sent by the job afterwards would make a difference.
        sentBefore = port.sent().size();
        playsBefore = rig.player.plays().size();
    });
    if (job == QLatin1String("record-all"))
        rig.window.RecAllBtnClick();
    else
        rig.window.EraseBtnClick();

    // It ends at that pump point: nothing more sent, nothing more played.
    QCOMPARE(clock.pumps(), atPump);
    QCOMPARE(port.sent().size(), sentBefore);
    QCOMPARE(rig.player.plays().size(), playsBefore);
    if (job == QLatin1String("record-all")) {
        QCOMPARE(playsBefore, atPump); // the warm-up and slots 1..n-1
        QCOMPARE(rig.player.stops, 1);
    }
    // One box, after the erase's own question.
    QCOMPARE(rig.boxes.boxes.size(), job == QLatin1String("erase") ? 2 : 1);
    QCOMPARE(rig.boxes.boxes.last().kind, RecordingBoxes::Information);
    QCOMPARE(rig.boxes.boxes.last().text, told);

    // The controls are back, in the view of the line as it is now.
    QVERIFY(!rig.window.jobRunning());
    QVERIFY(!rig.window.findChild<Gauge *>(QStringLiteral("Pbar"))->isVisible());
    QVERIFY(rig.window.findChild<QPushButton *>(QStringLiteral("btnTest"))->isEnabled());
    // Losing the sound output leaves the line open, and reconnecting opens it again, so only a
    // plain disconnect ends in the unconnected view.
    const bool connected = operatorDoes != QLatin1String("disconnect");
    // Tried repeatedly because, after a reconnect, the reply may still be waiting in the event
    // loop when the job returns.
    QTRY_COMPARE(rig.window.inConnectedView(), connected);
    QCOMPARE(rig.window.findChild<PictureButton *>(QStringLiteral("RecAllBtn"))->isVisible(), connected);
    QCOMPARE(rig.window.findChild<PictureButton *>(QStringLiteral("BtnConnect"))->isVisible(), !connected);
}

void TestJobs::previewWithoutSoundOutputSaysSoOnce()
{
    VirtualClock clock;
    RecordingComPort port(clock);
    WindowRig rig(port, clock, QStringLiteral("ttyS0"));
    rig.player.outputWorks = false;
    // Three clicks on two different buttons: neither another slot nor a repeated one may bring the
    // message up again.
    for (int slot : {2, 4, 2})
        rig.window.findChild<QPushButton *>(QString::fromLatin1(slotAt(slot).Button))->click();

    QCOMPARE(rig.boxes.boxes.size(), 1);
    QCOMPARE(rig.boxes.boxes.first().kind, RecordingBoxes::Error);
    QCOMPARE(rig.boxes.boxes.first().text, JobTexts::noSoundOutput());
    QVERIFY(rig.player.plays().isEmpty());
}

void TestJobs::closeWhileThePreflightBoxIsOpen_data()
{
    QTest::addColumn<bool>("realBox");
    QTest::newRow("the window's fakes") << false;
    QTest::newRow("a real message box") << true;
}

void TestJobs::closeWhileThePreflightBoxIsOpen()
{
    QFETCH(bool, realBox);

    // A set with a finding, so the check asks before the job starts.
    QTemporaryDir spoiled;
    QVERIFY(spoiled.isValid());
    const QDir from(QDir(m_work.path()).filePath(QStringLiteral("sounds")));
    for (const SoundSlot &slot : soundSlots()) {
        // Slot 5 is left out, and its missing file is the finding that makes the check ask. The
        // files go straight into the temporary folder, which is handed to the window as its sound
        // folder.
        if (HasFile(slot) && slot.Index != 5)
            QVERIFY(QFile::copy(from.filePath(SoundSet::baseName(slot)), spoiled.filePath(SoundSet::baseName(slot))));
    }

    VirtualClock clock;
    RecordingComPort port(clock);
    FakePorts ports;
    ports.names = QStringList{QStringLiteral("ttyS0")};
    // Declared before both kinds of boxes, which keep hold of it, and before the window, so that
    // it outlives them all.
    RecordingEnd end;
    RecordingBoxes fakeBoxes{end};
    QtMessageBoxes realBoxes{QStringLiteral("Tst_jobs"), end};
    RecordingPlayer player;
    TemporaryChoices choices;
    // Both rows use the same window and differ only in the boxes service. The cast gives the two
    // branches the common base type that the conditional operator needs, since neither box class
    // converts to the other.
    TSoundDlg window(SoundDlgServices{
        .ports = ports,
        .boxes = realBox ? static_cast<MessageBoxes &>(realBoxes) : fakeBoxes,
        .end = end,
        .comPort = port,
        .player = player,
        .waits = clock,
        .choices = choices.choices(),
        .portArgument = {},
        .soundFolder = spoiled.path(),
    });
    window.show();
    window.BtnConnectClick();
    port.receive(QByteArray(1, static_cast<char>(ReplyReady)));
    QTRY_VERIFY(window.inConnectedView());

    // The operator or the session asks the program to end while the box
    // waits for an answer.
    if (realBox)
        QTimer::singleShot(100, &window, [&] { window.close(); });
    else
        fakeBoxes.onShow = [&] { window.close(); };
    // Returns only after the box is gone, so the close must be arranged beforehand. The fake calls
    // its hook as it is shown; the real box runs an event loop of its own, in which the 100 ms
    // timer fires.
    window.RecAllBtnClick();
    // The request to end made while the box was open has been kept, not lost with the closing of
    // the box.
    QVERIFY(end.endPending());
    // Called by hand, as no program shell is there to finish the window; this is the step that
    // sends the shut-down byte.
    window.FormDestroy();

    // The job never started; the shut-down byte is the last one.
    QCOMPARE(port.sentBytes(), QByteArray("\x62\x65", 2));
    QVERIFY(player.plays().isEmpty());
    QVERIFY(!window.jobRunning());
    if (!realBox)
        QCOMPARE(fakeBoxes.of(RecordingBoxes::Dialog).size(), 1);
}

// Creates the QApplication that the window tests need for their widgets. The include after it is
// required because a class with Q_OBJECT is declared in a .cpp file, where moc's output has to be
// pulled in by hand.
QTEST_MAIN(TestJobs)
#include "tst_jobs.moc"
