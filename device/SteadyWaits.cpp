#include "SteadyWaits.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace {

bool setRealTime(bool on)
{
    const sched_param param{on ? 1 : 0};
    return ::pthread_setschedparam(::pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

// Measured with bench/record-timing: with every core busy an ordinary
// wake-up comes up to ten milliseconds late and the lateness adds up; a
// real-time priority for the sleep and the write that follows brings every
// byte within a tenth of a millisecond. Spinning the last stretch before a
// deadline helped nothing on an idle machine and made things worse on a busy
// one, so the waits only sleep.
class MachinePlatform final : public SteadyWaits::Platform
{
public:
    MachinePlatform()
    {
        // The kernel may otherwise round our wake-ups up by 50 us or more.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        // Only where the user may have a real-time priority (root, or a
        // limit such as "@audio - rtprio 20"); elsewhere the waits sleep as
        // everything else does.
        m_realTime = setRealTime(true) && setRealTime(false);
    }

    SteadyWaits::TimePoint now() const override { return SteadyWaits::Clock::now(); }

    void sleepUntil(SteadyWaits::TimePoint deadline) override
    {
        if (m_realTime && !m_raised)
            m_raised = setRealTime(true);
        // steady_clock is CLOCK_MONOTONIC; an absolute sleep does not drift
        // when it is interrupted and restarted.
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec at{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

    // Back to the ordinary priority once the byte is written: events, paint
    // and everything else run as they always do.
    void settle() override
    {
        if (m_raised)
            m_raised = !setRealTime(false);
    }

    void runPendingEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

private:
    bool m_realTime = false;
    bool m_raised = false;
};

} // namespace

SteadyWaits::SteadyWaits()
    : m_ownPlatform(std::make_unique<MachinePlatform>())
    , m_platform(*m_ownPlatform)
{
}

SteadyWaits::SteadyWaits(Platform &platform)
    : m_platform(platform)
{
}

SteadyWaits::~SteadyWaits() = default;

SteadyWaits::Deadline SteadyWaits::deadlineFor(Clock::duration length, TimePoint now) const
{
    if (!m_due || !m_ended || now - *m_ended >= length)
        return {now + length, now + length, true};
    const TimePoint due = *m_due + length;
    const TimePoint floor = (m_sentAt ? *m_sentAt + m_sinceSent : *m_ended) + length - CatchUp;
    return {std::max(due, floor), due, false};
}

void SteadyWaits::sleepFor(int ms)
{
    const auto length = std::chrono::milliseconds(ms);
    const Deadline deadline = deadlineFor(length, m_platform.now());
    m_platform.sleepUntil(deadline.end);
    m_due = deadline.due;
    m_ended = m_platform.now();
    if (deadline.restarted)
        m_sentAt.reset();
    m_sinceSent += length;
}

void SteadyWaits::wait(int ms)
{
    if (ms <= 0)
        return;
    sleepFor(ms);
    m_platform.settle();
}

void SteadyWaits::send(int pacingMs, const std::function<void()> &write)
{
    // The write follows the wake-up directly, at the priority the wake-up
    // had, so the byte leaves when the wait ends.
    const auto settle = qScopeGuard([this] { m_platform.settle(); });
    if (pacingMs > 0)
        sleepFor(pacingMs);
    m_sentAt = m_platform.now();
    m_sinceSent = {};
    write();
}

void SteadyWaits::pumpEvents()
{
    m_platform.runPendingEvents();
}

SteadyWaits::TimePoint SteadyWaits::timeAfter(std::chrono::microseconds length) const
{
    return deadlineFor(length, m_platform.now()).end;
}
