/*
 * Each wait, send and pump point first goes through stopNow, which polls the request and runs the
 * stop step when it first finds one. From then until rearm they return at once, and send drops its
 * write.
 */
#include "StoppableWaits.h"

#include "TerminationSignals.h"

StoppableWaits::StoppableWaits(Waits &inner, const TerminationSignals &stop, std::function<void()> stopStep)
    : StoppableWaits(inner, [&stop] { return stop.requested(); }, std::move(stopStep))
{
    // The glance does nothing itself, but wait takes the glancing path only when one is set, and
    // that path polls the request.
    setGlance(SignalLookMs, [] {});
}

StoppableWaits::StoppableWaits(Waits &inner, std::function<bool()> stopRequested, std::function<void()> stopStep)
    : m_inner(inner)
    , m_stopRequested(std::move(stopRequested))
    , m_stopStep(std::move(stopStep))
{
}

void StoppableWaits::setGlance(int glanceMs, std::function<void()> glance)
{
    m_glanceMs = glanceMs;
    m_glance = std::move(glance);
}

void StoppableWaits::setPump(std::function<void()> pump)
{
    m_pump = std::move(pump);
}

void StoppableWaits::wait(int ms)
{
    if (stopNow())
        return;
    if (m_glance && m_glanceMs > 0) {
        // The stop step runs once the wait has ended, not inside it.
        m_inner.waitGlancing(ms, m_glanceMs, [this] {
            m_glance();
            return !m_stopRequested();
        });
        stopNow();
        return;
    }
    // Without a glance, a stop asked for during this wait is noticed at the next call.
    m_inner.wait(ms);
}

void StoppableWaits::send(int pacingMs, const std::function<void()> &write)
{
    if (stopNow())
        return;
    m_inner.send(pacingMs, write);
}

void StoppableWaits::pumpEvents()
{
    if (stopNow())
        return;
    if (m_pump)
        m_pump();
    else
        m_inner.pumpEvents();
    // A stop asked for during the pump ends the job at this very point,
    // before it looks at its connection.
    stopNow();
}

StoppableWaits::TimePoint StoppableWaits::timeAfter(std::chrono::microseconds length) const
{
    return m_inner.timeAfter(length);
}

bool StoppableWaits::stopNow()
{
    if (m_stopped)
        return true;
    if (!m_stopRequested())
        return false;
    // Set before the step runs, so a wait made from within the step returns at once instead of
    // starting it again.
    m_stopped = true;
    m_stopStep();
    return true;
}
