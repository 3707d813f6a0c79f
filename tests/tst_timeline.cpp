// The one rule that decides where every wait of the link and the jobs ends,
// driven by a fake clock: pump points that fit and ones that do not,
// oversleeps, and what the timeline promises a sound scheduled onto it.

#include "JobPriorities.h"
#include "SteadyWaits.h"
#include "StoppableWaits.h"

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

using namespace std::chrono_literals;

namespace {

using Us = std::chrono::microseconds;

// A clock that moves only when told: a sleep ends at its deadline plus the
// oversleep queued for it, a pump point costs what the test says.
class FakePlatform final : public SteadyWaits::Platform
{
public:
    SteadyWaits::TimePoint now() const override { return m_now; }
    void sleepUntil(SteadyWaits::TimePoint deadline) override
    {
        if (deadline > m_now)
            m_now = deadline;
        if (!oversleeps.empty()) {
            m_now += oversleeps.front();
            oversleeps.pop_front();
        }
    }
    void runPendingEvents() override
    {
        ++pumps;
        m_now += pumpCost;
    }

    void advance(Us d) { m_now += d; }
    qint64 us() const { return std::chrono::duration_cast<Us>(m_now.time_since_epoch()).count(); }

    std::deque<Us> oversleeps;
    Us pumpCost{0};
    int pumps = 0;
    // What the glances of a glancing wait cost, one after another (none
    // left: nothing), and the glance that ends the wait (0: none).
    std::deque<Us> glanceCosts;
    int stopAtGlance = 0;
    QList<qint64> glances;

private:
    SteadyWaits::TimePoint m_now{};
};

// A script of steps: "w10" waits 10 ms, "b10" is a paced byte after 10 ms,
// "o3000" makes the next wait oversleep by 3000 us, "p3000" is a pump point
// costing 3000 us, "x500" spends 500 us outside any wait (a write), "g3000"
// waits 3000 ms glancing every 100 ms, "c150000" makes the next glance cost
// 150000 us, "s3" ends the glancing wait at its third glance. Returns the
// clock after every wait and at every byte, in us.
QList<qint64> run(FakePlatform &platform, SteadyWaits &waits, const QString &script)
{
    QList<qint64> ends;
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qint64 n = step.mid(1).toLongLong();
        switch (step.at(0).toLatin1()) {
        case 'w':
            waits.wait(int(n));
            ends << platform.us();
            break;
        case 'b':
            waits.send(int(n), [&] { ends << platform.us(); });
            break;
        case 'o':
            platform.oversleeps.push_back(Us(n));
            break;
        case 'p':
            platform.pumpCost = Us(n);
            waits.pumpEvents();
            break;
        case 'x':
            platform.advance(Us(n));
            break;
        case 'g':
            waits.waitGlancing(int(n), 100, [&] {
                platform.glances << platform.us();
                if (!platform.glanceCosts.empty()) {
                    platform.advance(platform.glanceCosts.front());
                    platform.glanceCosts.pop_front();
                }
                return platform.glances.size() != platform.stopAtGlance;
            });
            ends << platform.us();
            break;
        case 'c':
            platform.glanceCosts.push_back(Us(n));
            break;
        case 's':
            platform.stopAtGlance = int(n);
            break;
        }
    }
    return ends;
}

} // namespace

class TestTimeline final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsEnd_data();
    void waitsEnd();
    void noGapIsSqueezed();
    void glanceMoments_data();
    void glanceMoments();
    void throughTheJobsWaits_data();
    void throughTheJobsWaits();
    void soundScheduledOntoTheTimeline_data();
    void soundScheduledOntoTheTimeline();
    void noEventRunsInsideAPlainWait();
};

