#include "SteadyWaits.h"

#include <QCoreApplication>

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace {

// Waking up from a sleep comes late by up to a couple of milliseconds on a
// busy or power-saving machine; the last stretch before a deadline is spun
// instead, which costs well under a second of processor time per job.
const std::chrono::microseconds SpinStretch{qEnvironmentVariableIntValue("SOUNDSETUP_SPIN_US")};

bool setRealTime(bool on)
{
    const sched_param param{on ? 1 : 0};
    return ::pthread_setschedparam(::pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

class MachinePlatform final : public SteadyWaits::Platform
{
public:
    MachinePlatform()
    {
        // The kernel may otherwise round our wake-ups up by 50 us or more.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        // Where the user may have a real-time priority, the waits take it
        // while they sleep: the wake-up then comes on time even when every
        // core is busy. Elsewhere they sleep as everything else does.
        m_realTime = qEnvironmentVariableIntValue("SOUNDSETUP_RT") != 0 && setRealTime(true) && setRealTime(false);
    }

    SteadyWaits::TimePoint now() const override { return SteadyWaits::Clock::now(); }

    void sleepUntil(SteadyWaits::TimePoint deadline) override
    {
        if (m_realTime)
            setRealTime(true);
        const SteadyWaits::TimePoint wakeUp = deadline - SpinStretch;
        if (SteadyWaits::Clock::now() < wakeUp) {
            // steady_clock is CLOCK_MONOTONIC; an absolute sleep does not
            // drift when it is interrupted and restarted.
            const auto since = wakeUp.time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            const timespec at{static_cast<time_t>(seconds.count()),
                              static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
        while (SteadyWaits::Clock::now() < deadline) {
        }
        if (m_realTime)
            setRealTime(false);
    }

    void runPendingEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

private:
    bool m_realTime = false;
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

void SteadyWaits::wait(int ms)
{
    if (ms <= 0)
        return;
    const auto length = std::chrono::milliseconds(ms);
    const Deadline deadline = deadlineFor(length, m_platform.now());
    m_platform.sleepUntil(deadline.end);
    m_due = deadline.due;
    m_ended = m_platform.now();
    if (deadline.restarted)
        m_sentAt.reset();
    m_sinceSent += length;
}

void SteadyWaits::sent()
{
    m_sentAt = m_platform.now();
    m_sinceSent = {};
}

void SteadyWaits::pumpEvents()
{
    m_platform.runPendingEvents();
}

SteadyWaits::TimePoint SteadyWaits::timeAfter(std::chrono::microseconds length) const
{
    return deadlineFor(length, m_platform.now()).end;
}
