// A gang of devices through soundsetup-cli: the progress line laid out for
// the terminal's width, when a slot counts as started, the gang's one port
// at a time. tst_gang_runs drives the built program.

#include "Commands.h"
#include "Console.h"
#include "EComPort.h"
#include "GangLink.h"
#include "ProgressLine.h"
#include "RecordAllJob.h"
#include "RecordTimeline.h"
#include "RecordingComPort.h"
#include "RecordingPlayer.h"
#include "SoundSet.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "TerminalControls.h"
#include "VirtualClock.h"

#include <QDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A stream nobody reads, for a console in a virtual-clock test.
struct NullFile
{
    // The deleter runs fclose when the struct goes, and not when fopen returned null. A console
    // given the raw pointer must be declared after this object so that it is destroyed first.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file{std::fopen("/dev/null", "w"), &std::fclose};
};

} // namespace

class TestGang final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void progressLine_data();
    void progressLine();
    void slotStartsAtItsSlotByte();
    void soloPort();

private:
    // Kept for the whole run, since the tests' working folder is this set's path.
    SoundSetDir m_sounds;
};

void TestGang::initTestCase()
{
    // A failure here ends the test program's run before any test function, so no job runs in the
    // wrong folder.
    QVERIFY2(m_sounds.isValid(), qPrintable(m_sounds.error()));
    // The virtual-clock jobs read the set from the working folder.
    QVERIFY(QDir::setCurrent(m_sounds.path()));
}

void TestGang::progressLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("nameWidth");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    const QString name = QStringLiteral("ttyUSB0");
    const QString step = QStringLiteral("11/25");
    const QString caption = QStringLiteral("Аптечка");
    const QString left = QStringLiteral("0:27");
    // A bar takes filled + empty + 2 columns with its brackets: bar(5, 5) is 12 wide. The widths
    // in the rows below follow from that.
    const auto bar = [](int filled, int empty) {
        return QLatin1Char('[') + QString(filled, QChar(0x2588)) + QString(empty, QChar(0x2591)) + QLatin1Char(']');
    };
    // The name and its gap take 9 columns, the bar 22 and the rest 29: 60 in all. The bar stays at
    // 20 cells however much room is left.
    QTest::newRow("wide: everything") << name << 7 << 50 << step << caption << left << 99
                                      << QStringLiteral("ttyUSB0  %1 11/25 Аптечка  осталось 0:27").arg(bar(10, 10));
    // An exact fit: 9 + 12 + 29 = 50, so the bar has 10 cells.
    QTest::newRow("the bar shrinks first") << name << 7 << 50 << step << caption << left << 50
                                           << QStringLiteral("ttyUSB0  %1 11/25 Аптечка  осталось 0:27").arg(bar(5, 5));
    // An exact fit again, 9 + 8 + 29 = 46, with 6 cells in the bar. One column less has to come
    // from the text.
    QTest::newRow("the bar at its least") << name << 7 << 50 << step << caption << left << 46
                                          << QStringLiteral("ttyUSB0  %1 11/25 Аптечка  осталось 0:27").arg(bar(3, 3));
    // Dropping the word frees 9 columns, which go back to the bar: 45 less 29 of text leaves 16,
    // or 14 cells and the brackets.
    QTest::newRow("then the word before the time goes")
        << name << 7 << 50 << step << caption << left << 45
        << QStringLiteral("ttyUSB0  %1 11/25 Аптечка  0:27").arg(bar(7, 7));
    QTest::newRow("40 columns") << name << 7 << 50 << step << caption << left << 39
                                << QStringLiteral("ttyUSB0  %1 11/25 Аптечка  0:27").arg(bar(4, 4));
    // A whole caption would leave the bar 7 columns, one short of its least 8, so the caption
    // gives up one: five letters and the ellipsis.
    QTest::newRow("then the caption is cut") << name << 7 << 50 << step << caption << left << 36
                                             << QStringLiteral("ttyUSB0  %1 11/25 Аптеч…  0:27").arg(bar(3, 3));
    // Beside the least bar the caption would have 3 columns. Without the bar the line needs only
    // 28, so the caption is whole again.
    QTest::newRow("then the bar goes") << name << 7 << 50 << step << caption << left << 33
                                       << QStringLiteral("ttyUSB0  11/25 Аптечка  0:27");
    QTest::newRow("then the caption") << name << 7 << 50 << step << caption << left << 20
                                      << QStringLiteral("ttyUSB0  11/25  0:27");
    // The line without bar and caption needs 13 columns after the name, which leaves 26 of 39: the
    // ellipsis and the last 25 characters, the part that tells such paths apart.
    QTest::newRow("a long name keeps its end")
        << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1") << 36 << 50 << step << caption << left << 39
        << QStringLiteral("…/by-id/usb-FTDI_FT232R_A1  11/25  0:27");
    QTest::newRow("names line up") << QStringLiteral("A") << 7 << 0 << step << caption << left << 99
                                   << QStringLiteral("A        %1 11/25 Аптечка  осталось 0:27").arg(bar(0, 20));
    // 40 percent of 20 cells is 8. The empty caption leaves no extra gap before the time.
    QTest::newRow("the erase") << name << 7 << 40 << QStringLiteral("стирание") << QString() << QStringLiteral("0:02")
                               << 99 << QStringLiteral("ttyUSB0  %1 стирание  осталось 0:02").arg(bar(8, 12));
    QTest::newRow("before the first slot") << name << 7 << 0 << QStringLiteral("подготовка") << QString() << QString()
                                           << 30 << QStringLiteral("ttyUSB0  %1 подготовка").arg(bar(0, 8));
    // The caption has 11 columns: nine letters, the space and the ellipsis would fill them. The
    // space is dropped, so the line is 31 wide, not 32.
    QTest::newRow("a cut caption loses its trailing space")
        << name << 7 << 50 << QStringLiteral("13/25") << QStringLiteral("Перезаряд пистолета") << left << 32
        << QStringLiteral("ttyUSB0  13/25 Перезаряд…  0:27");
}