void TestTimeline::waitsEnd_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<qint64>>("ends");

    QTest::newRow("a plain chain") << QStringLiteral("w10 w100 w10") << QList<qint64>{10'000, 110'000, 120'000};
    QTest::newRow("zero waits take no time") << QStringLiteral("w10 w0 w10") << QList<qint64>{10'000, 10'000, 20'000};
    // A write and a repaint at a pump point fit into the next wait.
    QTest::newRow("time between waits that fits shifts nothing")
        << QStringLiteral("b10 x300 w100 p3000 b10 x400 b10")
        << QList<qint64>{10'000, 110'000, 120'000, 130'000};
    // A modal box at a pump point: everything after moves by the stall, and
    // every later wait keeps its full length.
    QTest::newRow("a 5-s stall moves the rest")
        << QStringLiteral("b10 w100 p5000000 b10 w100 b10")
        << QList<qint64>{10'000, 110'000, 5'120'000, 5'220'000, 5'230'000};
    QTest::newRow("a pump longer than the next wait moves the rest")
        << QStringLiteral("w700 p15000 b10 w100") << QList<qint64>{700'000, 725'000, 825'000};
    // The byte after an oversleep went late; the next gap is at most 0.2 ms
    // short, and the chain catches up by that much per byte.
    QTest::newRow("an oversleep of a paced byte is caught up 0.2 ms a byte")
        << QStringLiteral("o3000 b10 b10 b10 b10") << QList<qint64>{13'000, 22'800, 32'600, 42'400};
    QTest::newRow("once caught up, the chain is nominal again")
        << QStringLiteral("o500 b10 b10 b10 b10 b10")
        << QList<qint64>{10'500, 20'300, 30'100, 40'000, 50'000};
    QTest::newRow("an oversleep longer than the next wait")
        << QStringLiteral("o30000 b10 b10 w100") << QList<qint64>{40'000, 49'800, 149'600};
    // A recording runs from one byte to the next: after a late slot byte its
    // window keeps its length, less 0.2 ms at most, over both waits in it.
    QTest::newRow("a recording window after a late byte")
        << QStringLiteral("b10 o4000 b10 w1500 b10 w100")
        << QList<qint64>{10'000, 24'000, 1'523'800, 1'533'800, 1'633'600};
    // A window that answers during a recording window: a glance that fits
    // into the wait, however long beside the glances' step, moves nothing.
    QTest::newRow("a glance of 150 ms inside a 3-s wait")
        << QStringLiteral("b10 c150000 g3000 b10 w100") << QList<qint64>{10'000, 3'010'000, 3'020'000, 3'120'000};
    QTest::newRow("a glance slice oversleeps")
        << QStringLiteral("b10 o30000 g1000 b10") << QList<qint64>{10'000, 1'010'000, 1'020'000};
    QTest::newRow("a glancing wait after a late byte keeps its length")
        << QStringLiteral("b10 o4000 b10 g1500 b10") << QList<qint64>{10'000, 24'000, 1'523'800, 1'533'800};
    // A stop from a glance ends the wait there; what follows is not held
    // up by the rest of it.
    QTest::newRow("a stop at the third glance") << QStringLiteral("b10 s3 g3000 b10") << QList<qint64>{10'000, 310'000, 320'000};
    // A glance that keeps the thread past the wait's end (a menu opened
    // from it): the rest moves by it, and the wait does not go on after it.
    QTest::newRow("a glance past the wait's end")
        << QStringLiteral("b10 c5000000 g3000 b10 w100") << QList<qint64>{10'000, 5'110'000, 5'120'000, 5'220'000};
}

void TestTimeline::waitsEnd()
{
    QFETCH(QString, script);
    QFETCH(QList<qint64>, ends);

    FakePlatform platform;
    SteadyWaits waits(platform);
    QCOMPARE(run(platform, waits, script), ends);
}

void TestTimeline::noGapIsSqueezed()
{
    // A record-all's kind of waits with random oversleeps and pump costs,
    // a byte after every pacing wait: whatever happens, no gap between two
    // bytes comes out more than 0.2 ms short of its waits, and no wait ends
    // before its nominal moment.
    FakePlatform platform;
    SteadyWaits waits(platform);
    QRandomGenerator random(20261221);
    const int lengths[] = {10, 100, 10, 10, 700, 1500, 3000};
    qint64 nominal = 0;
    qint64 previousEnd = 0;
    std::optional<qint64> lastByte;
    qint64 waitedSinceByte = 0;
    for (int i = 0; i < 3000; ++i) {
        const int length = lengths[random.bounded(int(std::size(lengths)))];
        if (random.bounded(4) == 0)
            platform.oversleeps.push_back(Us(random.bounded(8000)));
        if (random.bounded(10) == 0) {
            platform.pumpCost = Us(random.bounded(length * 1500));
            waits.pumpEvents();
        }
        const qint64 began = platform.us();
        const bool stall = began - previousEnd >= length * 1000;
        if (length == 10)
            waits.send(length, [] {});
        else
            waits.wait(length);
        const qint64 end = platform.us();
        nominal = (stall ? began : nominal) + length * 1000;
        QVERIFY2(end >= nominal, qPrintable(QStringLiteral("wait %1 ended early").arg(i)));
        if (stall)
            lastByte.reset();
        waitedSinceByte += length * 1000;
        if (length == 10) {
            if (lastByte)
                QVERIFY2(end - *lastByte >= waitedSinceByte - 200, qPrintable(QStringLiteral("byte %1").arg(i)));
            lastByte = end;
            waitedSinceByte = 0;
        }
        previousEnd = end;
    }
}

void TestTimeline::glanceMoments_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<qint64>>("glances");

    // Every 100 ms from the wait's start, none in its last 100 to 200 ms.
    QTest::newRow("a 1-s wait") << QStringLiteral("g1000")
                                << QList<qint64>{100'000, 200'000, 300'000, 400'000, 500'000, 600'000, 700'000, 800'000};
    QTest::newRow("250 ms: one") << QStringLiteral("g250") << QList<qint64>{100'000};
    QTest::newRow("200 ms: none") << QStringLiteral("g200") << QList<qint64>{};
    // From where the timeline puts the wait's start, not from when it was
    // called; a costly glance does not push the later ones.
    QTest::newRow("after a write that fits") << QStringLiteral("b10 x3000 g450")
                                             << QList<qint64>{110'000, 210'000, 310'000};
    QTest::newRow("after a costly glance") << QStringLiteral("c130000 g500")
                                           << QList<qint64>{100'000, 230'000, 300'000};
}

void TestTimeline::glanceMoments()
{
    QFETCH(QString, script);
    QFETCH(QList<qint64>, glances);

    FakePlatform platform;
    SteadyWaits waits(platform);
    run(platform, waits, script);
    QCOMPARE(platform.glances, glances);
}

void TestTimeline::throughTheJobsWaits_data()
{
    QTest::addColumn<int>("stopAtGlance"); // 0: none
    QTest::addColumn<QList<qint64>>("ends");

    QTest::newRow("a glance of 150 ms fits") << 0 << QList<qint64>{10'000, 3'010'000, 3'020'000};
    // The stop step (the link's CmdDisconnect) runs once, after the wait.
    QTest::newRow("a stop at the third glance") << 3 << QList<qint64>{10'000, 310'000, 310'000};
}

void TestTimeline::throughTheJobsWaits()
{
    QFETCH(int, stopAtGlance);
    QFETCH(QList<qint64>, ends);

    // The waits a front end gives its jobs, over the program's own: each
    // must hand the glancing wait down, or the glances fall back to plain
    // slices that a costly glance moves.
    FakePlatform platform;
    SteadyWaits steady(platform);
    JobPriorities priorities(steady);
    int glances = 0;
    int stops = 0;
    StoppableWaits job(priorities, [&] { return stopAtGlance > 0 && glances >= stopAtGlance; }, [&] { ++stops; });
    job.setGlance(100, [&] {
        if (++glances == 1)
            platform.advance(150ms);
    });
    QList<qint64> seen;
    job.send(10, [&] { seen << platform.us(); });
    job.wait(3000);
    seen << platform.us();
    job.send(10, [&] { seen << platform.us(); });
    if (stopAtGlance > 0)
        // Stopped: nothing more is written, and no wait takes any time.
        seen << platform.us();
    QCOMPARE(seen, ends);
    QCOMPARE(stops, stopAtGlance > 0 ? 1 : 0);
}

void TestTimeline::soundScheduledOntoTheTimeline_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<qint64>("expected");

    // A sound scheduled 121.04 ms ahead lands where the following waits
    // (100, 10, 10 ms and the byte's wire time) end.
    QTest::newRow("on a nominal chain") << QStringLiteral("b10") << qint64(131'040);
    QTest::newRow("after a repaint that fits") << QStringLiteral("b10 p3000") << qint64(131'040);
    QTest::newRow("after a stall") << QStringLiteral("b10 p5000000") << qint64(5'131'040);
    QTest::newRow("after a late byte") << QStringLiteral("o2000 b10") << qint64(12'000 + 121'040 - 200);
}

void TestTimeline::soundScheduledOntoTheTimeline()
{
    QFETCH(QString, before);
    QFETCH(qint64, expected);

    FakePlatform platform;
    SteadyWaits waits(platform);
    run(platform, waits, before);
    const qint64 at =
        std::chrono::duration_cast<Us>(waits.timeAfter(Us(121'040)).time_since_epoch()).count();
    QCOMPARE(at, expected);
    QCOMPARE(platform.pumps, before.count(QLatin1Char('p')));
}

void TestTimeline::noEventRunsInsideAPlainWait()
{
    // The program's own waits, on the real clock and the real event loop.
    SteadyWaits waits;
    int ran = 0;
    int written = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
    for (int i = 0; i < 5; ++i) {
        waits.wait(10);
        waits.send(10, [&] { ++written; });
    }
    QCOMPARE(written, 5);
    QCOMPARE(ran, 0);
    waits.pumpEvents();
    QCOMPARE(ran, 2);
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
