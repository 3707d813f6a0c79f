// The real-time priority held the same way on both paths: taken directly
// (root, an rtprio limit), a job's thread stays SCHED_FIFO from its start
// to its end, between waits too, as it stays with RealtimeKit's grant; and
// the RLIMIT_RTTIME a grant needs is put back after the job, so programs
// started later do not inherit its soft limit.

#include "DirectPriority.h"
#include "PrivateSystemBus.h"
#include "RealtimeKitStandIn.h"
#include "SteadyWaits.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int policyOf(pid_t thread)
{
    return ::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
}

// Whether this process may raise a hard limit again (CAP_SYS_RESOURCE).
bool mayRaiseLimits()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_SYS_RESOURCE)) != 0;
}

} // namespace

class TstPriorityHeld final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void directHeldThroughTheJob();
    // Gives up this thread's own right to SCHED_FIFO: after the direct one.
    void cpuLimitPutBackAfterAGrant();
};

void TstPriorityHeld::directHeldThroughTheJob()
{
    if (!mayTakeFifo())
        QSKIP("this user may not take SCHED_FIFO (scripts/test runs as root)");
    SteadyWaits waits;
    const pid_t me = ::gettid();

    waits.jobBegins();
    QCOMPARE(waits.jobPriority().through, Waits::Priority::Through::Direct);
    QCOMPARE(policyOf(me), SCHED_FIFO);
    int inWrite = -1;
    waits.send(5, [&] { inWrite = policyOf(me); });
    QCOMPARE(inWrite, SCHED_FIFO);
    // Between two waits, where the job reads, plays and paints.
    QCOMPARE(policyOf(me), SCHED_FIFO);
    waits.wait(5);
    QCOMPARE(policyOf(me), SCHED_FIFO);
    int atPump = -1;
    QTimer::singleShot(0, this, [&] { atPump = policyOf(me); });
    waits.pumpEvents();
    QCOMPARE(atPump, SCHED_FIFO);
    waits.waitGlancing(60, 20, [&] { return policyOf(me) == SCHED_FIFO; });
    QCOMPARE(policyOf(me), SCHED_FIFO);
    waits.jobEnds();
    QCOMPARE(policyOf(me), SCHED_OTHER);

    // Outside a job the priority is had for the sleep and the write only.
    inWrite = -1;
    waits.send(2, [&] { inWrite = policyOf(me); });
    QCOMPARE(inWrite, SCHED_FIFO);
    QCOMPARE(policyOf(me), SCHED_OTHER);
}

void TstPriorityHeld::cpuLimitPutBackAfterAGrant()
{
    PrivateSystemBus bus;
    QVERIFY2(bus.isValid(), qPrintable(bus.errorString()));
    // Read by Qt once, at the first look at the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QVERIFY(giveUpDirectPriority());
    RealtimeKitStandIn standIn;
    QVERIFY2(standIn.start(bus.address()), qPrintable(standIn.errorString()));

    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_RTTIME, &before), 0);
    SteadyWaits waits;
    waits.jobBegins();
    if (standIn.calls().isEmpty() || !standIn.calls().first().granted)
        QSKIP("the stand-in could not grant a real-time priority here");
    rlimit during{};
    QCOMPARE(::getrlimit(RLIMIT_RTTIME, &during), 0);
    // As RealtimeKit wants it: the hard limit at its maximum, the soft at half.
    QVERIFY(during.rlim_max != RLIM_INFINITY);
    QCOMPARE(during.rlim_cur, during.rlim_max / 2);
    waits.send(2, [] {});
    waits.jobEnds();

    rlimit after{};
    QCOMPARE(::getrlimit(RLIMIT_RTTIME, &after), 0);
    if (mayRaiseLimits()) {
        // Root may raise the hard limit again: all as it was.
        QCOMPARE(after.rlim_max, before.rlim_max);
        QCOMPARE(after.rlim_cur, before.rlim_cur);
    } else {
        // A user may not: the soft limit at least no lower than the hard.
        QCOMPARE(after.rlim_max, during.rlim_max);
        QCOMPARE(after.rlim_cur, std::min(before.rlim_cur, after.rlim_max));
    }
    // The next job sets it again for its grant.
    waits.jobBegins();
    rlimit again{};
    QCOMPARE(::getrlimit(RLIMIT_RTTIME, &again), 0);
    QCOMPARE(again.rlim_cur, again.rlim_max / 2);
    waits.jobEnds();
}

QTEST_GUILESS_MAIN(TstPriorityHeld)
#include "tst_priorityheld.moc"