void TestGang::progressLine()
{
    QFETCH(QString, name);
    QFETCH(int, nameWidth);
    QFETCH(int, percent);
    QFETCH(QString, step);
    QFETCH(QString, caption);
    QFETCH(QString, left);
    QFETCH(int, width);
    QFETCH(QString, expected);

    // Filled by position: the order must stay that of the struct's fields, as two strings swapped
    // would still compile.
    const ProgressLine line{name, nameWidth, percent, step, caption, left};
    const QString laid = line.layout(width);
    QCOMPARE(laid, expected);
    QVERIFY(ProgressLine::columnsOf(laid) <= width);
}

void TestGang::slotStartsAtItsSlotByte()
{
    // Two ports, one of them lost at slot 3: the slots' starts stay those
    // of the bytes the other one took.
    VirtualClock clock;
    // Declared before the gang, so the ports outlive it. Each is held by pointer, so its address
    // stays put when the vector grows.
    std::vector<std::unique_ptr<RecordingComPort>> ports;
    GangLink gang{clock};
    for (int i = 0; i < 2; ++i) {
        ports.push_back(std::make_unique<RecordingComPort>(clock));
        gang.addPort(*ports.back(), QStringLiteral("port%1").arg(i));
        gang.connectPort(i);
        ports.back()->receive(QByteArray(1, static_cast<char>(ReplyReady)));
    }
    QCoreApplication::processEvents();
    // The 1 is the connect byte. The 8 are slot 0's prepare, three bytes each for slots 1 and 2,
    // and slot 3's prepare, so the loss falls inside slot 3.
    ports[1]->failWritesAfter(1 + 8);
    clock.wait(1234); // the job does not start at the clock's epoch
    RecordingPlayer player(&clock);
    NullFile null;
    Console console(true, null.file.get(), null.file.get());
    TerminalControls controls(console, gang, 0, true);
    const SoundSet set = SoundSet::inWorkingFolder();
    controls.jobStarting();
    // The job still succeeds with one port lost, as the other carries it to the end.
    QVERIFY(RecordAllJob(gang, player, clock, controls, set).RecAllBtnClick());

    const QList<NominalByte> nominal = nominalRecordAll();
    const QList<TerminalControls::SentSlot> slots = controls.sentSlots();
    QCOMPARE(slots.size(), qsizetype(SlotCount));
    for (const TerminalControls::SentSlot &slot : slots) {
        // The slot byte where there is one, else the prepare.
        QByteArray bytes;
        qint64 startMs = -1;
        for (const NominalByte &n : nominal) {
            if (n.slot != slot.slot)
                continue;
            bytes += static_cast<char>(n.byte);
            // The slot's first byte sets the start, and a later byte equal to the slot's number
            // replaces it. For slot 2 the prepare sets it, the record command leaves it and the
            // byte 2 moves it. Slot 0 has only its prepare and keeps that time.
            if (n.byte == slot.slot || startMs < 0)
                startMs = n.at;
        }
        QCOMPARE(slot.sent.toHex(' '), bytes.toHex(' '));
        // The nominal times are in milliseconds, since in microseconds. Both count from the job's
        // start: counted from the clock's epoch, since would be 1234000 too large.
        QCOMPARE(slot.since.count(), startMs * 1000);
    }
}

