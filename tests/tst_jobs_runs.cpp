// The jobs against the device emulator on a pseudo-terminal: the device
// gone or deaf in mid-job through the window, and record-all, erase and the
// playback test on real time.

#include "Commands.h"
#include "DeviceLink.h"
#include "EmulatorProcess.h"
#include "EraseJob.h"
#include "JobRigs.h"
#include "LinkView.h"
#include "PictureButton.h"
#include "PlaybackTest.h"
#include "RecordAllJob.h"
#include "RecordingPlayer.h"
#include "SoundSet.h"
#include "SteadyWaits.h"
#include "TBComPort.h"
#include "TSoundDlg.h"
#include "VirtualClock.h"
#include "WindowFakes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestJobsRuns final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void vanishedDeviceInMidJob();
    void disconnectInMidJobThroughTheWindow();
    void recordAllInRealTime();
    void eraseAndTestInRealTime();

private:
    QTemporaryDir m_work;
};

void TestJobsRuns::initTestCase()
{
    QVERIFY(m_work.isValid());
    QProcess maker;
    maker.start(QStringLiteral(MAKE_SOUNDS_PATH), {m_work.path()});
    QVERIFY(maker.waitForFinished(60000));
    QCOMPARE(maker.exitCode(), 0);
    // The job reads its sound set from the working directory, like the program.
    QVERIFY(QDir::setCurrent(m_work.path()));
}

void TestJobsRuns::vanishedDeviceInMidJob()
{
    // The device is unplugged after it has taken CmdConnect and the job's
    // first CmdPrepare: the job's next write fails.
    EmulatorProcess emulator({QStringLiteral("--vanish-after"), QStringLiteral("2")});
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));

    VirtualClock clock;
    TBComPort port;
    WindowRig rig(port, clock, emulator.portName());
    rig.window.BtnConnectClick();
    QTRY_VERIFY(rig.window.inConnectedView());

    bool vanished = false;
    clock.setOnPump([&](int pump) {
        if (pump == 1)
            vanished = emulator.waitForVanish();
    });
    rig.window.RecAllBtnClick();
    QVERIFY(vanished);
    QCOMPARE(clock.pumps(), 1);
    verifyRestoredAfterWriteError(rig.window, rig.boxes,
                                  QStringLiteral("Запись прервана на слоте 1 из 25: ошибка записи в порт — устройство "
                                                 "отключено? Подключите его и запишите набор заново."));
    // No Disconnect needed to get out of it: the port is let go of.
    QVERIFY(!port.connected());
}

void TestJobsRuns::disconnectInMidJobThroughTheWindow()
{
    EmulatorProcess emulator({QStringLiteral("--deaf")});
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    VirtualClock clock;
    TBComPort port;
    WindowRig rig(port, clock, emulator.portName());
    rig.window.BtnConnectClick();
    QTRY_VERIFY(rig.window.inConnectedView());

    // The operator's real click on Отключить, taken at the pump after slot 7.
    clock.setOnPump([&](int pump) {
        if (pump == 8) {
            auto *disconnect = rig.window.findChild<PictureButton *>(QStringLiteral("BtnDisconnect"));
            QTest::mouseClick(rig.window.windowHandle(), Qt::LeftButton, {},
                              disconnect->mapTo(&rig.window, disconnect->rect().center()));
        }
    });
    rig.window.RecAllBtnClick();

    // CmdConnect, slot 0's prepare, three bytes for each of slots 1..7, then
    // the Disconnect button's CmdDisconnect, and nothing after it.
    QVERIFY(emulator.waitForBytes(1 + 1 + 7 * 3 + 1));
    QTest::qWait(200);
    const auto log = emulator.log();
    QCOMPARE(log.size(), 1 + 1 + 7 * 3 + 1);
    QCOMPARE(log.last().byte, CmdDisconnect);
    QCOMPARE(log[log.size() - 2].name, QStringLiteral("CmdRecord:slot=7"));
    QCOMPARE(rig.boxes.of(RecordingBoxes::Information).size(), 1);
    QVERIFY(!rig.window.inConnectedView());
    QVERIFY(!rig.window.jobRunning());
}

