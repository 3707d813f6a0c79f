#include "SteadyWaits.h"

#include "RealTimePriority.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

namespace {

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
    }

    SteadyWaits::TimePoint now() const override { return SteadyWaits::Clock::now(); }

    void sleepUntil(SteadyWaits::TimePoint deadline) override
    {
        m_priority.raise();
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
    void settle() override { m_priority.lower(); }

    void runPendingEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    void jobBegins() override { m_priority.jobBegins(); }
    void jobEnds() override { m_priority.jobEnds(); }
    Waits::Priority jobPriority() const override { return m_priority.jobPriority(); }

private:
    RealTimePriority m_priority;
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

void SteadyWaits::waitGlancing(int ms, int glanceMs, const std::function<bool()> &glance)
{
    if (glanceMs <= 0 || ms <= 2 * glanceMs) {
        wait(ms);
        return;
    }
    const auto length = std::chrono::milliseconds(ms);
    const auto step = std::chrono::milliseconds(glanceMs);
    const Deadline deadline = deadlineFor(length, m_platform.now());
    const TimePoint began = deadline.end - length;
    const auto restartHere = [this] {
        m_due = m_ended = m_platform.now();
        m_sentAt.reset();
        m_sinceSent = {};
    };
    for (auto at = step; at < length - step; at += step) {
        m_platform.sleepUntil(began + at);
        m_platform.settle();
        if (!glance() || m_platform.now() >= deadline.end) {
            restartHere();
            return;
        }
    }
    m_platform.sleepUntil(deadline.end);
    m_platform.settle();
    m_due = deadline.due;
    m_ended = m_platform.now();
    if (deadline.restarted)
        m_sentAt.reset();
    m_sinceSent += length;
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

void SteadyWaits::jobBegins()
{
    m_platform.jobBegins();
}

void SteadyWaits::jobEnds()
{
    m_platform.jobEnds();
}

Waits::Priority SteadyWaits::jobPriority() const
{
    return m_platform.jobPriority();
}