void TestGang::soloPort()
{
    VirtualClock clock;
    std::vector<std::unique_ptr<RecordingComPort>> ports;
    GangLink gang{clock};
    for (int i = 0; i < 3; ++i) {
        ports.push_back(std::make_unique<RecordingComPort>(clock));
        gang.addPort(*ports.back(), QStringLiteral("port%1").arg(i));
        gang.connectPort(i);
        ports.back()->receive(QByteArray(1, static_cast<char>(ReplyReady)));
    }
    QCoreApplication::processEvents();
    // Compared only for being different: narrowing the gang and widening it again must each change
    // the value.
    const quint64 together = gang.connection();

    gang.solo(1);
    // A job that started on the whole gang does not go on on one port.
    QVERIFY(gang.connection() != together);
    const quint64 alone = gang.connection();
    gang.SendUART(CmdPlay);
    gang.SendUART(7);
    // One port in use is enough for the gang to count as open.
    QVERIFY(gang.isOpen());
    QVERIFY(!gang.isIn(0) && gang.isIn(1) && !gang.isIn(2));
    gang.solo(-1);
    QVERIFY(gang.connection() != alone);
    gang.SendUART(CmdPrepare);

    const QByteArray connect(1, static_cast<char>(CmdConnect));
    QCOMPARE(ports[0]->sentBytes().toHex(' '), (connect + char(CmdPrepare)).toHex(' '));
    QCOMPARE(ports[1]->sentBytes().toHex(' '), (connect + char(CmdPlay) + char(7) + char(CmdPrepare)).toHex(' '));
    QCOMPARE(ports[2]->sentBytes().toHex(' '), (connect + char(CmdPrepare)).toHex(' '));
    // The others kept their connection and their place, silent.
    for (int i = 0; i < 3; ++i)
        QVERIFY(gang.isPortOpen(i) && !gang.port(i).dropped);
    // The connect byte is not counted: port 1 took the play command, 7 and the prepare, port 0 the
    // prepare alone.
    QCOMPARE(gang.port(1).sent, 3);
    QCOMPARE(gang.port(0).sent, 1);

    // The one port failing is the gang failing, as one link would.
    gang.solo(2);
    ports[2]->failWritesAfter(0);
    // With a single port in use there is no other to carry on, so the write error reaches the
    // caller, unlike the loss in slotStartsAtItsSlotByte.
    QVERIFY_THROWS_EXCEPTION(EComPort, gang.SendUART(CmdPlay));
    // Closed although ports 0 and 1 are still good: while one port is in use, it alone decides.
    QVERIFY(!gang.isOpen());
    QVERIFY(gang.port(2).dropped);
    QVERIFY(!gang.port(0).dropped && gang.isPortOpen(0));
}

QTEST_GUILESS_MAIN(TestGang)
#include "tst_gang.moc"