namespace {

// The link, on real time, to the emulator: what the real-time runs share.
struct RealTimeRig
{
    RealTimeRig()
    {
        if (!emulator.start())
            return;
        link.BtnConnectClick(emulator.portName());
        QElapsedTimer timer;
        timer.start();
        while (!answered && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The emulator answers before it logs: without this a busy machine
        // lets the connect byte land in the log after a job's first byte
        // was counted from.
        if (answered)
            answered = emulator.waitForBytes(1);
    }

    // What arrived from the emulator's byte `from` on, as times relative to
    // the first of them, compared with the nominal times; returns the worst
    // difference, or -1 when the bytes differ.
    double worstError(int from, const QList<Expected> &expected) const
    {
        if (!emulator.waitForBytes(from + static_cast<int>(expected.size())))
            return -1;
        const auto log = emulator.log();
        if (log.size() != from + expected.size())
            return -1;
        double worst = 0;
        for (int i = 0; i < expected.size(); ++i) {
            if (log[from + i].byte != expected[i].byte)
                return -1;
            const double at = (log[from + i].us - log[from].us) / 1000.0;
            worst = qMax(worst, qAbs(at - static_cast<double>(expected[i].at - expected[0].at)));
        }
        return worst;
    }

    class Answered final : public LinkView
    {
    public:
        explicit Answered(bool &flag)
            : m_flag(flag)
        {
        }
        void applyConnectedView() override { m_flag = true; }
        void applyDisconnectedView() override { m_flag = false; }

    private:
        bool &m_flag;
    };

    bool answered = false;
    EmulatorProcess emulator;
    TBComPort port;
    SteadyWaits waits;
    RecordingPlayer player;
    TestControls controls;
    Answered view{answered};
    DeviceLink link{port, waits, view};
};

} // namespace

void TestJobsRuns::recordAllInRealTime()
{
    RealTimeRig rig;
    QVERIFY(rig.answered);
    const SoundSet set = SoundSet::inWorkingFolder();
    RecordAllJob job(rig.link, rig.player, rig.waits, rig.controls, set);

    const int from = static_cast<int>(rig.emulator.log().size());
    QElapsedTimer timer;
    timer.start();
    job.RecAllBtnClick();
    const qint64 took = timer.elapsed();

    // Generous bounds: this asserts the bytes and their order, and only that
    // no wait was lost or doubled; bench/record-timing measures the timing.
    const double worst = rig.worstError(from, nominalRecordAll(0));
    QVERIFY2(worst >= 0, "the emulator did not receive the nominal bytes in order");
    QVERIFY2(worst < 250, qPrintable(QStringLiteral("a byte was %1 ms off").arg(worst)));
    QVERIFY(took >= 39060 - 5);
    QVERIFY(took < 39060 + 2000);
    QCOMPARE(rig.player.plays().size(), 26);
}

void TestJobsRuns::eraseAndTestInRealTime()
{
    RealTimeRig rig;
    QVERIFY(rig.answered);
    EraseJob erase(rig.link, rig.waits, rig.controls);
    PlaybackTest test(rig.link, rig.waits);

    int from = static_cast<int>(rig.emulator.log().size());
    QElapsedTimer timer;
    timer.start();
    erase.EraseBtnClick();
    const qint64 eraseTook = timer.elapsed();
    QList<Expected> eraseBytes;
    for (int i = 0; i < 6; ++i)
        eraseBytes << Expected{10 * (i + 1), static_cast<quint8>(QByteArray("\x71\x44\x00\x00\xF7\x80", 6)[i])};
    double worst = rig.worstError(from, eraseBytes);
    QVERIFY2(worst >= 0, "the emulator did not receive the erase bytes in order");
    QVERIFY2(worst < 100, qPrintable(QStringLiteral("an erase byte was %1 ms off").arg(worst)));
    QVERIFY(eraseTook >= 4060 - 5 && eraseTook < 4060 + 1000);
    QCOMPARE(rig.emulator.log().last().name, QStringLiteral("CmdErase:arg4:erased"));

    from = static_cast<int>(rig.emulator.log().size());
    timer.restart();
    test.btnTestClick();
    const qint64 testTook = timer.elapsed();
    QList<Expected> testBytes;
    qint64 t = 0;
    for (int pair = 0; pair < 10; ++pair) {
        testBytes << Expected{t += 10, CmdPlay} << Expected{t += 10, quint8{2}};
        t += pair < 2 ? 600 : 100;
    }
    worst = rig.worstError(from, testBytes);
    QVERIFY2(worst >= 0, "the emulator did not receive the playback-test bytes in order");
    QVERIFY2(worst < 100, qPrintable(QStringLiteral("a playback-test byte was %1 ms off").arg(worst)));
    QVERIFY(testTook >= 2200 - 5 && testTook < 2200 + 1000);
}

QTEST_MAIN(TestJobsRuns)
#include "tst_jobs_runs.moc"
