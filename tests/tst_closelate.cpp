// A close of the window that comes after a job's last pump point, in its
// very last wait, where no pump point asks about it: the job runs to its
// end and the program ends after it, the close not lost.

#include "Commands.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"
#include "PictureButton.h"
#include "WindowHarness.h"

#include <QTest>

class TstCloseLate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_set.isValid(), qPrintable(m_set.error())); }
    void aCloseAfterTheLastPumpPoint();
    void aCloseBehindADisconnect();

private:
    WindowStart start() const
    {
        WindowStart start;
        start.soundFolder = m_set.path();
        return start;
    }
    static void run(Harness &h, bool record)
    {
        if (record)
            h.window->RecAllBtnClick();
        else
            h.window->EraseBtnClick();
    }

    SoundSetDir m_set;
};

void TstCloseLate::aCloseAfterTheLastPumpPoint()
{
    // The record-all's last wait comes after its last pump point (the
    // erase and the verify end at theirs).
    const bool record = true;

    // A first run to its end counts the job's pump points.
    int pumps = 0;
    qsizetype allBytes = 0;
    {
        Harness h(start());
        h.port.open();
        h.window->applyConnectedView();
        h.boxes.onQuestion = [](const QString &text) { return text.startsWith(QStringLiteral("Стереть")); };
        run(h, record);
        pumps = h.clock.pumps();
        allBytes = h.port.sent().size();
        QVERIFY(pumps > 0 && allBytes > 0);
    }

    Harness h(start());
    h.port.open();
    h.window->applyConnectedView();
    h.boxes.onQuestion = [](const QString &text) { return text.startsWith(QStringLiteral("Стереть")); };
    // In the wait after the last pump point: every byte is out, and none
    // follows but the goodbye.
    bool closed = false;
    h.clock.setOnWait([&](qint64) {
        if (closed || h.clock.pumps() != pumps)
            return;
        closed = true;
        QCOMPARE(h.port.sent().size(), allBytes);
        QVERIFY(!h.window->close());
    });
    run(h, record);

    QVERIFY(closed);
    // No pump point came after the close: nothing asked about it.
    QCOMPARE(h.clock.pumps(), pumps);
    QVERIFY(h.boxes.boxes.isEmpty());
    QVERIFY(!h.window->jobRunning());
    // The job ran whole, and the program is to end now.
    QCOMPARE(h.port.sent().size(), allBytes);
    QVERIFY(h.port.sent().last().byte != CmdDisconnect);
    QVERIFY2(h.end.endPending(), "the close was lost");
}

void TstCloseLate::aCloseBehindADisconnect()
{
    // Disconnect clicked in slot 8's window, and the window closed in the
    // same wait: the stop ends the job before any pump point could ask
    // about the close, which is then the program's end.
    Harness h(start());
    QVERIFY(h.show());
    h.port.open();
    h.window->applyConnectedView();
    constexpr int Slot = 8;
    bool asked = false;
    h.clock.setOnWait([&](qint64 now) {
        const auto &sent = h.port.sent();
        if (asked || sent.isEmpty() || sent.last().byte != Slot || now < sent.last().at + 1000)
            return;
        asked = true;
        QMetaObject::invokeMethod(
            h.window.get(),
            [&] {
                auto *disconnect = h.child<PictureButton>("BtnDisconnect");
                QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, {}, h.centreOf(disconnect));
                QVERIFY(!h.window->close());
            },
            Qt::QueuedConnection);
    });
    h.window->RecAllBtnClick();

    QVERIFY(asked);
    QVERIFY(!h.window->jobRunning());
    QCOMPARE(h.port.sent().last().byte, CmdDisconnect);
    QVERIFY(h.port.sent().last().at < h.port.sent()[h.port.sent().size() - 2].at + slotAt(Slot).RecordWindowMs);
    QVERIFY2(h.end.endPending(), "the close was lost");
}

QTEST_MAIN(TstCloseLate)
#include "tst_closelate.moc"
